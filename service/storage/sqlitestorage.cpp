#include "service/storage/sqlitestorage.h"

#include "service/storage/searchkey.h"
#include "service/storage/sqliteschema.h"
#include "service/text/text.h"

#include <algorithm>
#include <filesystem>
#include <sqlite3.h>

namespace tnk::service {

namespace {

// The notice tables keep their newest rows: a range of the key, found without a scan.
const char* const trimNotices = "DELETE FROM notices WHERE id <= (SELECT MAX(id) FROM notices) - ?";
const char* const trimPlays = "DELETE FROM plays WHERE id <= (SELECT MAX(id) FROM plays) - ?";
const char* const trimRenames = "DELETE FROM renames WHERE id <= (SELECT MAX(id) FROM renames) - ?";

std::string text(const Storage::Value& value)
{
    if (const auto* s = std::get_if<std::string>(&value))
        return *s;
    return {};
}

long long number(const Storage::Value& value)
{
    if (const auto* n = std::get_if<long long>(&value))
        return *n;
    return 0;
}

long long firstNumber(const std::vector<Storage::Row>& rows)
{
    return rows.empty() || rows.front().empty() ? 0 : number(rows.front().front());
}

} // namespace

std::unique_ptr<SqliteStorage> SqliteStorage::open(const std::string& path, std::string& error,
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
    if (!prepareSqliteSchema(db, error)) {
        error = "cannot prepare database " + path + ": " + error;
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<SqliteStorage>(new SqliteStorage(db, limits));
}

SqliteStorage::~SqliteStorage()
{
    for (const auto& [sql, statement] : m_kept)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

bool SqliteStorage::execute(const std::string& sql, const std::vector<Value>& values, int* changes,
                            std::vector<Row>* rows)
{
    std::lock_guard lock(m_mutex);
    return executeLocked(sql.c_str(), values, changes, rows);
}

bool SqliteStorage::executeLocked(const char* sql, const std::vector<Value>& values, int* changes,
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

bool SqliteStorage::insert(const char* sql, const char* trim, std::vector<Value> values)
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

void SqliteStorage::writeBatch(const std::vector<PendingInsert*>& batch)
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

void SqliteStorage::trimLocked(const std::vector<PendingInsert*>& batch)
{
    std::vector<const char*> trimmed;
    for (const PendingInsert* pending : batch) {
        if (!pending->ok || std::find(trimmed.begin(), trimmed.end(), pending->trim) != trimmed.end())
            continue;
        trimmed.push_back(pending->trim);
        executeLocked(pending->trim, {limits().noticeRows}, nullptr, nullptr, true);
    }
}

bool SqliteStorage::commitLocked()
{
    if (executeLocked("COMMIT", {}, nullptr, nullptr))
        return true;
    rollbackLocked();
    return false;
}

void SqliteStorage::rollbackLocked()
{
    if (sqlite3_get_autocommit(m_db))
        return; // already rolled back by the error
    const std::string reason = m_lastError;
    executeLocked("ROLLBACK", {}, nullptr, nullptr);
    m_lastError = reason;
}

bool SqliteStorage::transaction(const std::function<bool(Transaction&)>& body)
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

bool SqliteStorage::Transaction::execute(const char* sql, const std::vector<Value>& values, int* changes,
                                         std::vector<Row>* rows)
{
    // Once an error has rolled the transaction back, a statement would commit on its own.
    if (sqlite3_get_autocommit(m_storage.m_db))
        return false;
    return m_storage.executeLocked(sql, values, changes, rows);
}

bool SqliteStorage::Transaction::fail(std::string reason)
{
    m_storage.m_lastError = std::move(reason);
    return false;
}

bool SqliteStorage::addNotice(const Notice& notice)
{
    return insert("INSERT INTO notices (time, cid, act, version, remote) "
                  "VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?, ?)",
                  trimNotices,
                  {cut(notice.cid), notice.act, notice.version ? Value(cut(*notice.version)) : Value(nullptr),
                   cut(notice.remote)});
}

bool SqliteStorage::addPlay(const Play& play)
{
    return insert("INSERT INTO plays (time, cid, url, name, remote) "
                  "VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?, ?)",
                  trimPlays, {cut(play.cid), cut(play.url), cut(play.name), cut(play.remote)});
}

std::string SqliteStorage::refusalOf(Transaction& transaction, const Favourite& song, bool& failed)
{
    if (std::string tooLong = collectTooLong(song); !tooLong.empty())
        return tooLong;
    // The count stops at the cap, so it reads at most that many entries of the song index.
    std::vector<Row> rows;
    failed = !transaction.execute("SELECT COUNT(*) FROM (SELECT 1 FROM favourites WHERE cid = ? LIMIT ?)",
                                  {song.cid, limits().songsPerClient}, nullptr, &rows);
    if (failed || firstNumber(rows) < limits().songsPerClient)
        return {};
    // A song the client already holds only moves to the top.
    rows.clear();
    failed = !transaction.execute("SELECT COUNT(*) FROM favourites WHERE cid = ? AND url = ? AND name = ?",
                                  {song.cid, song.url, song.name}, nullptr, &rows);
    if (failed || firstNumber(rows) > 0)
        return {};
    return capReached(song.cid);
}

bool SqliteStorage::addFavourite(const Favourite& song, const std::string& remote)
{
    return transaction([&](Transaction& transaction) {
        bool failed = false;
        const std::string refusal = refusalOf(transaction, song, failed);
        if (failed)
            return false;
        if (!refusal.empty())
            return transaction.fail(refusal);
        // The same song sent again by the same client under the same name (a refreshed notice, a
        // retry) takes the newest id, which moves it to the top instead of standing twice. One
        // writer at a time holds the file, so the highest id cannot be taken meanwhile.
        return transaction.execute(
            "INSERT INTO favourites (time, cid, url, name, folded, keyword, remote) "
            "VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (cid, url, name) DO UPDATE SET id = (SELECT MAX(id) + 1 FROM favourites), "
            "time = excluded.time, folded = excluded.folded, keyword = excluded.keyword, "
            "remote = excluded.remote",
            {song.cid, song.url, song.name, foldCase(song.name), cut(song.keyword), cut(remote)});
    });
}

int SqliteStorage::renameFavourites(const Rename& rename)
{
    int changed = -1;
    const bool stored = transaction([&](Transaction& transaction) {
        if (std::string tooLong = renameTooLong(rename); !tooLong.empty())
            return transaction.fail(tooLong);
        // The collection is shared: a corrected name serves every client that collected the song.
        // A client's entries for this address become one song under the new name: the newest
        // stays, where the client last put it.
        return transaction.execute("INSERT INTO renames (time, cid, url, name, remote) "
                                   "VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?, ?)",
                                   {cut(rename.cid), rename.url, rename.name, cut(rename.remote)}) &&
               transaction.execute(trimRenames, {limits().noticeRows}) &&
               transaction.execute("DELETE FROM favourites WHERE url = ? AND id NOT IN "
                                   "(SELECT MAX(id) FROM favourites WHERE url = ? GROUP BY cid)",
                                   {rename.url, rename.url}) &&
               transaction.execute("UPDATE favourites SET name = ?, folded = ? WHERE url = ?",
                                   {rename.name, foldCase(rename.name), rename.url}, &changed);
    });
    return stored ? changed : -1;
}

namespace {

// The name search's statements: every song, the trigram index, or a scan for short keys.
struct SearchStatements
{
    const char* count;
    const char* page; // the count's values, then LIMIT and OFFSET
};

constexpr SearchStatements everySong = {
    "SELECT COUNT(*) FROM favourites",
    "SELECT id, time, cid, url, name, keyword FROM favourites ORDER BY id DESC LIMIT ? OFFSET ?"};
constexpr SearchStatements indexed = {
    "SELECT COUNT(*) FROM favourites_search WHERE favourites_search MATCH ?",
    "SELECT f.id, f.time, f.cid, f.url, f.name, f.keyword FROM favourites_search "
    "JOIN favourites AS f ON f.id = favourites_search.rowid WHERE favourites_search MATCH ? "
    "ORDER BY favourites_search.rowid DESC LIMIT ? OFFSET ?"};
constexpr SearchStatements scanned = {
    "SELECT COUNT(*) FROM favourites WHERE instr(folded, ?) > 0",
    "SELECT id, time, cid, url, name, keyword FROM favourites WHERE instr(folded, ?) > 0 "
    "ORDER BY id DESC LIMIT ? OFFSET ?"};

} // namespace

FavouritePage SqliteStorage::findFavourites(const std::string& key, int page, int pageSize)
{
    FavouritePage result;
    const std::string folded = foldCase(key);
    const bool all = folded.empty();
    const bool useIndex = trigramSearchable(folded);
    const SearchStatements& search = all ? everySong : useIndex ? indexed : scanned;
    std::vector<Value> values;
    if (!all)
        values.push_back(useIndex ? ftsPhrase(folded) : folded);

    // The count and the page from one state of the file, also when another process writes it:
    // the lock keeps this instance's writers out, the read transaction the others'.
    std::lock_guard lock(m_mutex);
    auto countAndPage = [&] {
        std::vector<Row> rows;
        if (!executeLocked(search.count, values, nullptr, &rows, true))
            return false;
        result.total = firstNumber(rows);
        const long long pages = std::max<long long>(1, (result.total + pageSize - 1) / pageSize);
        result.page = static_cast<int>(std::clamp<long long>(page, 1, pages));

        rows.clear();
        values.push_back(static_cast<long long>(pageSize));
        values.push_back(static_cast<long long>(result.page - 1) * pageSize);
        if (!executeLocked(search.page, values, nullptr, &rows, true))
            return false;
        for (const Row& row : rows) {
            if (row.size() == 6)
                result.songs.push_back(
                    {number(row[0]), text(row[1]), text(row[2]), text(row[3]), text(row[4]), text(row[5])});
        }
        return true;
    };
    if (!executeLocked("BEGIN", {}, nullptr, nullptr)) {
        result.ok = false;
        return result;
    }
    result.ok = countAndPage() && executeLocked("COMMIT", {}, nullptr, nullptr);
    if (!result.ok)
        rollbackLocked();
    return result;
}

std::string SqliteStorage::lastError() const
{
    std::lock_guard lock(m_mutex);
    return m_lastError;
}

} // namespace tnk::service
