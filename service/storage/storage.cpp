#include "service/storage/storage.h"

#include "service/text/text.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sqlite3.h>

namespace tnk::service {

namespace {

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

// Later changes to the schema, in order; PRAGMA user_version counts those a file has.
const char* const migrations[] = {
    // One row per song of a client, so that collecting it again is one upsert; of duplicates
    // the newest stays.
    "DELETE FROM favourites WHERE id NOT IN (SELECT MAX(id) FROM favourites GROUP BY cid, url, name);"
    "CREATE UNIQUE INDEX favourites_song ON favourites (cid, url, name);",
};

// The notice tables keep their newest rows: a range of the key, found without a scan.
const char* const trimNotices = "DELETE FROM notices WHERE id <= (SELECT MAX(id) FROM notices) - ?";
const char* const trimPlays = "DELETE FROM plays WHERE id <= (SELECT MAX(id) FROM plays) - ?";
const char* const trimRenames = "DELETE FROM renames WHERE id <= (SELECT MAX(id) FROM renames) - ?";

bool run(sqlite3* db, const std::string& sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = message ? message : "unknown error";
    sqlite3_free(message);
    return false;
}

// Brings the file up to the newest schema in one transaction, so that a second process opening
// it meanwhile waits and then finds nothing left to do.
bool migrate(sqlite3* db, std::string& error)
{
    if (!run(db, "BEGIN IMMEDIATE", error))
        return false;
    int version = 0;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);

    const int newest = static_cast<int>(std::size(migrations));
    bool ok = true;
    for (int i = version; ok && i < newest; ++i)
        ok = run(db, migrations[i], error);
    if (ok && version < newest)
        ok = run(db, "PRAGMA user_version = " + std::to_string(newest), error);
    if (ok && run(db, "COMMIT", error))
        return true;
    std::string ignored;
    run(db, "ROLLBACK", ignored);
    return false;
}

} // namespace

std::unique_ptr<Storage> Storage::open(const std::string& path, std::string& error,
                                       const StorageLimits& limits)
{
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec); // a failure shows in sqlite3_open_v2

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "cannot open database " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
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
    if (!migrate(db, error)) {
        error = "cannot update database " + path + ": " + error;
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<Storage>(new Storage(db, limits));
}

Storage::~Storage()
{
    for (const auto& [sql, statement] : m_kept)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

bool Storage::execute(const char* sql, const std::vector<Value>& values, int* changes, std::vector<Row>* rows)
{
    std::lock_guard lock(m_mutex);
    return executeLocked(sql, values, changes, rows);
}

bool Storage::executeLocked(const char* sql, const std::vector<Value>& values, int* changes,
                            std::vector<Row>* rows, bool keep)
{
    sqlite3_stmt* statement = keep ? m_kept[sql] : nullptr;
    if (!statement) {
        if (sqlite3_prepare_v3(m_db, sql, -1, keep ? SQLITE_PREPARE_PERSISTENT : 0, &statement, nullptr) !=
            SQLITE_OK) {
            m_lastError = sqlite3_errmsg(m_db);
            return false;
        }
        if (keep)
            m_kept[sql] = statement;
    }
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
            default: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                row.emplace_back(std::string(text ? text : "",
                                             static_cast<size_t>(sqlite3_column_bytes(statement, column))));
            }
            }
        }
        rows->push_back(std::move(row));
    }
    const bool ok = step == SQLITE_DONE;
    if (!ok)
        m_lastError = sqlite3_errmsg(m_db);
    else if (changes)
        *changes = sqlite3_changes(m_db);
    if (keep) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    } else {
        sqlite3_finalize(statement);
    }
    return ok;
}

bool Storage::insert(const char* sql, const char* trim, std::vector<Value> values)
{
    PendingInsert mine(sql, trim, std::move(values));
    std::unique_lock lock(m_queueMutex);
    m_queue.push_back(&mine);
    if (m_writing) {
        mine.wake.wait(lock, [&mine] { return mine.done || mine.leads; });
        if (mine.done)
            return mine.ok;
    }
    // This thread writes everything queued so far, its own row included. Only the writers of that
    // batch are woken, and the first one queued after it takes over, so no thread wakes for nothing.
    m_writing = true;
    std::vector<PendingInsert*> batch;
    batch.swap(m_queue);
    lock.unlock();
    writeBatch(batch);
    lock.lock();
    for (PendingInsert* pending : batch) {
        pending->done = true;
        pending->wake.notify_one(); // under the lock: a woken writer cannot leave (and take its
                                    // condition with it) before this returns
    }
    if (m_queue.empty()) {
        m_writing = false;
    } else {
        m_queue.front()->leads = true;
        m_queue.front()->wake.notify_one();
    }
    return mine.ok;
}

