/*
 * Runs the journal writer against real journals, a SQLite file in a temporary folder or a
 * PostgreSQL database, and reads them back through separate stores to see which alerts arrived and
 * in what order. Alerts carry a number in their text, so a gap, a repeat or a swap shows up as a
 * wrong number. The helpers inject the faults: a disk that fills, a commit whose answer vanishes,
 * a write lock held by someone else. State changes and losses reach the tests as signals, so a
 * test lets the event loop turn before it trusts a spy's count. The same program is also the child
 * of the kill test: main() chooses that role when the flood variable is set.
 */
#include "JournalSamples.h"
#include "PostgresServer.h"
#include "journal/JournalSearch.h"
#include "journal/JournalStore.h"
#include "journal/JournalWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Tells main() to act as the child of the kill test; its value is the file name of the journal to
// flood.
const char *const FloodVariable = "PRAVEL_JOURNAL_FLOOD_FILE";
// The kill test also takes it as the greatest loss allowed, since this many alerts make one
// second.
constexpr int FloodRate = 2000; // alerts a second, the heaviest flow the desk is built for

// The number goes into the text behind "alert ", where Number() finds it again. The first sample
// argument runs through 1 to 8, so n = 9 gives 2. The default time is taken anew at each call, not
// once for all records.
TJournalRecord Numbered(int n, qint64 receivedUs = JournalNowUs())
{
    TJournalRecord record = SampleRecord(1 + n % 8, 0, "SYM", "alert " + std::to_string(n));
    record.ReceivedUs = receivedUs;
    return record;
}

// Skips the six characters of "alert " and reads digits up to the first other character, so the
// padding some tests append does no harm: "alert 12fff" gives 12. A text without digits at that
// place throws.
int Number(const TJournalRecord &record)
{
    return std::stoi(record.Raw.substr(6));
}

// Opens a reading store of its own for each call, so it sees what is in the journal and not what
// still waits in a writer. The records come oldest first and the limit is the largest int, so none
// is cut off.
std::vector<TJournalRecord> Everything(const TJournalTarget &target)
{
    TJournalStore store(target, TJournalStore::Read);
    return store.Oldest({}, 0, std::numeric_limits<int>::max());
}

// Gives "ok" for a sound SQLite file, the first complaint for a damaged one, and an empty string
// if the check could not be run.
QString IntegrityCheck(const QString &fileName)
{
    QString result;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(fileName);
        db.open();
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next())
            result = query.value(0).toString();
    }
    // The block above has ended, so no database handle or query still uses the connection; Qt
    // wants them gone before a connection is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return result;
}

// The child of the kill test: journals a steady flood and says on standard output how many
// alerts it has handed to the journal, until it is killed.
int RunFlood(const QString &fileName)
{
    int argc = 0;
    QCoreApplication application(argc, nullptr);
    TJournalWriter writer(TJournalTarget::File(fileName));
    QElapsedTimer clock;
    clock.start();
    int appended = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &application, [&] {
        // Reckoned from the whole time elapsed and not per tick, so a late tick is made up for: at
        // 50 ms 100 alerts are due, and if the next tick comes only at 65 ms, 130 are due and it
        // appends the missing 30.
        const int due = int(clock.elapsed() * FloodRate / 1000);
        for (; appended < due; ++appended) {
            writer.Append(Numbered(appended));
            // Printed after the Append(), so the parent never counts an alert the journal has not
            // been given. Standard output is buffered when it goes to a pipe; without the flush
            // the numbers would reach the parent late and in large lumps.
            if (appended % 100 == 0) {
                std::printf("%d\n", appended);
                std::fflush(stdout);
            }
        }
    });
    // At 5 ms a tick has about ten alerts to append.
    timer.start(5);
    return application.exec();
}

// A small tmpfs of the test's own, for a disk that fills up or cannot be written.
class TTmpfs
{
public:
    explicit TTmpfs(const QString &path) : m_path(path) {}
    ~TTmpfs()
    {
        // Only what was mounted is unmounted. The lazy form detaches the mount even while
        // something in it is still in use, so that the temporary folder can be removed afterwards.
        if (m_mounted)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_path});
    }
    bool Mount(const QString &options)
    {
        // The mount point must exist already. execute() gives a negative value when the command
        // cannot be started or crashes, so only 0 counts as mounted.
        m_mounted =
            QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               options, QStringLiteral("tmpfs"), m_path}) == 0;
        return m_mounted;
    }
    // Changes the options of the mounted file system and keeps its files, so a test can give a
    // full disk room, or make a read-only one writable, under a running writer.
    bool Remount(const QString &options)
    {
        return QProcess::execute(
                   QStringLiteral("mount"),
                   {QStringLiteral("-o"), QStringLiteral("remount,") + options, m_path}) == 0;
    }

private:
    QString m_path;
    bool m_mounted = false;
};

// A loopback proxy in front of PostgreSQL that passes everything on, except that it forwards the
// DropAt-th COMMIT of its first connection, lets the server answer it, drops the answer and
// closes the connection: a commit whose outcome the writer cannot know.
class TCommitDroppingProxy
{
public:
    // dropAt counts from one: with 3, two COMMITs pass untouched and the third loses its answer.
    // With 0 nothing is dropped.
    TCommitDroppingProxy(quint16 serverPort, int dropAt)
        : m_serverPort(serverPort), m_dropAt(dropAt)
    {}
    ~TCommitDroppingProxy()
    {
        // The order of the steps matters: the flag first, so that threads which wake up leave
        // their loops, and the listening descriptor closed last, so that its number cannot be
        // reused while the accepting thread may still use it.
        m_stop = true;
        // Wakes the accepting thread, which otherwise blocks in accept4() until the next client
        // comes.
        if (m_listener >= 0)
            ::shutdown(m_listener, SHUT_RDWR);
        // Joined before the relays, because this thread adds to m_relays; once it has ended, the
        // vector can be walked.
        if (m_acceptor.joinable())
            m_acceptor.join();
        // A relay looks at the flag at each turn of its loop, and its poll ends after 100 ms at
        // the latest.
        for (std::thread &relay : m_relays)
            relay.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    // Must succeed before Port() means anything. On failure the descriptor, if there is one, stays
    // in m_listener and the destructor closes it.
    bool Start()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed, so the port asked for is 0: the kernel picks a free one, and getsockname() then
        // reads it back into the same address.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) ||
            ::listen(m_listener, 8) ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length))
            return false;
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { Accept(); });
        return true;
    }
    // In host byte order; 0 until Start() has succeeded.
    quint16 Port() const { return m_port; }
    // Answers of COMMIT dropped so far.
    int Dropped() const { return m_dropped.load(); }

