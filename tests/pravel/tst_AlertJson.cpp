/*
 * Checks the JSON line that AlertJsonLine makes from a parsed alert. Each row holds a field line
 * and the exact text expected for it; the test adds a category line, builds a TAlertEntry, renders
 * it with the fixed receipt stamp "T", then checks the result both as JSON and byte for byte.
 * Together the rows cover the kind given to a window number, the escaping of values and the order
 * of fields.
 */
#include "pravel/headless/AlertJson.h"
#include "pravel/alerts/AlertWindowState.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class tst_AlertJson : public QObject
{
    Q_OBJECT

private slots:
    // Each line parses as JSON with a standard parser and says what the alert said.
    void rendersOneParsableLine_data()
    {
        QTest::addColumn<QByteArray>("fieldLine");
        QTest::addColumn<QString>("expected"); // the line as compact JSON, newline dropped
        // Field values are written as JSON strings even when they look like numbers, so 187.20
        // keeps its final zero. Only "window" is a JSON number.
        QTest::newRow("quickstrike")
            << QByteArray("w_id=2&symbol=AAPL&last=187.20&time=10%3A31%3A05")
            << "{\"window\":2,\"kind\":\"quickstrike\",\"received\":\"T\",\"fields\":{\"w_id\":"
               "\"2\",\"symbol\":\"AAPL\",\"last\":\"187.20\",\"time\":\"10:31:05\"}}";
        QTest::newRow("bollinger")
            << QByteArray("w_id=4&symbol=KO&action=delete")
            << "{\"window\":4,\"kind\":\"bollinger\",\"received\":\"T\",\"fields\":{\"w_id\":\"4\","
               "\"symbol\":\"KO\",\"action\":\"delete\"}}";
        QTest::newRow("symbol-only") << QByteArray("w_id=8&symbol=MCD")
                                     << "{\"window\":8,\"kind\":\"symbol-only\",\"received\":\"T\","
                                        "\"fields\":{\"w_id\":\"8\",\"symbol\":\"MCD\"}}";
        // A window number without a known kind is still reported; only the kind becomes null.
        QTest::newRow("unknown window") << QByteArray("w_id=12&symbol=X")
                                        << "{\"window\":12,\"kind\":null,\"received\":\"T\","
                                           "\"fields\":{\"w_id\":\"12\",\"symbol\":\"X\"}}";
        // The entry marks a missing number with -1, but the line must say null, not -1.
        QTest::newRow("no window number")
            << QByteArray("symbol=X")
            << "{\"window\":null,\"kind\":null,\"received\":\"T\",\"fields\":{\"symbol\":\"X\"}}";
        // The time is not cleaned as a symbol is: its quote, backslash, LF, 0x01, tab and 0x7F all
        // survive, each in escaped form.
        QTest::newRow("quotes, backslash and control bytes")
            << QByteArray("w_id=1&time=%22A%5C%0A%01%09%7F")
            << "{\"window\":1,\"kind\":\"quickstrike\",\"received\":\"T\",\"fields\":{\"w_id\":"
               "\"1\",\"time\":\"\\\"A\\\\\\n\\u0001\\t\\u007f\"}}";
        // Cleaning removes U+202E, ESC, BEL and LF but keeps printable characters, so "[2J"
        // remains after its ESC is gone. The quote and backslash also stay and are then escaped
        // for JSON.
        QTest::newRow("symbol cleaned as the windows show it")
            << QByteArray("w_id=1&symbol=%E2%80%AE%22A%5C%1B%5B2J%07%0A")
            << "{\"window\":1,\"kind\":\"quickstrike\",\"received\":\"T\",\"fields\":{\"w_id\":"
               "\"1\",\"symbol\":\"\\\"A\\\\[2J\"}}";
        // FF can never occur in UTF-8, and C3 needs a continuation byte that "B" is not. Each
        // becomes one U+FFFD, and the B after them is not swallowed.
        QTest::newRow("invalid UTF-8 becomes the replacement character")
            << QByteArray("w_id=1&symbol=A%FF%C3B")
            << "{\"window\":1,\"kind\":\"quickstrike\",\"received\":\"T\",\"fields\":{\"w_id\":"
               "\"1\",\"symbol\":\"A\uFFFD\uFFFDB\"}}";
        QTest::newRow("valid UTF-8 kept")
            << QByteArray("w_id=1&symbol=%C3%A9")
            << "{\"window\":1,\"kind\":\"quickstrike\",\"received\":"
               "\"T\",\"fields\":{\"w_id\":\"1\",\"symbol\":\"\u00e9\"}}";
        QTest::newRow("repeated key: first place, last value")
            << QByteArray("symbol=A&w_id=1&symbol=B")
            << "{\"window\":1,\"kind\":\"quickstrike\",\"received\":\"T\",\"fields\":{\"symbol\":"
               "\"B\",\"w_id\":\"1\"}}";
        QTest::newRow("encoded ampersand stays in its value")
            << QByteArray("w_id=3&symbol=A%26B%3DC")
            << "{\"window\":3,\"kind\":\"bollinger\",\"received\":\"T\",\"fields\":{\"w_id\":\"3\","
               "\"symbol\":\"A&B=C\"}}";
        // Sends 22 pairs for 21 members. The second k3 comes last, but its value must appear in
        // k3's first place, and the key must not be written twice.
        QByteArray many = "w_id=7";
        QString manyJson =
            "{\"window\":7,\"kind\":\"symbol-only\",\"received\":\"T\",\"fields\":{\"w_id\":\"7\"";
        for (int i = 0; i < 20; ++i) {
            many += "&k" + QByteArray::number(i) + "=" + QByteArray::number(i);
            manyJson += QString(",\"k%1\":\"%2\"").arg(i).arg(i == 3 ? "last" : QString::number(i));
        }
        many += "&k3=last";
        manyJson += "}}";
        QTest::newRow("many fields, one repeated") << many << manyJson;
        QTest::newRow("empty field line")
            << QByteArray("") << "{\"window\":null,\"kind\":null,\"received\":\"T\",\"fields\":{}}";
    }

    // The text ends right after the field line, with no closing CR LF, so the line is taken up to
    // the end.
    void rendersOneParsableLine()
    {
        QFETCH(QByteArray, fieldLine);
        QFETCH(QString, expected);
        const std::string data = "PRAVEL-main\r\n" + fieldLine.toStdString();
        const std::string line = AlertJsonLine(TAlertEntry(data), "T");
        QVERIFY(line.ends_with('\n'));
        // The one newline is the terminator. A raw LF from a decoded value would split the record
        // for a reader that takes one line per alert.
        QCOMPARE(std::count(line.begin(), line.end(), '\n'), 1);
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        // Compares text rather than the parsed document, because QJsonObject keeps its keys sorted
        // and would hide a wrong field order.
        QCOMPARE(QString::fromUtf8(line.substr(0, line.size() - 1)), expected);
        QVERIFY(document.isObject());
    }
};

QTEST_APPLESS_MAIN(tst_AlertJson)
#include "tst_AlertJson.moc"
