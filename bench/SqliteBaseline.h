// The baseline the journal writer is measured against: the very rows it wrote, inserted into a
// journal of the same schema with SQLite's C interface alone, one plain prepared INSERT per row
// and one transaction per batch. Nothing here knows the journal's columns or indexes: they are
// read from a journal the store made, so the baseline follows every change of the schema.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace SqliteBaseline {

// One SQLite connection for the time the object lives.
class TDatabase
{
public:
    explicit TDatabase(const std::string &fileName)
    {
        if (sqlite3_open_v2(fileName.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            Fail("open " + fileName);
    }
    ~TDatabase() { sqlite3_close_v2(m_db); }
    TDatabase(const TDatabase &) = delete;
    TDatabase &operator=(const TDatabase &) = delete;

    sqlite3 *Handle() const { return m_db; }

    void Exec(const std::string &sql)
    {
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail(sql);
    }

    [[noreturn]] void Fail(const std::string &what) const
    {
        throw std::runtime_error(what + ": " + sqlite3_errmsg(m_db));
    }

private:
    sqlite3 *m_db = nullptr;
};

// A prepared statement, finalised when the object goes.
class TStatement
{
public:
    TStatement(TDatabase &db, const std::string &sql) : m_db(db)
    {
        if (sqlite3_prepare_v3(db.Handle(), sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT,
                               &m_statement, nullptr) != SQLITE_OK)
            db.Fail("prepare " + sql);
    }
    ~TStatement() { sqlite3_finalize(m_statement); }
    TStatement(const TStatement &) = delete;
    TStatement &operator=(const TStatement &) = delete;

    sqlite3_stmt *Handle() const { return m_statement; }

    // False once the statement has no more rows.
    bool Step()
    {
        const int result = sqlite3_step(m_statement);
        if (result != SQLITE_ROW && result != SQLITE_DONE)
            m_db.Fail(sqlite3_sql(m_statement));
        return result == SQLITE_ROW;
    }

    std::string Text(int column)
    {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        return text ? std::string(text, std::size_t(sqlite3_column_bytes(m_statement, column)))
                    : std::string();
    }

private:
    TDatabase &m_db;
    sqlite3_stmt *m_statement = nullptr;
};

// One stored value as SQLite holds it.
struct TValue
{
    int Type = SQLITE_NULL;
    sqlite3_int64 Integer = 0;
    double Real = 0;
    std::string Bytes;
};

// Rows of a table, by the names of their columns.
struct TRows
{
    std::vector<std::string> Columns;
    std::vector<std::vector<TValue>> Rows;
};

struct TSchemaObject
{
    std::string Type; // table, index, trigger, view
    std::string Name;
    std::string Sql;
};

// What a journal's schema is made of, tables first, as SQLite keeps it. SQLite's own tables
// (its statistics) and the indexes it makes for a constraint have no statement of their own:
// they come with the statements that ask for them.
inline std::vector<TSchemaObject> Schema(TDatabase &db)
{
    TStatement query(db, "SELECT type, name, sql FROM sqlite_schema WHERE sql IS NOT NULL AND "
                         "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY type = 'table' DESC, "
                         "type = 'index' DESC, rowid");
    std::vector<TSchemaObject> objects;
    while (query.Step())
        objects.push_back({query.Text(0), query.Text(1), query.Text(2)});
    return objects;
}

// The columns of Table the program writes: all but the one that is the table's row id (an
// INTEGER PRIMARY KEY, numbered by SQLite on insertion).
inline std::vector<std::string> WrittenColumns(TDatabase &db, const std::string &table)
{
    TStatement query(db,
                     "SELECT name, upper(type), pk, (SELECT count(*) FROM pragma_table_info(?1) "
                     "WHERE pk > 0) FROM pragma_table_info(?1) ORDER BY cid");
    sqlite3_bind_text(query.Handle(), 1, table.c_str(), -1, SQLITE_TRANSIENT);
    std::vector<std::string> columns;
    while (query.Step()) {
        const bool rowId = query.Text(1) == "INTEGER" &&
                           sqlite3_column_int(query.Handle(), 2) == 1 &&
                           sqlite3_column_int(query.Handle(), 3) == 1;
        if (!rowId)
            columns.push_back(query.Text(0));
    }
    return columns;
}

inline std::string ColumnList(const std::vector<std::string> &columns)
{
    std::string list;
    for (const std::string &column : columns)
        list += (list.empty() ? "\"" : ", \"") + column + "\"";
    return list;
}

// The written columns of Table's rows after the row AfterRowId, in the order of their ids.
inline TRows ReadRows(TDatabase &db, const std::string &table, sqlite3_int64 afterRowId)
{
    TRows rows{WrittenColumns(db, table), {}};
    TStatement query(db, "SELECT " + ColumnList(rows.Columns) + " FROM \"" + table +
                             "\" WHERE rowid > ? ORDER BY rowid");
    sqlite3_bind_int64(query.Handle(), 1, afterRowId);
    while (query.Step()) {
        std::vector<TValue> &row = rows.Rows.emplace_back(rows.Columns.size());
        for (std::size_t column = 0; column < rows.Columns.size(); ++column) {
            TValue &value = row[column];
            const int index = int(column);
            value.Type = sqlite3_column_type(query.Handle(), index);
            if (value.Type == SQLITE_INTEGER)
                value.Integer = sqlite3_column_int64(query.Handle(), index);
            else if (value.Type == SQLITE_FLOAT)
                value.Real = sqlite3_column_double(query.Handle(), index);
            else if (value.Type == SQLITE_TEXT)
                value.Bytes = query.Text(index);
            else if (value.Type == SQLITE_BLOB)
                value.Bytes.assign(
                    static_cast<const char *>(sqlite3_column_blob(query.Handle(), index)),
                    std::size_t(sqlite3_column_bytes(query.Handle(), index)));
        }
    }
    return rows;
}

inline double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The bytes this process has handed to write(2) so far, all its threads together: a journal in
// WAL mode writes every page a transaction changed, so this counts the pages a batch dirtied.
inline double WrittenBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    double value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return 0;
}

struct TCost
{
    double CpuSeconds = 0;
    double WrittenBytes = 0;
};

// Inserts Rows into Table of the journal FileName, BatchRows to a transaction, with the
// journal's own write-ahead log and the synchronisation the program's writer sets. The cost runs
// from the first BEGIN to the last COMMIT.
inline TCost Insert(const std::string &fileName, const std::string &table, const TRows &rows,
                    std::size_t batchRows)
{
    TDatabase db(fileName);
    db.Exec("PRAGMA synchronous=NORMAL");
    std::string marks;
    for (std::size_t column = 0; column < rows.Columns.size(); ++column)
        marks += column ? ", ?" : "?";
    TStatement insert(db, "INSERT INTO \"" + table + "\" (" + ColumnList(rows.Columns) +
                              ") VALUES (" + marks + ")");
    TStatement begin(db, "BEGIN");
    TStatement commit(db, "COMMIT");
    sqlite3_stmt *const statement = insert.Handle();
    const double cpu = ProcessCpuSeconds();
    const double written = WrittenBytes();
    for (std::size_t first = 0; first < rows.Rows.size(); first += batchRows) {
        begin.Step();
        sqlite3_reset(begin.Handle());
        const std::size_t end = std::min(rows.Rows.size(), first + batchRows);
        for (std::size_t at = first; at < end; ++at) {
            int index = 1;
            for (const TValue &value : rows.Rows[at]) {
                switch (value.Type) {
                case SQLITE_INTEGER:
                    sqlite3_bind_int64(statement, index, value.Integer);
                    break;
                case SQLITE_FLOAT:
                    sqlite3_bind_double(statement, index, value.Real);
                    break;
                case SQLITE_TEXT:
                    sqlite3_bind_text(statement, index, value.Bytes.data(), int(value.Bytes.size()),
                                      SQLITE_STATIC);
                    break;
                case SQLITE_BLOB:
                    sqlite3_bind_blob(statement, index, value.Bytes.data(), int(value.Bytes.size()),
                                      SQLITE_STATIC);
                    break;
                default:
                    sqlite3_bind_null(statement, index);
                }
                ++index;
            }
            insert.Step();
            sqlite3_reset(statement);
        }
        commit.Step();
        sqlite3_reset(commit.Handle());
    }
    return {ProcessCpuSeconds() - cpu, WrittenBytes() - written};
}

} // namespace SqliteBaseline