void Storage::writeBatch(const std::vector<PendingInsert*>& batch)
{
    std::lock_guard lock(m_mutex);
    // A transaction even for one row, so that its trim is part of the same commit.
    bool inTransaction = executeLocked("BEGIN IMMEDIATE", {}, nullptr, nullptr);
    for (size_t i = 0; i < batch.size(); ++i) {
        batch[i]->ok = executeLocked(batch[i]->sql, batch[i]->values, nullptr, nullptr, true);
        if (inTransaction && sqlite3_get_autocommit(m_db)) {
            // The failure rolled the whole transaction back (a full disk, an I/O error): the rows
            // before it are gone too; the rest are written one by one.
            for (size_t j = 0; j < i; ++j)
                batch[j]->ok = false;
            inTransaction = false;
        }
    }
    trimLocked(batch);
    // A trim that failed so badly that it ended the transaction took the rows with it.
    if (!inTransaction || (!sqlite3_get_autocommit(m_db) && commitLocked()))
        return;
    for (PendingInsert* pending : batch)
        pending->ok = false;
}

void Storage::trimLocked(const std::vector<PendingInsert*>& batch)
{
    std::vector<const char*> trimmed;
    for (const PendingInsert* pending : batch) {
        if (!pending->ok || std::find(trimmed.begin(), trimmed.end(), pending->trim) != trimmed.end())
            continue;
        trimmed.push_back(pending->trim);
        executeLocked(pending->trim, {m_limits.noticeRows}, nullptr, nullptr, true);
    }
}

bool Storage::commitLocked()
{
    if (executeLocked("COMMIT", {}, nullptr, nullptr))
        return true;
    rollbackLocked();
    return false;
}

void Storage::rollbackLocked()
{
    if (sqlite3_get_autocommit(m_db))
        return; // already rolled back by the error
    const std::string reason = m_lastError;
    executeLocked("ROLLBACK", {}, nullptr, nullptr);
    m_lastError = reason;
}

bool Storage::transaction(const std::function<bool(Transaction&)>& body)
{
    std::lock_guard lock(m_mutex);
    if (!executeLocked("BEGIN IMMEDIATE", {}, nullptr, nullptr))
        return false;
    Transaction transaction(*this);
    bool ok = false;
    try {
        ok = body(transaction);
    } catch (...) {
        rollbackLocked();
        throw;
    }
    if (ok && !sqlite3_get_autocommit(m_db))
        return commitLocked();
    rollbackLocked();
    return false;
}

bool Storage::Transaction::execute(const char* sql, const std::vector<Value>& values, int* changes,
                                   std::vector<Row>* rows)
{
    // Once an error has rolled the transaction back, a statement would commit on its own.
    if (sqlite3_get_autocommit(m_storage.m_db))
        return false;
    return m_storage.executeLocked(sql, values, changes, rows);
}

bool Storage::Transaction::addRename(const Rename& rename)
{
    if (sqlite3_get_autocommit(m_storage.m_db))
        return false;
    return m_storage.executeLocked("INSERT INTO renames (time, cid, url, name, remote) "
                                   "VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?, ?)",
                                   {m_storage.cut(rename.cid), m_storage.cut(rename.url),
                                    m_storage.cut(rename.name), m_storage.cut(rename.remote)},
                                   nullptr, nullptr, true) &&
           m_storage.executeLocked(trimRenames, {m_storage.m_limits.noticeRows}, nullptr, nullptr, true);
}

bool Storage::Transaction::fail(std::string reason)
{
    m_storage.m_lastError = std::move(reason);
    return false;
}

std::string Storage::cut(const std::string& text) const
{
    return cutUtf8(text, m_limits.textBytes);
}

bool Storage::addNotice(const Notice& notice)
{
    return insert("INSERT INTO notices (time, cid, act, version, remote) "
                  "VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?, ?)",
                  trimNotices,
                  {cut(notice.cid), notice.act, notice.version ? Value(cut(*notice.version)) : Value(nullptr),
                   cut(notice.remote)});
}

bool Storage::addPlay(const Play& play)
{
    return insert("INSERT INTO plays (time, cid, url, name, remote) "
                  "VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?, ?)",
                  trimPlays, {cut(play.cid), cut(play.url), cut(play.name), cut(play.remote)});
}

std::string Storage::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

} // namespace tnk::service
