/*
 * Runs the built program as a child process and judges it by its exit status, its two output
 * streams and the journal it leaves. In the recorder tests a replay file feeds a test alert
 * server, the recorder prints and journals what that server sends, and the test compares the two
 * or counts the alerts by their field n. The tests share the program's path and one temporary
 * folder, both checked in initTestCase, which Qt Test runs first. Those that need PostgreSQL start
 * a server of their own for each data row, so no journal passes from one to the next.
 */
#include "AlertServerProcess.h"
#include "PostgresServer.h"
#include "TestSupport.h"
#include "journal/JournalError.h"
#include "journal/JournalStore.h"
#include "journal/JournalWriter.h"
#include "pravel/headless/HeadlessClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <set>

// The journal from the command line: a headless recorder writing to PostgreSQL, and
// `--headless --replay` printing a journal back as the live mode's JSON lines.
class tst_HeadlessJournal : public QObject
{
    Q_OBJECT

    QString m_program;
    // Lives as long as the test object and is removed with it. The tests share its file names, so
    // a helper that needs a file writes it anew.
    QTemporaryDir m_folder;

    // Settings and data folders of the test's own, times in UTC, no display.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_CONFIG_HOME", m_folder.filePath("config"));
        environment.insert("XDG_DATA_HOME", m_folder.filePath("data"));
        environment.insert("TZ", "UTC");
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        // A Qt GUI application aborts at start when its platform plugin is not found. A run that
        // gets through, or that ends with status 2 and a message, therefore shows that no GUI was
        // started.
        environment.insert("QT_QPA_PLATFORM", "no-such-platform");
        return environment;
    }

    QString LocalJournal() const
    {
        // Must be the path the program itself derives from the XDG_DATA_HOME set in Environment:
        // the test writes the journal here, and a replay given no journal URL has to find it.
        return m_folder.filePath("data/Zantiq/Pravel Alerts/journal.sqlite");
    }

    // Runs the program to its end; its standard output, or nothing when it failed.
    QByteArray Run(const QStringList &arguments)
    {
        // A child still running when this goes out of scope, as after the timeout below, is killed
        // by the QProcess destructor. A failure and an empty output look the same to the caller,
        // which notices either by the number of lines.
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(m_program, arguments);
        if (!process.waitForStarted() || !process.waitForFinished(60000))
            return {};
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            qWarning("exit %d: %s", process.exitCode(), process.readAllStandardError().constData());
            return {};
        }
        return process.readAllStandardOutput();
    }

    // The lines of a stream; a last line without its end is still one.
    static QList<QByteArray> Lines(const QByteArray &bytes)
    {
        // endsWith counts as 1 or 0 here, so one closing newline at most is cut: "a\nb\n" becomes
        // "a\nb" and gives two lines, where a plain split would add an empty third. Empty input is
        // handled apart, because splitting it would give one empty line.
        return bytes.isEmpty() ? QList<QByteArray>()
                               : bytes.chopped(bytes.endsWith('\n')).split('\n');
    }

    static QJsonObject Json(const QByteArray &line)
    {
        // A line that is not a JSON object gives an empty one, whose fields read as 0 or an empty
        // string, so the fault shows in the caller's comparisons.
        return QJsonDocument::fromJson(line).object();
    }

    // A database of the test's own on the cluster, as the recorder is given it and as the test
    // reads it.
    static TJournalTarget Journal(PostgresServer &postgres, const QString &name)
    {
        // The password is set apart from the URL, as the program refuses a journal URL that
        // carries one. The database name is empty when the database could not be made; callers
        // check that before they go on.
        TJournalTarget target = *TJournalTarget::FromUrl(postgres.Url(), nullptr);
        target.Password = PostgresServer::Password();
        target.Database = postgres.CreateDatabase(name);
        return target;
    }

    static QStringList JournalArguments(const TJournalTarget &target, const QString &passwordFile)
    {
        // The address goes on the command line and the password through a file, the one split the
        // program accepts.
        return {"--journal-url", target.Describe(), "--journal-password-file", passwordFile};
    }

    // A server with Count numbered alerts, "n=0" to "n=Count-1", for user "bob".
    std::unique_ptr<AlertServerProcess> NumberedServer(int count, int rate)
    {
        // Windows cycle through 1 to 8 and symbols through S0 to S4, while n is unique: alert 9 is
        // "w_id=2&symbol=S4&action=add&n=9". That number is what Journaled later reads back to
        // find gaps, repeats and the order.
        std::vector<std::string> replay;
        for (int i = 0; i < count; ++i)
            replay.push_back("w_id=" + std::to_string(1 + i % 8) + "&symbol=S" +
                             std::to_string(i % 5) + "&action=add&n=" + std::to_string(i));
        const QString replayFile = m_folder.filePath("numbered.txt");
        // The password file is the one StartRecorder names, so this method has to run before it.
        // Failure is told by a null pointer, since QVERIFY returns without a value and cannot
        // stand in a function that returns one; callers verify the pointer.
        if (!WriteLines(replayFile, replay) ||
            !WriteLines(m_folder.filePath("password"), {"pa ss"}))
            return nullptr;
        auto server = std::make_unique<AlertServerProcess>(
            QStringList{"--replay", replayFile, "--rate", QString::number(rate), "--user", "bob",
                        "--password", "pa ss"});
        if (!server->Start())
            return nullptr;
        return server;
    }

    std::unique_ptr<QProcess> StartRecorder(const AlertServerProcess &server,
                                            const QStringList &journal)
    {
        // Owned by the caller: when a test returns early on a failed check, destroying the pointer
        // kills the recorder instead of leaving it running.
        auto recorder = std::make_unique<QProcess>();
        recorder->setProcessEnvironment(Environment());
        recorder->start(m_program,
                        QStringList{"--headless", "--server",
                                    QString::fromStdString(server.Address()), "--user", "bob",
                                    "--password-file", m_folder.filePath("password")} +
                            journal);
        recorder->waitForStarted();
        return recorder;
    }

    // The numbers of the journaled alerts, in the journal's order.
    static std::vector<int> Journaled(const TJournalTarget &target)
    {
        // An error from the store leaves the list as far as it got, empty when the journal cannot
        // be opened, so a test can poll this while the recorder is still making its tables. The
        // number is taken from the raw text: "…&action=add&n=12" gives 12.
        std::vector<int> numbers;
        static const QRegularExpression number(QStringLiteral("&n=(\\d+)"));
        try {
            TJournalStore store(target, TJournalStore::Read);
            for (const TJournalRecord &record :
                 store.Oldest({}, 0, std::numeric_limits<int>::max()))
                numbers.push_back(
                    number.match(QString::fromStdString(record.Raw)).captured(1).toInt());
        } catch (const EJournalError &) {
            // Not made yet.
        }
        return numbers;
    }

    // The alerts the recorder's standard error counts as not journaled.
    static qint64 CountedLost(const QString &err)
    {
        static const QRegularExpression loss(QStringLiteral("(\\d+) alerts received between"));
        // The recorder may report losses in several spans, so the counts are added up: 120 in one
        // message and 30 in another make 150.
        qint64 lost = 0;
        for (auto match = loss.globalMatch(err); match.hasNext();)
            lost += match.next().captured(1).toLongLong();
        return lost;
    }

    // The recorder's journal session on the server (its connections carry their name), once it
    // is idle after its first pruning, which ends by letting go of its statement.
    static qint64 JournalBackend(const QSqlDatabase &db, const QString &database)
    {
        // For an idle session PostgreSQL keeps showing the last statement it ran, which is how the
        // end of the pruning is seen. The result is 0 while no session matches or the query fails,
        // so a caller can poll until it is above 0.
        QSqlQuery query(db);
        query.prepare("SELECT pid FROM pg_stat_activity WHERE application_name = "
                      "'pravel-alerts-journal' AND datname = ? AND state = 'idle' AND query "
                      "LIKE 'DEALLOCATE%'");
        query.addBindValue(database);
        return query.exec() && query.next() ? query.value(0).toLongLong() : 0;
    }

