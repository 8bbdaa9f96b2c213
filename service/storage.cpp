#include "service/storage.h"

#include <filesystem>
#include <sqlite3.h>

namespace tnk::service {

namespace {

const char* const schema = R"sql(
PRAGMA journal_mode = WAL;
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
)sql";

} // namespace

std::unique_ptr<Storage> Storage::open(const std::string& path, std::string& error)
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
    return std::unique_ptr<Storage>(new Storage(db));
}

Storage::~Storage()
{
    sqlite3_close(m_db);
}

bool Storage::insert(const char* sql, const std::vector<Value>& values)
{
    std::lock_guard lock(m_mutex);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        m_lastError = sqlite3_errmsg(m_db);
        return false;
    }
    int index = 1;
    for (const Value& value : values) {
        if (const auto* text = std::get_if<std::string>(&value))
            sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()),
                              SQLITE_TRANSIENT);
        else if (const auto* number = std::get_if<int>(&value))
            sqlite3_bind_int(statement, index, *number);
        else
            sqlite3_bind_null(statement, index);
        ++index;
    }
    const bool ok = sqlite3_step(statement) == SQLITE_DONE;
    if (!ok)
        m_lastError = sqlite3_errmsg(m_db);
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
