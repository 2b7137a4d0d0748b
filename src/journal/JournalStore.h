#pragma once

#include "journal/JournalFilter.h"
#include "journal/JournalRecord.h"
#include "journal/JournalTarget.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

// One connection to a journal, for the thread that made it: the schema, writing in batches,
// pruning and searching. Every failure raises EJournalError. A writing store of a SQLite file
// holds the file's lock for its lifetime, so that two programs never write one journal.
class TJournalStore
{
public:
    enum TAccess
    {
        Write,
        Read
    };

    // The schema this program writes; older journals are brought up to it on opening for writing.
    static constexpr int CurrentVersion = 4;

    // Opens the journal (creating and migrating it for Write, up to UpToVersion; tests make
    // older journals with a lower one).
    TJournalStore(const TJournalTarget &target, TAccess access, int upToVersion = CurrentVersion);
    ~TJournalStore();
    TJournalStore(const TJournalStore &) = delete;
    TJournalStore &operator=(const TJournalStore &) = delete;

    int Version();

    // All records in one transaction, in the order given.
    void Insert(std::span<const TJournalRecord> records);

    // Deletes at most Slice of the oldest records that are older than OlderThanUs or beyond
    // MaxBytes of data; the number deleted.
    int PruneSlice(qint64 olderThanUs, qint64 maxBytes, int slice);
    // The bytes the records take (SQLite: the used pages; PostgreSQL: the table with its indexes).
    qint64 SizeBytes();

    // Up to Limit records that pass Filter, newest first, all with an Id below BeforeId.
    std::vector<TJournalRecord> Newest(const TJournalFilter &filter, qint64 beforeId, int limit);
    // Up to Limit records that pass Filter, oldest first, all with an Id above AfterId.
    std::vector<TJournalRecord> Oldest(const TJournalFilter &filter, qint64 afterId, int limit);
    // As Oldest, with only what a replay uses: the Id, ReceivedUs, WindowId and Raw (a replay
    // reads the alert anew from its text); the other fields keep their defaults.
    std::vector<TJournalRecord> OldestToReplay(const TJournalFilter &filter, qint64 afterId,
                                               int limit);
    // How many records pass Filter, of those with an Id up to UpToId: a count that ends at a
    // known record can be carried on exactly with the records that come after it.
    qint64 Count(const TJournalFilter &filter, qint64 upToId = std::numeric_limits<qint64>::max());
    // The highest Id, 0 for an empty journal.
    qint64 LastId();

    const TJournalTarget &Target() const { return m_target; }

    // Reads every page once (SQLite's quick_check: 8.5 s for 471 MiB on a busy two-core machine,
    // while alerts wait in the writer's queue) and raises EJournalError::Corrupt for damage;
    // nothing for a server.
    void CheckIntegrity();

    // Whether the file this store writes is still the one at its path (not deleted, not replaced);
    // always true for a server or a reading store.
    bool IsAtPath() const;
    // From another thread, while the store lives: ends the statement running now, and every
    // later one, with a failure. PostgreSQL's socket is shut down (a server that is stopped
    // answers no cancel request), SQLite is interrupted.
    void Interrupt();

private:
    // The statements that take a journal from each version to the next (Steps[0] makes version
    // 1), and those that make a new journal at the current version at once.
    struct TMigration
    {
        std::vector<QStringList> Steps;
        QStringList NewJournal;
    };
    static TMigration Migration(bool sqlite);

    void Close();
    void OpenSQLite();
    // Opens the file (Write) without following a link, refusing what this program did not make.
    void OpenOwnFile();
    void OpenPostgreSQL();
    // Refuses a version this program does not know (a newer one, a negative one).
    void CheckVersion(int version);
    // Refuses a journal whose tables, columns, indexes, triggers or views are not what the
    // migration steps make at Version: such a journal is not written into.
    void CheckSchema(int version);
    void Migrate(int upToVersion);
    // first: the journal had no version before.
    void SetVersion(int version, bool first);
    QSqlQuery Prepare(const QString &sql);
    // The statement prepared once for the life of the connection.
    QSqlQuery &Cached(const QString &sql);
    // Whether the symbols of Filter have few journaled alerts (none: no symbol in it).
    bool FewSymbolRows(const TJournalFilter &filter);
    void Exec(QSqlQuery &query, const char *what);
    void Exec(const QString &sql, const char *what);
    [[noreturn]] void Fail(const class QSqlError &error, const char *what);
    std::vector<TJournalRecord> Select(const TJournalFilter &filter, qint64 id, bool newest,
                                       int limit, bool replayOnly = false);

    TJournalTarget m_target;
    TAccess m_access;
    // The rows written carry their key (from version 4); a test's older journal has no column
    // for it.
    bool m_keyed;
    QString m_connectionName;
    QSqlDatabase m_db;
    int m_lockFd = -1;
    // The journal file itself, kept open to tell whether the path still names it.
    int m_fileFd = -1;
    // The device and inode of the log and its index ("-wal", "-shm") as this store wrote them.
    std::map<std::string, std::pair<dev_t, ino_t>> m_logIds;
    // What Interrupt reaches: the server's socket, or SQLite's connection.
    int m_socket = -1;
    struct sqlite3 *m_sqlite = nullptr;
    std::map<QString, QSqlQuery> m_queries;
};