private:
    // Runs on m_acceptor and gives each client a thread of its own. Only the first connection may
    // lose an answer; the one the writer opens afterwards is passed through untouched, so that it
    // can recover.
    void Accept()
    {
        bool first = true;
        while (!m_stop) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            // The flag is captured by value, since it changes on the next line, perhaps before the
            // new thread has begun.
            m_relays.emplace_back([this, client, first] { Relay(client, first); });
            first = false;
        }
    }

    // send() may take fewer bytes than offered, so the loop goes on with the rest until all are
    // gone or the connection fails.
    static bool WriteAll(int fd, const char *data, std::size_t size)
    {
        while (size > 0) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; the default
            // SIGPIPE would end the whole test program.
            const ssize_t written = ::send(fd, data, size, MSG_NOSIGNAL);
            if (written <= 0)
                return false;
            data += written;
            size -= std::size_t(written);
        }
        return true;
    }

    // Reads a four-byte number in network byte order. The caller makes sure that four bytes are
    // there from the given offset on. The copy by memcpy is needed because the offset need not be
    // aligned for a quint32.
    static quint32 Length(const std::string &bytes, std::size_t at)
    {
        quint32 length;
        std::memcpy(&length, bytes.data() + at, 4);
        return ntohl(length);
    }

    // Carries both directions of one connection on one thread and owns the client's descriptor.
    // Every way out of the loop ends in closing both sockets, so a server that cannot be reached
    // looks to the client like a closed connection.
    void Relay(int client, bool mayDrop)
    {
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_serverPort);
        if (server >= 0 &&
            ::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            // The client's messages are cut, so that a COMMIT is seen whole: the start-up ones
            // have no type byte, every later one has.
            std::string fromClient;
            // Collects the server's bytes only once an answer is being dropped; until then they go
            // straight to the client.
            std::string answer;
            bool startup = true;
            bool dropping = false;
            int commits = 0;
            char buffer[65536];
            while (!m_stop) {
                // The timeout lets a silent connection see m_stop; without it the destructor could
                // wait for ever.
                pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                if (::poll(fds, 2, 100) < 0)
                    break;
                // Any event counts, a hang-up or an error too: recv() then gives 0 or less and the
                // loop ends.
                if (fds[0].revents) {
                    const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                    if (got <= 0)
                        break;
                    fromClient.append(buffer, std::size_t(got));
                    bool failed = false;
                    // One read may bring several messages, or only a part of one. Whole ones are
                    // sent on, and the rest stays in fromClient until more arrives.
                    for (;;) {
                        const std::size_t header = startup ? 0 : 1;
                        if (fromClient.size() < header + 4)
                            break;
                        // The length in a message counts itself but not the type byte. For a query
                        // of just COMMIT it is 4 + 6 + 1 = 11 with the closing zero, so the
                        // message takes 12 bytes.
                        const std::size_t total = header + Length(fromClient, header);
                        if (fromClient.size() < total)
                            break;
                        if (startup) {
                            // SSL and GSS requests come before the start-up message proper.
                            const quint32 code = Length(fromClient, 4);
                            // After such a request another message without a type byte follows, so
                            // the start-up state stays on. Cutting messages works only as long as
                            // the connection goes on unencrypted.
                            startup = code == 80877103 || code == 80877104;
                        } else if (fromClient[0] == 'Q' &&
                                   fromClient.compare(5, 6, "COMMIT") == 0 && mayDrop &&
                                   ++commits == m_dropAt) {
                            // The tests before this short-circuit, so only COMMITs on a connection
                            // that may drop are counted. The message itself is still forwarded
                            // below; only what the server sends from now on is held back.
                            dropping = true;
                        }
                        failed = failed || !WriteAll(server, fromClient.data(), total);
                        fromClient.erase(0, total);
                    }
                    if (failed)
                        break;
                }
                if (fds[1].revents) {
                    const ssize_t got = ::recv(server, buffer, sizeof buffer, 0);
                    if (got <= 0)
                        break;
                    if (!dropping) {
                        if (!WriteAll(client, buffer, std::size_t(got)))
                            break;
                        continue;
                    }
                    // The answer is taken up to "ready for query", so that the server has
                    // committed, and never passed on.
                    answer.append(buffer, std::size_t(got));
                    bool ready = false;
                    // Steps from message to message by the type byte and the length. The
                    // completion of a COMMIT has length 11 and takes 12 bytes, so the 'Z' behind
                    // it stands at offset 12. The walk starts afresh after each read, and it needs
                    // the collected bytes to begin at a message, as they do when the client sends
                    // COMMIT only after reading the answer before it.
                    for (std::size_t at = 0; at + 5 <= answer.size();
                         at += 1 + Length(answer, at + 1))
                        ready = ready || answer[at] == 'Z';
                    if (ready) {
                        // Counted only when the whole answer has come, so a test that sees 1 knows
                        // the server is done with that COMMIT.
                        ++m_dropped;
                        break;
                    }
                }
            }
        }
        if (server >= 0)
            ::close(server);
        ::close(client);
    }

    const quint16 m_serverPort;
    const int m_dropAt;
    int m_listener = -1;
    quint16 m_port = 0;
    // Set by the thread that destroys the proxy and read by the accepting thread and the relays,
    // hence atomic.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_dropped{0};
    std::thread m_acceptor;
    std::vector<std::thread> m_relays;
};

// Holds the write lock of a SQLite journal, as another program in a long transaction would:
// the writer's batches wait on it.
class TSqliteWriteLock
{
public:
    // The journal must exist already, with its tables. Whether the lock was got is told by Held(),
    // which a test has to check.
    explicit TSqliteWriteLock(const QString &fileName)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db.setDatabaseName(fileName);
        // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the
        // first write. The transaction belongs to the connection, so it outlives the temporary
        // query.
        m_held = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~TSqliteWriteLock()
    {
        Release();
        QSqlDatabase::removeDatabase(Name);
    }
    bool Held() const { return m_held; }
    // May be called more than once: the rollback runs only while the lock is held, and the
    // destructor calls it again after a test has done so.
    void Release()
    {
        // The second argument keeps Qt from reopening a connection that an earlier call has
        // closed. The local handle is gone on return, before the destructor removes the
        // connection.
        QSqlDatabase db = QSqlDatabase::database(Name, false);
        if (m_held)
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        m_held = false;
        db.close();
    }

private:
    // One name for every instance, so only one lock may exist at a time; a second one would
    // replace the first one's connection.
    static inline const QString Name = QStringLiteral("holder");
    bool m_held = false;
};

