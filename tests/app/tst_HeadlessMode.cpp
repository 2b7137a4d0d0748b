#include "AlertServerProcess.h"
#include "TestSupport.h"
#include "journal/JournalStore.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The goal for answering SIGTERM, SIGINT or a reader that has gone is 100 ms; the bound leaves
// room for a loaded machine, and a program that hangs fails it all the same.
constexpr qint64 AnswerBoundMs = 1000;

// The program with its standard output on a pipe whose read end the test holds, so that the
// test can read, stall or go away as a shell pipeline's next program would.
struct PipedClient
{
    QProcess Process;
    int Out = -1;
    // The whole lines read so far, and the start of the next one.
    QList<QByteArray> Lines;
    QByteArray Partial;

    ~PipedClient()
    {
        CloseOut();
        if (Process.state() != QProcess::NotRunning) {
            Process.kill();
            Process.waitForFinished();
        }
    }

    bool Start(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment, const QByteArray &input)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        Out = fds[0];
        ::fcntl(Out, F_SETFL, ::fcntl(Out, F_GETFL) | O_NONBLOCK);
        const int writeEnd = fds[1];
        Process.setProcessEnvironment(environment);
        Process.setReadChannel(QProcess::StandardError);
        // Opening the descriptor anew gives the program the pipe itself.
        Process.setStandardOutputFile(QStringLiteral("/proc/self/fd/%1").arg(writeEnd));
        Process.start(program, arguments);
        ::close(writeEnd);
        if (!Process.waitForStarted())
            return false;
        // Written now: the reading loops below do not run the event loop.
        Process.write(input);
        if (!Process.waitForBytesWritten(30000))
            return false;
        Process.closeWriteChannel();
        return true;
    }

    void CloseOut()
    {
        if (Out >= 0)
            ::close(Out);
        Out = -1;
    }

    // Reads what the pipe holds into Lines until done(Lines) holds or timeoutMs pass; reading as
    // fast as the pipe fills, so that the program never waits for this reader.
    template <typename Done> bool ReadUntil(Done done, int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        char bytes[65536];
        while (!done(Lines)) {
            if (clock.elapsed() > timeoutMs)
                return false;
            pollfd readable = {Out, POLLIN, 0};
            ::poll(&readable, 1, 100);
            ssize_t count;
            while ((count = ::read(Out, bytes, sizeof bytes)) > 0) {
                Partial.append(bytes, count);
                qsizetype end;
                while ((end = Partial.indexOf('\n')) >= 0) {
                    Lines << Partial.left(end);
                    Partial.remove(0, end + 1);
                }
            }
        }
        return true;
    }

    // The resident memory of the process in KiB, from its status; -1 when it cannot be read.
    qint64 ResidentKiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(Process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }

    // Sends the signal and waits for the end; the milliseconds it took.
    qint64 Signal(int signalNumber)
    {
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(Process.processId()), signalNumber);
        Process.waitForFinished(30000);
        return clock.elapsed();
    }
};

