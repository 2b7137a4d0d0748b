#include "hashtable/HashTable.h"
#include "hashtable/QueryStringTable.h"
#include "shared/wire/UrlEncode.h"

#include <QTest>

#include <map>
#include <string>
#include <vector>

using namespace std::string_literals;
using TFields = std::map<std::string, std::string>;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(TFields)

namespace {

TFields Contents(THashTable &table)
{
    TFields fields;
    auto it = table.GetIterator();
    while (it->EntryIsValid()) {
        fields[it->GetKey()] = it->GetValue();
        it->Next();
    }
    return fields;
}

TFields Parse(const std::string &line)
{
    THashTable table(0);
    ParseQueryString(line, table);
    const TFields fields = Contents(table);
    if (table.Count() != int(fields.size()))
        return {{"duplicate keys in the table", ""}};
    return fields;
}

} // namespace

class tst_UrlEncode : public QObject
{
    Q_OBJECT

private slots:
    void splitAtCutsAtTheFirstOccurrence_data()
    {
        QTest::addColumn<std::string>("separator");
        QTest::addColumn<std::string>("text");
        QTest::addColumn<std::string>("left");
        QTest::addColumn<std::string>("right");
        QTest::newRow("separator in the middle") << "&"s
                                                 << "a=1&b=2&c=3"s
                                                 << "a=1"s
                                                 << "b=2&c=3"s;
        QTest::newRow("not found: all of it left") << "&"s
                                                   << "a=1"s
                                                   << "a=1"s
                                                   << ""s;
        QTest::newRow("text begins with CR LF") << "\r\n"s
                                                << "\r\nw_id=1"s
                                                << ""s
                                                << "w_id=1"s;
        QTest::newRow("separator at the end") << "\r\n"s
                                              << "cat\r\n"s
                                              << "cat"s
                                              << ""s;
        QTest::newRow("empty text") << "\r\n"s
                                    << ""s
                                    << ""s
                                    << ""s;
        QTest::newRow("lone CR is no separator") << "\r\n"s
                                                 << "a\rb\r\r\nc"s
                                                 << "a\rb\r"s
                                                 << "c"s;
        QTest::newRow("zero bytes pass through") << "="s
                                                 << "k\0ey=va\0lue"s
                                                 << "k\0ey"s
                                                 << "va\0lue"s;
        QTest::newRow("separator made of a zero byte") << "\0"s
                                                       << "ab\0cd"s
                                                       << "ab"s
                                                       << "cd"s;
    }
    void splitAtCutsAtTheFirstOccurrence()
    {
        QFETCH(std::string, separator);
        QFETCH(std::string, text);
        QFETCH(std::string, left);
        QFETCH(std::string, right);
        std::string gotLeft = "stale", gotRight = "stale";
        SplitAt(separator, text, gotLeft, gotRight);
        QCOMPARE(gotLeft, left);
        QCOMPARE(gotRight, right);
        const auto [leftView, rightView] = SplitAt(separator, text);
        QCOMPARE(std::string(leftView), left);
        QCOMPARE(std::string(rightView), right);
    }

    // The alert window splits a string into itself: SplitAt(CR LF, Right, Left, Right).
    void splitAtIntoItsOwnText()
    {
        std::string left, right = "w_id=1&symbol=A\r\nrest\r\nmore";
        SplitAt("\r\n", right, left, right);
        QCOMPARE(left, "w_id=1&symbol=A"s);
        QCOMPARE(right, "rest\r\nmore"s);

        left = "key=a value longer than any short-string buffer";
        SplitAt("=", left, left, right);
        QCOMPARE(left, "key"s);
        QCOMPARE(right, "a value longer than any short-string buffer"s);
    }

    void hexDigitValue_data()
    {
        QTest::addColumn<char>("digit");
        QTest::addColumn<int>("value");
        const std::string digits = "0123456789";
        for (int v = 0; v < 10; ++v)
            QTest::newRow(qPrintable(QString("digit %1").arg(digits[v]))) << digits[v] << v;
        for (int v = 0; v < 6; ++v) {
            QTest::newRow(qPrintable(QString("upper %1").arg(char('A' + v))))
                << char('A' + v) << 10 + v;
            QTest::newRow(qPrintable(QString("lower %1").arg(char('a' + v))))
                << char('a' + v) << 10 + v;
        }
    }
    void hexDigitValue()
    {
        QFETCH(char, digit);
        QFETCH(int, value);
        QCOMPARE(HexDigitValue(digit), value);
    }

