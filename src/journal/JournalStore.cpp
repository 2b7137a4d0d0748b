#include "journal/JournalStore.h"

#include "journal/JournalError.h"
#include "journal/JournalReplay.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

qint64 JournalNowUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

// SQLite's primary result codes that say the file is not a sound database.
constexpr int SqliteCorrupt = 11;
constexpr int SqliteNotADatabase = 26;

// One writer to a PostgreSQL journal at a time: the key of the advisory lock it holds ("prvljrnl").
constexpr qint64 WriterLockKey = 8102668887607373420;

// What a server's refusal of the connection says (libpq gives no error code for it): this user,
// password or database will not do, and trying again changes nothing.
bool RefusedConnection(const QString &text)
{
    static const char *const refusals[] = {"authentication failed", "no password supplied",
                                           "does not exist", "no pg_hba.conf entry",
                                           "permission denied"};
    return std::any_of(std::begin(refusals), std::end(refusals), [&text](const char *refusal) {
        return text.contains(QLatin1String(refusal), Qt::CaseInsensitive);
    });
}

// The PostgreSQL driver warns on standard error when it cannot free a statement on a connection
// that has gone; the journal has already said so in its own words (the pause), so those lines
// are left out and every other message goes where it went.
QtMessageHandler PreviousMessageHandler = nullptr;

void JournalMessageHandler(QtMsgType type, const QMessageLogContext &context,
                           const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("Unable to free statement")))
        return;
    if (PreviousMessageHandler)
        PreviousMessageHandler(type, context, message);
}

void FilterDriverMessages()
{
    static const bool installed = [] {
        PreviousMessageHandler = qInstallMessageHandler(JournalMessageHandler);
        return true;
    }();
    Q_UNUSED(installed);
}

QString NextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("pravel-journal-%1").arg(counter.fetchAndAddRelaxed(1));
}

std::string SystemError(const QString &what, const QString &path)
{
    return QStringLiteral("%1 %2: %3")
        .arg(what, path, QString::fromLocal8Bit(std::strerror(errno)))
        .toStdString();
}

