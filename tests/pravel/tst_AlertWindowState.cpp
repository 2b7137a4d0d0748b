#include "AlertWindowState.h"

#include <QLocale>
#include <QTest>

#include <cmath>

using namespace std::chrono_literals;

namespace {

std::string Alert(const std::string &fieldLine)
{
    return "PRAVEL-main\r\n" + fieldLine;
}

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
        QTest::newRow("overflow") << QByteArray("1e999") << '.' << NaN;
        QTest::newRow("very long") << QByteArray(100, '1') << '.' << NaN;
    }

    void parsesNumbers()
    {
        QFETCH(QByteArray, text);
        QFETCH(char, separator);
        QFETCH(double, expected);
        const double value = ParseAlertNumber(text.toStdString(), separator);
        if (std::isnan(expected))
            QVERIFY2(std::isnan(value), qPrintable(QString::number(value)));
        else
            QCOMPARE(value, expected);
    }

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
        QTest::newRow("encoded key") << QByteArray("w%5Fid=3&") << true;
        QTest::newRow("encoded number") << QByteArray("w_id=%33&") << true;
        QTest::newRow("the last of two, own") << QByteArray("w_id=4&w_id=3&") << true;
        QTest::newRow("the last of two, another") << QByteArray("w_id=3&w%5fid=4&") << false;
        QTest::newRow("a later pair without '=' is no number")
            << QByteArray("w_id=3&w_id&") << true;
    }

    void takesOnlyAlertsAddressedToItsWindow()
    {
        QFETCH(QByteArray, wId);
        QFETCH(bool, taken);
        TAlertWindowState window;
        window.Setup(3, wkBollinger);
        QCOMPARE(
            window.ReceiveAlert(Alert(wId.toStdString() + "symbol=A&action=add&dist_from_bb=1")),
            taken);
        QCOMPARE(window.BollingerEntries().Entries().size(), taken ? 1 : 0);
    }

    void quickStrikeAlertFillsAnEntryNewestFirst()
    {
        TAlertWindowState window;
        window.Setup(1, wkQuickStrike);
        QVERIFY(window.ReceiveAlert(Alert("w_id=1&symbol=OLD&last=1")));
        QVERIFY(window.ReceiveAlert(Alert("w_id=1&symbol=AB%20C&last=12.5&prev_close=12.0&"
                                          "sma_divergence=-0.12&time=09%3A31%3A05\r\n"
                                          "w_id=1&symbol=IGNORED")));
        const TQuickStrikeEntries &entries = window.QuickStrikeEntries();
        QCOMPARE(Symbols(entries), QString("AB C OLD"));
        QCOMPARE(entries[0].Last, 12.5);
        QCOMPARE(entries[0].PrevClose, 12.0);
        QCOMPARE(entries[0].SmaDivergence, -0.12);
        QCOMPARE(entries[0].Time, std::string("09:31:05"));
        QVERIFY(std::isnan(entries[1].PrevClose));
        QVERIFY(window.SymbolOnlyEntries().empty());
    }

    void listAtTheCapKeepsTheNewest()
    {
        TAlertWindowState window;
        window.Setup(7, wkSymbolOnly);
        for (int i = 0; i <= 1000; ++i)
            window.ReceiveAlert(Alert("w_id=7&symbol=S" + std::to_string(i)));
        const TQuickStrikeEntries &entries = window.SymbolOnlyEntries();
        QCOMPARE(entries.size(), 1000);
        QCOMPARE(entries.front().Symbol, std::string("S1000"));
        QCOMPARE(entries.back().Symbol, std::string("S1"));
    }

    void bollingerActionsAndWhetherTheGridIsGivenTheList_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<bool>("handOver");
        QTest::addColumn<QString>("expected");
        QTest::newRow("add of a new symbol")
            << QByteArray("action=add&symbol=C&dist_from_bb=-3") << true << "A C B";
        QTest::newRow("unchanged add") << QByteArray("action=add&symbol=A&last=20&prev_close=20.5&"
                                                     "dist_from_bb=3")
                                       << false << "A B";
        QTest::newRow("add without last counts as unchanged")
            << QByteArray("action=add&symbol=A&prev_close=20.5&dist_from_bb=3") << false << "A B";
        QTest::newRow("changed add")
            << QByteArray("action=add&symbol=A&dist_from_bb=1") << true << "B A";
        QTest::newRow("delete of a listed symbol")
            << QByteArray("action=delete&symbol=B") << true << "A";
        QTest::newRow("delete of an unlisted symbol")
            << QByteArray("action=delete&symbol=Q") << false << "A B";
        QTest::newRow("unknown action")
            << QByteArray("action=update&symbol=A&dist_from_bb=9") << true << "A B";
        QTest::newRow("no action") << QByteArray("symbol=A&dist_from_bb=9") << true << "A B";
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
        window.ReceiveAlert(
            Alert("w_id=5&action=add&symbol=A&last=20&prev_close=20.5&dist_from_bb=3"));
        window.ReceiveAlert(Alert("w_id=5&action=add&symbol=B&dist_from_bb=-2"));
        QCOMPARE(window.ReceiveAlert(Alert("w_id=5&" + fields.toStdString())), handOver);
        QCOMPARE(Symbols(window.BollingerEntries().Entries()), expected);
    }

    void bollingerEntriesExpireOnlyInBollingerWindows()
    {
        TMonotonicTime now = TMonotonicTime{} + 1h;
        TAlertWindowState bollinger([&] { return now; });
        bollinger.Setup(3, wkBollinger);
        TAlertWindowState quickStrike([&] { return now; });
        quickStrike.Setup(1, wkQuickStrike);
        bollinger.ReceiveAlert(Alert("w_id=3&action=add&symbol=A&dist_from_bb=1"));
        quickStrike.ReceiveAlert(Alert("w_id=1&symbol=A"));
        now += 119s;
        QVERIFY(!bollinger.ExpireBollingers());
        now += 1s;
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
        const int left = window.QuickStrikeEntries().size() + window.SymbolOnlyEntries().size() +
                         window.BollingerEntries().Entries().size();
        QCOMPARE(left, cleared ? 0 : 1);
    }

    void numbersFollowTheUsersDecimalSeparator()
    {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        TAlertWindowState window;
        window.Setup(1, wkQuickStrike);
        window.ReceiveAlert(Alert("w_id=1&symbol=A&last=1%2C5&prev_close=2.5"));
        QLocale::setDefault(before);
        QCOMPARE(window.QuickStrikeEntries()[0].Last, 1.5);
        QCOMPARE(window.QuickStrikeEntries()[0].PrevClose, 2.5);
    }
};

QTEST_GUILESS_MAIN(tst_AlertWindowState)
#include "tst_AlertWindowState.moc"
