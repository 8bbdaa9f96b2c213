#pragma once

#include "service/storage/storage.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tnk::service {

// The embedded backend: one SQLite file, one connection shared by the worker threads.
//
// Notices and plays are written with group commit: a writer whose row finds another commit under
// way waits for it, and the first one queued after it writes every row queued meanwhile in one
// transaction. Each call still returns only once its row is stored (or has failed), but a burst of
// requests costs one commit instead of one per request. Each commit trims the notice tables to
// their newest rows by key range.
class SqliteStorage final : public Storage
{
public:
    // Opens (creating the file, its folder and the tables when missing, upgrading older files).
    // Null with `error` set on failure.
    static std::unique_ptr<SqliteStorage> open(const std::string& path, std::string& error,
                                               const StorageLimits& limits = {});
    ~SqliteStorage() override;

    bool addNotice(const Notice& notice) override;
    bool addPlay(const Play& play) override;
    bool addFavourite(const Favourite& song, const std::string& remote) override;
    int renameFavourites(const Rename& rename) override;
    FavouritePage findFavourites(const std::string& key, int page, int pageSize) override;
    std::string lastError() const override;
    bool execute(const std::string& sql, const std::vector<Value>& values, int* changes = nullptr,
                 std::vector<Row>* rows = nullptr) override;

    // The statements of one transaction; only valid inside the body given to transaction().
    class Transaction
    {
    public:
        // As execute(). Fails without running once an error has ended the transaction.
        bool execute(const char* sql, const std::vector<Value>& values, int* changes = nullptr,
                     std::vector<Row>* rows = nullptr);
        // Gives up with `reason` as lastError(); returns false for the body to return.
        bool fail(std::string reason);

    private:
        friend class SqliteStorage;
        explicit Transaction(SqliteStorage& storage) : m_storage(storage) {}
        SqliteStorage& m_storage;
    };

    // Runs `body` inside BEGIN IMMEDIATE ... COMMIT, holding the connection throughout (so the
    // body must not call the storage itself, only its Transaction). True only once the commit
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

    SqliteStorage(sqlite3* db, const StorageLimits& limits) : Storage(limits), m_db(db) {}
    bool insert(const char* sql, const char* trim, std::vector<Value> values);
    void writeBatch(const std::vector<PendingInsert*>& batch);
    // Runs the trim statement of each table a row was written to, once.
    void trimLocked(const std::vector<PendingInsert*>& batch);
    // COMMIT, or ROLLBACK when it fails; the commit's error stays in m_lastError.
    bool commitLocked();
    // ROLLBACK unless an error already ended the transaction; m_lastError keeps that error.
    void rollbackLocked();
    // Runs one statement; the caller holds m_mutex. `keep` keeps the compiled statement for the
    // next call with the same text (those that run on every request).
    bool executeLocked(const char* sql, const std::vector<Value>& values, int* changes,
                       std::vector<Row>* rows, bool keep = false);
    // Why a collect cannot be kept, empty when it can; `failed` on a storage error.
    std::string refusalOf(Transaction& transaction, const Favourite& song, bool& failed);

    sqlite3* m_db;
    mutable std::mutex m_mutex; // the connection and m_lastError
    std::string m_lastError;
    std::unordered_map<const char*, sqlite3_stmt*> m_kept; // by the address of the statement's text

    std::mutex m_queueMutex; // the two below and the writers' flags
    std::vector<PendingInsert*> m_queue;
    bool m_writing = false;
};

} // namespace tnk::service