private slots:
    void initTestCase()
    {
        // With the variable unset the path begins at /src and the check below fails, naming it. A
        // failure in this slot keeps the other tests from running.
        m_program = qEnvironmentVariable("PRAVEL_BUILD_DIR") + "/src/app/pravel-alerts";
        QVERIFY2(QFile::exists(m_program), qPrintable(m_program));
        QVERIFY(m_folder.isValid());
    }

    // Each row is a command line and a part of the message it must give. The rows without
    // --headless matter as well: their options have to be refused before a GUI is started, which
    // could not come up in this environment.
    void badOptionsAreAClearError_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("announcing a headless replay")
            << QStringList{"--headless", "--replay", "--replay-announce"}
            << "--replay-announce goes with --replay without --headless";
        // This text is also the beginning of the message in the row above, so that row asks for
        // the longer one to tell the two apart.
        QTest::newRow("announcing without a replay")
            << QStringList{"--replay-announce"} << "--replay-announce goes with --replay";
        QTest::newRow("speed without replay")
            << QStringList{"--headless", "--speed", "2"} << "--speed goes with --replay";
        QTest::newRow("speed of zero")
            << QStringList{"--headless", "--replay", "--speed", "0"} << "above 0 or max";
        QTest::newRow("speed not a number")
            << QStringList{"--headless", "--replay", "--speed", "fast"} << "above 0 or max";
        QTest::newRow("password in the journal URL")
            << QStringList{"--headless", "--replay", "--journal-url", "postgresql://u:pw@h/db"}
            << "does not go on the command line";
        QTest::newRow("not a PostgreSQL URL")
            << QStringList{"--headless", "--replay", "--journal-url", "mysql://u@h/db"}
            << "postgresql://USER@HOST";
        // /dev/null can be opened, so the complaint has to be about the missing URL and not about
        // an unreadable password file.
        QTest::newRow("journal password without URL")
            << QStringList{"--headless", "--replay", "--journal-password-file", "/dev/null"}
            << "goes with --journal-url";
        QTest::newRow("journal URL on the live desk")
            << QStringList{"--journal-url", "postgresql://u@h/db"}
            << "--journal-url goes with --headless or --replay";
    }
    void badOptionsAreAClearError()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(m_program, arguments);
        QVERIFY(process.waitForStarted());
        // A program that read its standard input would find the end of it at once instead of
        // waiting until the timeout.
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitCode(), 2);
        QVERIFY2(err.contains(message), qPrintable(err));
    }

    // A journal written here is printed back in order as the live mode's lines, with the time
    // each alert was received, and only within the bounds given.
    void replaysTheLocalJournal_data()
    {
        QTest::addColumn<QStringList>("bounds");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("everything") << QStringList() << QList<int>{0, 1, 2, 3, 4, 5};
        // Alert n is received at 10:00:00.250 plus n seconds, so number 2, at 10:00:02.250, is the
        // first one past this bound. A time without a date counts on the latest day in the
        // journal.
        QTest::newRow("from a time of the latest day")
            << QStringList{"--from", "10:00:02"} << QList<int>{2, 3, 4, 5};
        // The upper bound takes in its whole second: number 4, received at 10:00:04.250, is still
        // expected, number 5 is not.
        QTest::newRow("a range with dates")
            << QStringList{"--from", "2026-05-04 10:00:01", "--to", "2026-05-04 10:00:04"}
            << QList<int>{1, 2, 3, 4};
    }
    void replaysTheLocalJournal()
    {
        QFETCH(QStringList, bounds);
        QFETCH(QList<int>, expected);
        // The function runs once for each data row, and a journal left by the row before would add
        // its alerts to this one's.
        QFile::remove(LocalJournal());
        {
            // The block closes the store before the program opens the same file.
            TJournalStore store(TJournalTarget::File(LocalJournal()), TJournalStore::Write);
            std::vector<TJournalRecord> records;
            for (int n = 0; n < 6; ++n) {
                TJournalRecord record;
                // 2026-05-04 10:00:00.250 UTC, a second apart.
                record.ReceivedUs = 1'777'888'800'250'000 + qint64(n) * 1'000'000;
                record.WindowId = 1 + n;
                record.Symbol = "S" + std::to_string(n);
                // Of the record's members n itself stands only in this text, in the form the
                // server sends it. Finding it again under "fields" shows that the replay parses
                // the raw alert and does not rebuild it from the window and the symbol.
                record.Raw = "Alert\r\nw_id=" + std::to_string(1 + n) + "&symbol=S" +
                             std::to_string(n) + "&action=add&n=" + std::to_string(n) + "\r\n";
                records.push_back(record);
            }
            store.Insert(records);
        }
        // At the recorded pace the six alerts would be spread over five seconds; "max" prints them
        // without those waits.
        const QByteArray out =
            Run(QStringList{"--headless", "--replay", "--speed", "max"} + bounds);
        const QList<QByteArray> lines = Lines(out);
        // Has to come before the loop, which uses the same index for both lists; a failed
        // comparison leaves the function.
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < lines.size(); ++i) {
            const QJsonObject alert = Json(lines[i]);
            const int n = expected[i];
            QCOMPARE(alert["window"].toInt(), 1 + n);
            QCOMPARE(alert["fields"].toObject()["n"].toString().toInt(), n);
            // The single digit fits because n stays below 6: number 3 must read
            // 2026-05-04T10:00:03.250Z, with the milliseconds kept.
            QCOMPARE(alert["received"].toString(),
                     QStringLiteral("2026-05-04T10:00:0%1.250Z").arg(n));
        }
    }

    // A headless recorder journals what the server sends to a real PostgreSQL server; a replay
    // from there prints the same alerts, in the same order, as the live run printed.
    void recordsToPostgresqlAndReplaysFromThere()
    {
        PostgresServer postgres;
        QVERIFY2(postgres.Start(), qPrintable(postgres.ErrorString()));
        constexpr int Count = 600;
        std::vector<std::string> replay;
        // Percent-encoded on purpose of the comparison below: an ampersand, which would otherwise
        // end the field, quotation marks, which JSON must escape, a two-byte UTF-8 letter, and the
        // byte FF, which cannot occur in UTF-8. Each has to look the same after the database as it
        // did live.
        const char *symbols[] = {"AAPL", "M%26T", "%22Q%22", "%C3%A9T", "%FFX"};
        // Alert 7, for example, goes to window 8 with the third symbol, and carries 7 both as last
        // and as n.
        for (int i = 0; i < Count; ++i)
            replay.push_back("w_id=" + std::to_string(1 + i % 8) + "&symbol=" + symbols[i % 5] +
                             "&action=add&last=" + std::to_string(i) + "&n=" + std::to_string(i));
        const QString replayFile = m_folder.filePath("replay.txt");
        const QString passwordFile = m_folder.filePath("password");
        QVERIFY(WriteLines(replayFile, replay) && WriteLines(passwordFile, {"pa ss"}));
        AlertServerProcess server(
            {"--replay", replayFile, "--rate", "5000", "--user", "bob", "--password", "pa ss"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        const QStringList journal{"--journal-url", postgres.Url(), "--journal-password-file",
                                  postgres.PasswordFile()};

        QProcess recorder;
        recorder.setProcessEnvironment(Environment());
        recorder.start(m_program, QStringList{"--headless", "--server",
                                              QString::fromStdString(server.Address()), "--user",
                                              "bob", "--password-file", passwordFile} +
                                      journal);
        QVERIFY(recorder.waitForStarted());
        QByteArray live;
        // Reading takes the bytes out of the process's buffer, so each poll appends them to what
        // came before and then counts the lines.
        QTRY_VERIFY_WITH_TIMEOUT(
            (live += recorder.readAllStandardOutput(), live.count('\n') >= Count), 60000);
        ::kill(pid_t(recorder.processId()), SIGTERM);
        // A printed alert need not be in the journal yet. The recorder is given the time to end in
        // order, and its status 0 says that nothing was lost, before the replay reads the journal.
        QVERIFY(recorder.waitForFinished(30000));
        QCOMPARE(recorder.exitCode(), 0);

        const QList<QByteArray> replayed =
            Lines(Run(QStringList{"--headless", "--replay", "--speed", "max"} + journal));
        const QList<QByteArray> liveLines = Lines(live);
        // The wait above saw at least Count lines, so with equal sizes the loop below stays within
        // both lists.
        QCOMPARE(replayed.size(), liveLines.size());
        for (int i = 0; i < Count; ++i) {
            QJsonObject fromJournal = Json(replayed[i]);
            QJsonObject fromServer = Json(liveLines[i]);
            // take removes the time from the journal's object while it is checked, and the live
            // one is dropped below, so the comparison covers the other fields. Line i is held
            // against line i, which checks the order too.
            QVERIFY(
                QDateTime::fromString(fromJournal.take("received").toString(), Qt::ISODateWithMs)
                    .isValid());
            fromServer.remove("received");
            QCOMPARE(fromJournal, fromServer);
        }
    }

    // A server's journal whose version no program of ours writes, below or far above the known
    // ones: the recorder says so once on standard error and ends with the status of a journal it
    // cannot use, leaving the journal as it was.
    void aJournalOfAnUnknownVersionIsLeftAlone_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("note");
        QTest::newRow("-1") << -1 << "not one this program made";
        QTest::newRow("the highest") << std::numeric_limits<int>::max() << "newer version";
    }
    void aJournalOfAnUnknownVersionIsLeftAlone()
    {
        QFETCH(int, version);
        QFETCH(QString, note);
        PostgresServer postgres;
        QVERIFY2(postgres.Start(), qPrintable(postgres.ErrorString()));
        // The database is the one named in the server's own URL, because the recorder below is
        // given that URL unchanged.
        TJournalTarget target = *TJournalTarget::FromUrl(postgres.Url(), nullptr);
        target.Password = PostgresServer::Password();
        {
            // Lets the program's own code make the tables and one alert; the block closes this
            // session before the version is altered behind its back.
            TJournalStore store(target, TJournalStore::Write);
            TJournalRecord record;
            record.WindowId = 1;
            record.Raw = "Alert\r\nw_id=1&symbol=OLD\r\n";
            store.Insert(std::vector<TJournalRecord>{record});
        }
        // Runs one statement on a connection of its own and gives the first column of the first
        // row, or an invalid value on failure. The inner block is needed: Qt wants every
        // QSqlDatabase and QSqlQuery of a connection gone before removeDatabase.
        const auto query = [&](const QString &sql) {
            QVariant value;
            {
                QSqlDatabase db =
                    QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("raw"));
                db.setHostName(target.Host);
                db.setPort(target.Port);
                db.setDatabaseName(target.Database);
                db.setUserName(target.User);
                db.setPassword(target.Password);
                QSqlQuery run(db);
                if (db.open() && run.exec(sql) && run.next())
                    value = run.value(0);
            }
            QSqlDatabase::removeDatabase(QStringLiteral("raw"));
            return value;
        };
        // RETURNING gives the update a row, as the helper expects of a statement. Whether it took
        // effect is seen from the state read next.
        query(QStringLiteral("UPDATE journal_schema SET version = %1 RETURNING version")
                  .arg(version));
        // Version and number of alerts in one string, such as "-1 1", so that a single comparison
        // before and after the run covers both.
        const QString state = QStringLiteral(
            "SELECT (SELECT max(version) FROM journal_schema) || ' ' || (SELECT count(*) FROM "
            "alerts)");
        const QString before = query(state).toString();
        QCOMPARE(before, QStringLiteral("%1 1").arg(version));

        const QString replayFile = m_folder.filePath("unknown-version.txt");
        const QString passwordFile = m_folder.filePath("unknown-version-password");
        QVERIFY(WriteLines(replayFile, {"w_id=1&symbol=AAPL&action=add"}) &&
                WriteLines(passwordFile, {"pa ss"}));
        // With --loop the feed does not run out, so the recorder's end cannot be put down to a
        // server that had nothing more to send.
        AlertServerProcess server({"--replay", replayFile, "--loop", "--rate", "200", "--user",
                                   "bob", "--password", "pa ss"});
        QVERIFY2(server.Start(), qPrintable(server.ErrorString()));
        QProcess recorder;
        recorder.setProcessEnvironment(Environment());
        recorder.start(m_program,
                       {"--headless", "--server", QString::fromStdString(server.Address()),
                        "--user", "bob", "--password-file", passwordFile, "--journal-url",
                        postgres.Url(), "--journal-password-file", postgres.PasswordFile()});
        QVERIFY(recorder.waitForStarted());
        // No signal is sent: the recorder has to end by itself.
        QVERIFY(recorder.waitForFinished(60000));
        const QByteArray err = recorder.readAllStandardError();
        QCOMPARE(recorder.exitStatus(), QProcess::NormalExit);
        QCOMPARE(recorder.exitCode(), 2);
        // Exactly one: a recorder that tried the journal again and complained each time would fail
        // here.
        QVERIFY2(err.count(note.toUtf8()) == 1, err.constData());
        // Neither the version nor the number of alerts may have moved, so nothing from the feed
        // was added to the old one.
        QCOMPARE(query(state).toString(), before);
    }

    // Behind a table another session holds locked, or behind its own server process stopped,
    // the recorder answers SIGTERM within the writer's bound, counts on standard error every
    // alert it could not journal, and says so by its exit status.
    void recorderEndsWithinTheBoundBehindAStuckDatabase_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("table locked") << false;
        QTest::newRow("server process stopped") << true;
    }
    void recorderEndsWithinTheBoundBehindAStuckDatabase()
    {
        QFETCH(bool, stopped);
        PostgresServer postgres;
        QVERIFY2(postgres.Start(), qPrintable(postgres.ErrorString()));
        const TJournalTarget target = Journal(postgres, stopped ? "stopped" : "locked");
        QVERIFY2(!target.Database.isEmpty(), qPrintable(postgres.ErrorString()));
        constexpr int Count = 3000;
        auto server = NumberedServer(Count, 3000);
        QVERIFY(server);
        // The feed waits until the journal is set.
        ::kill(pid_t(server->ProcessId()), SIGSTOP);
        const QString connection = QStringLiteral("holder-%1").arg(stopped);
        qint64 backend = 0;
        {
            // The connection stays open under its name when this handle goes, and with it the lock
            // taken below; later code gets it back through QSqlDatabase::database.
            QSqlDatabase holder = QSqlDatabase::addDatabase("QPSQL", connection);
            holder.setHostName(target.Host);
            holder.setPort(target.Port);
            holder.setDatabaseName(target.Database);
            QVERIFY(holder.open(target.User, target.Password));
            if (!stopped) {
                // Made and destroyed at once, for the tables it creates: without them there would
                // be nothing to lock.
                TJournalStore(target, TJournalStore::Write);
                // A table lock lasts until its transaction ends, so the transaction is left open
                // until the ROLLBACK further down. ACCESS EXCLUSIVE conflicts with every other
                // lock mode, so the recorder's inserts have to wait.
                QVERIFY(QSqlQuery(holder).exec("BEGIN"));
                QVERIFY(QSqlQuery(holder).exec("LOCK TABLE alerts IN ACCESS EXCLUSIVE MODE"));
            }
        }
        auto recorder = StartRecorder(*server, JournalArguments(target, postgres.PasswordFile()));
        if (stopped) {
            // Stopped once it has made the journal and is idle, with nothing sent and not
            // answered.
            QTRY_VERIFY_WITH_TIMEOUT(
                (backend = JournalBackend(QSqlDatabase::database(connection), target.Database)) > 0,
                30000);
            // A stopped process keeps its connection open but answers nothing, so the recorder
            // gets no error to react to, as it would from a killed one.
            QCOMPARE(::kill(pid_t(backend), SIGSTOP), 0);
        }
        ::kill(pid_t(server->ProcessId()), SIGCONT);
        QByteArray live;
        // All the alerts have to be printed although the journal is stuck, so a waiting database
        // must not hold up the live output.
        QTRY_VERIFY_WITH_TIMEOUT(
            (live += recorder->readAllStandardOutput(), live.count('\n') >= Count), 60000);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(recorder->processId()), SIGTERM);
        // Waits longer than the check below allows, so that an end that is a little late is
        // reported with its time in milliseconds and not just as a timeout.
        QVERIFY(recorder->waitForFinished(int(TJournalWriter::EndBound.count()) + 5000));
        const qint64 took = clock.elapsed();
        const QString err = QString::fromLocal8Bit(recorder->readAllStandardError());
        QVERIFY2(took <= TJournalWriter::EndBound.count() + 1500,
                 qPrintable(QString::number(took)));
        QCOMPARE(recorder->exitStatus(), QProcess::NormalExit);
        QCOMPARE(recorder->exitCode(), JournalLostExitStatus);
        // This is the warning of Qt's PostgreSQL driver when it cannot release a prepared
        // statement on the server; giving up on the stuck session must not bring it about.
        QVERIFY2(!err.contains("Unable to free statement"), qPrintable(err));

        // Let go, and wait until the stuck session has ended.
        {
            QSqlDatabase holder = QSqlDatabase::database(connection);
            if (stopped) {
                ::kill(pid_t(backend), SIGCONT);
                // Once it goes on, the session may still carry out what it had received before it
                // was stopped. Counting the journal earlier could miss those alerts, so its
                // process has to be gone from the server's list first.
                QTRY_VERIFY_WITH_TIMEOUT(
                    [&] {
                        QSqlQuery query(holder);
                        query.prepare("SELECT count(*) FROM pg_stat_activity WHERE pid = ?");
                        query.addBindValue(backend);
                        return query.exec() && query.next() && query.value(0).toInt() == 0;
                    }(),
                    30000);
            } else {
                QVERIFY(QSqlQuery(holder).exec("ROLLBACK"));
            }
            holder.close();
        }
        // Possible here because the handle above has gone out of scope with its block.
        QSqlDatabase::removeDatabase(connection);
        const std::vector<int> journaled = Journaled(target);
        // A set drops repeats, so equal sizes mean that no alert was journaled twice.
        const std::set<int> distinct(journaled.begin(), journaled.end());
        QCOMPARE(distinct.size(), journaled.size());
        const qint64 lost = CountedLost(err);
        QVERIFY2(lost > 0, qPrintable(err));
        // Each alert is either in the journal or counted as lost: with 200 journaled, the messages
        // must add up to 2800. An alert both written and reported lost would push the sum above
        // 3000, one forgotten would leave it below.
        QCOMPARE(qint64(journaled.size()) + lost, qint64(Count));
    }

    // A recorder that cannot write its journal at all ends at once with status 2 and says why:
    // the server refuses its password, or another recorder writes there.
    void recorderThatCannotJournalEndsWithTwo_data()
    {
        QTest::addColumn<bool>("secondRecorder");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << false << "password authentication failed";
        QTest::newRow("second recorder") << true << "is written by another";
    }
    void recorderThatCannotJournalEndsWithTwo()
    {
        QFETCH(bool, secondRecorder);
        QFETCH(QString, message);
        PostgresServer postgres;
        QVERIFY2(postgres.Start(), qPrintable(postgres.ErrorString()));
        const TJournalTarget target = Journal(postgres, "refused");
        QVERIFY2(!target.Database.isEmpty(), qPrintable(postgres.ErrorString()));
        constexpr int Count = 1000;
        auto server = NumberedServer(Count, 2000);
        QVERIFY(server);
        std::unique_ptr<QProcess> first;
        QString passwordFile = postgres.PasswordFile();
        if (secondRecorder) {
            first = StartRecorder(*server, JournalArguments(target, passwordFile));
            // The second recorder starts once the first has the whole feed in the journal, so the
            // first is surely its writer by then, and the content checked at the end is already
            // settled.
            QTRY_VERIFY_WITH_TIMEOUT(Journaled(target).size() == std::size_t(Count), 60000);
        } else {
            // The file exists and can be read, so the refusal has to come from the database
            // server.
            passwordFile = m_folder.filePath("wrong-password");
            QVERIFY(WriteLines(passwordFile, {"not the password"}));
        }
        auto recorder = StartRecorder(*server, JournalArguments(target, passwordFile));
        // Again without a signal: the recorder must give up by itself, well before a test timeout.
        QVERIFY(recorder->waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(recorder->readAllStandardError());
        QCOMPARE(recorder->exitCode(), 2);
        QVERIFY2(err.contains(message), qPrintable(err));
        if (!first)
            return;
        // The first goes on alone and has lost nothing.
        QCOMPARE(first->state(), QProcess::Running);
        ::kill(pid_t(first->processId()), SIGTERM);
        QVERIFY(first->waitForFinished(30000));
        QCOMPARE(first->exitCode(), 0);
        const std::vector<int> journaled = Journaled(target);
        QCOMPARE(journaled.size(), std::size_t(Count));
        // The numbers must run from 0 to 999 without a gap, in order. Together with the size this
        // also rules out anything written by the second recorder.
        for (int n = 0; n < Count; ++n)
            QCOMPARE(journaled[std::size_t(n)], n);
    }
};

// Runs the tests under a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(tst_HeadlessJournal)
#include "tst_HeadlessJournal.moc"
