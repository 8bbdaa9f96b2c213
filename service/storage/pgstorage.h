#pragma once

#include "service/storage/pgpool.h"
#include "service/storage/searchcache.h"
#include "service/storage/storage.h"

#include <functional>
#include <thread>

namespace tnk::service {

// The shared backend: a PostgreSQL database that any number of service instances use at once,
// each through a small pool of connections. Nothing lives in the instance: orders come from a
// sequence, a client's collects are serialised by a lock of the database, and the notice tables
// are trimmed by whichever writer comes last, so instances never collide. What an instance keeps of
// its searches (SearchCache) is checked against the collection's version in the database on every
// use, so any instance answers as the database stands.
class PgStorage final : public Storage
{
public:
    // Connects to `uri` (libpq's connection URI) and prepares the schema, waiting for another
    // instance that prepares it at the same time. Null with `error` set on failure.
    static std::unique_ptr<PgStorage> open(const std::string& uri, std::string& error,
                                           const StorageLimits& limits = {});
    ~PgStorage() override;

    bool addNotice(const Notice& notice) override;
    bool addPlay(const Play& play) override;
    bool addFavourite(const Favourite& song, const std::string& remote) override;
    int renameFavourites(const Rename& rename) override;
    FavouritePage findFavourites(const std::string& key, int page, int pageSize) override;
    std::string lastError() const override;
    bool execute(const std::string& sql, const std::vector<Value>& values, int* changes = nullptr,
                 std::vector<Row>* rows = nullptr) override;

private:
    // The statements of one transaction, each with "$n" parameters.
    class Statements;
    // What a name search looks for: a condition on favourites and its values ($1 ...).
    struct SearchMatch
    {
        std::string condition;
        std::vector<Value> values;
    };
    enum class Read
    {
        Done,
        Stale, // the collection changed since the entry was made
        Failed,
    };

    PgStorage(const std::string& uri, const StorageLimits& limits);
    // Runs `body` in one transaction on a pooled connection: true only once it is committed.
    // When the body returns false or a statement fails, nothing of it is kept.
    bool transact(const std::function<bool(Statements&)>& body);
    // Runs `body` without a transaction, each statement on its own snapshot: for reads of one
    // statement, which need no BEGIN and COMMIT around them.
    bool readAlone(const std::function<bool(Statements&)>& body);
    // Either of the two above, on a transaction of the given kind.
    template <typename Transaction> bool within(const std::function<bool(Statements&)>& body);
    // Inserts one notice row and trims its table, in one transaction.
    bool insertNotice(const char* sql, const char* trim, const std::vector<Value>& values);
    std::string refusalOf(Statements& statements, const Favourite& song);
    // Every match of a search (null on a storage error), at the version it was read at.
    std::shared_ptr<const SearchCache::Entry> matchesOf(const SearchMatch& match);
    // The page of the entry's matches; Stale when the database is at another version by now.
    Read cachedPage(const SearchCache::Entry& entry, int page, int pageSize, FavouritePage& result);
    // The page read from the matches themselves, without the cache.
    FavouritePage uncachedPage(const SearchMatch& match, int page, int pageSize);
    void setError(std::string error);

    PgPool m_pool;
    SearchCache m_searches;
    mutable std::mutex m_errorMutex;
    std::string m_lastError;
    std::thread m_warming; // the rest of the pool, opened after the start
};

} // namespace tnk::service
