/*
 * Keeps the library index in a SQLite table keyed by root and relative path, behind the IndexCache
 * interface. openIndexCache opens the file with a serialized connection and a busy timeout,
 * creates the table when it is missing, and hands the connection to SqliteIndexCache, which closes
 * it when destroyed. load reads every row of one root with a single statement. store and remove
 * run one prepared statement per row inside a single BEGIN IMMEDIATE transaction, so a failing row
 * rolls back the whole call. Each failure keeps SQLite's message for lastError.
 */
#include "service/library/indexcache.h"

#include <sqlite3.h>

namespace tnk::service {

namespace {

// Paths are the file system's bytes, not necessarily UTF-8: they are kept as blobs.
const char* const Schema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
CREATE TABLE IF NOT EXISTS library_files (
    root BLOB NOT NULL,
    path BLOB NOT NULL,
    size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL,
    reader INTEGER NOT NULL,
    title TEXT NOT NULL,
    artist TEXT NOT NULL,
    album TEXT NOT NULL,
    duration INTEGER NOT NULL,
    PRIMARY KEY (root, path)
) WITHOUT ROWID;
)sql";

// Owns one prepared statement and finalizes it on scope exit, also when prepare failed and the
// handle is still null, which sqlite3_finalize accepts.
struct Statement
{
    sqlite3_stmt* handle = nullptr;
    ~Statement() { sqlite3_finalize(handle); }
    void bindBytes(int index, const std::string& bytes)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the bound string need not outlive the
        // step.
        sqlite3_bind_blob(handle, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    void bindText(int index, const std::string& text)
    {
        sqlite3_bind_text(handle, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    // Reads any column as raw bytes, TEXT columns included. A NULL or zero-length value gives a
    // null pointer here, and so an empty string.
    std::string column(int index) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(handle, index));
        return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(handle, index)))
                    : std::string();
    }
};

class SqliteIndexCache : public IndexCache
{
public:
    explicit SqliteIndexCache(sqlite3* db) : m_db(db) {}
    ~SqliteIndexCache() override { sqlite3_close(m_db); }

    std::vector<CachedFile> load(const std::string& root) override
    {
        std::vector<CachedFile> files;
        Statement select;
        // A prepare failure gives an empty list, the same as a root with no rows.
        if (!prepare(select, "SELECT path, size, mtime_ns, reader, title, artist, album, duration "
                             "FROM library_files WHERE root = ?"))
            return files;
        select.bindBytes(1, root);
        int step;
        while ((step = sqlite3_step(select.handle)) == SQLITE_ROW) {
            CachedFile file;
            file.relativePath = select.column(0);
            file.size = static_cast<std::uint64_t>(sqlite3_column_int64(select.handle, 1));
            file.mtimeNs = sqlite3_column_int64(select.handle, 2);
            file.reader = sqlite3_column_int(select.handle, 3);
            file.title = select.column(4);
            file.artist = select.column(5);
            file.album = select.column(6);
            file.durationSeconds = sqlite3_column_int(select.handle, 7);
            files.push_back(std::move(file));
        }
        // An error partway through drops the rows already read, so the caller sees empty rather
        // than a partial index. Every file of the root then has its tags read again.
        if (step != SQLITE_DONE) {
            noteError();
            files.clear();
        }
        return files;
    }

    bool store(const std::string& root, const std::vector<CachedFile>& files) override
    {
        // The primary key is (root, path), so OR REPLACE overwrites a file already kept instead of
        // failing. The values follow the table's column order.
        return inTransaction("INSERT OR REPLACE INTO library_files VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             files.size(), [&](Statement& insert, size_t i) {
                                 const CachedFile& file = files[i];
                                 insert.bindBytes(1, root);
                                 insert.bindBytes(2, file.relativePath);
                                 sqlite3_bind_int64(insert.handle, 3, static_cast<sqlite3_int64>(file.size));
                                 sqlite3_bind_int64(insert.handle, 4, file.mtimeNs);
                                 sqlite3_bind_int(insert.handle, 5, file.reader);
                                 insert.bindText(6, file.title);
                                 insert.bindText(7, file.artist);
                                 insert.bindText(8, file.album);
                                 sqlite3_bind_int(insert.handle, 9, file.durationSeconds);
                             });
    }

    bool remove(const std::string& root, const std::vector<std::string>& relativePaths) override
    {
        // A path with no row deletes nothing and still counts as success.
        return inTransaction("DELETE FROM library_files WHERE root = ? AND path = ?", relativePaths.size(),
                             [&](Statement& remove, size_t i) {
                                 remove.bindBytes(1, root);
                                 remove.bindBytes(2, relativePaths[i]);
                             });
    }

    std::string lastError() const override { return m_error; }

private:
    bool prepare(Statement& statement, const char* sql)
    {
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement.handle, nullptr) == SQLITE_OK)
            return true;
        noteError();
        return false;
    }

    void noteError() { m_error = sqlite3_errmsg(m_db); }

    bool run(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        noteError();
        return false;
    }

    // Runs `sql` once per row in one transaction: the service's own writers wait for one short
    // commit rather than many.
    template <typename Bind> bool inTransaction(const char* sql, size_t rows, Bind bind)
    {
        // No rows means no transaction is opened at all.
        if (rows == 0)
            return true;
        Statement statement;
        // BEGIN IMMEDIATE takes the write lock before any row is written, waiting up to the busy
        // timeout.
        if (!prepare(statement, sql) || !run("BEGIN IMMEDIATE"))
            return false;
        for (size_t i = 0; i < rows; ++i) {
            bind(statement, i);
            if (sqlite3_step(statement.handle) != SQLITE_DONE) {
                noteError();
                sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
                return false;
            }
            // The reset lets the same statement run again for the next row. The next bind call
            // replaces every parameter.
            sqlite3_reset(statement.handle);
        }
        if (run("COMMIT"))
            return true;
        // A COMMIT that fails can leave the transaction open, so it is ended here.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

    sqlite3* m_db;
    std::string m_error;
};

} // namespace

std::unique_ptr<IndexCache> openIndexCache(const std::string& db, std::string& error)
{
    error.clear();
    // A database server (a "postgresql://" address) keeps no index yet: the library is read from
    // its files at every start.
    if (db.find("://") != std::string::npos)
        return nullptr;
    sqlite3* handle = nullptr;
    // FULLMUTEX serializes calls on this connection across threads.
    if (sqlite3_open_v2(db.c_str(), &handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        error = "cannot open the library index in " + db + ": " +
                (handle ? sqlite3_errmsg(handle) : "out of memory");
        sqlite3_close(handle);
        return nullptr;
    }
    // The service's own writers share the file; wait for them rather than fail.
    sqlite3_busy_timeout(handle, 5000);
    char* message = nullptr;
    // sqlite3_exec runs each statement of Schema in turn: WAL mode, then the table, created only
    // when it does not exist yet.
    if (sqlite3_exec(handle, Schema, nullptr, nullptr, &message) != SQLITE_OK) {
        error = "cannot prepare the library index in " + db + ": " + (message ? message : "unknown error");
        sqlite3_free(message);
        sqlite3_close(handle);
        return nullptr;
    }
    // The connection now belongs to the cache object, which closes it.
    return std::make_unique<SqliteIndexCache>(handle);
}

} // namespace tnk::service