QByteArray Bytes(const std::string &text)
{
    // Never a null array, which would be bound as NULL.
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The same without a copy, for a text that outlives the statement's run.
QByteArray BytesInPlace(const std::string &text)
{
    return text.empty() ? QByteArray("", 0)
                        : QByteArray::fromRawData(text.data(), qsizetype(text.size()));
}

std::string Text(const QVariant &value)
{
    const QByteArray bytes = value.toByteArray();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

QVariant Number(double value)
{
    return std::isnan(value) ? QVariant(QMetaType(QMetaType::Double)) : QVariant(value);
}

// No key: NULL, which no other row's key equals.
QVariant Key(qint64 value)
{
    return value ? QVariant(value) : QVariant(QMetaType(QMetaType::LongLong));
}

double Number(const QVariant &value)
{
    return value.isNull() ? TJournalRecord::NoNumber : value.toDouble();
}

// The smallest byte string above every string that starts with Prefix; empty when there is none
// (a prefix of 0xFF bytes only).
std::string PrefixEnd(std::string prefix)
{
    while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF)
        prefix.pop_back();
    if (!prefix.empty())
        prefix.back() = char(static_cast<unsigned char>(prefix.back()) + 1);
    return prefix;
}

struct TWhere
{
    QString Sql;
    QVariantList Values;

    void Add(const QString &condition, QVariantList values = {})
    {
        Sql += (Sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + condition;
        Values += values;
    }
};

QString Placeholders(std::size_t count)
{
    QStringList marks;
    for (std::size_t i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

bool HasSymbolCondition(const TJournalFilter &filter)
{
    return !filter.SymbolPrefix.empty() || filter.OnlySymbols;
}

void AddSymbolCondition(TWhere &where, const TJournalFilter &filter)
{
    if (!filter.SymbolPrefix.empty()) {
        where.Add(QStringLiteral("symbol >= ?"), {Bytes(filter.SymbolPrefix)});
        const std::string end = PrefixEnd(filter.SymbolPrefix);
        if (!end.empty())
            where.Add(QStringLiteral("symbol < ?"), {Bytes(end)});
    }
    if (filter.OnlySymbols) {
        if (filter.Symbols.empty()) {
            where.Add(QStringLiteral("1 = 0"));
        } else {
            QVariantList symbols;
            for (const std::string &symbol : filter.Symbols)
                symbols << Bytes(symbol);
            where.Add(QStringLiteral("symbol IN (%1)").arg(Placeholders(filter.Symbols.size())),
                      symbols);
        }
    }
}

TWhere FilterCondition(const TJournalFilter &filter)
{
    TWhere where;
    if (!filter.Windows.empty()) {
        QVariantList windows;
        for (const int window : filter.Windows)
            windows << window;
        where.Add(QStringLiteral("window_id IN (%1)").arg(Placeholders(filter.Windows.size())),
                  windows);
    }
    AddSymbolCondition(where, filter);
    if (filter.Received.HasFirst())
        where.Add(QStringLiteral("received_us >= ?"), {filter.Received.FirstUs});
    if (filter.Received.HasLast())
        where.Add(QStringLiteral("received_us <= ?"), {filter.Received.LastUs});
    return where;
}

// Symbols with fewer journaled alerts than this are searched in the symbol index and their
// rows sorted by id; more are found sooner walking the table newest first.
constexpr int FewRowsBelow = 50000;

const QString Columns = QStringLiteral(
    "received_us, window_id, kind, symbol, last, prev_close, sma_divergence, dist_from_bb, "
    "server_time, action, raw");

// What a replay reads, a third of the columns: it reads the alert anew from its text.
const QString ReplayColumns = QStringLiteral("received_us, window_id, raw");

} // namespace

TJournalStore::TJournalStore(const TJournalTarget &target, TAccess access, int upToVersion)
    : m_target(target), m_access(access), m_keyed(upToVersion >= 4),
      m_connectionName(NextConnectionName())
{
    try {
        if (target.Kind == TJournalTarget::SQLite)
            OpenSQLite();
        else
            OpenPostgreSQL();
        const int version = Version();
        CheckVersion(version);
        if (access == Write) {
            // Nothing is changed before the journal is known to be one of ours.
            CheckSchema(version);
            if (target.Kind == TJournalTarget::SQLite) {
                // WAL lets the history read while the journal writes; NORMAL synchronisation
                // loses no committed transaction when the program is killed, only (at worst) at
                // a power loss.
                Exec(QStringLiteral("PRAGMA journal_mode=WAL"), "set up");
                Exec(QStringLiteral("PRAGMA synchronous=NORMAL"), "set up");
            }
            Migrate(upToVersion);
            // After a migration, which may build an index on many rows: a writer's statement that
            // waits on a lock or runs long then fails, and the writer's pause and retry take over
            // (a batch takes milliseconds, pruning a slice little more).
            if (target.Kind == TJournalTarget::PostgreSQL) {
                Exec(QStringLiteral("SET lock_timeout = 5000"), "set up");
                Exec(QStringLiteral("SET statement_timeout = 20000"), "set up");
            }
        }
    } catch (...) {
        Close();
        throw;
    }
}

TJournalStore::~TJournalStore()
{
    Close();
}

void TJournalStore::Close()
{
    // SQLite never writes the log back into a file that was deleted or moved: it leaves the log
    // at the path, where it would be paired with whatever file is there now and damage it. The
    // log and its index go with the file when they are still the ones this store wrote.
    const bool moved = !IsAtPath();
    m_queries.clear();
    m_socket = -1;
    m_sqlite = nullptr;
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    if (moved)
        for (const auto &[suffix, id] : m_logIds) {
            const QByteArray path = QFile::encodeName(m_target.FileName + QLatin1String(suffix));
            struct stat status
            {};
            if (::lstat(path.constData(), &status) == 0 && status.st_dev == id.first &&
                status.st_ino == id.second)
                ::unlink(path.constData());
        }
    if (m_fileFd >= 0) {
        ::close(m_fileFd);
        m_fileFd = -1;
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
}

void TJournalStore::OpenSQLite()
{
    const QString fileName = m_target.FileName;
    if (m_access == Write)
        OpenOwnFile();
    else if (!QFileInfo::exists(fileName))
        throw EJournalError(EJournalError::Unavailable,
                            QStringLiteral("%1 does not exist").arg(fileName).toStdString());
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(fileName);
    // A reader waits out a writer's checkpoint rather than failing.
    m_db.setConnectOptions(m_access == Read
                               ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                               : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open())
        Fail(m_db.lastError(), "open");
    const QVariant handle = m_db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        m_sqlite = *static_cast<sqlite3 *const *>(handle.constData());
    // Reading the schema is the first touch of the file's pages: a file that is no database
    // fails here.
    Exec(QStringLiteral("SELECT count(*) FROM sqlite_master"), "read");
    if (m_access == Write) {
        // SQLite opened the path anew: it must have found the file checked above.
        if (!IsAtPath())
            throw EJournalError(
                EJournalError::Unavailable,
                QStringLiteral("%1 was replaced while it was opened").arg(fileName).toStdString());
        // Damage is found before the first alert goes in, not halfway through a session.
        CheckIntegrity();
    }
}

void TJournalStore::CheckIntegrity()
{
    if (m_target.Kind != TJournalTarget::SQLite)
        return;
    QSqlQuery check(m_db);
    if (!check.exec(QStringLiteral("PRAGMA quick_check(1)")))
        Fail(check.lastError(), "check");
    const QString verdict = check.next() ? check.value(0).toString() : QString();
    if (verdict != QLatin1String("ok"))
        throw EJournalError(
            EJournalError::Corrupt,
            QStringLiteral("%1 is damaged: %2").arg(m_target.FileName, verdict).toStdString());
}

void TJournalStore::OpenOwnFile()
{
    // The journal says what a trader watched: its folder and files are the user's alone. A
    // folder or file found with other owners or modes, or a link planted at one of their names,
    // is refused rather than followed or changed.
    const QString fileName = m_target.FileName;
    const QString folder = QFileInfo(fileName).absolutePath();
    const auto refuse = [](const QString &path, const QString &why) {
        return EJournalError(EJournalError::Foreign,
                             QStringLiteral("%1 %2").arg(path, why).toStdString());
    };
    const auto check = [&refuse](const struct stat &status, const QString &path, bool folder) {
        if (folder ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode))
            throw refuse(path, folder ? QStringLiteral("is not a folder")
                                      : QStringLiteral("is not a plain file"));
        if (status.st_uid != ::geteuid())
            throw refuse(path, QStringLiteral("belongs to another user"));
        if ((status.st_mode & 077) != 0)
            throw refuse(path, QStringLiteral("can be read by other users (mode %1)")
                                   .arg(status.st_mode & 0777, 3, 8, QLatin1Char('0')));
    };
    const QByteArray encodedFolder = QFile::encodeName(folder);
    struct stat status
    {};
    if (::lstat(encodedFolder.constData(), &status) != 0) {
        if (errno != ENOENT || !QDir().mkpath(folder))
            throw EJournalError(EJournalError::Unavailable,
                                SystemError(QStringLiteral("cannot create the folder"), folder));
        // Made here, whatever the umask.
        ::chmod(encodedFolder.constData(), 0700);
        if (::lstat(encodedFolder.constData(), &status) != 0)
            throw EJournalError(EJournalError::Unavailable,
                                SystemError(QStringLiteral("cannot create the folder"), folder));
    }
    check(status, folder, true);
    // Opens or makes one of the journal's files; made here, it gets our mode whatever the umask.
    const auto openOwn = [&](const QString &path) {
        const QByteArray encoded = QFile::encodeName(path);
        bool made = true;
        int fd =
            ::open(encoded.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) {
            made = false;
            fd = ::open(encoded.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            if (errno == ELOOP)
                throw refuse(path, QStringLiteral("is a symbolic link"));
            throw EJournalError(EJournalError::Unavailable,
                                SystemError(QStringLiteral("cannot open"), path));
        }
        if (made)
            ::fchmod(fd, 0600);
        struct stat opened
        {};
        if (::fstat(fd, &opened) != 0) {
            ::close(fd);
            throw EJournalError(EJournalError::Unavailable,
                                SystemError(QStringLiteral("cannot open"), path));
        }
        try {
            check(opened, path, false);
        } catch (...) {
            ::close(fd);
            throw;
        }
        return fd;
    };
    m_lockFd = openOwn(fileName + QStringLiteral(".lock"));
    // The lock ends with the process however it ends, so a killed program never keeps it.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0)
        throw EJournalError(errno == EWOULDBLOCK ? EJournalError::Busy : EJournalError::Unavailable,
                            SystemError(QStringLiteral("cannot lock"), fileName));
    // SQLite opens its log and shared-memory index by name: nothing planted there either. (It
    // makes them with the database file's mode.)
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString path = fileName + QLatin1String(suffix);
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0) {
            if (S_ISLNK(status.st_mode))
                throw refuse(path, QStringLiteral("is a symbolic link"));
            check(status, path, false);
        }
    }
    m_fileFd = openOwn(fileName);
}

bool TJournalStore::IsAtPath() const
{
    if (m_fileFd < 0)
        return true;
    struct stat opened
    {};
    struct stat atPath
    {};
    if (::fstat(m_fileFd, &opened) != 0 ||
        ::lstat(QFile::encodeName(m_target.FileName).constData(), &atPath) != 0)
        return false;
    return opened.st_nlink > 0 && opened.st_dev == atPath.st_dev && opened.st_ino == atPath.st_ino;
}

void TJournalStore::OpenPostgreSQL()
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_connectionName);
    m_db.setHostName(m_target.Host);
    m_db.setPort(m_target.Port);
    m_db.setUserName(m_target.User);
    m_db.setDatabaseName(m_target.Database);
    FilterDriverMessages();
    // A server or a network that stops answering is noticed: a connection is made within 5 s
    // or given up, and a link that is silent for 30 s is taken for broken. The name lets an
    // administrator see (and a test find) the journal's sessions.
    m_db.setConnectOptions(QStringLiteral(
        "connect_timeout=5;keepalives=1;keepalives_idle=10;keepalives_interval=5;"
        "keepalives_count=3;tcp_user_timeout=30000;application_name=pravel-alerts-journal"));
    if (!m_db.open(m_target.User, m_target.Password)) {
        const QSqlError error = m_db.lastError();
        if (RefusedConnection(error.text()))
            throw EJournalError(EJournalError::Refused,
                                QStringLiteral("%1 refuses the connection: %2")
                                    .arg(m_target.Describe(), error.text().trimmed())
                                    .toStdString());
        Fail(error, "connect to");
    }
    const QVariant handle = m_db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "PGconn*") == 0)
        m_socket = PQsocket(*static_cast<PGconn *const *>(handle.constData()));
    if (m_access != Write)
        return;
    // One writer per journal, as the file's lock gives SQLite; held by the session, so that a
    // writer that dies or loses its connection lets go of it.
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT pg_try_advisory_lock(%1)").arg(WriterLockKey)))
        Fail(query.lastError(), "lock");
    if (!query.next() || !query.value(0).toBool())
        throw EJournalError(EJournalError::Busy, QStringLiteral("%1 is written by another program")
                                                     .arg(m_target.Describe())
                                                     .toStdString());
}