int Pings(const AlertServerProcess &server)
{
    int pings = 0;
    for (const AlertServerProcess::Request &request : server.Requests())
        pings += request.Command() == "ping";
    return pings;
}

} // namespace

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

    // Starts the program with its own settings folder and gives it input, then end of input.
    bool StartProgram(QProcess &process, const QString &config, const QStringList &arguments,
                      const QByteArray &input)
    {
        process.setProcessEnvironment(Environment(m_folder.filePath(config)));
        process.start(m_program, arguments);
        if (!process.waitForStarted())
            return false;
        process.write(input);
        process.closeWriteChannel();
        return true;
    }

    static QList<QByteArray> Lines(const QByteArray &bytes)
    {
        QList<QByteArray> lines = bytes.split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    // A server that streams numbered alerts of some 4 KiB each, about 8 MB a second, for as long
    // as the test lasts: far more than the program may keep for a reader who stalls.
    std::unique_ptr<AlertServerProcess> StreamingServer(const QString &name, bool loop = true,
                                                        const QString &rate = "2000")
    {
        const QString replay = WriteFile(
            name + "-replay.txt", "w_id=1&symbol=AAPL&last=1&note=" + QByteArray(4000, 'x') + '\n');
        QStringList arguments{"--replay", replay, "--rate",     rate,    "--sequence",
                              "--user",   "bob",  "--password", "secret"};
        if (loop)
            arguments << "--loop";
        auto server = std::make_unique<AlertServerProcess>(arguments);
        if (replay.isEmpty() || !server->Start())
            return nullptr;
        return server;
    }

    // Starts the program against the server and reads its first alert.
    bool StartReading(PipedClient &client, const AlertServerProcess &server, const QString &name)
    {
        return client.Start(m_program,
                            {"--headless", "--user", "bob", "--server",
                             QString::fromStdString(server.Address())},
                            Environment(m_folder.filePath(name + "-config")), "secret\n") &&
               client.ReadUntil([](const auto &read) { return !read.isEmpty(); });
    }

    // Stops reading until the program says on standard error that it is dropping alerts: its
    // buffer is full.
    static bool StallUntilDropping(PipedClient &client, QByteArray &err)
    {
        QElapsedTimer clock;
        clock.start();
        while (!err.contains(" output: the reader is more than ")) {
            if (clock.elapsed() > 120000 || (!client.Process.waitForReadyRead(1000) &&
                                             client.Process.state() == QProcess::NotRunning))
                return false;
            err += client.Process.readAllStandardError();
        }
        return true;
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
            << QByteArray() << "--password-file \"/no/such/file\": No such file or directory";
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
        QVERIFY(StartProgram(process, "empty-config", arguments, input));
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

    // A reader who stops reading stops nothing else: the conversation goes on pinging on the same
    // connection, memory stays flat while alerts keep coming, and once the reader has caught up
    // one line counts what was lost, exactly, in the place where it was lost.
    void aStalledReaderLosesCountedAlertsAndNothingElse()
    {
        const auto server = StreamingServer("stalled");
        QVERIFY(server);
        PipedClient client;
        QVERIFY(StartReading(client, *server, "stalled"));

        QByteArray err;
        QVERIFY2(StallUntilDropping(client, err), err.constData());
        const qint64 fullKiB = client.ResidentKiB();
        const int pingsWhenFull = Pings(*server);
        QTRY_VERIFY_WITH_TIMEOUT(Pings(*server) >= pingsWhenFull + 2, 60000);
        const qint64 laterKiB = client.ResidentKiB();
        qInfo("resident memory with the buffer full: %lld KiB; two pings later: %lld KiB", fullKiB,
              laterKiB);
        QVERIFY(fullKiB > 0 && laterKiB > 0);
#if defined(__SANITIZE_ADDRESS__)
        // The address sanitizer holds freed memory in its quarantine (256 MiB by default), so
        // there resident memory only shows that nothing grows without bound.
        constexpr qint64 growthBoundKiB = 320 * 1024;
#else
        constexpr qint64 growthBoundKiB = 8 * 1024;
#endif
        QVERIFY2(laterKiB - fullKiB < growthBoundKiB, "memory grows while the reader stalls");
        QCOMPARE(server->Connections(), 1);

        const auto findDropped = [](const QList<QByteArray> &read) {
            for (qsizetype i = 0; i + 1 < read.size(); ++i)
                if (read[i].startsWith("{\"dropped\":"))
                    return true;
            return false;
        };
        QVERIFY(client.ReadUntil(findDropped));
        const qint64 elapsed = client.Signal(SIGTERM);
        qInfo("SIGTERM answered in %lld ms", elapsed);
        QVERIFY(elapsed < AnswerBoundMs);
        QCOMPARE(client.Process.exitCode(), 0);
        err += client.Process.readAllStandardError();
        QCOMPARE(err.count(" output: the reader is more than "), 1);

        qint64 expected = 0, droppedTotal = 0;
        for (const QByteArray &line : client.Lines) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            QVERIFY2(!object.isEmpty(), line.left(200).constData());
            if (object.contains("dropped")) {
                const qint64 dropped = object["dropped"].toInteger();
                QVERIFY(dropped > 0);
                const QDateTime from =
                    QDateTime::fromString(object["from"].toString(), Qt::ISODateWithMs);
                const QDateTime to =
                    QDateTime::fromString(object["to"].toString(), Qt::ISODateWithMs);
                QVERIFY2(from.isValid() && to.isValid() && from <= to, line.constData());
                expected += dropped;
                droppedTotal += dropped;
                continue;
            }
            const QJsonObject fields = object["fields"].toObject();
            QCOMPARE(fields["conn"].toString(), QString("1"));
            const qint64 sequence = fields["seq"].toString().toLongLong();
            if (expected == 0)
                expected = sequence; // the first line read
            QCOMPARE(sequence, expected);
            ++expected;
        }
        qInfo("alerts dropped while the reader stalled: %lld", droppedTotal);
        // Enough came while the reader stalled that a queue without bound would have shown.
        QVERIFY(droppedTotal * 4000 > 16 * 1024 * 1024);
    }

    // SIGTERM and SIGINT end the program at once whatever its reader does.
    void answersTerminationSignalsWhateverTheReaderDoes_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<bool>("stall");
        QTest::newRow("SIGTERM, reader keeping up") << int(SIGTERM) << false;
        QTest::newRow("SIGINT, reader keeping up") << int(SIGINT) << false;
        QTest::newRow("SIGTERM, reader stalled, buffer full") << int(SIGTERM) << true;
        QTest::newRow("SIGINT, reader stalled, buffer full") << int(SIGINT) << true;
    }

    void answersTerminationSignalsWhateverTheReaderDoes()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, stall);
        const auto server = StreamingServer("signal");
        QVERIFY(server);
        PipedClient client;
        QVERIFY(StartReading(client, *server, "signal"));
        if (stall) {
            QByteArray err;
            QVERIFY2(StallUntilDropping(client, err), err.constData());
        } else {
            QVERIFY(client.ReadUntil([](const auto &read) { return read.size() >= 1000; }));
        }
        const qint64 elapsed = client.Signal(signalNumber);
        qInfo("answered in %lld ms", elapsed);
        QCOMPARE(client.Process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.Process.exitCode(), 0);
        QVERIFY(elapsed < AnswerBoundMs);
    }

    // A reader that has gone, as after "| head -1", ends the program with its own exit status
    // and without a word, whether alerts keep coming or the feed is quiet.
    void aReaderGoneEndsTheProgram_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::newRow("alerts flowing") << false;
        QTest::newRow("quiet feed") << true;
    }

    void aReaderGoneEndsTheProgram()
    {
        QFETCH(bool, quiet);
        const auto server = StreamingServer("gone", !quiet);
        QVERIFY(server);
        PipedClient client;
        QVERIFY(StartReading(client, *server, "gone"));
        QElapsedTimer clock;
        clock.start();
        client.CloseOut();
        QVERIFY(client.Process.waitForFinished(30000));
        const qint64 elapsed = clock.elapsed();
        qInfo("ended %lld ms after its reader", elapsed);
        QCOMPARE(client.Process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(client.Process.exitCode(), 3);
        QVERIFY(elapsed < AnswerBoundMs);
        QVERIFY(!client.Process.readAllStandardError().contains("standard output"));
    }

    // The same in a real shell pipeline: it returns after head's one line, and the program's
    // status says why it ended.
    void aShellPipelineWithHeadReturns()
    {
        const auto server = StreamingServer("head");
        QVERIFY(server);
        const QString password = WriteFile("head-password", "secret\n");
        QProcess shell;
        shell.setProcessEnvironment(Environment(m_folder.filePath("head-config")));
        shell.start(
            "bash",
            {"-c",
             "\"$0\" --headless --user bob --password-file \"$1\" --server \"$2\" | head -1; "
             "echo \"status ${PIPESTATUS[0]}\" >&2",
             m_program, password, QString::fromStdString(server->Address())});
        QVERIFY(shell.waitForFinished(60000));
        const QByteArray err = shell.readAllStandardError();
        QVERIFY2(err.endsWith("status 3\n"), err.constData());
        const QList<QByteArray> lines = Lines(shell.readAllStandardOutput());
        QCOMPARE(lines.size(), 1);
        QVERIFY(QJsonDocument::fromJson(lines[0]).isObject());
    }

    // The replay of a journal is a filter like the live mode: behind a reader who stalls it
    // answers SIGTERM at once, and a reader gone, in a pipeline with "head -1" too, ends it with
    // the live mode's status 3, not by SIGPIPE.
    void theReplayIsAFilterToo_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::newRow("stalled, then SIGTERM") << "stalled";
        QTest::newRow("gone") << "gone";
        QTest::newRow("head -1 in a shell") << "head";
    }
    void theReplayIsAFilterToo()
    {
        QFETCH(QString, reader);
        const QString name = "replay-" + reader;
        // A journal of some 20 MB of lines, far more than a pipe and the output's buffer hold.
        const QString data = m_folder.filePath(name + "-data");
        {
            TJournalStore store(TJournalTarget::File(data + "/Zantiq/Pravel Alerts/journal.sqlite"),
                                TJournalStore::Write);
            std::vector<TJournalRecord> records;
            for (int n = 0; n < 20000; ++n) {
                TJournalRecord record;
                record.ReceivedUs = 1'777'888'800'000'000 + qint64(n) * 1000;
                record.WindowId = 1;
                record.Symbol = "AAPL";
                record.Raw = "Alert\r\nw_id=1&symbol=AAPL&n=" + std::to_string(n) +
                             "&note=" + std::string(1000, 'x') + "\r\n";
                records.push_back(std::move(record));
            }
            store.Insert(records);
        }
        QProcessEnvironment environment = Environment(m_folder.filePath(name + "-config"));
        environment.insert("XDG_DATA_HOME", data);
        const QStringList arguments{"--headless", "--replay", "--speed", "max"};
        if (reader == "head") {
            QProcess shell;
            shell.setProcessEnvironment(environment);
            shell.start("bash", QStringList{"-c",
                                            "\"$0\" \"$@\" | head -1; echo \"status "
                                            "${PIPESTATUS[0]}\" >&2",
                                            m_program} +
                                    arguments);
            QVERIFY(shell.waitForFinished(60000));
            const QByteArray err = shell.readAllStandardError();
            QVERIFY2(err.endsWith("status 3\n"), err.constData());
            const QList<QByteArray> lines = Lines(shell.readAllStandardOutput());
            QCOMPARE(lines.size(), 1);
            QCOMPARE(
                QJsonDocument::fromJson(lines[0]).object()["fields"].toObject()["n"].toString(),
                QStringLiteral("0"));
            return;
        }
        PipedClient client;
        // A line on standard input, which the replay does not read, for the start to hand over.
        QVERIFY(client.Start(m_program, arguments, environment, "\n"));
        QVERIFY(client.ReadUntil([](const auto &read) { return !read.isEmpty(); }));
        QElapsedTimer clock;
        qint64 elapsed = 0;
        if (reader == "stalled") {
            // Stalled with the pipe full: the program has more to write than it takes.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    int held = 0;
                    return ::ioctl(client.Out, FIONREAD, &held) == 0 && held >= 60000;
                }(),
                30000);
            elapsed = client.Signal(SIGTERM);
            QCOMPARE(client.Process.exitCode(), 0);
        } else {
            clock.start();
            client.CloseOut();
            QVERIFY(client.Process.waitForFinished(30000));
            elapsed = clock.elapsed();
            QCOMPARE(client.Process.exitCode(), 3);
            QVERIFY(!client.Process.readAllStandardError().contains("standard output"));
        }
        qInfo("answered in %lld ms", elapsed);
        QCOMPARE(client.Process.exitStatus(), QProcess::NormalExit);
        QVERIFY(elapsed < AnswerBoundMs);
    }

    // The password is the first line, read no further than 4 KiB; what cannot be a password is
    // refused with the reason before anything is sent. Accepted rows log in to an account that
    // takes only the right password.
    void readsThePasswordLineWithCare_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("refusal");
        const QByteArray longest(4095, 'p');
        QTest::newRow("first of several lines, CR LF")
            << "file" << QByteArray("pa ss\r\nsecond line\n") << QByteArray("pa ss") << "";
        QTest::newRow("UTF-8 byte order mark")
            << "file" << QByteArray("\xEF\xBB\xBFpa ss\r\n") << QByteArray("pa ss") << "";
        QTest::newRow("no line end") << "file" << QByteArray("pa ss") << QByteArray("pa ss") << "";
        QTest::newRow("NUL bytes after the first line")
            << "file" << QByteArray("pa ss\n\0\0", 8) << QByteArray("pa ss") << "";
        QTest::newRow("longest line that fits in 4 KiB") << "file" << longest + '\n'
                                                         << longest << "";
        QTest::newRow("byte order mark on standard input")
            << "stdin" << QByteArray("\xEF\xBB\xBFpa ss\n") << QByteArray("pa ss") << "";
        QTest::newRow("line not ending within 4 KiB")
            << "file" << longest + "pp\n"
            << QByteArray() << "does not end within the first 4 KiB";
        QTest::newRow("line not ending within 4 KiB on standard input")
            << "stdin" << longest + "pp\n"
            << QByteArray() << "standard input: the first line";
        QTest::newRow("1 GiB file")
            << "huge" << QByteArray() << QByteArray() << "does not end within the first 4 KiB";
        QTest::newRow("NUL byte") << "file" << QByteArray("pa\0ss\n", 6) << QByteArray()
                                  << "holds a NUL byte";
        QTest::newRow("empty file")
            << "file" << QByteArray() << QByteArray() << "no password in --password-file";
        QTest::newRow("only a byte order mark and a line end")
            << "file" << QByteArray("\xEF\xBB\xBF\r\n") << QByteArray()
            << "no password in --password-file";
        QTest::newRow("missing file")
            << "missing" << QByteArray() << QByteArray() << ": No such file or directory";
        QTest::newRow("a folder") << "folder" << QByteArray() << QByteArray() << ": Is a directory";
        QTest::newRow("unreadable file")
            << "unreadable" << QByteArray("pa ss\n") << QByteArray() << ": Permission denied";
    }

    void readsThePasswordLineWithCare()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, password);
        QFETCH(QString, refusal);
        if (source == "unreadable" && ::geteuid() == 0)
            QSKIP("the superuser reads every file");
        const QString replay = WriteFile("password-replay.txt", "w_id=1&symbol=AAPL&last=1\n");
        AlertServerProcess server({"--replay", replay, "--loop", "--rate", "100", "--user", "bob",
                                   "--password",
                                   QString::fromLatin1(password.isEmpty() ? "x" : password)});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        QString passwordFile =
            m_folder.filePath("password-file-" + QString(QTest::currentDataTag()));
        QByteArray input;
        if (source == "stdin") {
            input = content;
            passwordFile.clear();
        } else if (source == "file" || source == "unreadable") {
            passwordFile = WriteFile(QFileInfo(passwordFile).fileName(), content);
            QVERIFY(!passwordFile.isEmpty());
            if (source == "unreadable")
                QVERIFY(QFile::setPermissions(passwordFile, QFileDevice::WriteOwner));
        } else if (source == "huge") {
            QFile huge(passwordFile);
            QVERIFY(huge.open(QIODevice::WriteOnly));
            huge.write(QByteArray(8192, 'p'));
            QVERIFY(huge.resize(qint64(1) << 30)); // sparse: no gigabyte on the disk
        } else if (source == "folder") {
            QVERIFY(QDir().mkpath(passwordFile));
        }
        QStringList arguments{"--headless", "--user", "bob", "--server",
                              QString::fromStdString(server.Address())};
        if (!passwordFile.isEmpty())
            arguments << "--password-file" << passwordFile;
        QProcess process;
        QVERIFY(StartProgram(process, "password-config", arguments, input));
        if (refusal.isEmpty()) {
            QByteArray out;
            QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput(), out.contains('\n')),
                                     30000);
            ::kill(pid_t(process.processId()), SIGTERM);
        }
        QVERIFY(process.waitForFinished(30000));
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        if (refusal.isEmpty()) {
            QCOMPARE(process.exitCode(), 0);
            return;
        }
        QCOMPARE(process.exitCode(), 2);
        QVERIFY2(err.contains(refusal.toUtf8()), err.constData());
        QVERIFY2(!err.contains(QByteArray(16, 'p')), "the refusal shows the password");
        QCOMPARE(server.Connections(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_HeadlessMode)
#include "tst_HeadlessMode.moc"
