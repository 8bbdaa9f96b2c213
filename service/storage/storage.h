#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tnk::service {

// What the client tells the service: registrations (act 1) and exits (act 9).
struct Notice
{
    std::string cid;
    int act = 0;
    std::optional<std::string> version; // softVersion, when the address carries it
    std::string remote;                 // the peer's address
};

struct Play
{
    std::string cid;
    std::string url;
    std::string name;
    std::string remote;
};

// A rename notice as received (see renameFavourites).
struct Rename
{
    std::string cid;
    std::string url;
    std::string name;
    std::string remote;
};

// What the database may hold, so that no client can make it grow without end.
struct StorageLimits
{
    // Rows kept in each notice table (notices, plays, renames): the newest ones.
    long long noticeRows = 100000;
    // Bytes of a stored text. Notice texts are cut to it (whole characters); a collected song
    // whose address or name is longer is refused rather than stored cut.
    size_t textBytes = 2048;
    // Songs one client may collect; further new songs are refused.
    long long songsPerClient = 10000;
};

// The service's SQLite database. Tables are created (and older files migrated) when opened; every
// statement is parameterised. Safe to use from the server's worker threads.
//
// Notices and plays are written with group commit: a writer whose row finds another commit under
// way waits for it, and the first one queued after it writes every row queued meanwhile in one
// transaction.
// Each call still returns only once its row is stored (or has failed), but a burst of requests
// costs one commit instead of one per request. The notice tables keep their newest
// `StorageLimits::noticeRows` rows: each commit deletes the older ones by key range.
//
// Writes that belong together (a collect, a rename and the songs it renames) run through
// transaction(): all of them are committed or none.
//
//   notices(id, time, cid, act, version, remote)
//   plays(id, time, cid, url, name, remote)
//   favourites(id, time, cid, url, name, folded, keyword, remote)   the song collection, one row
//                                                                  per (cid, url, name)
//   renames(id, time, cid, url, name, remote)                      rename notices as received
//
// `time` is UTC in ISO 8601 with milliseconds ("2024-05-01T12:00:00.000Z").
class Storage
{
public:
    // Opens (creating the file, its folder and the tables when missing). Null with `error` set
    // on failure.
    static std::unique_ptr<Storage> open(const std::string& path, std::string& error,
                                         const StorageLimits& limits = {});
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    const StorageLimits& limits() const { return m_limits; }

    // False when the row could not be written (the reason goes to `lastError()`).
    bool addNotice(const Notice& notice);
    bool addPlay(const Play& play);

    std::string lastError() const;

    // One parameterised statement for the service's other stores (the collection). `changes`
    // receives the number of rows it changed; `rows` (for a query) its rows, column by column.
    using Value = std::variant<std::nullptr_t, long long, std::string>;
    using Row = std::vector<Value>;
    bool execute(const char* sql, const std::vector<Value>& values, int* changes = nullptr,
                 std::vector<Row>* rows = nullptr);

    // The statements of one transaction; only valid inside the body given to transaction().
    class Transaction
    {
    public:
        // As Storage::execute. Fails without running once an error has ended the transaction.
        bool execute(const char* sql, const std::vector<Value>& values, int* changes = nullptr,
                     std::vector<Row>* rows = nullptr);
        // The rename notice's row, its texts cut and its table trimmed like the other notices'.
        bool addRename(const Rename& rename);
        // Gives up with `reason` as lastError(); returns false for the body to return.
        bool fail(std::string reason);

    private:
        friend class Storage;
        explicit Transaction(Storage& storage) : m_storage(storage) {}
        Storage& m_storage;
    };

    // Runs `body` inside BEGIN IMMEDIATE ... COMMIT, holding the connection throughout (so the
    // body must not call the Storage itself, only its Transaction). True only once the commit
    // succeeded; when the body returns false or a statement or the commit fails, nothing of it
    // is kept.
    bool transaction(const std::function<bool(Transaction&)>& body);

private:
    struct PendingInsert
    {
        PendingInsert(const char* text, const char* trimText, std::vector<Value> bound)
            : sql(text), trim(trimText), values(std::move(bound))
        {}
        const char* sql;
        const char* trim; // deletes the table's rows beyond the newest noticeRows
        std::vector<Value> values;
        bool done = false;
        bool ok = false;
        bool leads = false; // writes the next batch
        std::condition_variable wake;
    };

    Storage(sqlite3* db, const StorageLimits& limits) : m_db(db), m_limits(limits) {}
    bool insert(const char* sql, const char* trim, std::vector<Value> values);
    void writeBatch(const std::vector<PendingInsert*>& batch);
    // Runs the trim statement of each table a row was written to, once.
    void trimLocked(const std::vector<PendingInsert*>& batch);
    // COMMIT, or ROLLBACK when it fails; the commit's error stays in m_lastError.
    bool commitLocked();
    // ROLLBACK unless an error already ended the transaction; m_lastError keeps that error.
    void rollbackLocked();
    std::string cut(const std::string& text) const;
    // Runs one statement; the caller holds m_mutex. `keep` keeps the compiled statement for the
    // next call with the same text (the inserts, which run on every notice).
    bool executeLocked(const char* sql, const std::vector<Value>& values, int* changes,
                       std::vector<Row>* rows, bool keep = false);

    sqlite3* m_db;
    const StorageLimits m_limits;
    mutable std::mutex m_mutex; // the connection and m_lastError
    std::string m_lastError;
    std::unordered_map<const char*, sqlite3_stmt*> m_kept; // by the address of the statement's text

    std::mutex m_queueMutex; // the two below and the writers' flags
    std::vector<PendingInsert*> m_queue;
    bool m_writing = false;
};

} // namespace tnk::service
