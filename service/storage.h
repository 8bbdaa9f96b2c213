#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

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
    explicit Storage(sqlite3* db) : m_db(db) {}
    bool insert(const char* sql, const std::vector<Value>& values) { return execute(sql, values); }

    sqlite3* m_db;
    mutable std::mutex m_mutex;
    std::string m_lastError;
};

} // namespace tnk::service