    void urlDecode_data()
    {
        QTest::addColumn<std::string>("input");
        QTest::addColumn<std::string>("expected");
        QTest::newRow("empty") << ""s
                               << ""s;
        QTest::newRow("no escapes") << "AAPL"s
                                    << "AAPL"s;
        QTest::newRow("both cases, a malformed escape and a final percent") << "%41%4a%4G%"s
                                                                            << "AJ%4G%"s;
        QTest::newRow("percent before an escape") << "%%41"s
                                                  << "%A"s;
        QTest::newRow("one pass only") << "%2541"s
                                       << "%41"s;
        QTest::newRow("plus stays a plus") << "a+b"s
                                           << "a+b"s;
        QTest::newRow("percent as second-to-last byte") << "ab%4"s
                                                        << "ab%4"s;
        QTest::newRow("only a percent") << "%"s
                                        << "%"s;
        QTest::newRow("escape at the very end") << "x%3d"s
                                                << "x="s;
        QTest::newRow("zero byte escape") << "a%00b"s
                                          << "a\0b"s;
        QTest::newRow("high bytes, decoded and raw") << "%ff%FF\xe9"s
                                                     << "\xff\xff\xe9"s;
        QTest::newRow("raw zero byte is copied") << "a\0%2"s
                                                 << "a\0%2"s;
        QTest::newRow("non-hex letters after percent") << "%gg%Zz"s
                                                       << "%gg%Zz"s;
        QTest::newRow("encoded separators") << "%26%3D%0D%0A"s
                                            << "&=\r\n"s;
    }
    void urlDecode()
    {
        QFETCH(std::string, input);
        QFETCH(std::string, expected);
        QCOMPARE(UrlDecode(input), expected);
    }

    void parseQueryString_data()
    {
        QTest::addColumn<std::string>("line");
        QTest::addColumn<TFields>("fields");
        QTest::newRow("empty line") << ""s << TFields{};
        QTest::newRow("skips pairs without '=' and empty pairs, last value wins")
            << "a=1&b&&c=x%3Dy&a=2&=z&q="s
            << TFields{{"a", "2"}, {"c", "x=y"}, {"", "z"}, {"q", ""}};
        QTest::newRow("plus sign stays")
            << "w_id=1&note=a+b"s << TFields{{"w_id", "1"}, {"note", "a+b"}};
        QTest::newRow("value keeps further '='") << "k=a=b=c"s << TFields{{"k", "a=b=c"}};
        QTest::newRow("encoded '&' and '=' stay inside key and value")
            << "a%26b=c%26d&e%3Df=g"s << TFields{{"a&b", "c&d"}, {"e=f", "g"}};
        QTest::newRow("leading and trailing '&'") << "&x=1&"s << TFields{{"x", "1"}};
        QTest::newRow("only separators") << "&&&"s << TFields{};
        QTest::newRow("lone '='") << "="s << TFields{{"", ""}};
        QTest::newRow("zero bytes, escaped and raw")
            << "k%00=v%00&r\0=\0"s << TFields{{"k\0"s, "v\0"s}, {"r\0"s, "\0"s}};
        QTest::newRow("key case matters")
            << "Symbol=A&symbol=B"s << TFields{{"Symbol", "A"}, {"symbol", "B"}};
        QTest::newRow("Bollinger alert line")
            << "w_id=3&symbol=BRK%2EB&last=412.5&prev_close=410.02&sma_divergence=-0.35"
               "&time=10%3A31%3A07&action=add&dist_from_bb=0.27"s
            << TFields{{"w_id", "3"},
                       {"symbol", "BRK.B"},
                       {"last", "412.5"},
                       {"prev_close", "410.02"},
                       {"sma_divergence", "-0.35"},
                       {"time", "10:31:07"},
                       {"action", "add"},
                       {"dist_from_bb", "0.27"}};
    }
    void parseQueryString()
    {
        QFETCH(std::string, line);
        QFETCH(TFields, fields);
        QCOMPARE(Parse(line), fields);
    }