void TJournalStore::Interrupt()
{
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
    if (m_sqlite)
        sqlite3_interrupt(m_sqlite);
}

int TJournalStore::Version()
{
    if (m_target.Kind == TJournalTarget::SQLite) {
        QSqlQuery query(m_db);
        if (!query.exec(QStringLiteral("PRAGMA user_version")))
            Fail(query.lastError(), "read the version of");
        return query.next() ? query.value(0).toInt() : 0;
    }
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("SELECT to_regclass('journal_schema') IS NOT NULL")))
        Fail(query.lastError(), "read the version of");
    if (!query.next() || !query.value(0).toBool())
        return 0;
    if (!query.exec(QStringLiteral("SELECT max(version) FROM journal_schema")))
        Fail(query.lastError(), "read the version of");
    return query.next() ? query.value(0).toInt() : 0;
}

void TJournalStore::SetVersion(int version, bool first)
{
    if (m_target.Kind == TJournalTarget::SQLite) {
        // A pragma takes no bound value; the number is ours.
        Exec(QStringLiteral("PRAGMA user_version=%1").arg(version), "write the version of");
        return;
    }
    // PostgreSQL has no version in the database itself: the first step makes a table for it.
    if (first)
        Exec(QStringLiteral("CREATE TABLE journal_schema (version INTEGER NOT NULL)"),
             "write the version of");
    else
        Exec(QStringLiteral("DELETE FROM journal_schema"), "write the version of");
    QSqlQuery query = Prepare(QStringLiteral("INSERT INTO journal_schema (version) VALUES (?)"));
    query.addBindValue(version);
    Exec(query, "write the version of");
}

