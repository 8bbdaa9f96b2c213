#pragma once

#include <condition_variable>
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

// The service's SQLite database. Tables are created when missing; every statement is
// parameterised. Safe to use from the server's worker threads.
//
// Notices and plays are written with group commit: a writer whose row finds another commit under
// way waits for it, and the first one queued after it writes every row queued meanwhile in one
// transaction.
// Each call still returns only once its row is stored (or has failed), but a burst of requests
// costs one commit instead of one per request.
//
//   notices(id, time, cid, act, version, remote)
//   plays(id, time, cid, url, name, remote)
//   favourites(id, time, cid, url, name, folded, keyword, remote)   the song collection
//   renames(id, time, cid, url, name, remote)                      rename notices as received
//
// `time` is UTC in ISO 8601 with milliseconds ("2024-05-01T12:00:00.000Z").
class Storage
{
public:
    // Opens (creating the file, its folder and the tables when missing). Null with `error` set
    // on failure.
    static std::unique_ptr<Storage> open(const std::string& path, std::string& error);
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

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

private:
    struct PendingInsert
    {
        PendingInsert(const char* text, std::vector<Value> bound) : sql(text), values(std::move(bound)) {}
        const char* sql;
        std::vector<Value> values;
        bool done = false;
        bool ok = false;
        bool leads = false; // writes the next batch
        std::condition_variable wake;
    };

    explicit Storage(sqlite3* db) : m_db(db) {}
    bool insert(const char* sql, std::vector<Value> values);
    void writeBatch(const std::vector<PendingInsert*>& batch);
    // Runs one statement; the caller holds m_mutex. `keep` keeps the compiled statement for the
    // next call with the same text (the inserts, which run on every notice).
    bool executeLocked(const char* sql, const std::vector<Value>& values, int* changes,
                       std::vector<Row>* rows, bool keep = false);

    sqlite3* m_db;
    mutable std::mutex m_mutex; // the connection and m_lastError
    std::string m_lastError;
    std::unordered_map<const char*, sqlite3_stmt*> m_kept; // by the address of the statement's text

    std::mutex m_queueMutex; // the two below and the writers' flags
    std::vector<PendingInsert*> m_queue;
    bool m_writing = false;
};

} // namespace tnk::service
