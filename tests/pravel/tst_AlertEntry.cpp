/*
 * Table-driven tests of how a raw alert text becomes a TAlertEntry. Each data row gives a piece of
 * text and the results expected from it; the matching test slot builds the whole text, parses it
 * and compares. One pair of slots covers the fields and the values read from them, one covers how
 * AlertFieldLine finds the second line, and one covers values around the length cap. The slots
 * share no state, so they can run in any order.
 */
#include "pravel/alerts/AlertEntry.h"
#include "pravel/alerts/AlertWindowState.h"
#include "pravel/alerts/FieldLimits.h"
#include "shared/wire/UrlEncode.h"

#include <QTest>

#include <cmath>

// Qt Test keeps row values in QVariants, so the enum must be a known metatype before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(TAlertAction)

class tst_AlertEntry : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this slot first because its name is the test's name plus "_data", then runs
    // the test once for each row. Values are streamed in column order, and each must have exactly
    // its column's type.
    void readsTheTextOnce_data()
    {
        QTest::addColumn<QByteArray>("fieldLine");
        QTest::addColumn<int>("windowId");
        QTest::addColumn<QStringList>("fields"); // "key=decoded value", in the entry's order
        // Qt Test stores a streamed string literal as a QString, which is why the rows can give
        // this column and "time" as bare literals.
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<double>("last"); // NaN: none
        QTest::addColumn<TAlertAction>("action");
        QTest::addColumn<QString>("time");
        const double none = std::nan("");
        // The escaped colons show that Time holds decoded text: 10%3A31%3A05 is read as 10:31:05.
        // With no "action" key the action is Other.
        QTest::newRow("quickstrike")
            << QByteArray("w_id=2&symbol=AAPL&last=187.20&prev_close=180&time=10%3A31%3A05") << 2
            << QStringList{"w_id=2", "symbol=AAPL", "last=187.20", "prev_close=180",
                           "time=10:31:05"}
            << "AAPL" << 187.2 << TAlertAction::Other << "10:31:05";
        // Exponent notation and a sign are accepted, so -1e2 is read as -100. The missing time
        // gives an empty string.
        QTest::newRow("Bollinger add")
            << QByteArray("w_id=4&symbol=KO&action=add&last=-1e2") << 4
            << QStringList{"w_id=4", "symbol=KO", "action=add", "last=-1e2"} << "KO" << -100.0
            << TAlertAction::Add << "";
        // %64 is "d", so the action is matched after decoding.
        QTest::newRow("Bollinger delete, escaped")
            << QByteArray("w_id=4&symbol=KO&action=%64elete") << 4
            << QStringList{"w_id=4", "symbol=KO", "action=delete"} << "KO" << none
            << TAlertAction::Delete << "";
        // Matching is case-sensitive: "ADD" is not "add" and falls back to Other, while the field
        // itself is kept as sent.
        QTest::newRow("unknown action")
            << QByteArray("w_id=4&action=ADD") << 4 << QStringList{"w_id=4", "action=ADD"} << ""
            << none << TAlertAction::Other << "";
        QTest::newRow("repeated key: first place, last value")
            << QByteArray("symbol=A&w_id=1&symbol=B") << 1 << QStringList{"symbol=B", "w_id=1"}
            << "B" << none << TAlertAction::Other << "";
        // %73 is "s", so both keys are "symbol" once decoded and count as a repeat: one field
        // remains, holding B.
        QTest::newRow("escaped key is its decoding")
            << QByteArray("w_id=1&%73ymbol=A&symbol=B") << 1 << QStringList{"w_id=1", "symbol=B"}
            << "B" << none << TAlertAction::Other << "";
        // The value decodes to A, 0x01, U+202E, B, 0x7F. Symbol drops the control bytes and the
        // direction override and leaves "AB", but the entry in Fields still decodes to all five
        // characters.
        QTest::newRow("symbol cleaned, its field as sent")
            << QByteArray("w_id=1&symbol=A%01%E2%80%AEB%7F") << 1
            << QStringList{"w_id=1", "symbol=A\x01\u202e"
                                     "B\x7f"}
            << "AB" << none << TAlertAction::Other << "";
        // Pairs must be split before decoding. Decoded first, A%26B%3DC would turn into "A&B=C"
        // and the symbol would end at A.
        QTest::newRow("encoded ampersand stays in its value")
            << QByteArray("w_id=3&symbol=A%26B%3DC") << 3 << QStringList{"w_id=3", "symbol=A&B=C"}
            << "A&B=C" << none << TAlertAction::Other << "";
        QTest::newRow("pair without '=' skipped")
            << QByteArray("w_id=7&junk&symbol=X") << 7 << QStringList{"w_id=7", "symbol=X"} << "X"
            << none << TAlertAction::Other << "";
        // A number must fill its whole value: "12abc" gives NaN rather than 12, and "one" gives
        // window -1, the same result as a missing w_id.
        QTest::newRow("not a number")
            << QByteArray("w_id=one&last=12abc") << -1 << QStringList{"w_id=one", "last=12abc"}
            << "" << none << TAlertAction::Other << "";
        QTest::newRow("empty field line")
            << QByteArray() << -1 << QStringList() << "" << none << TAlertAction::Other << "";
        // Builds 44 pairs that must come out as 42 fields: w_id, k0 to k39 and symbol, with k3 and
        // k30 sent twice.
        QByteArray many = "w_id=7";
        QStringList manyFields{"w_id=7"};
        for (int i = 0; i < 40; ++i) {
            many += "&k" + QByteArray::number(i) + "=" + QByteArray::number(i);
            // The repeats are appended only after the loop, but their value "last" is expected
            // here already, since a repeat overwrites the value in the key's first place.
            manyFields +=
                QString("k%1=%2").arg(i).arg(i == 3 || i == 30 ? "last" : QString::number(i));
        }
        many += "&k3=last&k30=last&symbol=S";
        manyFields += "symbol=S";
        QTest::newRow("many fields, repeated before and past the scanned ones")
            << many << 7 << manyFields << "S" << none << TAlertAction::Other << "";
    }

    // Places the field line between a category line and a trailing line, so nothing from either
    // neighbour may show up in the entry.
    void readsTheTextOnce()
    {
        QFETCH(QByteArray, fieldLine);
        QFETCH(int, windowId);
        QFETCH(QStringList, fields);
        QFETCH(QString, symbol);
        QFETCH(double, last);
        QFETCH(TAlertAction, action);
        QFETCH(QString, time);
        const std::string text = "PRAVEL-main\r\n" + fieldLine.toStdString() + "\r\nrest";
        const TAlertEntry entry(text);
        QCOMPARE(entry.WindowId, windowId);
        QStringList read;
        // Values are stored encoded and must be decoded before comparing, whereas keys are
        // compared as stored.
        for (const TAlertField &field : entry.Fields)
            read += QString::fromStdString(std::string(field.Key) + "=" +
                                           UrlDecode(field.EncodedValue));
        QCOMPARE(read, fields);
        QCOMPARE(QString::fromStdString(entry.Symbol), symbol);
        QVERIFY(!entry.SymbolOverlong);
        // NaN does not equal itself, so presence is compared first and the number only where one
        // is expected.
        QCOMPARE(std::isnan(entry.Last), std::isnan(last));
        if (!std::isnan(last))
            QCOMPARE(entry.Last, last);
        QCOMPARE(entry.Action, action);
        QCOMPARE(QString::fromStdString(entry.Time), time);
        QVERIFY(!entry.TimeCut);
        // The number a caller already read is the entry's, whatever the text says.
        QCOMPARE(TAlertEntry(5, text).WindowId, 5);
    }

    // The field line is the text's second line: after the first CR LF, up to the next. A CR
    // without its LF belongs to the line, wherever it falls among the sixteen-byte steps of the
    // search.
    void theFieldLineIsTheSecondLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("fieldLine");
        QTest::newRow("three lines: only the middle one")
            << QByteArray("category\r\nw_id=1&symbol=A\r\nw_id=2&symbol=B")
            << QByteArray("w_id=1&symbol=A");
        QTest::newRow("no CR LF: none") << QByteArray("w_id=1&symbol=A") << QByteArray();
        // A lone LF does not end the line, so "\nC" stays in the symbol's value.
        QTest::newRow("one CR LF: all of the rest")
            << QByteArray("PRAVEL-main\r\nw_id=2&symbol=B\nC") << QByteArray("w_id=2&symbol=B\nC");
        QTest::newRow("empty category line")
            << QByteArray("\r\nw_id=4\r\n") << QByteArray("w_id=4");
        // In "cat\r\r\n" only the second CR forms a break. The first stays with the category, and
        // the CR that ends the text stays with the field line.
        QTest::newRow("lone CRs stay, also last") << QByteArray("cat\r\r\nw_id=1&symbol=A\rB&x=\r")
                                                  << QByteArray("w_id=1&symbol=A\rB&x=\r");
        QTest::newRow("CR LF split by the end") << QByteArray("PRAVEL-main\r") << QByteArray();
        // With 37 category bytes the first break falls after two full steps. The 20 CRs in the
        // line below are longer than a step, so they cross a step boundary wherever the steps
        // begin, and none of them may end the line.
        const QByteArray longCategory(37, 'c');
        const QByteArray longLine = "w_id=3&symbol=" + QByteArray(20, '\r') + "&time=1";
        QTest::newRow("breaks past sixteen bytes")
            << longCategory + "\r\n" + longLine + "\r\nrest" << longLine;
    }
    void theFieldLineIsTheSecondLine()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, fieldLine);
        // A LF just past the text must not complete a CR at its end.
        const std::string held = text.toStdString() + "\n";
        // The view covers only the original bytes, leaving the added LF just outside it. It does
        // not own them, so "held" must outlive the result.
        const std::string_view read = AlertFieldLine(std::string_view(held).substr(0, text.size()));
        QCOMPARE(QByteArray(read.data(), qsizetype(read.size())), fieldLine);
    }

    // A symbol over its cap is marked and never kept; a time over its cap is cut, never inside
    // a UTF-8 sequence.
    void fieldsOverTheirCaps_data()
    {
        QTest::addColumn<QByteArray>("symbol");
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<bool>("symbolOverlong");
        QTest::addColumn<int>("timeBytes");
        QTest::addColumn<bool>("timeCut");
        // One cap serves both columns: the rows expect the time to be limited to the same number
        // of bytes as the symbol.
        const int cap = int(MaxSymbolBytes);
        QTest::newRow("at the caps")
            << QByteArray(cap, 'S') << QByteArray(cap, 'T') << false << cap << false;
        QTest::newRow("one over") << QByteArray(cap + 1, 'S') << QByteArray(cap + 1, 'T') << true
                                  << cap << true;
        // %41 is three bytes as sent but decodes to a single "A", which makes the symbol one byte
        // too long.
        QTest::newRow("escapes count decoded")
            << QByteArray(cap, 'S') + "%41" << QByteArray() << true << 0 << false;
        QTest::newRow("huge") << QByteArray(1 << 20, 'S') << QByteArray(1 << 20, 'T') << true << cap
                              << true;
        // %C3%A9 is one two-byte character, so the decoded time has cap + 1 bytes. A cut at the
        // cap would keep C3 without A9, so the whole character goes and cap - 1 bytes remain.
        QTest::newRow("time cut before a split character")
            << QByteArray("S") << QByteArray(cap - 1, 'T') + "%C3%A9" << false << cap - 1 << true;
    }

    // Passes the window number in, because the text built here has no w_id. Nothing follows the
    // time, so the field line runs to the end of the text.
    void fieldsOverTheirCaps()
    {
        QFETCH(QByteArray, symbol);
        QFETCH(QByteArray, time);
        QFETCH(bool, symbolOverlong);
        QFETCH(int, timeBytes);
        QFETCH(bool, timeCut);
        const TAlertEntry entry(1, "PRAVEL-main\r\nsymbol=" + symbol.toStdString() +
                                       "&time=" + time.toStdString());
        QCOMPARE(entry.SymbolOverlong, symbolOverlong);
        // Every row sends a non-empty symbol, so an empty one here can only mean that it was
        // dropped for its length.
        QCOMPARE(entry.Symbol.empty(), symbolOverlong);
        QCOMPARE(int(entry.Time.size()), timeBytes);
        QCOMPARE(entry.TimeCut, timeCut);
    }
};

// Runs without an application object, as plain parsing needs no event loop. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(tst_AlertEntry)
#include "tst_AlertEntry.moc"