TJournalStore::TMigration TJournalStore::Migration(bool sqlite)
{
    const QString id = sqlite
                           ? QStringLiteral("INTEGER PRIMARY KEY")
                           : QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    const QString bytes = sqlite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA");
    const QString table =
        QStringLiteral("CREATE TABLE alerts (id %1, received_us BIGINT NOT NULL, "
                       "window_id INTEGER NOT NULL, kind INTEGER NOT NULL, symbol %2 NOT NULL, "
                       "last DOUBLE PRECISION, prev_close DOUBLE PRECISION, "
                       "sma_divergence DOUBLE PRECISION, dist_from_bb DOUBLE PRECISION, "
                       "server_time %2 NOT NULL, action %2 NOT NULL, raw %2 NOT NULL)")
            .arg(id, bytes);
    const QString byTime = QStringLiteral("CREATE INDEX alerts_received ON alerts (received_us)");
    const QString byWindow =
        QStringLiteral("CREATE INDEX alerts_window_time ON alerts (window_id, id, received_us)");
    const QString bySymbol = QStringLiteral("CREATE INDEX alerts_symbol_time ON alerts "
                                            "(symbol, id, window_id, received_us)");
    const QStringList key = {
        QStringLiteral("ALTER TABLE alerts ADD COLUMN writer_session BIGINT"),
        QStringLiteral("ALTER TABLE alerts ADD COLUMN writer_sequence BIGINT"),
        QStringLiteral(
            "CREATE UNIQUE INDEX alerts_key ON alerts (writer_session, writer_sequence)")};
    // Each step takes a journal from the version before it to its own; a step once released
    // never changes, a change of schema is a new step.
    const std::vector<QStringList> steps = {
        // 1: the alerts, found by time for retention and replay.
        {table, byTime},
        // 2: the history's searches by window and by symbol, newest first.
        {QStringLiteral("CREATE INDEX alerts_window ON alerts (window_id, id)"),
         QStringLiteral("CREATE INDEX alerts_symbol ON alerts (symbol, id)")},
        // 3: the same searches with the times (and for a symbol, the windows) in the indexes, so
        // that a search reads the rows of its page alone.
        {byWindow, bySymbol, QStringLiteral("DROP INDEX alerts_window"),
         QStringLiteral("DROP INDEX alerts_symbol")},
        // 4: each alert's key, so that a batch written twice is kept once.
        key,
    };
    // A new journal is made as the steps would leave it, in one transaction and without the two
    // indexes that a later step drops: a fifth less work at the first start.
    const QStringList newJournal = QStringList{table, byTime, byWindow, bySymbol} + key;
    return {steps, newJournal};
}

