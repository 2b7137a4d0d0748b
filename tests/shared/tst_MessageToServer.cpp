/*
 * Checks how key/value messages for the server are built, printed and turned into bytes. Most
 * tests are table-driven: Qt Test runs a slot once for each row its _data partner adds, and QFETCH
 * reads the row's columns by name. Expected messages come from Pairs and expected frames are
 * spelled out in hex, so a fault in the builder cannot hide in the expectation too. The tests
 * share only constants, so they may run in any order.
 */
#include "shared/wire/MessageToServer.h"

#include "shared/Exception.h"

#include <QTest>

#include <limits>

// Registers the type with Qt's meta-type system, through which addColumn, the rows and QFETCH pass
// their values.
Q_DECLARE_METATYPE(TMessageToServer)

namespace {

// The conversion goes by the string's size, so zero bytes survive, and QCOMPARE can print a
// QByteArray when a comparison fails.
QByteArray Bytes(const std::string &text)
{
    return QByteArray::fromStdString(text);
}

// Pairs written out by hand, so that an expectation never goes through the code under test.
TMessageToServer Pairs(std::initializer_list<TMessagePair> pairs)
{
    return TMessageToServer(pairs);
}

// The explicit length matters: built from the bare literal, the string would end at the zero byte
// and hold just "a".
const std::string ZeroInside("a\0b", 3);

} // namespace

class tst_MessageToServer : public QObject
{
    Q_OBJECT

private slots:
    void makeMessageToServer_data()
    {
        QTest::addColumn<TMessageToServer>("made");
        QTest::addColumn<TMessageToServer>("expected");
        // A typed pointer variable makes this the char-pointer case at run time; the expected
        // value for it is an empty string.
        const char *nullText = nullptr;
        char mutableText[] = "m";

        QTest::newRow("no values give no pairs") << MakeMessageToServer() << Pairs({});
        // The response is a char, and it has to come out as the character "1", not as its numeric
        // code 49.
        QTest::newRow("ping of the main connection")
            << MakeMessageToServer("command", "ping", "response", '1')
            << Pairs({{"command", "ping"}, {"response", "1"}});
        QTest::newRow("Boolean values")
            << MakeMessageToServer("t", true, "f", false) << Pairs({{"t", "1"}, {"f", "0"}});
        QTest::newRow("32-bit integers")
            << MakeMessageToServer("z", 0, "n", -42, "min",
                                   std::numeric_limits<std::int32_t>::min(), "max",
                                   std::numeric_limits<std::int32_t>::max())
            << Pairs({{"z", "0"}, {"n", "-42"}, {"min", "-2147483648"}, {"max", "2147483647"}});
        // 9000000000 does not fit in 32 bits, so a conversion that narrowed the value would show
        // up here.
        QTest::newRow("64-bit integers")
            << MakeMessageToServer("big", std::int64_t{9000000000}, "min",
                                   std::numeric_limits<std::int64_t>::min())
            << Pairs({{"big", "9000000000"}, {"min", "-9223372036854775808"}});
        // In double arithmetic 0.1 + 0.2 is 0.30000000000000004; rounding to 15 digits gives 0.3.
        // 1e20 needs more than 15 digits before the point, so it takes exponent form.
        QTest::newRow("floating point keeps 15 significant digits")
            << MakeMessageToServer("third", 1.0 / 3, "sum", 0.1 + 0.2, "long", 2.5L, "huge", 1e20)
            << Pairs({{"third", "0.333333333333333"},
                      {"sum", "0.3"},
                      {"long", "2.5"},
                      {"huge", "1e+20"}});
        // Arguments alternate key and value, so the kinds are tried in both roles: std::string and
        // string_view as keys, ZeroInside, a mutable char array and a null pointer as values.
        QTest::newRow("every kind of string")
            << MakeMessageToServer(std::string("s"), ZeroInside, std::string_view("v"), mutableText,
                                   "null", nullText)
            << Pairs({{"s", ZeroInside}, {"v", "m"}, {"null", ""}});
        // A message is a sequence, not a map: the second "k" neither replaces the first nor is
        // merged with it.
        QTest::newRow("duplicate and empty keys stay in order")
            << MakeMessageToServer("k", "1", "", "x", "k", "")
            << Pairs({{"k", "1"}, {"", "x"}, {"k", ""}});
    }
    void makeMessageToServer()
    {
        QFETCH(TMessageToServer, made);
        QFETCH(TMessageToServer, expected);
        // The text goes first because its failure output is readable. It cannot stand alone:
        // rendering masks passwords and leaves quotes unescaped, so different messages can print
        // alike, and the == below settles it.
        QCOMPARE(Bytes(MessageToString(made)), Bytes(MessageToString(expected)));
        QVERIFY(made == expected);
    }

