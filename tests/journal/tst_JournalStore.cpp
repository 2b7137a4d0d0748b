/*
 * Tests the journal store from the outside: what it writes, finds, migrates, refuses and prunes,
 * on SQLite files and, for rows with a "database" column, on a PostgreSQL server started once for
 * the whole run. UseDatabase puts the row's database into m_kind, and Target turns that into the
 * place every store and raw connection of the test opens. Stores are opened and closed in nested
 * scopes, because a journal takes one writer at a time and the raw connection has to see a
 * finished state. TRawConnection goes around the store to plant or read what the store itself
 * would not, and cleanup gives the next row an empty journal.
 */
#include "JournalSamples.h"
#include "PostgresServer.h"
#include "journal/JournalError.h"
#include "journal/JournalStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include <sys/stat.h>

// Lets a test row hold a TJournalFilter as a column, for addColumn and QFETCH. The macro has to
// stand outside any namespace and before its first use.
Q_DECLARE_METATYPE(TJournalFilter)

namespace {

// Raw becomes "alert n", which is how the tests recognize a record after reading it back.
TJournalRecord Numbered(int n, int windowId, std::string symbol, qint64 receivedUs)
{
    TJournalRecord record =
        SampleRecord(windowId, 0, std::move(symbol), "alert " + std::to_string(n));
    record.ReceivedUs = receivedUs;
    return record;
}

// Opens a store only to see how that fails. TKind(-1) stands for an open that succeeded, so a
// comparison with the expected kind then fails. The store is a local and is closed again before
// the function returns, which leaves the journal free for the next attempt.
EJournalError::TKind FailureKind(const TJournalTarget &target, TJournalStore::TAccess access)
{
    try {
        TJournalStore store(target, access);
    } catch (const EJournalError &error) {
        return error.Kind();
    }
    return EJournalError::TKind(-1);
}

// The permission bits alone, or -1 if the path cannot be examined: a regular file's 0100600
// becomes 0600. stat follows links, so the mode of a link is that of its target.
int Mode(const QString &path)
{
    struct stat status
    {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 0777);
}

// The same journal through a plain connection, as another tool (or an older program) sees it.
class TRawConnection
{
public:
    // Every instance uses the connection name "raw", and adding a connection under a name in use
    // replaces the earlier one. So only one object of this class may live at a time, which is why
    // the tests keep them in short scopes.
    explicit TRawConnection(const TJournalTarget &target)
    {
        if (target.Kind == TJournalTarget::SQLite) {
            m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            m_db.setDatabaseName(target.FileName);
        } else {
            m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("raw"));
            m_db.setHostName(target.Host);
            m_db.setPort(target.Port);
            m_db.setDatabaseName(target.Database);
            m_db.setUserName(target.User);
            m_db.setPassword(target.Password);
        }
        m_db.open();
    }
    ~TRawConnection()
    {
        m_db.close();
        // Qt wants no QSqlDatabase object left on a connection when it is removed, so the member
        // is emptied first. The queries are locals of Value and are gone by now.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    }
    // The first column of the first row. An invalid QVariant comes back both for a statement that
    // fails and for one that yields no rows, such as DROP TABLE, so callers that change something
    // check the effect by other means.
    QVariant Value(const QString &sql)
    {
        QSqlQuery query(m_db);
        if (!query.exec(sql) || !query.next())
            return {};
        return query.value(0);
    }

private:
    QSqlDatabase m_db;
};

} // namespace

class TestJournalStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Null if PostgreSQL is not installed, otherwise running until the test object goes.
    std::unique_ptr<PostgresServer> m_postgres;
    // Set by UseDatabase and put back by cleanup, so tests without a "database" column run on
    // SQLite.
    TJournalTarget::TKind m_kind = TJournalTarget::SQLite;

    // The journal of the current data row: a file, or the test's own PostgreSQL server.
    TJournalTarget Target(const QString &name = QStringLiteral("journal.sqlite"))
    {
        // The name matters for SQLite only. For PostgreSQL every call gives the same database, so
        // a second journal can be made there only after the tables of the first are dropped.
        if (m_kind == TJournalTarget::SQLite)
            return TJournalTarget::File(m_dir.filePath(name));
        TJournalTarget target = *TJournalTarget::FromUrl(m_postgres->Url(), nullptr);
        target.Password = PostgresServer::Password();
        return target;
    }
    // Calls Rows once for each database, with the value of the "database" column.
    static void ForBothDatabases(const std::function<void(int database, const char *name)> &rows)
    {
        // The kind travels as an int, the type of the "database" column, and UseDatabase casts it
        // back.
        rows(TJournalTarget::SQLite, "sqlite");
        rows(TJournalTarget::PostgreSQL, "postgresql");
    }
    // Has to run before the first call of Target in a test, since Target picks file or server by
    // m_kind.
    void UseDatabase()
    {
        QFETCH(int, database);
        m_kind = TJournalTarget::TKind(database);
        if (m_kind == TJournalTarget::PostgreSQL && !m_postgres)
            QSKIP("PostgreSQL is not installed (scripts/setup installs it)");
    }

