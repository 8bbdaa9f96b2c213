/*
 * Shared length and cap checks for both backends, each returning an empty string when the input
 * passes and a refusal text otherwise, plus backend choice by database name: a PostgreSQL URI goes
 * to PgStorage, anything else is treated as an SQLite file path.
 */
#include "service/storage/storage.h"

#include "service/storage/pgstorage.h"
#include "service/storage/sqlitestorage.h"
#include "service/text/text.h"

namespace tnk::service {

std::string Storage::collectTooLong(const Favourite& song) const
{
    const size_t longest = m_limits.textBytes;
    // Each field is checked on its own, so with the default 2048 a 2049-byte name refuses the
    // collect even when url and cid are short.
    if (song.url.size() <= longest && song.name.size() <= longest && song.cid.size() <= longest)
        return {};
    return "collect refused: its address, name or client number is longer than " + std::to_string(longest) +
           " bytes";
}

std::string Storage::renameTooLong(const Rename& rename) const
{
    // A cut name would rename songs to something their client never sent.
    const size_t longest = m_limits.textBytes;
    if (rename.url.size() <= longest && rename.name.size() <= longest)
        return {};
    return "rename refused: its address or name is longer than " + std::to_string(longest) + " bytes";
}

std::string Storage::capReached(const std::string& cid) const
{
    // The message quotes the configured limit, not the client's actual count.
    return "collect refused: client " + cid + " holds " + std::to_string(m_limits.songsPerClient) + " songs";
}

std::string Storage::cut(const std::string& text) const
{
    return cutUtf8(text, m_limits.textBytes);
}

bool isPostgresUri(const std::string& db)
{
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::unique_ptr<Storage> openStorage(const std::string& db, std::string& error, const StorageLimits& limits)
{
    if (isPostgresUri(db))
        return PgStorage::open(db, error, limits);
    return SqliteStorage::open(db, error, limits);
}

} // namespace tnk::service