void TJournalStore::CheckVersion(int version)
{
    if (version > CurrentVersion)
        throw EJournalError(EJournalError::Newer,
                            QStringLiteral("written by a newer version (schema %1; this program "
                                           "knows %2)")
                                .arg(version)
                                .arg(CurrentVersion)
                                .toStdString());
    if (version < 0)
        throw EJournalError(EJournalError::Foreign,
                            QStringLiteral("%1 has a schema version no program of ours writes (%2)")
                                .arg(m_target.Describe())
                                .arg(version)
                                .toStdString());
}

namespace {

// A schema as lines to compare: every table, index, trigger and view, each table's columns and
// each index's. SQLite's own tables (sqlite_stat1 and the like) are not the journal's.
QStringList SqliteSchema(const QSqlDatabase &db, const std::function<void(const QSqlError &)> &fail)
{
    QStringList lines;
    const auto collect = [&](const QString &sql, int columns) {
        QSqlQuery query(db);
        if (!query.exec(sql))
            fail(query.lastError());
        while (query.next()) {
            QStringList fields;
            for (int column = 0; column < columns; ++column)
                fields << query.value(column).toString();
            lines << fields.join(QLatin1Char('|'));
        }
    };
    const QString ours = QStringLiteral("substr(m.name, 1, 7) <> 'sqlite_'");
    collect(QStringLiteral("SELECT 'object', m.type, m.name, m.tbl_name FROM sqlite_master m "
                           "WHERE %1")
                .arg(ours),
            4);
    collect(QStringLiteral("SELECT 'column', m.name, c.cid, c.name, upper(c.type), "
                           "c.\"notnull\", c.pk FROM sqlite_master m, "
                           "pragma_table_info(m.name) c WHERE m.type = 'table' AND %1")
                .arg(ours),
            7);
    collect(QStringLiteral("SELECT 'index', m.name, i.seqno, i.name FROM sqlite_master m, "
                           "pragma_index_info(m.name) i WHERE m.type = 'index' AND %1")
                .arg(ours),
            4);
    lines.sort();
    return lines;
}

} // namespace