    void messageIsEmpty_data()
    {
        QTest::addColumn<TMessageToServer>("message");
        QTest::addColumn<bool>("empty");
        QTest::newRow("no pairs") << Pairs({}) << true;
        // Keys alone decide: a pair with an empty key does not count even when it has a value,
        // which agrees with RequestFrame leaving such pairs out.
        QTest::newRow("only empty keys") << Pairs({{"", "a"}, {"", ""}}) << true;
        QTest::newRow("one key among empty ones") << Pairs({{"", "a"}, {"k", ""}}) << false;
        QTest::newRow("key with empty value") << Pairs({{"k", ""}}) << false;
    }
    void messageIsEmpty()
    {
        QFETCH(TMessageToServer, message);
        QFETCH(bool, empty);
        QCOMPARE(MessageIsEmpty(message), empty);
    }

    void messageToString_data()
    {
        QTest::addColumn<TMessageToServer>("message");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("no pairs") << Pairs({}) << QByteArray("()");
        QTest::newRow("ping") << Pairs({{"command", "ping"}, {"response", "1"}})
                              << QByteArray(R"(("command" --> "ping", "response" --> "1"))");
        QTest::newRow("empty key is rendered")
            << Pairs({{"k", "v"}, {"", "x"}}) << QByteArray(R"(("k" --> "v", "" --> "x"))");
        // Because quotes pass through as they are, the text is for reading and cannot be parsed
        // back reliably.
        QTest::newRow("quotes are not escaped")
            << Pairs({{"a\"b", "c\"d"}}) << QByteArray(R"(("a"b" --> "c"d"))");
        // The length is given because of the zero byte: 1 for the opening parenthesis, 3 for the
        // quoted key, 5 for the spaced arrow, 5 for the quoted value and 1 for the closing
        // parenthesis make 15.
        QTest::newRow("zero bytes are kept")
            << Pairs({{"k", ZeroInside}}) << QByteArray("(\"k\" --> \"a\0b\")", 15);
        // The mask is eight asterisks although the password has seven characters, so the output
        // does not give away its length.
        QTest::newRow("password value is masked")
            << Pairs({{"command", "login"}, {"username", "ann"}, {"password", "hunter2"}})
            << QByteArray(R"(("command" --> "login", "username" --> "ann", )"
                          R"("password" --> "********"))");
        QTest::newRow("empty password is masked too")
            << Pairs({{"password", ""}}) << QByteArray(R"(("password" --> "********"))");
    }
    void messageToString()
    {
        QFETCH(TMessageToServer, message);
        QFETCH(QByteArray, text);
        QCOMPARE(Bytes(MessageToString(message)), text);
    }

