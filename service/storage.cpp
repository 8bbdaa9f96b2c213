/*
 * Keeps the service's notices and plays in one SQLite file. open() creates the folder, opens the
 * database in serialized mode, runs the schema script, and hands the handle to a Storage that
 * closes it on destruction. Every write and query goes through execute(), which prepares, binds,
 * steps and finalises one statement under the object's mutex and keeps the engine's message as the
 * last error on failure. addNotice and addPlay are fixed INSERTs on top of it that stamp the time
 * in SQL.
 */
#include "service/storage.h"

#include <filesystem>
#include <sqlite3.h>

namespace tnk::service {

namespace {

// Run as one script on each open; IF NOT EXISTS makes a rerun on an existing file change nothing,
// and write-ahead logging lets readers keep reading while a row is written.
const char* const schema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
CREATE TABLE IF NOT EXISTS notices (
    id INTEGER PRIMARY KEY,
    time TEXT NOT NULL,
    cid TEXT NOT NULL,
    act INTEGER NOT NULL,
    version TEXT,
    remote TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS plays (
    id INTEGER PRIMARY KEY,
    time TEXT NOT NULL,
    cid TEXT NOT NULL,
    url TEXT NOT NULL,
    name TEXT NOT NULL,
    remote TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS favourites (
    id INTEGER PRIMARY KEY,
    time TEXT NOT NULL,
    cid TEXT NOT NULL,
    url TEXT NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    keyword TEXT NOT NULL,
    remote TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS favourites_url ON favourites (url);
CREATE TABLE IF NOT EXISTS renames (
    id INTEGER PRIMARY KEY,
    time TEXT NOT NULL,
    cid TEXT NOT NULL,
    url TEXT NOT NULL,
    name TEXT NOT NULL,
    remote TEXT NOT NULL
);
)sql";

} // namespace

std::unique_ptr<Storage> Storage::open(const std::string& path, std::string& error)
{
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has no parent, so no folder is made.
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec); // a failure shows in sqlite3_open_v2

    sqlite3* db = nullptr;
    // FULLMUTEX serialises use of the handle inside SQLite as well; CREATE makes the file when
    // missing.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "cannot open database " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        // sqlite3_open_v2 can hand back a handle even when it fails, and that handle must still be
        // closed; closing a null handle does nothing.
        sqlite3_close(db);
        return nullptr;
    }
    // Readers (the tests, an administrator's shell) may hold the file while we write.
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    if (sqlite3_exec(db, schema, nullptr, nullptr, &message) != SQLITE_OK) {
        error = "cannot prepare database " + path + ": " + (message ? message : "unknown error");
        sqlite3_free(message);
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<Storage>(new Storage(db));
}

Storage::~Storage()
{
    sqlite3_close(m_db);
}

bool Storage::execute(const char* sql, const std::vector<Value>& values, int* changes, std::vector<Row>* rows)
{
    // One statement at a time per Storage; the lock also keeps the error text and the change count
    // below from mixing with another thread's.
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* statement = nullptr;
    // Length -1 reads sql up to its terminating NUL; only the first statement in it is prepared.
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        m_lastError = sqlite3_errmsg(m_db);
        return false;
    }
    // SQLite numbers parameters from 1, in the order of `values`.
    int index = 1;
    for (const Value& value : values) {
        if (const auto* text = std::get_if<std::string>(&value))
            sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                              SQLITE_TRANSIENT);
        else if (const auto* number = std::get_if<long long>(&value))
            sqlite3_bind_int64(statement, index, *number);
        else
            sqlite3_bind_null(statement, index);
        ++index;
    }
    int step = sqlite3_step(statement);
    // Steps through every row even when no rows are wanted, so that a statement returning rows
    // still runs to completion.
    for (; step == SQLITE_ROW; step = sqlite3_step(statement)) {
        if (!rows)
            continue;
        Row row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            switch (sqlite3_column_type(statement, column)) {
            case SQLITE_NULL:
                row.emplace_back(nullptr);
                break;
            case SQLITE_INTEGER:
                row.emplace_back(static_cast<long long>(sqlite3_column_int64(statement, column)));
                break;
            // Floats and blobs arrive as strings too, since sqlite3_column_text converts a float
            // to its text form; the byte count keeps embedded NUL bytes.
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                row.emplace_back(std::string(text ? text : "",
                                             static_cast<size_t>(sqlite3_column_bytes(statement, column))));
            }
            }
        }
        rows->push_back(std::move(row));
    }
    // Anything but SQLITE_DONE, including an error after some rows, fails the call; rows already
    // read stay in `rows`.
    const bool ok = step == SQLITE_DONE;
    if (!ok)
        m_lastError = sqlite3_errmsg(m_db);
    else if (changes)
        *changes = sqlite3_changes(m_db);
    sqlite3_finalize(statement);
    return ok;
}

bool Storage::addNotice(const Notice& notice)
{
    return insert(
        "INSERT INTO notices (time, cid, act, version, remote) "
        "VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?, ?)",
        {notice.cid, notice.act, notice.version ? Value(*notice.version) : Value(nullptr), notice.remote});
}

bool Storage::addPlay(const Play& play)
{
    return insert("INSERT INTO plays (time, cid, url, name, remote) "
                  "VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?, ?)",
                  {play.cid, play.url, play.name, play.remote});
}

std::string Storage::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

} // namespace tnk::service