private slots:
    void initTestCase()
    {
        m_postgres = std::make_unique<PostgresServer>();
        if (!m_postgres->Start()) {
            // A missing installation only drops the server, so the SQLite rows still run. Any
            // other error fails initTestCase, and Qt Test then runs none of the tests.
            if (m_postgres->ErrorString().contains(QStringLiteral("not installed")))
                m_postgres.reset();
            else
                QFAIL(qPrintable(m_postgres->ErrorString()));
        }
    }
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup()
    {
        m_dir.remove();
        m_dir = QTemporaryDir();
        // A new directory is enough to empty the SQLite side, but the server is shared by all
        // tests, so its tables are dropped by hand. This must come before m_kind is reset, because
        // Target still has to name the server.
        if (m_kind == TJournalTarget::PostgreSQL && m_postgres) {
            TRawConnection raw(Target());
            raw.Value(QStringLiteral("DROP TABLE IF EXISTS alerts, journal_schema"));
        }
        m_kind = TJournalTarget::SQLite;
    }

    void roundTrip_data()
    {
        QTest::addColumn<int>("database");
        QTest::addColumn<int>("index");
        // A row carries only the index of a sample, and roundTrip fetches the list again.
        // JournalSamples therefore has to return the same samples in the same order on each call.
        const auto samples = JournalSamples();
        ForBothDatabases([&](int database, const char *name) {
            for (std::size_t i = 0; i < samples.size(); ++i)
                QTest::addRow("%s: %s", name, samples[i].Name) << database << int(i);
        });
    }
    void roundTrip()
    {
        UseDatabase();
        QFETCH(int, index);
        const TJournalRecord expected = JournalSamples().at(std::size_t(index)).Record;
        {
            // The inner scope closes the writer, so the reader sees what reached the database and
            // not something the writer still holds.
            TJournalStore store(Target(), TJournalStore::Write);
            store.Insert(std::vector<TJournalRecord>{expected});
        }
        // Read back through a second, read-only connection, as the history does.
        TJournalStore reader(Target(), TJournalStore::Read);
        // The second argument is an upper limit for the Id, so the highest qint64 means starting
        // from the newest record.
        const auto records = reader.Newest({}, std::numeric_limits<qint64>::max(), 10);
        QCOMPARE(records.size(), std::size_t(1));
        CompareRecord(records[0], expected);
        QCOMPARE(reader.Count({}), 1);
        QCOMPARE(reader.LastId(), records[0].Id);
    }

    void search_data()
    {
        QTest::addColumn<int>("database");
        QTest::addColumn<TJournalFilter>("filter");
        ForBothDatabases([](int database, const char *name) {
            const auto row = [&](const char *what, const TJournalFilter &filter) {
                QTest::addRow("%s: %s", name, what) << database << filter;
            };
            // One filter is changed from row to row. Each row stores a copy, so later changes do
            // not reach it, and assigning {} starts over where an earlier condition must not carry
            // on.
            TJournalFilter filter;
            row("everything", filter);
            filter.Windows = {2, 4};
            row("two windows", filter);
            filter = {};
            filter.SymbolPrefix = "AB";
            row("symbol prefix", filter);
            // For a search done as a range of symbols, 0xff is the edge case, as no byte follows
            // it. The range for "A\xff" has to end at "B", and the one for "\xff\xff" below has no
            // upper end at all.
            filter.SymbolPrefix = "A\xff";
            row("prefix ending in the highest byte", filter);
            filter.SymbolPrefix = "\xff\xff";
            row("prefix of highest bytes only", filter);
            filter = {};
            filter.OnlySymbols = true;
            filter.Symbols = {"ABC", "ZZ"};
            row("watchlist", filter);
            // OnlySymbols stays true, so an empty list has to let nothing through, unlike an empty
            // Windows or SymbolPrefix, which set no condition.
            filter.Symbols.clear();
            row("empty watchlist", filter);
            filter = {};
            filter.Received.FirstUs = 1'000'030;
            filter.Received.LastUs = 1'000'070;
            row("time range", filter);
            // Of the records 30 to 70, window 3 has 32, 37, 42 and so on up to 67. Those whose
            // symbol begins with "A" are 32, 42, 47, 57 and 67, so each condition removes
            // something.
            filter.Windows = {3};
            filter.SymbolPrefix = "A";
            row("everything at once", filter);
        });
    }
    void search()
    {
        UseDatabase();
        QFETCH(TJournalFilter, filter);
        // Eight symbols against five windows: the two cycles share no factor, so all 40 pairs
        // occur within the first 40 records. "A\xff" also stands beside the longer "A\xff\x01", so
        // a prefix search has to find the exact match and the continuation.
        const std::vector<std::string> symbols = {"ABC", "ABD", "A\xff\x01",    "A\xff",
                                                  "B",   "ZZ",  "\xff\xff\xff", "AC"};
        std::vector<TJournalRecord> all;
        for (int n = 0; n < 100; ++n)
            all.push_back(
                Numbered(n, 1 + n % 5, symbols[std::size_t(n) % symbols.size()], 1'000'000 + n));
        TJournalStore store(Target(), TJournalStore::Write);
        store.Insert(all);

        // What the filter means, said the plain way.
        const auto passes = [&](const TJournalRecord &r) {
            // An empty list of windows and an empty prefix pass everything. A symbol shorter than
            // the prefix compares unequal and is left out.
            return (filter.Windows.empty() ||
                    std::count(filter.Windows.begin(), filter.Windows.end(), r.WindowId)) &&
                   r.Symbol.compare(0, filter.SymbolPrefix.size(), filter.SymbolPrefix) == 0 &&
                   (!filter.OnlySymbols ||
                    std::count(filter.Symbols.begin(), filter.Symbols.end(), r.Symbol)) &&
                   filter.Received.Contains(r.ReceivedUs);
        };
        std::vector<std::string> expected;
        // The records were inserted in the order of n, so walking them backwards gives the newest
        // first.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (passes(*it))
                expected.push_back(it->Raw);

        // Newest first, in pages of seven, each page going on below the last one's Id.
        std::vector<std::string> found;
        qint64 before = std::numeric_limits<qint64>::max();
        for (;;) {
            const auto page = store.Newest(filter, before, 7);
            for (const TJournalRecord &record : page)
                found.push_back(record.Raw);
            // A short page is the last one. If the matches were a multiple of seven, one more call
            // would return an empty page and end the loop here, so page.back() below is reached
            // only with a full page. The prefix "A\xff" finds 26 records: three full pages and one
            // of five.
            if (page.size() < 7)
                break;
            before = page.back().Id;
        }
        QCOMPARE(found, expected);
        QCOMPARE(store.Count(filter), qint64(expected.size()));

        // Oldest first, the way a replay reads.
        std::vector<std::string> forward;
        // Zero lies below every Id, so the first page begins with the oldest record.
        qint64 after = 0;
        for (;;) {
            const auto page = store.Oldest(filter, after, 7);
            for (const TJournalRecord &record : page)
                forward.push_back(record.Raw);
            if (page.size() < 7)
                break;
            after = page.back().Id;
        }
        // Turned round so that both directions are held against the same newest-first list.
        std::reverse(forward.begin(), forward.end());
        QCOMPARE(forward, expected);
    }

    void migratesFromAnOlderVersion_data()
    {
        QTest::addColumn<int>("database");
        QTest::addColumn<int>("from");
        ForBothDatabases([](int database, const char *name) {
            // The rows follow CurrentVersion by themselves, but the index names expected in the
            // test do not: a new version that changes the search indexes needs its own case there.
            for (int from = 1; from < TJournalStore::CurrentVersion; ++from)
                QTest::addRow("%s, from version %d", name, from) << database << from;
        });
    }
    void migratesFromAnOlderVersion()
    {
        QFETCH(int, from);
        UseDatabase();
        {
            // The third argument makes the store stop at an older version, which gives a real old
            // journal to migrate. It is closed at the end of the scope, before the next writer
            // opens it.
            TJournalStore old(Target(), TJournalStore::Write, from);
            QCOMPARE(old.Version(), from);
            old.Insert(
                std::vector<TJournalRecord>{Numbered(1, 1, "OLD", 5), Numbered(2, 2, "OLD", 6)});
        }
        // The search indexes each version has, by name.
        const auto searchIndexes = [this] {
            TRawConnection raw(Target());
            const QString names = QStringLiteral(
                "('alerts_symbol', 'alerts_window', 'alerts_symbol_time', 'alerts_window_time')");
            return raw
                .Value(m_kind == TJournalTarget::SQLite
                           ? QStringLiteral("SELECT group_concat(name, ' ') FROM (SELECT name FROM "
                                            "sqlite_master WHERE type = 'index' AND name IN %1 "
                                            "ORDER BY name)")
                                 .arg(names)
                           : QStringLiteral("SELECT string_agg(indexname, ' ' ORDER BY indexname) "
                                            "FROM pg_indexes WHERE indexname IN %1")
                                 .arg(names))
                .toString();
        };
        QCOMPARE(searchIndexes(), from == 1 ? QString()
                                  : from == 2
                                      ? QStringLiteral("alerts_symbol alerts_window")
                                      : QStringLiteral("alerts_symbol_time alerts_window_time"));
        // Closed before the journal is made anew below: a PostgreSQL journal has one writer.
        std::optional<TJournalStore> written;
        // Opening for writing without a version is what runs the migration; the row's journal is
        // otherwise untouched since the older store closed.
        TJournalStore &store = written.emplace(Target(), TJournalStore::Write);
        QCOMPARE(store.Version(), TJournalStore::CurrentVersion);
        store.Insert(std::vector<TJournalRecord>{Numbered(3, 1, "NEW", 7)});
        TJournalFilter filter;
        filter.SymbolPrefix = "OLD";
        // The two records written under the old schema must still be found by a search on the
        // migrated one, and the new record makes three in all.
        QCOMPARE(store.Count(filter), 2);
        QCOMPARE(store.Newest(filter, std::numeric_limits<qint64>::max(), 10).size(),
                 std::size_t(2));
        QCOMPARE(store.Count({}), 3);
        QCOMPARE(searchIndexes(), QStringLiteral("alerts_symbol_time alerts_window_time"));
        if (m_kind == TJournalTarget::SQLite) {
            TRawConnection raw(Target());
            QCOMPARE(raw.Value(QStringLiteral("PRAGMA journal_mode")).toString(),
                     QStringLiteral("wal"));
        }

        // A new journal, made in one go, is what the steps make of an old one (the figures of
        // ANALYZE aside).
        const auto schema = [this](const TJournalTarget &target) {
            TRawConnection raw(target);
            return raw
                .Value(m_kind == TJournalTarget::SQLite
                           ? QStringLiteral("SELECT group_concat(type || ' ' || name || ': ' || "
                                            "coalesce(sql, ''), char(10)) FROM (SELECT * FROM "
                                            "sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                                            "ORDER BY type, name)")
                           : QStringLiteral(
                                 "SELECT string_agg(item, E'\\n' ORDER BY item) FROM (SELECT "
                                 "concat_ws(' ', table_name, column_name, data_type, is_nullable, "
                                 "is_identity, identity_generation, column_default) AS item FROM "
                                 "information_schema.columns WHERE table_schema = 'public' "
                                 "UNION ALL SELECT indexdef FROM pg_indexes WHERE schemaname = "
                                 "'public') AS items"))
                .toString();
        };
        const QString migrated = schema(Target());
        // A failed query gives an empty text for both journals, and those would compare equal.
        // This makes sure that there is something to compare.
        QVERIFY(migrated.contains(QStringLiteral("alerts_symbol_time")));
        written.reset();
        // On PostgreSQL the fresh target below is the same database, so the migrated tables have
        // to go first. On SQLite the new journal gets a file of its own.
        if (m_kind == TJournalTarget::PostgreSQL) {
            TRawConnection raw(Target());
            raw.Value(QStringLiteral("DROP TABLE alerts, journal_schema"));
        }
        const TJournalTarget fresh = Target(QStringLiteral("new.sqlite"));
        // The store is a temporary, closed again at the end of this statement, before schema opens
        // its raw connection.
        QCOMPARE(TJournalStore(fresh, TJournalStore::Write).Version(),
                 TJournalStore::CurrentVersion);
        QCOMPARE(schema(fresh), migrated);
    }

    void refusesANewerSchema_data()
    {
        QTest::addColumn<int>("access");
        QTest::newRow("writing") << int(TJournalStore::Write);
        QTest::newRow("reading") << int(TJournalStore::Read);
    }
    void refusesANewerSchema()
    {
        QFETCH(int, access);
        {
            TJournalStore store(Target(), TJournalStore::Write);
        }
        {
            TRawConnection raw(Target());
            // Has to stay above CurrentVersion for the refusal to be Newer.
            raw.Value(QStringLiteral("PRAGMA user_version=99"));
        }
        QCOMPARE(FailureKind(Target(), TJournalStore::TAccess(access)), EJournalError::Newer);
        TRawConnection raw(Target());
        // Still 99 after the refused open, so the store did not put its own version over it.
        QCOMPARE(raw.Value(QStringLiteral("PRAGMA user_version")).toInt(), 99);
    }

    // A version no program of ours writes, below or far above the known ones, in SQLite's
    // user_version or in PostgreSQL's journal_schema: refused (never a crash), and the journal is
    // left exactly as it was.
    void versionOutOfRangeLeavesTheJournalAlone_data()
    {
        QTest::addColumn<int>("database");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("kind");
        ForBothDatabases([](int database, const char *name) {
            QTest::addRow("%s, -1", name) << database << -1 << int(EJournalError::Foreign);
            // The ends of int, where adding or subtracting one from the version would overflow.
            QTest::addRow("%s, the lowest", name)
                << database << std::numeric_limits<int>::min() << int(EJournalError::Foreign);
            QTest::addRow("%s, the highest", name)
                << database << std::numeric_limits<int>::max() << int(EJournalError::Newer);
        });
    }
    void versionOutOfRangeLeavesTheJournalAlone()
    {
        UseDatabase();
        QFETCH(int, version);
        QFETCH(int, kind);
        {
            TJournalStore store(Target(), TJournalStore::Write);
            store.Insert(std::vector<TJournalRecord>{Numbered(1, 1, "A", 1)});
        }
        const bool sqlite = m_kind == TJournalTarget::SQLite;
        {
            // When this last connection closes, SQLite moves its write-ahead log into the main
            // file, so the bytes read below include the version just set.
            TRawConnection raw(Target());
            raw.Value(sqlite
                          ? QStringLiteral("PRAGMA user_version=%1").arg(version)
                          : QStringLiteral("UPDATE journal_schema SET version = %1").arg(version));
        }
        // For SQLite every byte of the file counts. For PostgreSQL the version and the number of
        // alerts stand in for the contents.
        const auto contents = [&] {
            if (sqlite) {
                QFile file(Target().FileName);
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            }
            TRawConnection raw(Target());
            return (raw.Value(QStringLiteral("SELECT max(version) FROM journal_schema"))
                        .toString() +
                    QLatin1Char(' ') +
                    raw.Value(QStringLiteral("SELECT count(*) FROM alerts")).toString())
                .toUtf8();
        };
        const QByteArray before = contents();
        // A file that could not be read would give an empty array both times and pass the
        // comparison at the end.
        QVERIFY(!before.isEmpty());
        for (const auto access : {TJournalStore::Write, TJournalStore::Read})
            QCOMPARE(int(FailureKind(Target(), access)), kind);
        QCOMPARE(contents(), before);
    }

    // A journal with something no step makes is refused for writing before anything is written
    // into it: a trigger that deletes each new row would take every alert, another column or a
    // table where a new journal should go says the database is someone else's.
    void foreignSchemaIsRefused_data()
    {
        QTest::addColumn<int>("database");
        QTest::addColumn<QStringList>("plant");
        QTest::addColumn<bool>("versioned");
        // With versioned set, the statements change a journal that the store has made. Without it
        // they run on an empty database, where the store would otherwise make a new journal.
        ForBothDatabases([](int database, const char *name) {
            const bool sqlite = database == TJournalTarget::SQLite;
            QTest::addRow("%s: a trigger deleting each new row", name)
                << database
                << (sqlite ? QStringList{"CREATE TRIGGER eat AFTER INSERT ON alerts BEGIN DELETE "
                                         "FROM alerts WHERE id = new.id; END"}
                           : QStringList{"CREATE FUNCTION eat_each_row() RETURNS trigger AS "
                                         "$$BEGIN DELETE FROM alerts WHERE id = NEW.id; RETURN "
                                         "NULL; END$$ LANGUAGE plpgsql",
                                         "CREATE TRIGGER eat AFTER INSERT ON alerts FOR EACH "
                                         "ROW EXECUTE FUNCTION eat_each_row()"})
                << true;
            QTest::addRow("%s: another column", name)
                << database << QStringList{"ALTER TABLE alerts ADD COLUMN note TEXT"} << true;
            QTest::addRow("%s: an alerts table without a version", name)
                << database << QStringList{"CREATE TABLE alerts (id INTEGER, note TEXT)"} << false;
        });
        QTest::addRow("sqlite: a column dropped")
            << int(TJournalTarget::SQLite) << QStringList{"ALTER TABLE alerts DROP COLUMN action"}
            << true;
        QTest::addRow("sqlite: a view")
            << int(TJournalTarget::SQLite)
            << QStringList{"CREATE VIEW recent AS SELECT * FROM alerts"} << true;
        // With this rule an INSERT succeeds and stores nothing, so a writer would notice no error.
        QTest::addRow("postgresql: a rule doing nothing instead")
            << int(TJournalTarget::PostgreSQL)
            << QStringList{"CREATE RULE keep_nothing AS ON INSERT TO alerts DO INSTEAD NOTHING"}
            << true;
    }
    void foreignSchemaIsRefused()
    {
        UseDatabase();
        QFETCH(QStringList, plant);
        QFETCH(bool, versioned);
        if (versioned) {
            TJournalStore store(Target(), TJournalStore::Write);
            // One record is in place before the planting. The trigger acts on new rows only, so
            // the count at the end must still be 1.
            store.Insert(std::vector<TJournalRecord>{Numbered(1, 1, "A", 1)});
        }
        if (!versioned && m_kind == TJournalTarget::SQLite) {
            // Another database of the user's, with the journal's modes: refused for its schema.
            QFile file(Target().FileName);
            // Opening for writing creates an empty file, which SQLite takes as a database without
            // tables, so the planted CREATE TABLE works in it.
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        }
        {
            TRawConnection raw(Target());
            // Order matters: the PostgreSQL trigger needs the function created before it. Had a
            // statement failed on a journal made by the store, that journal would open normally
            // and the test would end in QFAIL.
            for (const QString &statement : plant)
                raw.Value(statement);
        }
        try {
            TJournalStore store(Target(), TJournalStore::Write);
            QFAIL("a foreign schema was taken for writing");
        } catch (const EJournalError &error) {
            QCOMPARE(error.Kind(), EJournalError::Foreign);
            // Files with the wrong modes or links are reported as Foreign too, so the message has
            // to show that the schema was the reason.
            QVERIFY2(QString::fromStdString(error.Message()).contains(QStringLiteral("schema")),
                     error.what());
        }
        TRawConnection raw(Target());
        QCOMPARE(raw.Value(QStringLiteral("SELECT count(*) FROM alerts")).toInt(),
                 versioned ? 1 : 0);
        // Dropping the tables in cleanup does not remove the function, and a function left behind
        // would make the next CREATE FUNCTION fail. CASCADE takes the trigger that depends on it
        // along.
        if (m_kind == TJournalTarget::PostgreSQL)
            raw.Value(QStringLiteral("DROP FUNCTION IF EXISTS eat_each_row() CASCADE"));
    }

    // A folder or file at the journal's names that this program did not make, with its modes,
    // is refused and left as it is: a link is not followed, a mode not changed.
    void plantedFilesAreRefused_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::newRow("a link at the journal's path") << "file link";
        QTest::newRow("a link at the folder's path") << "folder link";
        QTest::newRow("a link at the log's path") << "log link";
        QTest::newRow("a folder others can read") << "open folder";
        QTest::newRow("a journal others can read") << "open file";
    }
    void plantedFilesAreRefused()
    {
        QFETCH(QString, plant);
        // Somewhere else of the user's, with the modes a home folder has.
        const QString elsewhere = m_dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        // chmod sets the mode exactly, while the mode of a newly made folder or file depends on
        // the umask. The checks at the end need known values.
        QVERIFY(::chmod(QFile::encodeName(elsewhere).constData(), 0755) == 0);
        const QString targetFile = elsewhere + QStringLiteral("/notes.txt");
        {
            QFile file(targetFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("my notes\n");
        }
        QVERIFY(::chmod(QFile::encodeName(targetFile).constData(), 0644) == 0);
        const QString folder = m_dir.filePath(QStringLiteral("data"));
        const QString journal = folder + QStringLiteral("/journal.sqlite");
        if (plant == QLatin1String("folder link")) {
            QVERIFY(QFile::link(elsewhere, folder));
        } else {
            // Except in the "open folder" case the folder gets 0700, so that the planted thing is
            // the only reason left for a refusal.
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(::chmod(QFile::encodeName(folder).constData(),
                            plant == QLatin1String("open folder") ? 0755 : 0700) == 0);
        }
        if (plant == QLatin1String("file link"))
            QVERIFY(QFile::link(targetFile, journal));
        // SQLite keeps its write-ahead log beside the database under this suffix, so a store that
        // followed the link would write into the notes.
        if (plant == QLatin1String("log link"))
            QVERIFY(QFile::link(targetFile, journal + QStringLiteral("-wal")));
        if (plant == QLatin1String("open file")) {
            {
                // A real journal made by the store itself; only its mode is widened afterwards, so
                // the refusal can come from nothing else.
                TJournalStore store(TJournalTarget::File(journal), TJournalStore::Write);
            }
            QVERIFY(::chmod(QFile::encodeName(journal).constData(), 0644) == 0);
        }
        QCOMPARE(FailureKind(TJournalTarget::File(journal), TJournalStore::Write),
                 EJournalError::Foreign);
        QCOMPARE(Mode(elsewhere), 0755);
        QCOMPARE(Mode(targetFile), 0644);
        QFile file(targetFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("my notes\n"));
        // With the folder linked, a store that followed the link would have made its journal here.
        QVERIFY(!QFileInfo::exists(elsewhere + QStringLiteral("/journal.sqlite")));
        // The store must refuse the wider mode, not tighten it and go on.
        if (plant == QLatin1String("open folder"))
            QCOMPARE(Mode(folder), 0755);
        if (plant == QLatin1String("open file"))
            QCOMPARE(Mode(journal), 0644);
    }

    void filesArePrivateWhateverTheUmask()
    {
        // With a umask of zero nothing is masked off, so the modes seen below are exactly those
        // the store asks for. The umask belongs to the whole process, hence the saved value.
        const mode_t previous = ::umask(0);
        const TJournalTarget target = Target(QStringLiteral("data/journal.sqlite"));
        {
            TJournalStore store(target, TJournalStore::Write);
            // Checked while the store is open and has written, because SQLite deletes the "-wal"
            // and "-shm" files when the last connection closes.
            store.Insert(std::vector<TJournalRecord>{Numbered(1, 1, "A", 1)});
            QCOMPARE(Mode(m_dir.filePath(QStringLiteral("data"))), 0700);
            for (const char *suffix : {"", "-wal", "-shm", ".lock"})
                QCOMPARE(Mode(target.FileName + QLatin1String(suffix)), 0600);
        }
        ::umask(previous);
    }

    void secondWriterIsRefusedWhileReadersRead()
    {
        TJournalStore first(Target(), TJournalStore::Write);
        // Both writers live in this process, so the refusal has to work within one process and not
        // only between two.
        QCOMPARE(FailureKind(Target(), TJournalStore::Write), EJournalError::Busy);
        first.Insert(std::vector<TJournalRecord>{Numbered(1, 1, "A", 1)});
        TJournalStore reader(Target(), TJournalStore::Read);
        QCOMPARE(reader.Count({}), 1);
        first.Insert(std::vector<TJournalRecord>{Numbered(2, 1, "A", 2)});
        // The reader was opened before the second insert and has to see it without being reopened.
        QCOMPARE(reader.Count({}), 2);
    }

    void damagedFileIsReportedAsSuch_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text")
            << QByteArray("these are not the pages of a database\n").repeated(200);
        // The 15 characters and their closing zero byte make up the 16 bytes with which an SQLite
        // file begins. The file thus passes for a database at first sight, and the damage shows
        // only in what follows.
        QByteArray header("SQLite format 3", 16);
        QTest::newRow("a header and garbage") << header + QByteArray(8192, '\x5a');
    }
    void damagedFileIsReportedAsSuch()
    {
        QFETCH(QByteArray, content);
        QFile file(Target().FileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out what QFile still buffers, so the store meets the full content.
        file.close();
        // With the modes the journal's own file has: damage, not a file planted by another.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(FailureKind(Target(), TJournalStore::Write), EJournalError::Corrupt);
        // The refused writer must also leave the damage in place, or this second open would find
        // something else.
        QCOMPARE(FailureKind(Target(), TJournalStore::Read), EJournalError::Corrupt);
    }

    void pruneSlices_data()
    {
        QTest::addColumn<int>("oldCount");
        QTest::addColumn<qint64>("maxKiB");
        QTest::addColumn<int>("slice");
        // 250 old records in slices of 60 take four full slices and a fifth of 10, which ends the
        // loop. The limit of 2^30 KiB is 1 TiB, so size plays no part in the first two rows.
        QTest::newRow("by age, several slices") << 250 << (qint64(1) << 30) << 60;
        QTest::newRow("by age, one short slice") << 30 << (qint64(1) << 30) << 100;
        // No old records here, so only the size can cause deletions: the 2000 new ones carry over
        // 800,000 bytes of Raw against a limit of 307,200.
        QTest::newRow("by size, oldest first") << 0 << qint64(300) << 50;
    }
    void pruneSlices()
    {
        QFETCH(int, oldCount);
        QFETCH(qint64, maxKiB);
        QFETCH(int, slice);
        const qint64 limit = maxKiB << 10;
        TJournalStore store(Target(), TJournalStore::Write);
        std::vector<TJournalRecord> records;
        const qint64 cutoff = 1'000'000;
        // The old records lie just below the cutoff and the new ones start exactly on it. The old
        // ones are inserted first and so get the lowest Ids, which the check for gaps at the end
        // relies on.
        for (int n = 0; n < oldCount; ++n)
            records.push_back(Numbered(n, 1, "OLD", cutoff - 1 - n));
        for (int n = 0; n < 2000; ++n) {
            TJournalRecord record = Numbered(n, 2, "NEW", cutoff + n);
            record.Raw += std::string(400, 'x');
            records.push_back(record);
        }
        store.Insert(records);
        const qint64 newestId = store.LastId();
        int total = 0;
        for (;;) {
            const int deleted = store.PruneSlice(cutoff, limit, slice);
            QVERIFY(deleted <= slice);
            total += deleted;
            // Fewer than asked for means there was nothing more to delete. A total that is an
            // exact multiple of the slice costs one more call, which returns 0.
            if (deleted < slice)
                break;
        }
        TJournalFilter old;
        old.SymbolPrefix = "OLD";
        QCOMPARE(store.Count(old), 0);
        QVERIFY(total >= oldCount);
        if (maxKiB < (qint64(1) << 30))
            QVERIFY2(store.SizeBytes() <= limit, QByteArray::number(store.SizeBytes()));
        // What is left is the newest, without a gap.
        const qint64 left = store.Count({});
        QVERIFY(left > 0);
        const auto oldest = store.Oldest({}, 0, 1);
        // The Ids left must run without a break up to newestId. If they ran from 1 to 2250 and
        // 2000 records are left, the oldest has to be 2250 - 2000 + 1 = 251; a record deleted from
        // the middle would give a lower Id here.
        QCOMPARE(oldest.at(0).Id, newestId - left + 1);
    }
};

// Runs the tests under a QCoreApplication, which Qt's SQL drivers need, and without a display.
QTEST_GUILESS_MAIN(TestJournalStore)
#include "tst_JournalStore.moc"