// As the writer says the time of an alert.
QString NoteTime(qint64 us)
{
    // Local time, cut to whole milliseconds: 1999 microseconds after a full second show as .001.
    // Tests that look for times in a note set their alerts 1000 microseconds apart, so that
    // neighbours differ.
    return QDateTime::fromMSecsSinceEpoch(us / 1000).toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Short intervals, so that writing by the timer and recovery from a fault fall well within the
// five seconds the QTRY macros wait by default. The other options keep their defaults.
TJournalWriter::TOptions Quick()
{
    TJournalWriter::TOptions options;
    options.FlushInterval = 20ms;
    options.RetryInterval = 50ms;
    return options;
}

// What a plain connection runs on the journal, as another tool would; the first value.
QVariant RawValue(const QString &fileName, const QString &sql)
{
    // Stays invalid when the statement yields no row, as with those that only change the journal.
    QVariant value;
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
        db.setDatabaseName(fileName);
        db.open();
        QSqlQuery query(db);
        if (query.exec(sql) && query.next())
            value = query.value(0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    return value;
}

// Everything of the log written into the file, so that what follows reads the file itself.
bool Checkpoint(const QString &fileName)
{
    // The first column of the answer is the busy flag, 0 when no other connection stood in the
    // way. TRUNCATE also cuts the log to nothing once its pages are in the file.
    return RawValue(fileName, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).toInt() == 0;
}

// The numbers of the alerts, in the order of the journal.
std::vector<int> Numbers(const std::vector<TJournalRecord> &records)
{
    std::vector<int> numbers;
    for (const TJournalRecord &record : records)
        numbers.push_back(Number(record));
    return numbers;
}

// The end is left out: Range(3000, 6000) gives 3000 to 5999. Compared with Numbers() it checks
// content, order and completeness of a journal in one step.
std::vector<int> Range(int from, int to)
{
    std::vector<int> numbers;
    for (int n = from; n < to; ++n)
        numbers.push_back(n);
    return numbers;
}

// The notes of the state changes so far.
QStringList Notes(const QSignalSpy &changes)
{
    QStringList notes;
    // The signal's first argument is the new state, its second the note.
    for (const auto &change : changes)
        notes << change.at(1).toString();
    return notes;
}

} // namespace

// Runs each test in a fresh temporary folder under one fixed file name, so that a SQLite journal
// starts from nothing. A slot ending in _data fills the table for the test of the same name, which
// Qt Test then runs once for each row, with init() and cleanup() around every run.
class TestJournalWriter : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Builds the same path at each call, so that the writer, the stores that read it back and the
    // plain connections all meet on one file.
    TJournalTarget Target() const
    {
        return TJournalTarget::File(m_dir.filePath(QStringLiteral("journal.sqlite")));
    }

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    // Writers, stores and locks are locals of the tests, so they are gone before the folder is
    // removed.
    void cleanup()
    {
        m_dir.remove();
        m_dir = QTemporaryDir();
    }

    void fullBatchIsWrittenWithoutWaitingForTheTimer()
    {
        TJournalWriter::TOptions options;
        // An hour rules the timer out: what is written before the Flush() can only have been set
        // off by the number of alerts waiting.
        options.FlushInterval = 1h;
        TJournalWriter writer(Target(), options);
        QSignalSpy written(&writer, &TJournalWriter::Written);
        for (int n = 0; n < 2500; ++n)
            writer.Append(Numbered(n));
        // The first thousand wake the thread; whatever it finds then goes in batches of at
        // most a thousand.
        int total = 0;
        // The sum is taken anew at each try, because the signals arrive as the event loop turns.
        // It asks for at least 1000 and not an exact number, since how much the thread finds on
        // waking depends on timing.
        QTRY_VERIFY((total = [&] {
                        int sum = 0;
                        for (const auto &batch : written)
                            sum += batch.at(0).toInt();
                        return sum;
                    }()) >= 1000);
        // 2500 is no multiple of a thousand, so the remainder would otherwise wait for the timer's
        // hour.
        writer.Flush();
        // Delivers Written signals still queued for this thread; without it the sum below could
        // fall short of what is in the journal.
        QCoreApplication::processEvents();
        total = 0;
        for (const auto &batch : written) {
            QVERIFY(batch.at(0).toInt() <= 1000);
            total += batch.at(0).toInt();
        }
        QCOMPARE(total, 2500);
        const auto records = Everything(Target());
        QCOMPARE(records.size(), std::size_t(2500));
        for (int n = 0; n < 2500; ++n)
            QCOMPARE(Number(records[std::size_t(n)]), n);
    }

    // One alert fills no batch and nobody calls Flush(), so only the timer can have it written.
    void smallBatchIsWrittenByTheTimer()
    {
        TJournalWriter writer(Target());
        QSignalSpy written(&writer, &TJournalWriter::Written);
        writer.Append(Numbered(7));
        QTRY_COMPARE(written.count(), 1);
        QCOMPARE(written.at(0).at(0).toInt(), 1);
        QCOMPARE(Number(Everything(Target()).at(0)), 7);
    }

    // The threads may mix in any way; what must hold is the order within each of them.
    void appendsFromSeveralThreadsKeepEachThreadsOrder()
    {
        TJournalWriter writer(Target(), Quick());
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&writer, t] {
                for (int n = 0; n < 1500; ++n)
                    writer.Append(Numbered(t * 10000 + n));
            });
        for (std::thread &thread : threads)
            thread.join();
        writer.Flush();
        std::array<int, 4> next{};
        const auto records = Everything(Target());
        QCOMPARE(records.size(), std::size_t(6000));
        for (const TJournalRecord &record : records) {
            const int n = Number(record);
            // n / 10000 tells the thread and n % 10000 the place within it: 21499 is the last
            // alert of thread 2. Each place must be the one after its predecessor, so a missing,
            // doubled or swapped alert fails here.
            QCOMPARE(n % 10000, next[std::size_t(n / 10000)]++);
        }
    }

    void retentionPrunesInSlices_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("expectedLeft");
        // 2 GiB is far beyond what 400 alerts take, so here and in the next row only the age
        // prunes. The 300 old alerts, 40 days back, go and the 100 new ones stay.
        QTest::newRow("older than the days kept") << 30 << (qint64(2) << 30) << 100;
        QTest::newRow("one day kept") << 1 << (qint64(2) << 30) << 100;
        // Here the alerts are young enough for the 365 days, and only the 160 KiB prune. How many
        // rows fit depends on how they fill the pages, so -1 has the test check the size and not a
        // count.
        QTest::newRow("beyond the size kept") << 365 << qint64(160 << 10) << -1;
    }
    void retentionPrunesInSlices()
    {
        QFETCH(int, days);
        QFETCH(qint64, maxBytes);
        QFETCH(int, expectedLeft);
        TJournalWriter::TOptions options = Quick();
        // Getting rid of 300 alerts takes at least eight slices of 40, which is why more than one
        // Pruned signal is expected below.
        options.PruneSlice = 40;
        // The interval cannot come round again during the test, so the pruning must not depend on
        // it.
        options.PruneInterval = 1h;
        TJournalWriter writer(Target(), options);
        QSignalSpy pruned(&writer, &TJournalWriter::Pruned);
        // A day in microseconds, the unit of ReceivedUs: 86,400 seconds times 1,000,000.
        const qint64 day = 86'400'000'000;
        // Old ones first, as a journal fills.
        for (int n = 0; n < 300; ++n)
            writer.Append(Numbered(n, JournalNowUs() - 40 * day + n));
        for (int n = 300; n < 400; ++n) {
            TJournalRecord record = Numbered(n);
            // Two to a page, whatever the few bytes of each row's other columns.
            record.Raw += std::string(1900, ' ');
            writer.Append(record);
        }
        writer.Flush();
        writer.SetRetention(days, maxBytes);
        const auto left = [&] { return TJournalStore(Target(), TJournalStore::Read).Count({}); };
        if (expectedLeft >= 0) {
            QTRY_COMPARE(left(), qint64(expectedLeft));
        } else {
            QTRY_VERIFY(TJournalStore(Target(), TJournalStore::Read).SizeBytes() <= maxBytes);
        }
        writer.Flush();
        QCoreApplication::processEvents();
        QVERIFY(pruned.count() > 1);
        for (const auto &slice : pruned)
            QVERIFY(slice.at(0).toInt() <= 40);
        // The newest stay, without a gap.
        const auto records = Everything(Target());
        QVERIFY(!records.empty());
        QCOMPARE(Number(records.back()), 399);
        // With 399 as the last, a journal without a gap begins at 400 less its size: 100 alerts
        // begin at 300.
        QCOMPARE(Number(records.front()), 400 - int(records.size()));
    }

    // The size cap under a flood as heavy as the writer takes: pruning keeps up with writing, so
    // the journal holds at most one batch beyond the cap; and a journal far over the cap comes
    // down at once, between batches. The rates and sizes are printed.
    void sizeCapHoldsUnderASustainedFlood()
    {
        constexpr qint64 Cap = qint64(4) << 20;
        TJournalWriter::TOptions options = Quick();
        // Limits the first flood cannot reach, so that the journal grows far beyond the cap set
        // later.
        options.RetentionDays = 3650;
        options.MaxBytes = qint64(1) << 40;
        TJournalWriter writer(Target(), options);
        int n = 0;
        // As fast as the writer takes them: a flush after each batch holds the flood to its pace.
        const auto flood = [&](int count) {
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < count; ++i) {
                TJournalRecord record = Numbered(n++);
                record.Raw += std::string(300, 'p');
                writer.Append(std::move(record));
                if (n % int(options.BatchSize) == 0)
                    writer.Flush();
            }
            writer.Flush();
            // At least one millisecond is assumed, so that a very quick run does not divide by
            // zero.
            return double(count) * 1000 / double(std::max<qint64>(clock.elapsed(), 1));
        };
        const double uncapped = flood(80000);
        TJournalStore reader(Target(), TJournalStore::Read);
        const qint64 oversized = reader.SizeBytes();
        // The whole journal divided by its rows, so indexes and page overhead are in it. It turns
        // one batch of alerts into the bytes allowed above the cap.
        const qint64 bytesPerAlert = oversized / reader.Count({});
        QElapsedTimer clock;
        clock.start();
        writer.SetRetention(options.RetentionDays, Cap);
        // Two minutes and not the usual five seconds, as most of 80,000 alerts have to be deleted.
        QTRY_VERIFY_WITH_TIMEOUT(reader.SizeBytes() <= Cap, 120000);
        const qint64 cameDownMs = clock.elapsed();

        // The size as another reader sees it, all the while.
        std::atomic<bool> stop{false};
        // Only the sampler writes it, so a load followed by a store loses nothing. It is read
        // after the join, when the value is final.
        std::atomic<qint64> most{0};
        std::thread sampler([&] {
            TJournalStore sampling(Target(), TJournalStore::Read);
            while (!stop.load())
                most.store(std::max(most.load(), sampling.SizeBytes()));
        });
        // The number of the first alert sent under the cap, kept for the last check.
        const int firstCapped = n;
        const double capped = flood(80000);
        stop.store(true);
        sampler.join();
        qInfo("%.0f alerts/s without a cap, %.0f alerts/s at a %lld MiB cap; %lld bytes an alert; "
              "%lld MiB came down to the cap in %lld ms (%.0f alerts/s); at most %lld KiB held "
              "(cap %lld KiB, one batch %lld KiB)",
              uncapped, capped, Cap >> 20, bytesPerAlert, oversized >> 20, cameDownMs,
              double(oversized - Cap) / double(bytesPerAlert) * 1000 /
                  double(std::max<qint64>(cameDownMs, 1)),
              most.load() >> 10, Cap >> 10, qint64(options.BatchSize) * bytesPerAlert >> 10);
        // The sampler may look between the writing of a batch and the pruning after it, so one
        // batch is allowed on top. At 1000 alerts of 500 bytes that would be 500,000 bytes over
        // the cap of 4,194,304.
        QVERIFY(most.load() <= Cap + qint64(options.BatchSize) * bytesPerAlert);
        QVERIFY(reader.SizeBytes() <= Cap);
        // The newest are kept, without a gap, and the flood went past the cap many times over.
        const auto records = Everything(Target());
        QVERIFY(!records.empty());
        QCOMPARE(Number(records.back()), n - 1);
        QCOMPARE(Number(records.front()), n - int(records.size()));
        // Even the first alerts of the capped flood are gone, so pruning went on while it ran and
        // did not merely finish the earlier cut.
        QVERIFY(Number(records.front()) > firstCapped);
    }

    // The child is this same program, told its role by the environment. The parent counts what the
    // child says it has handed over, kills it, and only then opens the journal.
    void killedDuringAFloodLosesAtMostASecond()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QLatin1String(FloodVariable), Target().FileName);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        int handedOver = -1;
        QByteArray pending;
        // Three seconds of flood, so that batches, timer and checkpoints all had their turn.
        while (handedOver < 3 * FloodRate) {
            QVERIFY2(child.waitForReadyRead(30000), "the flood stopped");
            pending += child.readAllStandardOutput();
            // Output arrives in arbitrary pieces, and only what ends in a newline is a whole
            // number. From "5900\n60" the 5900 is taken and "60" waits for the next read, so that
            // it is not mistaken for a number of its own.
            const qsizetype end = pending.lastIndexOf('\n');
            if (end < 0)
                continue;
            const QByteArray line = pending.left(end).split('\n').last();
            handedOver = line.toInt();
            pending.remove(0, end + 1);
        }
        // On this platform a kill that cannot be caught: no destructor runs and nothing waiting is
        // flushed. The exit status below confirms that the child did not end by itself.
        child.kill();
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QCOMPARE(IntegrityCheck(Target().FileName), QStringLiteral("ok"));
        // It opens for writing again at once: the lock died with the process.
        TJournalStore store(Target(), TJournalStore::Write);
        const auto records = store.Oldest({}, 0, std::numeric_limits<int>::max());
        // What is there must run from 0 without a gap, so alerts can only be missing at the end.
        for (std::size_t n = 0; n < records.size(); ++n)
            QCOMPARE(Number(records[n]), int(n));
        // With 6000 as the last number read and 5500 rows, 500 are lost. It can be negative,
        // because the child goes on journaling after the last number the parent has read.
        const int lost = handedOver - int(records.size());
        qInfo("handed over %d, journaled %d, lost %d", handedOver, int(records.size()), lost);
        QVERIFY2(lost <= FloodRate, "more than a second of alerts was lost");
    }

    void faultPausesOnceAndResumes_data()
    {
        QTest::addColumn<bool>("fillTheDisk");
        QTest::newRow("disk full while writing") << true;
        QTest::newRow("read-only folder from the start") << false;
    }
    void faultPausesOnceAndResumes()
    {
        QFETCH(bool, fillTheDisk);
        const QString mountPoint = m_dir.filePath(QStringLiteral("mnt"));
        QVERIFY(QDir().mkpath(mountPoint));
        // Declared before the writer, so it is unmounted after the writer has gone.
        TTmpfs tmpfs(mountPoint);
        if (!tmpfs.Mount(fillTheDisk ? QStringLiteral("size=256k,mode=0700")
                                     : QStringLiteral("size=4m,mode=0700,ro")))
            QSKIP("a tmpfs cannot be mounted here (it takes root)");
        // The data folder does not exist yet and has to be made by the writer, which is what fails
        // from the start on the read-only mount.
        const TJournalTarget target =
            TJournalTarget::File(mountPoint + QStringLiteral("/data/journal.sqlite"));
        TJournalWriter writer(target, Quick());
        QSignalSpy changes(&writer, &TJournalWriter::StateChanged);
        int n = 0;
        if (fillTheDisk) {
            QTRY_COMPARE(writer.State(), TJournalWriter::Writing);
            // Alerts of some 4000 bytes fill 256 KiB after a few dozen. The bound of 5000 ends the
            // loop should the writer never pause, and the check after it then fails.
            while (writer.State() != TJournalWriter::Paused && n < 5000) {
                TJournalRecord record = Numbered(n++);
                record.Raw += std::string(4000, 'f');
                writer.Append(record);
                writer.Flush();
            }
        }
        QTRY_COMPARE(writer.State(), TJournalWriter::Paused);
        // Alerts go on arriving and the journal goes on trying: still one note.
        for (int i = 0; i < 20; ++i) {
            writer.Append(Numbered(n++));
            writer.Flush();
        }
        QCoreApplication::processEvents();
        // Only the pause is announced; the ordinary start into Writing adds no change.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).value<TJournalWriter::TState>(), TJournalWriter::Paused);
        QVERIFY(!changes.at(0).at(1).toString().isEmpty());
        // The number of the first of the twenty alerts sent while paused: with n at 70 it is 50.
        const int firstAfterPause = n - 20;

        // One remount cures both faults, as it gives more room and allows writing.
        QVERIFY(tmpfs.Remount(QStringLiteral("size=16m,rw")));
        writer.Append(Numbered(n++));
        QTRY_COMPARE(writer.State(), TJournalWriter::Writing);
        QTRY_COMPARE(changes.count(), 2);
        QCOMPARE(changes.at(1).at(0).value<TJournalWriter::TState>(), TJournalWriter::Writing);
        writer.Flush();
        // What came during the pause was held and written after it, in order.
        const auto records = Everything(target);
        QVERIFY(!records.empty());
        QCOMPARE(Number(records.back()), n - 1);
        // Looks for the alerts sent from the pause on, each of which must have been held; the end
        // of the journal is checked above.
        std::set<int> kept;
        for (const TJournalRecord &record : records)
            kept.insert(Number(record));
        for (int i = firstAfterPause; i < n; ++i)
            QVERIFY(kept.count(i));
        QCOMPARE(IntegrityCheck(target.FileName), QStringLiteral("ok"));
    }

    void damagedFileIsMovedAsideAndANewOneStarted()
    {
        // 11,000 bytes that do not begin with SQLite's header, so the file cannot be read as a
        // database.
        const QByteArray garbage = QByteArray("not a database at all\n").repeated(500);
        {
            QFile file(Target().FileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
            // With the modes the journal's own file has: damage, not a file planted by another.
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        TJournalWriter writer(Target(), Quick());
        QSignalSpy changes(&writer, &TJournalWriter::StateChanged);
        // Moving the file aside and starting a new one is a single change with a single note, and
        // it leaves the writer in the Writing state.
        QTRY_COMPARE(changes.count(), 1);
        QCOMPARE(writer.State(), TJournalWriter::Writing);
        const QString note = changes.at(0).at(1).toString();
        const QStringList moved =
            QDir(m_dir.path()).entryList({QStringLiteral("journal.sqlite.damaged-*")}, QDir::Files);
        QCOMPARE(moved.size(), 1);
        QVERIFY2(note.contains(moved.at(0)), qPrintable(note));
        QFile aside(m_dir.filePath(moved.at(0)));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        // The damaged file must keep its bytes, so that whatever is in it can still be looked at.
        QCOMPARE(aside.readAll(), garbage);
        writer.Append(Numbered(1));
        writer.Flush();
        QCOMPARE(Everything(Target()).size(), std::size_t(1));
    }

    void secondInstanceKeepsNoJournalAndSaysWhy()
    {
        TJournalWriter first(Target(), Quick());
        // The second writer is made only once the first one writes; otherwise either of them might
        // get the journal.
        QTRY_COMPARE(first.State(), TJournalWriter::Writing);
        TJournalWriter second(Target(), Quick());
        QSignalSpy changes(&second, &TJournalWriter::StateChanged);
        QTRY_COMPARE(second.State(), TJournalWriter::ReadOnly);
        QTRY_COMPARE(changes.count(), 1);
        QVERIFY(changes.at(0).at(1).toString().contains(QStringLiteral("another")));
        for (int n = 0; n < 10; ++n) {
            first.Append(Numbered(n));
            // Numbers from 100 mark the second writer's alerts. Ten rows ending in 9 show that
            // none of them got in.
            second.Append(Numbered(100 + n));
        }
        second.Flush();
        first.Flush();
        const auto records = Everything(Target());
        QCOMPARE(records.size(), std::size_t(10));
        QCOMPARE(Number(records.back()), 9);
    }

    // A writer held up by another program's transaction: the queue holds what it promises, the
    // rest is dropped oldest first, one for each that comes, and every drop is counted and said
    // at once with its times.
    void stalledWriterCountsEveryDroppedAlert_data()
    {
        QTest::addColumn<bool>("bigAlerts");
        QTest::newRow("bound by the number of alerts") << false;
        QTest::newRow("bound by their bytes") << true;
    }
    void stalledWriterCountsEveryDroppedAlert()
    {
        QFETCH(bool, bigAlerts);
        {
            // Makes the journal while nothing holds it and closes the store at the end of the
            // block, since the lock needs an existing file and the writer needs write access.
            TJournalStore store(Target(), TJournalStore::Write);
        }
        TSqliteWriteLock lock(Target().FileName);
        QVERIFY(lock.Held());
        TJournalWriter::TOptions options = Quick();
        options.MaxQueued = 1000;
        // 300 * 4096 is 1,228,800 bytes, used up by about 300 alerts of 4000 bytes and thus well
        // before the 1000 allowed by number. In the other row 96 MiB are out of reach, so the
        // number decides.
        options.MaxQueuedBytes = bigAlerts ? 300 * 4096 : std::size_t(96) << 20;
        options.StallAfter = 200ms;
        options.LossReportInterval = 300ms;
        TJournalWriter writer(Target(), options);
        QSignalSpy lost(&writer, &TJournalWriter::Lost);
        QSignalSpy changes(&writer, &TJournalWriter::StateChanged);
        constexpr int Count = 3000;
        // An hour back and a millisecond apart, so every alert has a time of its own in the notes
        // and none can be confused with the time of the run.
        const qint64 base = JournalNowUs() - qint64(3600) * 1'000'000;
        const auto received = [base](int n) { return base + qint64(n) * 1000; };
        for (int n = 0; n < Count; ++n) {
            TJournalRecord record = Numbered(n, received(n));
            if (bigAlerts)
                record.Raw += std::string(4000, 'b');
            writer.Append(std::move(record));
        }
        // Said before the writer has written anything, at the next turn of the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(lost.count() >= 1, 1000);
        QTRY_COMPARE(writer.State(), TJournalWriter::Paused);
        QVERIFY(!changes.isEmpty());
        QVERIFY(changes.at(0).at(1).toString().contains(QStringLiteral("paused")));

        lock.Release();
        const auto sumLost = [&] {
            qint64 sum = 0;
            for (const auto &report : lost)
                sum += report.at(0).toLongLong();
            return sum;
        };
        std::vector<TJournalRecord> records;
        // Writing and reporting finish independently, so the wait is for their sum to reach Count.
        // The comma expression reads the journal afresh at each try.
        QTRY_VERIFY_WITH_TIMEOUT(
            (records = Everything(Target()), qint64(records.size()) + sumLost() == Count), 20000);
        writer.Flush();
        records = Everything(Target());
        if (bigAlerts) {
            QVERIFY(records.size() < 1000);
            QVERIFY(records.size() * 4000 <= options.MaxQueuedBytes);
        } else {
            // Exactly the bound, so alerts the writer has already taken up for a batch it cannot
            // write must count against it as well.
            QCOMPARE(records.size(), std::size_t(1000));
        }
        QCOMPARE(qint64(records.size()) + sumLost(), qint64(Count));
        // Nothing twice, in order; the dropped are the others, and the notes name the times of
        // the first and the last of them.
        std::set<int> kept;
        int previous = -1;
        for (const TJournalRecord &record : records) {
            QVERIFY(Number(record) > previous);
            previous = Number(record);
            kept.insert(previous);
        }
        // The dropped alerts are worked out as those absent from the journal, independently of
        // what the writer reports about them.
        int firstDropped = -1;
        int lastDropped = -1;
        for (int n = 0; n < Count; ++n) {
            if (kept.count(n))
                continue;
            if (firstDropped < 0)
                firstDropped = n;
            lastDropped = n;
        }
        // Losses may be spread over several reports. The first one must begin at the first alert
        // dropped and the last one must end at the last.
        const QString first = lost.first().at(1).toString();
        const QString last = lost.last().at(1).toString();
        QVERIFY2(first.contains(
                     QStringLiteral(" between %1 and ").arg(NoteTime(received(firstDropped)))),
                 qPrintable(first));
        QVERIFY2(last.contains(QStringLiteral(" and %1 ").arg(NoteTime(received(lastDropped)))),
                 qPrintable(last));
        // The last note gives the total of the run and not just of its own report: in the row
        // bound by number 3000 - 1000 = 2000.
        QVERIFY2(
            last.contains(QStringLiteral("%1 were lost in this run").arg(Count - records.size())),
            qPrintable(last));
    }

    // At the end, what still waits is written within the bound, or counted.
    void endWritesOrCountsWhatWaits_data()
    {
        QTest::addColumn<bool>("locked");
        QTest::newRow("journal free") << false;
        QTest::newRow("journal held by another transaction") << true;
    }
    void endWritesOrCountsWhatWaits()
    {
        QFETCH(bool, locked);
        {
            TJournalStore store(Target(), TJournalStore::Write);
        }
        TSqliteWriteLock lock(Target().FileName);
        // The lock is taken in both rows and given back at once in the free one, so the two run
        // the same steps otherwise.
        if (!locked)
            lock.Release();
        constexpr int Count = 500;
        const qint64 base = JournalNowUs();
        TJournalWriter::TOptions options = Quick();
        // With an hour's interval the alerts are still waiting when Finish() is called.
        options.FlushInterval = 1h;
        // Declared outside the block, since it is checked after the writer has been destroyed.
        TJournalWriter::TEnd end;
        {
            TJournalWriter writer(Target(), options);
            for (int n = 0; n < Count; ++n)
                writer.Append(Numbered(n, base + n * 1000));
            QElapsedTimer clock;
            clock.start();
            end = writer.Finish();
            // The 500 ms on top of the bound allow for a slow machine.
            QVERIFY2(clock.elapsed() <= TJournalWriter::EndBound.count() + 500,
                     qPrintable(QString::number(clock.elapsed())));
            // A second call must give the same count, neither waiting alerts again nor zero.
            QCOMPARE(writer.Finish().Left.Count, end.Left.Count);
        }
        // Only now: a batch still trying must not find the journal free after it was counted.
        lock.Release();
        const auto records = Everything(Target());
        QCOMPARE(qint64(records.size()) + end.Left.Count, qint64(Count));
        // Nothing was dropped earlier in the run, so the total lost is just what was left at the
        // end.
        QCOMPARE(end.LostInRun, end.Left.Count);
        if (!locked) {
            QCOMPARE(records.size(), std::size_t(Count));
            QVERIFY(end.Note.isEmpty());
            return;
        }
        // The lock was held until the writer had gone, so none can have been written. The note
        // spans the first alert to the last, 499 ms later.
        QCOMPARE(end.Left.Count, qint64(Count));
        QVERIFY2(end.Note.contains(QStringLiteral("%1 alerts received between %2 and %3")
                                       .arg(Count)
                                       .arg(NoteTime(base), NoteTime(base + (Count - 1) * 1000))),
                 qPrintable(end.Note));
    }

    // A COMMIT whose answer is lost is written again after the reconnection; its rows are kept
    // once.
    void commitWhoseAnswerIsLostAddsNothingTwice()
    {
        PostgresServer postgres;
        QVERIFY2(postgres.Start(), qPrintable(postgres.ErrorString()));
        // Leads to the server without the proxy and is used for reading back, so that the check
        // does not pass through the fault.
        TJournalTarget direct = *TJournalTarget::FromUrl(postgres.Url(), nullptr);
        direct.Password = PostgresServer::Password();
        direct.Database = postgres.CreateDatabase(QStringLiteral("commit_lost"));
        QVERIFY2(!direct.Database.isEmpty(), qPrintable(postgres.ErrorString()));
        // The first COMMIT makes the journal; those after it write batches.
        TCommitDroppingProxy proxy(postgres.Port(), 3);
        QVERIFY(proxy.Start());
        TJournalTarget proxied = direct;
        proxied.Port = proxy.Port();
        TJournalWriter writer(proxied, Quick());
        QSignalSpy changes(&writer, &TJournalWriter::StateChanged);
        constexpr int Count = 4000;
        for (int n = 0; n < Count; ++n) {
            writer.Append(Numbered(n));
            // Splits the 4000 alerts into at least eight batches, so that the third COMMIT is sure
            // to come while they are being written.
            if (n % 500 == 499)
                writer.Flush();
        }
        QTRY_COMPARE(proxy.Dropped(), 1);
        QTRY_COMPARE(writer.State(), TJournalWriter::Writing);
        writer.Flush();
        // Had the repeated batch been added a second time, there would be more than 4000 rows.
        const auto records = Everything(direct);
        QCOMPARE(records.size(), std::size_t(Count));
        for (int n = 0; n < Count; ++n)
            QCOMPARE(Number(records[std::size_t(n)]), n);
        // The writer did see the failure and wrote the batch again.
        QCoreApplication::processEvents();
        // The pause and the return to Writing are two changes; without them the count above would
        // prove nothing about the repeat.
        QVERIFY(changes.count() >= 2);
        QCOMPARE(changes.at(0).at(0).value<TJournalWriter::TState>(), TJournalWriter::Paused);
    }

    // Two writers started at once on one new PostgreSQL journal: one makes it and writes, the
    // other is refused and says why.
    void secondWriterOfAPostgresJournalIsRefused()
    {
        PostgresServer postgres;
        QVERIFY2(postgres.Start(), qPrintable(postgres.ErrorString()));
        TJournalTarget target = *TJournalTarget::FromUrl(postgres.Url(), nullptr);
        target.Password = PostgresServer::Password();
        target.Database = postgres.CreateDatabase(QStringLiteral("two_writers"));
        QVERIFY2(!target.Database.isEmpty(), qPrintable(postgres.ErrorString()));
        TJournalWriter one(target, Quick());
        TJournalWriter other(target, Quick());
        QSignalSpy oneChanges(&one, &TJournalWriter::StateChanged);
        QSignalSpy otherChanges(&other, &TJournalWriter::StateChanged);
        // Either writer may win, so the test waits until both have decided and sorts out
        // afterwards which is which.
        QTRY_VERIFY(one.State() != TJournalWriter::Starting &&
                    other.State() != TJournalWriter::Starting);
        const bool oneWrites = one.State() == TJournalWriter::Writing;
        TJournalWriter &writing = oneWrites ? one : other;
        TJournalWriter &refused = oneWrites ? other : one;
        QSignalSpy &refusal = oneWrites ? otherChanges : oneChanges;
        QCOMPARE(writing.State(), TJournalWriter::Writing);
        QCOMPARE(refused.State(), TJournalWriter::ReadOnly);
        QTRY_COMPARE(refusal.count(), 1);
        QVERIFY(refusal.at(0).at(1).toString().contains(QStringLiteral("another")));
        for (int n = 0; n < 100; ++n) {
            writing.Append(Numbered(n));
            // Numbers from 1000 mark the refused writer's alerts, none of which may turn up.
            refused.Append(Numbered(1000 + n));
        }
        refused.Flush();
        writing.Flush();
        const auto records = Everything(target);
        QCOMPARE(records.size(), std::size_t(100));
        QCOMPARE(Number(records.back()), 99);
    }

    // A journal this program cannot or must not write is left as it is, with one note: a newer
    // schema, a version no program of ours writes, a trigger that would delete each new alert.
    void journalNotOursIsLeftAlone_data()
    {
        // The statement run on a finished journal, beside the words the writer's note must
        // contain.
        QTest::addColumn<QString>("plant");
        QTest::addColumn<QString>("note");
        QTest::newRow("a newer version") << "PRAGMA user_version=9"
                                         << "newer version";
        QTest::newRow("a negative version") << "PRAGMA user_version=-1"
                                            << "not one this program made";
        // SQLite keeps user_version as a signed 32-bit number, and this is the top of its range.
        QTest::newRow("the highest version") << "PRAGMA user_version=2147483647"
                                             << "newer version";
        QTest::newRow("a trigger deleting each new row")
            << "CREATE TRIGGER eat AFTER INSERT ON alerts BEGIN DELETE FROM alerts WHERE id = "
               "new.id; END"
            << "not one this program made";
    }
    void journalNotOursIsLeftAlone()
    {
        QFETCH(QString, plant);
        QFETCH(QString, note);
        {
            TJournalStore store(Target(), TJournalStore::Write);
            store.Insert(std::vector<TJournalRecord>{Numbered(0)});
        }
        RawValue(Target().FileName, plant);
        const auto contents = [this] {
            QFile file(Target().FileName);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        // Read after the plain connection has closed, so that the planted change itself is part of
        // what is compared.
        const QByteArray before = contents();
        {
            TJournalWriter writer(Target(), Quick());
            QSignalSpy changes(&writer, &TJournalWriter::StateChanged);
            // Off, not Paused: the writer has given this journal up and does not wait for it to
            // recover.
            QTRY_COMPARE(writer.State(), TJournalWriter::Off);
            for (int n = 1; n < 100; ++n)
                writer.Append(Numbered(n));
            writer.Flush();
            QTRY_COMPARE(changes.count(), 1);
            QVERIFY2(Notes(changes).at(0).contains(note), qPrintable(Notes(changes).at(0)));
        }
        QCOMPARE(RawValue(Target().FileName, QStringLiteral("SELECT count(*) FROM alerts")).toInt(),
                 1);
        // Stricter than the count: under the trigger the table would still hold one row if alerts
        // had been inserted and deleted again.
        QCOMPARE(contents(), before);
    }

    // Garbage over a page of an index while alerts flow: the first to meet it, an insert or a
    // search of the history, has the file moved aside with its log, once, and the alerts from
    // then on go to a new journal.
    void damageMetWhileWritingIsMovedAsideOnce_data()
    {
        QTest::addColumn<bool>("search");
        QTest::addColumn<QString>("index");
        QTest::newRow("met by an insert") << false << "alerts_received";
        QTest::newRow("met by a search") << true << "alerts_symbol_time";
    }
    void damageMetWhileWritingIsMovedAsideOnce()
    {
        QFETCH(bool, search);
        QFETCH(QString, index);
        TJournalWriter writer(Target(), Quick());
        QSignalSpy changes(&writer, &TJournalWriter::StateChanged);
        for (int n = 0; n < 3000; ++n)
            writer.Append(Numbered(n));
        writer.Flush();
        QCOMPARE(writer.State(), TJournalWriter::Writing);
        // Brings the pages into the file itself. Otherwise a newer copy in the log could be read
        // in place of the page overwritten below.
        QVERIFY(Checkpoint(Target().FileName));
        const qint64 pageSize =
            RawValue(Target().FileName, QStringLiteral("PRAGMA page_size")).toLongLong();
        const qint64 root =
            RawValue(
                Target().FileName,
                QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = '%1'").arg(index))
                .toLongLong();
        // Page 1 holds the file header and the schema; damage there would be met on opening and
        // not by way of an index.
        QVERIFY(pageSize > 0 && root > 1);
        {
            QFile file(Target().FileName);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // SQLite numbers its pages from 1, so with pages of 4096 bytes page 5 begins at 16384.
            QVERIFY(file.seek((root - 1) * pageSize));
            // Overwrites exactly one page, leaving its neighbours intact; the byte is no valid
            // type for a page of an index.
            QCOMPARE(file.write(QByteArray(int(pageSize), '\x5a')), pageSize);
        }
        if (search) {
            TJournalSearch history(Target());
            QString why;
            TJournalFilter filter;
            // A filter on the symbol leads the count through the index that was damaged.
            filter.SymbolPrefix = "SYM";
            history.Post(
                [filter](TJournalStore &store) {
                    store.Count(filter);
                    // An empty function, as the count itself is of no interest; only the failure
                    // callback matters.
                    return std::function<void()>();
                },
                [&why](const QString &failure) { why = failure; });
            QTRY_VERIFY(!why.isEmpty());
            QVERIFY2(why.contains(QStringLiteral("malformed")), qPrintable(why));
            // No alert was appended since the damage, so it is the search that brought the change
            // about.
            QTRY_COMPARE(changes.count(), 1);
        }
        for (int n = 3000; n < 6000; ++n) {
            writer.Append(Numbered(n));
            // The first alert, 3000, is flushed alone, so the damage is met with a single alert
            // and the rest follow into the new journal.
            if (n % 500 == 0)
                writer.Flush();
        }
        writer.Flush();
        QCOMPARE(writer.State(), TJournalWriter::Writing);
        QTRY_COMPARE(changes.count(), 1);
        // The pattern also matches the log moved along with the file, whose name goes on after the
        // number; the expression keeps only names ending in digits and dashes.
        const QStringList moved =
            QDir(m_dir.path())
                .entryList({QStringLiteral("journal.sqlite.damaged-*")}, QDir::Files)
                .filter(QRegularExpression(QStringLiteral("damaged-[0-9-]+$")));
        QCOMPARE(moved.size(), 1);
        QVERIFY2(Notes(changes).at(0).contains(moved.at(0)), qPrintable(Notes(changes).at(0)));
        // The new journal begins with 3000, so the alert that met the damage was not lost. The
        // earlier ones stay in the file moved aside.
        QCOMPARE(Numbers(Everything(Target())), Range(3000, 6000));
        QCOMPARE(IntegrityCheck(Target().FileName), QStringLiteral("ok"));
    }

    // The journal's file deleted, or replaced by an older copy of itself, while alerts flow: the
    // writer lets go of the file it had, says so once, and writes on in the file at the path,
    // never pairing its log with the copy.
    void fileDeletedOrReplacedWhileWritingIsFollowed_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("deleted") << false;
        QTest::newRow("replaced by an older copy") << true;
    }
    void fileDeletedOrReplacedWhileWritingIsFollowed()
    {
        QFETCH(bool, replace);
        TJournalWriter writer(Target(), Quick());
        QSignalSpy changes(&writer, &TJournalWriter::StateChanged);
        for (int n = 0; n < 1000; ++n)
            writer.Append(Numbered(n));
        writer.Flush();
        const QString copy = m_dir.filePath(QStringLiteral("copy.sqlite"));
        if (replace) {
            // Only the main file is copied, so the log must be emptied into it first for the copy
            // to hold alerts 0 to 999.
            QVERIFY(Checkpoint(Target().FileName));
            QVERIFY(QFile::copy(Target().FileName, copy));
        }
        // These go into the file about to vanish, and are expected to go with it.
        for (int n = 1000; n < 2000; ++n)
            writer.Append(Numbered(n));
        writer.Flush();
        // ::rename puts the copy at the path in one step, where QFile::rename() refuses a name
        // already in use. The writer still has the former file open in both cases.
        if (replace)
            QVERIFY(::rename(QFile::encodeName(copy).constData(),
                             QFile::encodeName(Target().FileName).constData()) == 0);
        else
            QVERIFY(QFile::remove(Target().FileName));
        for (int n = 2000; n < 3000; ++n)
            writer.Append(Numbered(n));
        writer.Flush();
        QCOMPARE(writer.State(), TJournalWriter::Writing);
        QTRY_COMPARE(changes.count(), 1);
        QVERIFY2(Notes(changes).at(0).contains(QStringLiteral("deleted or replaced")),
                 qPrintable(Notes(changes).at(0)));
        QCOMPARE(IntegrityCheck(Target().FileName), QStringLiteral("ok"));
        const std::vector<int> found = Numbers(Everything(Target()));
        // The -1 stands for an empty journal, whose front() and back() must not be read.
        qInfo("%d alerts, %d to %d", int(found.size()), found.empty() ? -1 : found.front(),
              found.empty() ? -1 : found.back());
        // Replaced, the copy's alerts stay and those written into the file it replaced go with
        // that file.
        std::vector<int> expected = replace ? Range(0, 1000) : std::vector<int>();
        const std::vector<int> after = Range(2000, 3000);
        // Replaced, the journal holds 0 to 999 and then 2000 to 2999; deleted, only the latter.
        expected.insert(expected.end(), after.begin(), after.end());
        QCOMPARE(Numbers(Everything(Target())), expected);
    }
};

int main(int argc, char **argv)
{
    // Looked at before any application object is made, because RunFlood() makes its own and a
    // process may have only one. The child thus never runs the tests, and so starts no children in
    // turn.
    const QString floodFile = qEnvironmentVariable(FloodVariable);
    if (!floodFile.isEmpty())
        return RunFlood(floodFile);
    QCoreApplication application(argc, argv);
    TestJournalWriter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_JournalWriter.moc"