void TJournalStore::CheckSchema(int version)
{
    // What the steps make at this version, made anew in memory: the steps are the one
    // description of the schema.
    QStringList expected;
    {
        const QString name = m_connectionName + QStringLiteral("-expected");
        {
            QSqlDatabase reference = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            reference.setDatabaseName(QStringLiteral(":memory:"));
            if (!reference.open())
                Fail(reference.lastError(), "check");
            const TMigration migration = Migration(true);
            for (int step = 1; step <= version; ++step)
                for (const QString &statement : migration.Steps[std::size_t(step - 1)]) {
                    QSqlQuery query(reference);
                    if (!query.exec(statement))
                        Fail(query.lastError(), "check");
                }
            expected =
                SqliteSchema(reference, [this](const QSqlError &error) { Fail(error, "check"); });
        }
        QSqlDatabase::removeDatabase(name);
    }
    const auto refuse = [this](const QString &why) {
        throw EJournalError(EJournalError::Foreign,
                            QStringLiteral("%1 has a schema no program of ours made: %2")
                                .arg(m_target.Describe(), why)
                                .toStdString());
    };
    if (m_target.Kind == TJournalTarget::SQLite) {
        const QStringList found =
            SqliteSchema(m_db, [this](const QSqlError &error) { Fail(error, "check"); });
        if (found != expected) {
            QStringList extra;
            for (const QString &line : found)
                if (!expected.contains(line))
                    extra << line;
            refuse(extra.isEmpty() ? QStringLiteral("something is missing")
                                   : extra.join(QStringLiteral(", ")));
        }
        return;
    }
    // A server's journal is one table among others in the database: its columns, and nothing
    // that acts on it behind the writer's back (a trigger, a rule).
    QStringList expectedColumns;
    for (const QString &line : expected)
        if (line.startsWith(QLatin1String("column|alerts|")))
            expectedColumns << line.section(QLatin1Char('|'), 3, 3);
    const auto one = [this](const QString &sql) {
        QSqlQuery query(m_db);
        if (!query.exec(sql))
            Fail(query.lastError(), "check");
        return query.next() ? query.value(0) : QVariant();
    };
    const QString kind = one(QStringLiteral("SELECT relkind FROM pg_class WHERE oid = "
                                            "to_regclass('alerts')"))
                             .toString();
    if (expectedColumns.isEmpty()) {
        if (!kind.isEmpty())
            refuse(QStringLiteral("an alerts table without a version"));
        return;
    }
    if (kind != QLatin1String("r"))
        refuse(QStringLiteral("alerts is not a plain table"));
    QSqlQuery columns(m_db);
    if (!columns.exec(QStringLiteral("SELECT column_name FROM information_schema.columns WHERE "
                                     "table_schema = current_schema() AND table_name = 'alerts' "
                                     "ORDER BY ordinal_position")))
        Fail(columns.lastError(), "check");
    QStringList foundColumns;
    while (columns.next())
        foundColumns << columns.value(0).toString();
    // Columns are compared as a set: a column dropped and added again moves to the end.
    QStringList sortedFound = foundColumns;
    QStringList sortedExpected = expectedColumns;
    sortedFound.sort();
    sortedExpected.sort();
    if (sortedFound != sortedExpected)
        refuse(QStringLiteral("the columns are %1").arg(foundColumns.join(QStringLiteral(", "))));
    if (one(QStringLiteral("SELECT count(*) FROM pg_trigger WHERE tgrelid IN "
                           "(to_regclass('alerts'), to_regclass('journal_schema')) AND NOT "
                           "tgisinternal"))
            .toLongLong() != 0)
        refuse(QStringLiteral("a trigger"));
    if (one(QStringLiteral("SELECT count(*) FROM pg_rules WHERE schemaname = current_schema() "
                           "AND tablename IN ('alerts', 'journal_schema')"))
            .toLongLong() != 0)
        refuse(QStringLiteral("a rule"));
}

void TJournalStore::Migrate(int upToVersion)
{
    const bool sqlite = m_target.Kind == TJournalTarget::SQLite;
    const TMigration migration = Migration(sqlite);
    const std::vector<QStringList> &steps = migration.Steps;
    const QStringList &newJournal = migration.NewJournal;
    const int version = Version();
    const bool whole = version == 0 && upToVersion == CurrentVersion;
    // All steps in one transaction (PostgreSQL's under the writer's lock): a journal is at one
    // version or the next, never between.
    if (version < upToVersion && !m_db.transaction())
        Fail(m_db.lastError(), "migrate");
    try {
        for (int step = whole ? CurrentVersion : version + 1; step <= upToVersion; ++step) {
            for (const QString &statement : whole ? newJournal : steps[std::size_t(step - 1)])
                Exec(statement, "migrate");
            SetVersion(step, whole || step == 1);
        }
    } catch (...) {
        m_db.rollback();
        throw;
    }
    if (version < upToVersion && !m_db.commit())
        Fail(m_db.lastError(), "migrate");
    // The planner's figures for the new indexes of a journal that has alerts, from a sample of
    // each so that a big journal is not read whole.
    if (version > 0 && version < upToVersion) {
        if (sqlite)
            Exec(QStringLiteral("PRAGMA analysis_limit=1000"), "migrate");
        Exec(QStringLiteral("ANALYZE alerts"), "migrate");
    }
}

QSqlQuery &TJournalStore::Cached(const QString &sql)
{
    auto found = m_queries.find(sql);
    if (found == m_queries.end())
        found = m_queries.emplace(sql, Prepare(sql)).first;
    return found->second;
}

QSqlQuery TJournalStore::Prepare(const QString &sql)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        Fail(query.lastError(), "prepare a statement for");
    return query;
}

void TJournalStore::Exec(QSqlQuery &query, const char *what)
{
    if (!query.exec())
        Fail(query.lastError(), what);
}

void TJournalStore::Exec(const QString &sql, const char *what)
{
    // Run as it stands: PostgreSQL prepares no schema statement, and these take no values.
    QSqlQuery query(m_db);
    if (!query.exec(sql))
        Fail(query.lastError(), what);
}

