/*
 * Checks the P64 text encoding in both directions. Fixed vectors pin the alphabet and the short
 * final groups, and generated inputs are compared with a separate base-64 encoder whose output is
 * rewritten by the stated rule. Encoded text is also decoded back to its input, and malformed text
 * must be refused.
 */
#include "shared/transport/P64.h"

#include <QTest>

#include <string>

Q_DECLARE_METATYPE(std::string)

namespace {

// Packs the 64 six-bit values 0 … 63, in order, into 48 bytes: their encoding is the alphabet.
std::string AllSextets()
{
    std::string bytes;
    for (int v = 0; v < 64; v += 4) {
        // Four six-bit values fill 24 bits, that is three bytes. For v = 0 the values 0, 1, 2, 3
        // give 0x001083, so the bytes are 00 10 83; sixteen such rounds make 48 bytes.
        const unsigned bits = (v << 18) | ((v + 1) << 12) | ((v + 2) << 6) | (v + 3);
        bytes += char(bits >> 16);
        bytes += char((bits >> 8) & 0xFF);
        bytes += char(bits & 0xFF);
    }
    return bytes;
}

// RFC 4648 base 64, written out the long way, to check the stated relation to it.
std::string Base64(const std::string &data)
{
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        // The casts to unsigned char are needed where char is signed: a byte such as 0xff would
        // otherwise extend its sign over the bits of its neighbours.
        const unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 |
                           (unsigned char)data[i + 2];
        for (int s = 18; s >= 0; s -= 6)
            out += alphabet[(v >> s) & 63];
    }
    // One byte left over gives two characters, the second holding its last two bits and four zero
    // bits: "a" is 0x61, which splits into 24 and 16, hence "YQ==".
    if (data.size() - i == 1) {
        const unsigned v = (unsigned char)data[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (data.size() - i == 2) {
        const unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

} // namespace

class tst_P64 : public QObject
{
    Q_OBJECT

private slots:
    void encodesKnownVectors_data()
    {
        QTest::addColumn<std::string>("input");
        QTest::addColumn<std::string>("expected");
        QTest::newRow("empty input") << std::string() << std::string();
        QTest::newRow("one byte: two characters") << std::string("a") << std::string("yq");
        QTest::newRow("two bytes: three characters") << std::string("ab") << std::string("ywi");
        QTest::newRow("one whole group") << std::string("abc") << std::string("ywjJ");
        QTest::newRow("group and one byte") << std::string("abcd") << std::string("ywjJza");
        // Bytes 00 ff 80 split into the values 0, 15, 62 and 0, hence "ap_a"; bytes above 127
        // would expose sign extension.
        QTest::newRow("zero, 255 and 128 bytes")
            << std::string("\x00\xff\x80", 3) << std::string("ap_a");
        QTest::newRow("all 64 sextets give the alphabet in order")
            << AllSextets()
            << std::string("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");
    }
    void encodesKnownVectors()
    {
        QFETCH(std::string, input);
        QFETCH(std::string, expected);
        QCOMPARE(P64Encode(input), expected);
        // Comparing with the input, not just testing for success, means that empty text must
        // decode to an empty string and not be refused.
        QVERIFY(P64Decode(expected) == input);
    }

    // Equals base 64 with the letter cases swapped, "+/" as "_-", and the padding dropped.
    void matchesTransformedBase64_data()
    {
        QTest::addColumn<int>("length");
        // The lengths cover each remainder modulo 3, for the smallest inputs and around 48 bytes.
        for (int length : {1, 2, 3, 4, 5, 6, 47, 48, 49})
            QTest::newRow(qPrintable(QString("%1 bytes").arg(length))) << length;
        QTest::newRow("6000 bytes, the largest tunnel chunk: 8000 characters") << 6000;
    }
    void matchesTransformedBase64()
    {
        QFETCH(int, length);
        std::string input;
        // A fixed seed makes the bytes the same on every run. Unsigned arithmetic wraps without
        // harm, and bits 16 to 23 are taken because the low bits of such a generator repeat
        // quickly.
        unsigned state = 12345;
        for (int i = 0; i < length; ++i) {
            state = state * 1103515245 + 12345;
            input += char(state >> 16);
        }
        std::string expected;
        for (char c : Base64(input)) {
            if (c == '=')
                continue;
            // Mind the direction: URL-safe base 64 has it the other way round, with '+' as '-' and
            // '/' as '_'.
            if (c == '+')
                c = '_';
            else if (c == '/')
                c = '-';
            else if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
            else if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
            expected += c;
        }
        const std::string encoded = P64Encode(input);
        QCOMPARE(encoded, expected);
        const std::size_t n = input.size();
        // A remainder of r bytes costs r + 1 characters: 49 bytes give 4 * 16 + 2 = 66.
        QCOMPARE(encoded.size(), 4 * (n / 3) + (n % 3 == 0 ? 0 : n % 3 + 1));
        QVERIFY(P64Decode(encoded) == input);
    }

    void decodingRefusesTextThatIsNotP64_data()
    {
        QTest::addColumn<std::string>("text");
        QTest::newRow("a base-64 character outside the alphabet") << std::string("ab+d");
        QTest::newRow("padding") << std::string("yq==");
        // Without the length the literal would end after "yw" and the zero byte would never reach
        // the decoder.
        QTest::newRow("a zero byte") << std::string("yw\0i", 4);
        // A lone character carries six bits, too few for a byte, so a length of 4n + 1 cannot be
        // valid.
        QTest::newRow("one character after whole groups, which holds no byte")
            << std::string("ywjJz");
    }
    void decodingRefusesTextThatIsNotP64()
    {
        QFETCH(std::string, text);
        QVERIFY(!P64Decode(text));
    }
};

QTEST_GUILESS_MAIN(tst_P64)
#include "tst_P64.moc"