    // Each key and each value is preceded by its length as four little-endian bytes, and a zero
    // length in key position ends the frame. A positive id travels as a leading message_id pair in
    // decimal digits.
    void requestFrame_data()
    {
        QTest::addColumn<TMessageToServer>("message");
        QTest::addColumn<int>("messageId");
        QTest::addColumn<QByteArray>("frame");
        const QByteArray end = QByteArray::fromHex("00000000");
        QTest::newRow("ping with id 7 is 59 bytes")
            << Pairs({{"command", "ping"}, {"response", "1"}}) << 7
            << QByteArray::fromHex("0a000000") + "message_id" + QByteArray::fromHex("01000000") +
                   "7" + QByteArray::fromHex("07000000") + "command" +
                   QByteArray::fromHex("04000000") + "ping" + QByteArray::fromHex("08000000") +
                   "response" + QByteArray::fromHex("01000000") + "1" + end;
        QTest::newRow("no id, no message_id pair")
            << Pairs({{"k", "v"}}) << 0
            << QByteArray::fromHex("01000000") + "k" + QByteArray::fromHex("01000000") + "v" + end;
        QTest::newRow("id of several digits")
            << Pairs({}) << 1234567
            << QByteArray::fromHex("0a000000") + "message_id" + QByteArray::fromHex("07000000") +
                   "1234567" + end;
        // Sent as it stands, an empty key would be a zero length where a key is due, the same four
        // bytes as the end of the frame, and would cut off the pairs after it.
        QTest::newRow("empty key skipped with its value")
            << Pairs({{"", "gone"}, {"k", "v"}}) << 0
            << QByteArray::fromHex("01000000") + "k" + QByteArray::fromHex("01000000") + "v" + end;
        // Position tells the two zeros apart: after a key, a zero length is an empty value, and
        // "b" still follows.
        QTest::newRow("empty value is a zero length inside the frame")
            << Pairs({{"a", ""}, {"b", "c"}}) << 0
            << QByteArray::fromHex("01000000") + "a" + QByteArray::fromHex("00000000") +
                   QByteArray::fromHex("01000000") + "b" + QByteArray::fromHex("01000000") + "c" +
                   end;
        // The generated pair comes first and the caller's own is kept, so the frame carries
        // message_id twice, with "3" and then "x".
        QTest::newRow("own message_id key is sent again")
            << Pairs({{"message_id", "x"}}) << 3
            << QByteArray::fromHex("0a000000") + "message_id" + QByteArray::fromHex("01000000") +
                   "3" + QByteArray::fromHex("0a000000") + "message_id" +
                   QByteArray::fromHex("01000000") + "x" + end;
        QTest::newRow("zero bytes travel unchanged")
            << Pairs({{"k", ZeroInside}}) << 0
            << QByteArray::fromHex("01000000") + "k" + QByteArray::fromHex("03000000") +
                   QByteArray("a\0b", 3) + end;
        QTest::newRow("nothing to send is only the end") << Pairs({}) << 0 << end;
    }
    void requestFrame()
    {
        QFETCH(TMessageToServer, message);
        QFETCH(int, messageId);
        QFETCH(QByteArray, frame);
        QCOMPARE(Bytes(RequestFrame(message, messageId)), frame);
    }

    // Runs the builder and the framing together. The pairs take 4+10+4+1 = 19, 4+7+4+4 = 19 and
    // 4+8+4+1 = 17 bytes, and the end adds 4.
    void workedExampleIsFiftyNineBytes()
    {
        const std::string frame =
            RequestFrame(MakeMessageToServer("command", "ping", "response", '1'), 7);
        QCOMPARE(frame.size(), std::size_t(59));
    }

    void negativeMessageIdIsAProgrammingError()
    {
        // Zero is the lowest id accepted, and it means "send no id"; anything below raises instead
        // of being written out.
        QVERIFY_THROWS_EXCEPTION(EAssertionFailed, RequestFrame(Pairs({{"k", "v"}}), -1));
    }

    void wireInteger_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zero") << 0 << QByteArray::fromHex("00000000");
        QTest::newRow("little-endian order") << 0x01020304 << QByteArray::fromHex("04030201");
        QTest::newRow("minus one") << -1 << QByteArray::fromHex("ffffffff");
        QTest::newRow("most negative")
            << std::numeric_limits<int>::min() << QByteArray::fromHex("00000080");
    }
    void wireInteger()
    {
        QFETCH(int, value);
        QFETCH(QByteArray, bytes);
        // Starting from a non-empty string shows that the bytes are appended and what was there is
        // kept.
        std::string out = "x";
        AppendWireInteger(out, value);
        QCOMPARE(Bytes(out), "x" + bytes);
    }

    void preambleIsTwoCrLfLines()
    {
        QCOMPARE(QByteArray(ServerPreamble.data(), qsizetype(ServerPreamble.size())),
                 QByteArray("command=set_output&mode=zlib\r\ncommand=set_input&mode=zlib\r\n"));
        // The lines take 30 and 29 bytes with their CR LF. That the ping frame is also 59 bytes
        // long is a coincidence.
        QCOMPARE(ServerPreamble.size(), std::size_t(59));
    }
};

QTEST_GUILESS_MAIN(tst_MessageToServer)
#include "tst_MessageToServer.moc"