void TJournalStore::Fail(const QSqlError &error, const char *what)
{
    // The primary code, whether or not the driver asked for extended ones.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    const bool corrupt = m_target.Kind == TJournalTarget::SQLite &&
                         (code == SqliteCorrupt || code == SqliteNotADatabase);
    throw EJournalError(corrupt ? EJournalError::Corrupt : EJournalError::Unavailable,
                        QStringLiteral("cannot %1 %2: %3")
                            .arg(QLatin1String(what), m_target.Describe(), error.text())
                            .toStdString());
}

void TJournalStore::Insert(std::span<const TJournalRecord> records)
{
    if (records.empty())
        return;
    // Rows go InsertRows to a statement: a statement's run costs more than a row's values.
    constexpr std::size_t InsertRows = 64;
    const auto statement = [this](std::size_t rows) -> QSqlQuery & {
        QStringList values;
        for (std::size_t row = 0; row < rows; ++row)
            values << (m_keyed ? QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                               : QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        // A row whose key is there already was written by a commit whose answer was lost.
        return Cached(m_keyed ? QStringLiteral("INSERT INTO alerts (%1, writer_session, "
                                               "writer_sequence) VALUES %2 ON CONFLICT DO NOTHING")
                                    .arg(Columns, values.join(QLatin1Char(',')))
                              : QStringLiteral("INSERT INTO alerts (%1) VALUES %2")
                                    .arg(Columns, values.join(QLatin1Char(','))));
    };
    if (!m_db.transaction())
        Fail(m_db.lastError(), "write to");
    try {
        for (std::size_t first = 0; first < records.size();) {
            const std::size_t rows = records.size() - first >= InsertRows ? InsertRows : 1;
            QSqlQuery &query = statement(rows);
            int column = 0;
            for (const TJournalRecord &record : records.subspan(first, rows)) {
                // The texts are bound where they lie: the records outlive the statement's run.
                query.bindValue(column++, record.ReceivedUs);
                query.bindValue(column++, record.WindowId);
                query.bindValue(column++, record.Kind);
                query.bindValue(column++, BytesInPlace(record.Symbol));
                query.bindValue(column++, Number(record.Last));
                query.bindValue(column++, Number(record.PrevClose));
                query.bindValue(column++, Number(record.SmaDivergence));
                query.bindValue(column++, Number(record.DistFromBB));
                query.bindValue(column++, BytesInPlace(record.Time));
                query.bindValue(column++, BytesInPlace(record.Action));
                query.bindValue(column++, BytesInPlace(record.Raw));
                if (m_keyed) {
                    query.bindValue(column++, Key(record.Session));
                    query.bindValue(column++, Key(record.Sequence));
                }
            }
            Exec(query, "write to");
            first += rows;
        }
    } catch (...) {
        m_db.rollback();
        throw;
    }
    if (!m_db.commit()) {
        const QSqlError error = m_db.lastError();
        m_db.rollback();
        Fail(error, "write to");
    }
    // The log exists once something was written; its file stays the same while the store is
    // open.
    if (m_fileFd >= 0 && m_logIds.size() < 2)
        for (const char *suffix : {"-wal", "-shm"}) {
            struct stat status
            {};
            if (::lstat(QFile::encodeName(m_target.FileName + QLatin1String(suffix)).constData(),
                        &status) == 0)
                m_logIds[suffix] = {status.st_dev, status.st_ino};
        }
}

int TJournalStore::PruneSlice(qint64 olderThanUs, qint64 maxBytes, int slice)
{
    QSqlQuery query = Prepare(QStringLiteral("DELETE FROM alerts WHERE id IN (SELECT id FROM "
                                             "alerts WHERE received_us < ? ORDER BY received_us "
                                             "LIMIT ?)"));
    query.addBindValue(olderThanUs);
    query.addBindValue(slice);
    Exec(query, "prune");
    int deleted = query.numRowsAffected();
    if (deleted < slice && SizeBytes() > maxBytes) {
        QSqlQuery oldest = Prepare(QStringLiteral(
            "DELETE FROM alerts WHERE id IN (SELECT id FROM alerts ORDER BY id LIMIT ?)"));
        oldest.addBindValue(slice - deleted);
        Exec(oldest, "prune");
        deleted += oldest.numRowsAffected();
    }
    return deleted;
}

qint64 TJournalStore::SizeBytes()
{
    const auto number = [this](const QString &sql) {
        QSqlQuery query(m_db);
        if (!query.exec(sql))
            Fail(query.lastError(), "measure");
        return query.next() ? query.value(0).toLongLong() : 0;
    };
    if (m_target.Kind == TJournalTarget::SQLite)
        // Freed pages are used again before the file grows, so they do not count.
        return (number(QStringLiteral("PRAGMA page_count")) -
                number(QStringLiteral("PRAGMA freelist_count"))) *
               number(QStringLiteral("PRAGMA page_size"));
    return number(QStringLiteral("SELECT pg_total_relation_size('alerts')"));
}

bool TJournalStore::FewSymbolRows(const TJournalFilter &filter)
{
    if (!HasSymbolCondition(filter))
        return false;
    TWhere where;
    AddSymbolCondition(where, filter);
    // Counted in the symbol index alone, and no further than the answer needs.
    QSqlQuery &query =
        Cached(QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM alerts%1 LIMIT ?) AS probe")
                   .arg(where.Sql));
    for (const QVariant &value : where.Values)
        query.addBindValue(value);
    query.addBindValue(FewRowsBelow);
    Exec(query, "search");
    const bool few = query.next() && query.value(0).toLongLong() < FewRowsBelow;
    query.finish();
    return few;
}

