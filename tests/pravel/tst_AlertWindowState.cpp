/*
 * Feeds alert texts to a window state and checks what its lists then hold and what the call
 * returns. A window first gets its number and kind through Setup; ReceiveAlert then passes over
 * alerts for other numbers, decodes the fields and files an entry in the list of that kind. Two
 * kinds keep the newest entry first, while the Bollinger kind keeps a sorted list whose entries
 * expire. The parsers for numbers and window ids are also tested by themselves. The default locale
 * and the arming of field reports lie outside the window, so tests that depend on them set them up
 * and, for the locale, restore it.
 */
#include "TestSupport.h"
#include "pravel/alerts/AlertWindowState.h"
#include "pravel/alerts/FieldLimits.h"

#include <QLocale>
#include <QTest>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace std::chrono_literals;

namespace {

// The fields go on the second line. A field text with a line break of its own adds a third line,
// which quickStrikeAlertFillsAnEntryNewestFirst uses to show that later lines are ignored.
std::string Alert(const std::string &fieldLine)
{
    return "PRAVEL-main\r\n" + fieldLine;
}

// Joins the symbols in list order, so one string comparison checks both which entries exist and
// how they are ordered. A blank inside a symbol looks like a gap between two: "AB C OLD" stands
// for two entries.
QString Symbols(const TQuickStrikeEntries &entries)
{
    QStringList symbols;
    for (const TQuickStrikeEntry &entry : entries)
        symbols << QString::fromStdString(entry.Symbol);
    return symbols.join(' ');
}

QString Symbols(const TBollingerEntries &entries)
{
    QStringList symbols;
    for (const TBollingerEntry &entry : entries)
        symbols << QString::fromStdString(entry.Symbol);
    return symbols.join(' ');
}

} // namespace

