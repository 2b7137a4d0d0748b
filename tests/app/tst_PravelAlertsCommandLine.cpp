/*
 * Starts the built executable with chosen arguments and checks what its process leaves behind:
 * exit status, exit code and text output. Run gathers these into one TRun, which the tests then
 * compare. The program's path is set once in initTestCase, before the tests that need it.
 */
#include <QProcess>
#include <QTest>

// The built program, started as a user starts it.
class tst_PravelAlertsCommandLine : public QObject
{
    Q_OBJECT

    QString m_program;

    struct TRun
    {
        // These defaults stand for a run that gave no result, so a timed-out run fails the checks
        // for NormalExit and for exit code 0 or 2.
        int ExitCode = -1;
        QProcess::ExitStatus Status = QProcess::CrashExit;
        QString Out;
        QString Err;
    };

    TRun Run(const QStringList &arguments)
    {
        QProcess process;
        process.start(m_program, arguments);
        TRun run;
        if (!process.waitForFinished(30000)) {
            // The second wait reaps the killed process before its QProcess goes out of scope; the
            // output read so far is dropped.
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.ExitCode = process.exitCode();
        run.Status = process.exitStatus();
        run.Out = QString::fromUtf8(process.readAllStandardOutput());
        run.Err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

private slots:
    void initTestCase()
    {
        m_program = qEnvironmentVariable("PRAVEL_BUILD_DIR") + "/src/app/pravel-alerts";
        QVERIFY2(QFile::exists(m_program), qPrintable(m_program));
    }

    void helpAndVersion()
    {
        const TRun help = Run({"--help"});
        QCOMPARE(help.Status, QProcess::NormalExit);
        QCOMPARE(help.ExitCode, 0);
        QVERIFY2(help.Out.startsWith("Usage: pravel-alerts [options]\n"), qPrintable(help.Out));
        QVERIFY(help.Out.contains("--server <HOST:PORT>"));
        QVERIFY(help.Out.contains("localhost:9338"));

        const TRun version = Run({"--version"});
        QCOMPARE(version.ExitCode, 0);
        QVERIFY2(version.Out.contains("1.1.1"), qPrintable(version.Out));
    }

    void malformedServerAddressIsAClearError_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("no port") << "localhost";
        QTest::newRow("empty port") << "localhost:";
        QTest::newRow("port zero") << "localhost:0";
        // One above 65535, the highest TCP port.
        QTest::newRow("port too large") << "localhost:65536";
        QTest::newRow("port not a number") << "localhost:http";
        QTest::newRow("no host") << ":9338";
        QTest::newRow("empty") << "";
    }
    void malformedServerAddressIsAClearError()
    {
        QFETCH(QString, address);
        const TRun run = Run({"--server", address});
        // Checked before the code, so that a crash or timeout is reported as such and not as a
        // wrong exit code.
        QCOMPARE(run.Status, QProcess::NormalExit);
        QCOMPARE(run.ExitCode, 2);
        QVERIFY2(run.Err.contains("HOST:PORT"), qPrintable(run.Err));
    }
};

QTEST_GUILESS_MAIN(tst_PravelAlertsCommandLine)
#include "tst_PravelAlertsCommandLine.moc"
