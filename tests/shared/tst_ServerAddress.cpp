/*
 * Runs SplitServerAddress over a table of address texts and checks how each is divided into host
 * and port. A row holds the text, the expected parts, whether the text named a port itself, and
 * whether the result can be used. Usable means that the returned Problem is empty. The parts of a
 * rejected address are still compared whenever the row expects a port text, so an error report can
 * rely on them.
 */
#include "shared/transport/ServerAddress.h"

#include <QTest>

class tst_ServerAddress : public QObject
{
    Q_OBJECT

private slots:
    void splitsAsTheConnectionUsesIt_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<bool>("portGiven");
        QTest::addColumn<bool>("usable");
        QTest::newRow("name and port") << QByteArray("localhost:9338") << QByteArray("localhost")
                                       << QByteArray("9338") << true << true;
        QTest::newRow("IPv4 and port") << QByteArray("127.0.0.1:1") << QByteArray("127.0.0.1")
                                       << QByteArray("1") << true << true;
        QTest::newRow("highest port")
            << QByteArray("h:65535") << QByteArray("h") << QByteArray("65535") << true << true;
        // Without a colon the port becomes 8888 and PortGiven stays false, which lets a caller
        // tell a default from a port the text spelled out.
        QTest::newRow("name alone takes the default port")
            << QByteArray("alerts.example") << QByteArray("alerts.example") << QByteArray("8888")
            << false << true;
        QTest::newRow("IPv6 in brackets")
            << QByteArray("[::1]:9338") << QByteArray("::1") << QByteArray("9338") << true << true;
        QTest::newRow("full IPv6 in brackets")
            << QByteArray("[2001:db8::8a2e:370:7334]:443") << QByteArray("2001:db8::8a2e:370:7334")
            << QByteArray("443") << true << true;
        QTest::newRow("IPv6 alone takes the default port")
            << QByteArray("[::1]") << QByteArray("::1") << QByteArray("8888") << false << true;
        QTest::newRow("first colon splits")
            << QByteArray("h:1:2") << QByteArray("h") << QByteArray("1:2") << true << false;
        // Outside brackets the first colon always splits, so "::1:9338" leaves an empty host and
        // ":1:9338" as the port. An IPv6 address therefore has to stand in brackets.
        QTest::newRow("bare IPv6 splits at its first colon")
            << QByteArray("::1:9338") << QByteArray("") << QByteArray(":1:9338") << true << false;
        QTest::newRow("port zero")
            << QByteArray("h:0") << QByteArray("h") << QByteArray("0") << true << false;
        // One above the accepted maximum of 65535 tested earlier. The port text comes back
        // unchanged even though it is rejected.
        QTest::newRow("port too large")
            << QByteArray("h:65536") << QByteArray("h") << QByteArray("65536") << true << false;
        QTest::newRow("negative port")
            << QByteArray("h:-1") << QByteArray("h") << QByteArray("-1") << true << false;
        // Digits alone make a port: the sign here and the trailing blank in the next row spoil an
        // otherwise valid 80.
        QTest::newRow("signed port")
            << QByteArray("h:+80") << QByteArray("h") << QByteArray("+80") << true << false;
        QTest::newRow("port with a blank")
            << QByteArray("h:80 ") << QByteArray("h") << QByteArray("80 ") << true << false;
        // Twenty nines exceed even an unsigned 64-bit integer, so a conversion that overflows must
        // not end up as a valid port.
        QTest::newRow("huge port") << QByteArray("h:99999999999999999999") << QByteArray("h")
                                   << QByteArray("99999999999999999999") << true << false;
        QTest::newRow("empty port")
            << QByteArray("h:") << QByteArray("h") << QByteArray("") << true << false;
        QTest::newRow("empty host")
            << QByteArray(":80") << QByteArray("") << QByteArray("80") << true << false;
        // The default port is filled in here too, so the parts are compared, yet the missing host
        // makes the address unusable.
        QTest::newRow("empty") << QByteArray("") << QByteArray("") << QByteArray("8888") << false
                               << false;
        QTest::newRow("control byte in the host")
            << QByteArray("h\nx:80") << QByteArray("h\nx") << QByteArray("80") << true << false;
        QTest::newRow("name in brackets") << QByteArray("[localhost]:80") << QByteArray("localhost")
                                          << QByteArray("80") << true << false;
        QTest::newRow("IPv4 in brackets") << QByteArray("[127.0.0.1]:80") << QByteArray("127.0.0.1")
                                          << QByteArray("80") << true << false;
        // With an empty port expected in an unusable row, the test looks at Problem alone and does
        // not compare host, port or portGiven.
        QTest::newRow("unclosed bracket")
            << QByteArray("[::1:80") << QByteArray("") << QByteArray("") << true << false;
        QTest::newRow("text after the bracket")
            << QByteArray("[::1]80") << QByteArray("::1") << QByteArray("") << true << false;
        QTest::newRow("bracketed port out of range")
            << QByteArray("[::1]:70000") << QByteArray("::1") << QByteArray("70000") << true
            << false;
    }

    void splitsAsTheConnectionUsesIt()
    {
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, port);
        QFETCH(bool, portGiven);
        QFETCH(bool, usable);
        const TServerAddress split = SplitServerAddress(address.toStdString());
        // On a mismatch the message shows the Problem text, which is empty when an address was
        // accepted against expectation.
        QVERIFY2(split.Problem.empty() == usable, split.Problem.c_str());
        if (usable || !port.isEmpty()) {
            QCOMPARE(QByteArray::fromStdString(split.Host), host);
            QCOMPARE(QByteArray::fromStdString(split.Port), port);
            QCOMPARE(split.PortGiven, portGiven);
        }
    }
};

QTEST_GUILESS_MAIN(tst_ServerAddress)
#include "tst_ServerAddress.moc"