class tst_AlertWindowState : public QObject
{
    Q_OBJECT

private slots:
    // The separator is accepted in addition to the point, not in its place: "1.5" is read under a
    // comma, while "1,5" is no number under a point.
    void parsesNumbers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<char>("separator");
        QTest::addColumn<double>("expected"); // NaN: not a number
        const double NaN = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("fraction") << QByteArray("12.5") << '.' << 12.5;
        QTest::newRow("negative") << QByteArray("-0.25") << '.' << -0.25;
        QTest::newRow("plus sign") << QByteArray("+3") << '.' << 3.0;
        QTest::newRow("exponent") << QByteArray("1.5E-2") << '.' << 0.015;
        QTest::newRow("no integer part") << QByteArray(".5") << '.' << 0.5;
        QTest::newRow("no fraction digits") << QByteArray("5.") << '.' << 5.0;
        QTest::newRow("user's comma") << QByteArray("1,5") << ',' << 1.5;
        QTest::newRow("point under a comma locale") << QByteArray("1.5") << ',' << 1.5;
        QTest::newRow("comma under a point locale") << QByteArray("1,5") << '.' << NaN;
        QTest::newRow("empty") << QByteArray("") << '.' << NaN;
        QTest::newRow("letters") << QByteArray("abc") << '.' << NaN;
        QTest::newRow("two points") << QByteArray("1.2.3") << '.' << NaN;
        QTest::newRow("trailing garbage") << QByteArray("12x") << '.' << NaN;
        QTest::newRow("leading blank") << QByteArray(" 1") << '.' << NaN;
        QTest::newRow("sign alone") << QByteArray("-") << '.' << NaN;
        QTest::newRow("exponent without digits") << QByteArray("1e") << '.' << NaN;
        QTest::newRow("nan spelled out") << QByteArray("nan") << '.' << NaN;
        QTest::newRow("infinity spelled out") << QByteArray("inf") << '.' << NaN;
        // The value is beyond the range of a double; it has to come back as NaN and not as
        // infinity.
        QTest::newRow("overflow") << QByteArray("1e999") << '.' << NaN;
        // A hundred ones are about 1.1e99, which a double can hold, so this text is refused for
        // its length and not for its value.
        QTest::newRow("very long") << QByteArray(100, '1') << '.' << NaN;
    }

    void parsesNumbers()
    {
        QFETCH(QByteArray, text);
        QFETCH(char, separator);
        QFETCH(double, expected);
        const double value = ParseAlertNumber(text.toStdString(), separator);
        // NaN is unequal even to itself, so the rows that expect no number are checked with isnan.
        if (std::isnan(expected))
            QVERIFY2(std::isnan(value), qPrintable(QString::number(value)));
        else
            QCOMPARE(value, expected);
    }

    // Prices are read without from_chars where a plain division is exact; the value must be the
    // same to the last bit, also for the digits around the limits of that short cut.
    void pricesAreReadToTheSameBitAsFromChars()
    {
        // The fixed seed gives the same 200000 texts on each run, so a failure can be repeated.
        std::mt19937_64 random(7);
        for (int i = 0; i < 200000; ++i) {
            const int digits = 1 + int(random() % 18);
            // From none to all of the digits may follow the point. With 5 digits and a fraction of
            // 2 the point goes in before d = 3, as in 123.45; a fraction of 0 leaves it out, and a
            // fraction equal to the digits makes the text start with it, as in .45.
            const int fraction = int(random() % (digits + 1));
            std::string text = random() % 2 ? "-" : "";
            for (int d = 0; d < digits; ++d) {
                if (d == digits - fraction)
                    text += '.';
                text += char('0' + random() % 10);
            }
            double expected = 0;
            // The sign is skipped here and restored by negation below, so a text such as "-0.0"
            // expects a negative zero.
            std::from_chars(text.data() + (text[0] == '-'), text.data() + text.size(), expected);
            if (text[0] == '-')
                expected = -expected;
            const double value = ParseAlertNumber(text);
            // Comparing the bytes catches a difference in the last bit and tells -0.0 from 0.0,
            // both of which QCOMPARE would let pass for doubles.
            QVERIFY2(std::memcmp(&value, &expected, sizeof value) == 0, text.c_str());
        }
    }

    // Text that is not wholly an integer with at most one sign gives -1. A readable negative
    // number is passed on as it is, so -2 stays -2.
    void parsesWindowIds_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << QByteArray("3") << 3;
        QTest::newRow("plus sign") << QByteArray("+8") << 8;
        QTest::newRow("negative") << QByteArray("-2") << -2;
        QTest::newRow("absent") << QByteArray("") << -1;
        QTest::newRow("word") << QByteArray("three") << -1;
        QTest::newRow("decimal fraction") << QByteArray("3.0") << -1;
        QTest::newRow("trailing blank") << QByteArray("3 ") << -1;
        QTest::newRow("two signs") << QByteArray("+-3") << -1;
        // 4294967299 is 2^32 + 3; cut down to 32 bits it would turn into 3 and address a real
        // window.
        QTest::newRow("beyond 32 bits") << QByteArray("4294967299") << -1;
    }

    void parsesWindowIds()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        QCOMPARE(ParseWindowId(text.toStdString()), expected);
    }

    void takesOnlyAlertsAddressedToItsWindow_data()
    {
        QTest::addColumn<QByteArray>("wId");
        QTest::addColumn<bool>("taken");
        QTest::newRow("own number") << QByteArray("w_id=3&") << true;
        QTest::newRow("another window") << QByteArray("w_id=4&") << false;
        QTest::newRow("no such window") << QByteArray("w_id=9&") << false;
        QTest::newRow("not a number") << QByteArray("w_id=x&") << false;
        QTest::newRow("absent") << QByteArray("") << false;
        // %5F is the underscore, so keys are matched after decoding; in the next row %33 decodes
        // to the digit 3.
        QTest::newRow("encoded key") << QByteArray("w%5Fid=3&") << true;
        QTest::newRow("encoded number") << QByteArray("w_id=%33&") << true;
        // Of several w_id pairs the last one decides, in whichever spelling it comes. A reader
        // that stopped at the first would fail both this row and the next.
        QTest::newRow("the last of two, own") << QByteArray("w_id=4&w_id=3&") << true;
        QTest::newRow("the last of two, another") << QByteArray("w_id=3&w%5fid=4&") << false;
        // The bare w_id carries no value and does not replace the 3 before it, so the alert is
        // still taken.
        QTest::newRow("a later pair without '=' is no number")
            << QByteArray("w_id=3&w_id&") << true;
    }

    void takesOnlyAlertsAddressedToItsWindow()
    {
        QFETCH(QByteArray, wId);
        QFETCH(bool, taken);
        TAlertWindowState window;
        window.Setup(3, wkBollinger);
        // The list starts empty, so an accepted add is certain to change it and the result shows
        // plainly whether the alert was accepted.
        QCOMPARE(
            window.ReceiveAlert(Alert(wId.toStdString() + "symbol=A&action=add&dist_from_bb=1")),
            taken);
        // A refused alert must leave no trace in the list, and an accepted one exactly one entry.
        QCOMPARE(window.BollingerEntries().Entries().size(), taken ? 1 : 0);
    }

    void quickStrikeAlertFillsAnEntryNewestFirst()
    {
        TAlertWindowState window;
        window.Setup(1, wkQuickStrike);
        QVERIFY(window.ReceiveAlert(Alert("w_id=1&symbol=OLD&last=1")));
        // The escapes decode to "AB C" and "09:31:05". What follows the line break must neither
        // add a third entry nor overwrite the symbol with IGNORED.
        QVERIFY(window.ReceiveAlert(Alert("w_id=1&symbol=AB%20C&last=12.5&prev_close=12.0&"
                                          "sma_divergence=-0.12&time=09%3A31%3A05\r\n"
                                          "w_id=1&symbol=IGNORED")));
        const TQuickStrikeEntries &entries = window.QuickStrikeEntries();
        QCOMPARE(Symbols(entries), QString("AB C OLD"));
        QCOMPARE(entries[0].Last, 12.5);
        QCOMPARE(entries[0].PrevClose, 12.0);
        QCOMPARE(entries[0].SmaDivergence, -0.12);
        QCOMPARE(entries[0].Time, std::string("09:31:05"));
        // The first alert carried no prev_close; an absent number is stored as NaN, so that it
        // can't be taken for a price of zero.
        QVERIFY(std::isnan(entries[1].PrevClose));
        // An alert goes into the list of the window's own kind and leaves the other one empty.
        QVERIFY(window.SymbolOnlyEntries().empty());
    }

    // The two fields are treated differently when too long: an overlong symbol drops the whole
    // alert, since a cut one could name something else, while an overlong time is merely cut and
    // the alert kept.
    void fieldsAreCappedAndSymbolsCleaned_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("symbol"); // as encoded on the wire
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QByteArray>("shownSymbol");
        QTest::addColumn<QByteArray>("shownTime");
        const QByteArray cap(int(MaxSymbolBytes), 'A');
        const QByteArray over(int(MaxSymbolBytes) + 1, 'A');
        QTest::newRow("symbol at the cap")
            << int(wkQuickStrike) << cap << QByteArray("t") << true << cap << QByteArray("t");
        QTest::newRow("symbol over the cap drops the alert")
            << int(wkQuickStrike) << over << QByteArray("t") << false << QByteArray()
            << QByteArray();
        // Each %41 is three bytes on the wire and one after decoding. The text is three times as
        // long as the cap and still taken, because the cap counts decoded bytes.
        QTest::newRow("encoded symbol that decodes to the cap")
            << int(wkSymbolOnly) << QByteArray("%41").repeated(int(MaxSymbolBytes)) << QByteArray()
            << true << cap << QByteArray();
        QTest::newRow("encoded symbol that decodes over the cap")
            << int(wkSymbolOnly) << QByteArray("%41").repeated(int(MaxSymbolBytes) + 1)
            << QByteArray() << false << QByteArray() << QByteArray();
        QTest::newRow("1 MiB symbol") << int(wkQuickStrike) << QByteArray(1 << 20, 'S')
                                      << QByteArray("t") << false << QByteArray() << QByteArray();
        // The zero byte is removed like the other controls and does not end the symbol: C and D,
        // which come after it, are kept.
        QTest::newRow("line breaks, escape, zero and DEL removed")
            << int(wkQuickStrike) << QByteArray("A%0D%0AB%1B%00C%7FD%09") << QByteArray() << true
            << QByteArray("ABCD") << QByteArray();
        // The bytes E2 80 AE are U+202E, which makes the text after it run from right to left:
        // left in, KCOTS would be drawn as STOCK.
        QTest::newRow("right-to-left override removed")
            << int(wkQuickStrike) << QByteArray("%E2%80%AEKCOTS") << QByteArray() << true
            << QByteArray("KCOTS") << QByteArray();
        QTest::newRow("marks, embeddings and isolates removed")
            << int(wkSymbolOnly)
            << QByteArray("%E2%80%8EA%E2%80%8FB%E2%80%AAC%E2%81%A6D%E2%81%A9E%D8%9CF")
            << QByteArray() << true << QByteArray("ABCDEF") << QByteArray();
        // E2 80 B0 is the per mille sign and stays, although it shares its first two bytes with
        // the override E2 80 AD, which goes. The lone FF is not valid UTF-8 and becomes EF BF BD,
        // the encoding of U+FFFD.
        QTest::newRow("other characters kept, a broken byte drawn as U+FFFD")
            << int(wkQuickStrike) << QByteArray("%C3%84%E2%80%B0%E2%80%ADx%20y%FF") << QByteArray()
            << true << QByteArray("\xC3\x84\xE2\x80\xB0x y\xEF\xBF\xBD") << QByteArray();
        // These are U+009C, U+0085 and U+009B. The second byte of the letter C3 84 kept in the row
        // above lies in the same range from 80 to 9F, so cleaning has to go by characters and not
        // by single bytes.
        QTest::newRow("C1 controls removed")
            << int(wkQuickStrike) << QByteArray("A%C2%9CB%C2%85C%C2%9B") << QByteArray() << true
            << QByteArray("ABC") << QByteArray();
        // Left in, these invisible characters would give a symbol that looks like AAPL on the
        // screen but compares as different from it.
        QTest::newRow("zero-width characters, soft hyphen and byte-order mark removed")
            << int(wkSymbolOnly) << QByteArray("%EF%BB%BFA%E2%80%8BA%C2%ADP%E2%81%A0L")
            << QByteArray() << true << QByteArray("AAPL") << QByteArray();
        QTest::newRow("line and paragraph separators removed")
            << int(wkQuickStrike) << QByteArray("A%E2%80%A8B%E2%80%A9C") << QByteArray() << true
            << QByteArray("ABC") << QByteArray();
        // Both U+E0041 and the emoji U+1F600 lie above U+FFFF and need two units in UTF-16, so
        // they can be told apart only as whole code points.
        QTest::newRow("format character beyond the first plane removed, emoji kept")
            << int(wkQuickStrike) << QByteArray("%F3%A0%81%81X%F0%9F%98%80") << QByteArray() << true
            << QByteArray("X\xF0\x9F\x98\x80") << QByteArray();
        QTest::newRow("time over the cap is cut")
            << int(wkQuickStrike) << QByteArray("A") << QByteArray(1 << 20, 'T') << true
            << QByteArray("A") << QByteArray(int(MaxTimeBytes), 'T');
        // The first byte of the two-byte letter would still fit and the second would not. The
        // whole letter is left out, so the time ends one byte short of the cap and stays valid
        // UTF-8.
        QTest::newRow("time cut before a character the cap splits")
            << int(wkQuickStrike) << QByteArray("A")
            << QByteArray(int(MaxTimeBytes) - 1, 'T') + "%C3%84%C3%84" << true << QByteArray("A")
            << QByteArray(int(MaxTimeBytes) - 1, 'T');
        QTest::newRow("Bollinger add over the cap dropped")
            << int(wkBollinger) << over << QByteArray() << false << QByteArray() << QByteArray();
        // Only the escape character goes; the "[2J" behind it is ordinary text once the escape is
        // missing, and it stays.
        QTest::newRow("Bollinger add cleaned")
            << int(wkBollinger) << QByteArray("%1B%5B2JX") << QByteArray() << true
            << QByteArray("[2JX") << QByteArray();
    }

    void fieldsAreCappedAndSymbolsCleaned()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, symbol);
        QFETCH(QByteArray, time);
        QFETCH(bool, taken);
        QFETCH(QByteArray, shownSymbol);
        QFETCH(QByteArray, shownTime);
        // Gathers what the overlong rows report while the test runs. The lines themselves are
        // checked in overlongFieldsAreReportedOncePerConversation.
        ReportCollector reports;
        TAlertWindowState window;
        window.Setup(2, TAlertWindowKind(kind));
        // One field line serves all three kinds: the Bollinger list needs the action and distance,
        // and the other kinds take the alert with them present. Symbol and time are put in as
        // encoded, so decoding is part of what is tested.
        const std::string fields =
            "w_id=2&action=add&dist_from_bb=1&symbol=" + symbol.toStdString() +
            "&time=" + time.toStdString();
        QCOMPARE(window.ReceiveAlert(Alert(fields)), taken);
        if (kind == wkBollinger) {
            const TBollingerEntries &entries = window.BollingerEntries().Entries();
            QCOMPARE(entries.size(), taken ? 1 : 0);
            if (taken)
                QCOMPARE(QByteArray::fromStdString(entries[0].Symbol), shownSymbol);
            // For this kind only the symbol is compared; the time column does not apply.
            return;
        }
        const TQuickStrikeEntries &entries =
            kind == wkQuickStrike ? window.QuickStrikeEntries() : window.SymbolOnlyEntries();
        QCOMPARE(entries.size(), taken ? 1 : 0);
        // Nothing was filed, so there is no first entry to read below.
        if (!taken)
            return;
        QCOMPARE(QByteArray::fromStdString(entries[0].Symbol), shownSymbol);
        QCOMPARE(QByteArray::fromStdString(entries[0].Time), shownTime);
    }

    void overlongFieldsAreReportedOncePerConversation()
    {
        ReportCollector reports;
        // Earlier tests in the same run may have used up the one report, so it is armed anew
        // before counting.
        RearmFieldReports();
        TAlertWindowState window;
        window.Setup(1, wkQuickStrike);
        const std::string hugeSymbol = "w_id=1&symbol=" + std::string(1000, 'S');
        const std::string hugeTime = "w_id=1&symbol=A&time=" + std::string(1000, 'T');
        window.ReceiveAlert(Alert(hugeSymbol));
        window.ReceiveAlert(Alert(hugeTime));
        window.ReceiveAlert(Alert(hugeSymbol));
        // Three overlong fields give one line. The overlong time stayed silent as well, so the
        // limit holds for all fields together and not for each field name.
        QCOMPARE(reports.Lines.size(), std::size_t(1));
        QVERIFY(reports.Lines[0].find("\"symbol\"") != std::string::npos);
        // Rearming allows one more report, and the next overlong field, now the time, is the one
        // it names.
        RearmFieldReports();
        window.ReceiveAlert(Alert(hugeTime));
        QCOMPARE(reports.Lines.size(), std::size_t(2));
        QVERIFY(reports.Lines[1].find("\"time\"") != std::string::npos);
    }

    void listAtTheCapKeepsTheNewest()
    {
        TAlertWindowState window;
        window.Setup(7, wkSymbolOnly);
        // The loop sends 1001 alerts, S0 to S1000, one more than the list holds; the oldest, S0,
        // falls off the end.
        for (int i = 0; i <= 1000; ++i)
            window.ReceiveAlert(Alert("w_id=7&symbol=S" + std::to_string(i)));
        const TQuickStrikeEntries &entries = window.SymbolOnlyEntries();
        QCOMPARE(entries.size(), 1000);
        QCOMPARE(entries.front().Symbol, std::string("S1000"));
        QCOMPARE(entries.back().Symbol, std::string("S1"));
    }

    // The result of ReceiveAlert tells whether the grid should be given the list. False comes from
    // an add without a change and from a delete that finds nothing.
    void bollingerActionsAndWhetherTheGridIsGivenTheList_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<bool>("handOver");
        QTest::addColumn<QString>("expected");
        // C at -3 has the same magnitude as A at 3, so byte order puts it after A and before B at
        // -2.
        QTest::newRow("add of a new symbol")
            << QByteArray("action=add&symbol=C&dist_from_bb=-3") << true << "A C B";
        QTest::newRow("unchanged add") << QByteArray("action=add&symbol=A&last=20&prev_close=20.5&"
                                                     "dist_from_bb=3")
                                       << false << "A B";
        // A value missing from the alert matches whatever is stored, so the lack of last does not
        // make this add a change.
        QTest::newRow("add without last counts as unchanged")
            << QByteArray("action=add&symbol=A&prev_close=20.5&dist_from_bb=3") << false << "A B";
        // At a distance of 1, A falls behind B, whose magnitude is 2, and the order turns round.
        QTest::newRow("changed add")
            << QByteArray("action=add&symbol=A&dist_from_bb=1") << true << "B A";
        QTest::newRow("delete of a listed symbol")
            << QByteArray("action=delete&symbol=B") << true << "A";
        QTest::newRow("delete of an unlisted symbol")
            << QByteArray("action=delete&symbol=Q") << false << "A B";
        // An unknown or absent action changes no entry and still returns true, so true does not
        // prove that the list differs.
        QTest::newRow("unknown action")
            << QByteArray("action=update&symbol=A&dist_from_bb=9") << true << "A B";
        QTest::newRow("no action") << QByteArray("symbol=A&dist_from_bb=9") << true << "A B";
        // The entry is filed under the empty symbol and, with a distance of 4, sorts first. That
        // is why the expected text begins with a blank.
        QTest::newRow("absent symbol shares the empty symbol's row")
            << QByteArray("action=add&dist_from_bb=4") << true << " A B";
    }

    void bollingerActionsAndWhetherTheGridIsGivenTheList()
    {
        QFETCH(QByteArray, fields);
        QFETCH(bool, handOver);
        QFETCH(QString, expected);
        TAlertWindowState window;
        window.Setup(5, wkBollinger);
        // The starting list is A at 3 and B at -2, in that order, since the magnitude decides.
        window.ReceiveAlert(
            Alert("w_id=5&action=add&symbol=A&last=20&prev_close=20.5&dist_from_bb=3"));
        window.ReceiveAlert(Alert("w_id=5&action=add&symbol=B&dist_from_bb=-2"));
        QCOMPARE(window.ReceiveAlert(Alert("w_id=5&" + fields.toStdString())), handOver);
        QCOMPARE(Symbols(window.BollingerEntries().Entries()), expected);
    }

    void bollingerEntriesExpireOnlyInBollingerWindows()
    {
        TMonotonicTime now = TMonotonicTime{} + 1h;
        // The clock captures now by reference, so each step below reaches both windows at once.
        TAlertWindowState bollinger([&] { return now; });
        bollinger.Setup(3, wkBollinger);
        TAlertWindowState quickStrike([&] { return now; });
        quickStrike.Setup(1, wkQuickStrike);
        bollinger.ReceiveAlert(Alert("w_id=3&action=add&symbol=A&dist_from_bb=1"));
        quickStrike.ReceiveAlert(Alert("w_id=1&symbol=A"));
        now += 119s;
        QVERIFY(!bollinger.ExpireBollingers());
        // This makes exactly 120 s since the add, the moment from which an entry counts as
        // expired.
        now += 1s;
        // A window of another kind reports nothing expired, and its entry of the same age is still
        // there at the end.
        QVERIFY(!quickStrike.ExpireBollingers());
        QVERIFY(bollinger.ExpireBollingers());
        QVERIFY(bollinger.BollingerEntries().Entries().empty());
        QCOMPARE(quickStrike.QuickStrikeEntries().size(), 1);
    }

    void clearWindowEmptiesOnlyNewestFirstLists_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("quickstrike") << int(wkQuickStrike) << true;
        QTest::newRow("symbol-only") << int(wkSymbolOnly) << true;
        QTest::newRow("Bollinger") << int(wkBollinger) << false;
    }

    void clearWindowEmptiesOnlyNewestFirstLists()
    {
        QFETCH(int, kind);
        QFETCH(bool, cleared);
        TAlertWindowState window;
        window.Setup(2, TAlertWindowKind(kind));
        window.ReceiveAlert(Alert("w_id=2&action=add&symbol=A&dist_from_bb=1"));
        QCOMPARE(window.ClearWindow(), cleared);
        // The alert lands in just one of the three lists, so their sum is 0 or 1 whichever kind
        // the row sets.
        const int left = window.QuickStrikeEntries().size() + window.SymbolOnlyEntries().size() +
                         window.BollingerEntries().Entries().size();
        QCOMPARE(left, cleared ? 0 : 1);
    }

    void numbersFollowTheUsersDecimalSeparator()
    {
        const QLocale before;
        // The default locale is changed before the window is built and put back after the alert is
        // read, so the window meets the comma throughout.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TAlertWindowState window;
        window.Setup(1, wkQuickStrike);
        window.ReceiveAlert(Alert("w_id=1&symbol=A&last=1%2C5&prev_close=2.5"));
        // Restored before the comparisons: a failing QCOMPARE leaves the function at once, and the
        // German locale would stay in force for the tests that follow.
        QLocale::setDefault(before);
        QCOMPARE(window.QuickStrikeEntries()[0].Last, 1.5);
        QCOMPARE(window.QuickStrikeEntries()[0].PrevClose, 2.5);
    }

    // Plain numbers are read where they stand; escaped ones only after decoding.
    void numbersAreReadWithAndWithoutEscapes_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("expected");
        const double NaN = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("plain") << QByteArray("-1.5e2") << "C" << -150.0;
        QTest::newRow("escaped point") << QByteArray("1%2E5") << "C" << 1.5;
        QTest::newRow("escaped sign") << QByteArray("%2B2.5") << "C" << 2.5;
        QTest::newRow("plain comma, comma locale") << QByteArray("1,5") << "de_DE" << 1.5;
        QTest::newRow("escaped comma, point locale") << QByteArray("1%2C5") << "C" << NaN;
        // The escape itself is sound, but the decoded text "1.5x" has a letter left over and is no
        // number.
        QTest::newRow("escaped letter") << QByteArray("1%2E5x") << "C" << NaN;
        // The escape ends after one hex digit, so it does not decode to a character and the field
        // is no number.
        QTest::newRow("broken escape") << QByteArray("1%2") << "C" << NaN;
    }

    void numbersAreReadWithAndWithoutEscapes()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, locale);
        QFETCH(double, expected);
        const QLocale before;
        QLocale::setDefault(QLocale(locale));
        TAlertWindowState window;
        window.Setup(1, wkQuickStrike);
        window.ReceiveAlert(Alert("w_id=1&symbol=A&last=" + field.toStdString()));
        // Put back before the checks, since a failing check returns early.
        QLocale::setDefault(before);
        // An unreadable number does not drop the alert: the entry exists in each row, and only its
        // Last is NaN.
        const double last = window.QuickStrikeEntries()[0].Last;
        if (std::isnan(expected))
            QVERIFY2(std::isnan(last), qPrintable(QString::number(last)));
        else
            QCOMPARE(last, expected);
    }
};

QTEST_GUILESS_MAIN(tst_AlertWindowState)
#include "tst_AlertWindowState.moc"