    void parseQueryStringReplacesWhatTheTableHeld()
    {
        THashTable table(0);
        table.Put("w_id", "old");
        table.Put("kept", "yes");
        ParseQueryString("w_id=5", table);
        QCOMPARE(Contents(table), (TFields{{"w_id", "5"}, {"kept", "yes"}}));
    }

    // The search for a pair's end compares sixteen bytes at a time and reads a span shorter
    // than that as the text's last sixteen bytes. At every length, start and place around those
    // widths it finds the first delimiter at or after its start: none before it, and nothing
    // outside the text, both of which hold delimiters here.
    void findFirstOfSeesOnlyItsSpan()
    {
        for (std::size_t size = 0; size <= 40; ++size)
            for (std::size_t from = 0; from <= size; ++from)
                for (std::size_t place = from; place <= size; ++place) {
                    std::string buffer = std::string(16, '&') + std::string(size, 'x') + "&=&";
                    char *const start = buffer.data() + 16;
                    if (from > 0)
                        start[from - 1] = '=';
                    if (place < size)
                        start[place] = place % 2 ? '&' : '=';
                    const char *const found =
                        FindFirstOf(start, start + from, start + size, '=', '&');
                    QVERIFY2(found == start + place,
                             qPrintable(QString("size %1, from %2, place %3: found %4")
                                            .arg(size)
                                            .arg(from)
                                            .arg(place)
                                            .arg(found - start)));
                }
    }

    // One field read on its own, or several in one pass, must give what the whole line's table
    // holds under each key.
    void queryStringValueIsWhatTheTableHolds_data()
    {
        QTest::addColumn<std::string>("line");
        QTest::newRow("empty line") << ""s;
        QTest::newRow("alert line") << "w_id=3&symbol=BRK%2EB&last=412.5&action=add"s;
        QTest::newRow("repeated key: the last one") << "w_id=1&symbol=A&w_id=2"s;
        QTest::newRow("encoded key counts as its decoding") << "w_id=1&w%5Fid=7&w%5fid%3D=9"s;
        QTest::newRow("pair without '=' is skipped, also last") << "w_id=4&w_id&x"s;
        QTest::newRow("encoded value") << "w_id=%35&symbol=%41%4a%4G%"s;
        QTest::newRow("empty key and empty value") << "=z&w_id=&q="s;
        QTest::newRow("zero bytes") << "k%00=v%00&r\0=\0&w_id=\0"s;
    }
    void queryStringValueIsWhatTheTableHolds()
    {
        QFETCH(std::string, line);
        TFields expected = Parse(line);
        expected.try_emplace("w_id");
        expected.try_emplace("absent");
        std::vector<std::string_view> keys;
        for (const auto &[key, value] : expected) {
            QCOMPARE(QueryStringValue(line, key), value);
            keys.push_back(key);
        }
        // All keys in one pass give the same values, still encoded.
        std::vector<std::string_view> found(keys.size(), "stale");
        FindQueryStringValues(line, keys, found);
        std::size_t i = 0;
        for (const auto &[key, value] : expected)
            QCOMPARE(UrlDecode(found[i++]), value);
    }

    // The window's decoding: the category line is dropped, the field line parsed, the rest
    // ignored.
    void alertTextDecodesOnlyTheFieldLine_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::addColumn<TFields>("fields");
        QTest::newRow("three lines: only the middle one")
            << "category\r\nw_id=1&symbol=A\r\nw_id=2&symbol=B"s
            << TFields{{"w_id", "1"}, {"symbol", "A"}};
        QTest::newRow("no CR LF: no fields") << "w_id=1&symbol=A"s << TFields{};
        QTest::newRow("one CR LF: all of the rest")
            << "PRAVEL-main\r\nw_id=2&symbol=B\nC"s << TFields{{"w_id", "2"}, {"symbol", "B\nC"}};
        QTest::newRow("empty category line") << "\r\nw_id=4\r\n"s << TFields{{"w_id", "4"}};
    }
    void alertTextDecodesOnlyTheFieldLine()
    {
        QFETCH(std::string, text);
        QFETCH(TFields, fields);
        std::string left, right;
        SplitAt("\r\n", text, left, right);
        SplitAt("\r\n", right, left, right);
        QCOMPARE(Parse(left), fields);
    }
};

QTEST_GUILESS_MAIN(tst_UrlEncode)
#include "tst_UrlEncode.moc"
