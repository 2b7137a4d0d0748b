#include "AlertServerProcess.h"
#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// The program run for a script: `pravel-alerts --headless` against the real alert server.
class tst_HeadlessMode : public QObject
{
    Q_OBJECT

    QString m_program;
    QTemporaryDir m_folder;

    QString WriteFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

    // A settings folder of its own, so that the user's real settings are never read.
    QProcessEnvironment Environment(const QString &config)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", config);
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "no-such-platform");
        return environment;
    }

    static QList<QByteArray> Lines(const QByteArray &bytes)
    {
        QList<QByteArray> lines = bytes.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private slots:
    void initTestCase()
    {
        m_program = qEnvironmentVariable("PRAVEL_BUILD_DIR") + "/src/app/pravel-alerts";
        QVERIFY2(QFile::exists(m_program), qPrintable(m_program));
        QVERIFY(m_folder.isValid());
    }

    void badOptionsAreAClearError_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("message");
        QTest::newRow("password as an argument")
            << QStringList{"--headless", "--user", "bob", "--password", "x"} << QByteArray("x\n")
            << "never from the command line";
        QTest::newRow("user without headless")
            << QStringList{"--user", "bob"} << QByteArray() << "go with --headless";
        QTest::newRow("password file without headless")
            << QStringList{"--password-file", "/dev/null"} << QByteArray() << "go with --headless";
        QTest::newRow("no user name anywhere")
            << QStringList{"--headless"} << QByteArray("x\n") << "needs a user name";
        QTest::newRow("no password on standard input")
            << QStringList{"--headless", "--user", "bob"} << QByteArray() << "standard input";
        QTest::newRow("empty password line")
            << QStringList{"--headless", "--user", "bob"} << QByteArray("\n") << "standard input";
        QTest::newRow("missing password file")
            << QStringList{"--headless", "--user", "bob", "--password-file", "/no/such/file"}
            << QByteArray() << "no password in --password-file";
        QTest::newRow("bad server address")
            << QStringList{"--headless", "--user", "bob", "--server", "nohost"} << QByteArray("x\n")
            << "HOST:PORT";
        QTest::newRow("a display option") << QStringList{"--headless", "-platform", "xcb"}
                                          << QByteArray("x\n") << "Unknown option";
    }

    void badOptionsAreAClearError()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(QString, message);
        QProcess process;
        process.setProcessEnvironment(Environment(m_folder.filePath("empty-config")));
        process.start(m_program, arguments);
        QVERIFY(process.waitForStarted());
        process.write(input);
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(process.readAllStandardOutput().isEmpty());
    }

    // With no server to reach, the feed's losses show on standard error as they happen, and
    // SIGTERM still ends the program cleanly with nothing on standard output.
    void reportsAnUnreachableServerAndEndsOnSigterm()
    {
        QProcess process;
        process.setProcessEnvironment(Environment(m_folder.filePath("unreachable-config")));
        process.start(m_program, {"--headless", "--user", "bob", "--server",
                                  "127.0.0.1:" + QString::number(FreeLoopbackPort())});
        QVERIFY(process.waitForStarted());
        process.write("secret\n");
        process.closeWriteChannel();
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT(
            (err += process.readAllStandardError(), err.contains(" health: Disconnected: refused")),
            30000);
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(process.readAllStandardOutput().isEmpty());
    }

    // Every alert of a recorded run comes out once, in order, as JSON that says what the alert
    // said; SIGTERM then ends the program cleanly. Each row logs in its own way against an
    // account that takes only the right password (with a space in it), so a password read wrongly
    // gets no alerts at all.
    void printsEveryAlertOnceInOrder_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("user option, password file") << "file";
        QTest::newRow("user option, password on standard input") << "stdin";
        QTest::newRow("saved user name, password on standard input") << "settings";
    }

    void printsEveryAlertOnceInOrder()
    {
        QFETCH(QString, how);
        constexpr int Count = 3000;
        QByteArray replay;
        const char *symbols[] = {"AAPL", "M%26T", "%22Q%22", "%C3%A9T", "%FFX"};
        for (int i = 0; i < Count; ++i)
            replay += "w_id=" + QByteArray::number(1 + i % 8) + "&symbol=" + symbols[i % 5] +
                      "&action=add&last=" + QByteArray::number(i) + "&n=" + QByteArray::number(i) +
                      '\n';
        const QString replayFile = WriteFile("replay-" + how + ".txt", replay);
        QVERIFY(!replayFile.isEmpty());
        AlertServerProcess server(
            {"--replay", replayFile, "--rate", "20000", "--user", "bob", "--password", "pa ss"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));

        const QString config = m_folder.filePath("config-" + how);
        QStringList arguments{"--headless", "--server", QString::fromStdString(server.Address())};
        QByteArray input;
        if (how == "file") {
            arguments << "--user"
                      << "bob"
                      << "--password-file" << WriteFile("password", "pa ss\r\nsecond line\n");
        } else if (how == "stdin") {
            arguments << "--user"
                      << "bob";
            input = "pa ss\n";
        } else {
            QVERIFY(QDir().mkpath(config + "/Zantiq"));
            QFile settings(config + "/Zantiq/Pravel Alerts.ini");
            QVERIFY(settings.open(QIODevice::WriteOnly));
            settings.write("[Main]\nUser=bob\n");
            settings.close();
            input = "pa ss";
        }

        QProcess process;
        process.setProcessEnvironment(Environment(config));
        process.start(m_program, arguments);
        QVERIFY(process.waitForStarted());
        process.write(input);
        process.closeWriteChannel();
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput(), out.count('\n') >= Count),
                                 60000);
        ::kill(pid_t(process.processId()), SIGTERM);
        QVERIFY(process.waitForFinished(30000));
        out += process.readAllStandardOutput();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);

        // The feed's health as the indicator shows it, one change a line.
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(err.contains(" health: Connecting (attempt 1)\n"), err.constData());
        QVERIFY2(err.contains(" health: Live\n"), err.constData());
        const QList<QByteArray> lines = Lines(out);
        QCOMPARE(lines.size(), Count);
        const QStringList names = {"AAPL", "M&T", "\"Q\"", QString::fromUtf8("\u00e9T"),
                                   QString::fromUtf8("\uFFFDX")};
        const QStringList kinds = {"quickstrike", "quickstrike", "bollinger",   "bollinger",
                                   "bollinger",   "bollinger",   "symbol-only", "symbol-only"};
        for (int i = 0; i < Count; ++i) {
            QJsonParseError error;
            const QJsonObject alert = QJsonDocument::fromJson(lines[i], &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, lines[i].constData());
            const QJsonObject fields = alert["fields"].toObject();
            QCOMPARE(fields["n"].toString().toInt(), i);
            QCOMPARE(alert["window"].toInt(), 1 + i % 8);
            QCOMPARE(alert["kind"].toString(), kinds[i % 8]);
            QCOMPARE(fields["symbol"].toString(), names[i % 5]);
            QVERIFY(
                QDateTime::fromString(alert["received"].toString(), Qt::ISODateWithMs).isValid());
        }
    }
};

QTEST_GUILESS_MAIN(tst_HeadlessMode)
#include "tst_HeadlessMode.moc"