std::vector<TJournalRecord> TJournalStore::Select(const TJournalFilter &filter, qint64 id,
                                                  bool newest, int limit, bool replayOnly)
{
    const QString columns = replayOnly ? ReplayColumns : Columns;
    TWhere where = FilterCondition(filter);
    where.Add(newest ? QStringLiteral("id < ?") : QStringLiteral("id > ?"), {id});
    const QString order = newest ? QStringLiteral("DESC") : QStringLiteral("ASC");
    // The page's ids come from the symbol index, whose entries hold the time and window too,
    // and only the page's rows are read; "+id" keeps the planner from walking the whole table
    // in the order of ids instead.
    const QString sql =
        FewSymbolRows(filter)
            ? QStringLiteral("SELECT id, %1 FROM alerts WHERE id IN (SELECT id FROM alerts%2 "
                             "ORDER BY +id %3 LIMIT ?) ORDER BY id %3")
                  .arg(columns, where.Sql, order)
            : QStringLiteral("SELECT id, %1 FROM alerts%2 ORDER BY id %3 LIMIT ?")
                  .arg(columns, where.Sql, order);
    QSqlQuery &query = Cached(sql);
    for (const QVariant &value : where.Values)
        query.addBindValue(value);
    query.addBindValue(limit);
    Exec(query, "search");
    std::vector<TJournalRecord> records;
    records.reserve(std::size_t(std::clamp(limit, 0, TJournalReplay::PageSize)));
    while (query.next()) {
        TJournalRecord &record = records.emplace_back();
        record.Id = query.value(0).toLongLong();
        if (replayOnly) {
            record.ReceivedUs = query.value(1).toLongLong();
            record.WindowId = query.value(2).toInt();
            record.Raw = Text(query.value(3));
            continue;
        }
        record.ReceivedUs = query.value(1).toLongLong();
        record.WindowId = query.value(2).toInt();
        record.Kind = query.value(3).toInt();
        record.Symbol = Text(query.value(4));
        record.Last = Number(query.value(5));
        record.PrevClose = Number(query.value(6));
        record.SmaDivergence = Number(query.value(7));
        record.DistFromBB = Number(query.value(8));
        record.Time = Text(query.value(9));
        record.Action = Text(query.value(10));
        record.Raw = Text(query.value(11));
    }
    // A statement left open would hold the reader's snapshot, and so the log, until its next run.
    query.finish();
    return records;
}

std::vector<TJournalRecord> TJournalStore::Newest(const TJournalFilter &filter, qint64 beforeId,
                                                  int limit)
{
    return Select(filter, beforeId, true, limit);
}

std::vector<TJournalRecord> TJournalStore::Oldest(const TJournalFilter &filter, qint64 afterId,
                                                  int limit)
{
    return Select(filter, afterId, false, limit);
}

std::vector<TJournalRecord> TJournalStore::OldestToReplay(const TJournalFilter &filter,
                                                          qint64 afterId, int limit)
{
    return Select(filter, afterId, false, limit, true);
}

qint64 TJournalStore::Count(const TJournalFilter &filter, qint64 upToId)
{
    TWhere where = FilterCondition(filter);
    if (upToId != std::numeric_limits<qint64>::max())
        where.Add(QStringLiteral("id <= ?"), {upToId});
    QSqlQuery query = Prepare(QStringLiteral("SELECT count(*) FROM alerts%1").arg(where.Sql));
    for (const QVariant &value : where.Values)
        query.addBindValue(value);
    Exec(query, "count");
    return query.next() ? query.value(0).toLongLong() : 0;
}

qint64 TJournalStore::LastId()
{
    QSqlQuery query = Prepare(QStringLiteral("SELECT max(id) FROM alerts"));
    Exec(query, "read");
    return query.next() ? query.value(0).toLongLong() : 0;
}
