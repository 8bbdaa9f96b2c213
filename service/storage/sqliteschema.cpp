#include "service/storage/sqliteschema.h"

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

bool run(sqlite3* db, const std::string& sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    error = message ? message : "unknown error";
    sqlite3_free(message);
    return false;
}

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

bool prepareSqliteSchema(sqlite3* db, std::string& error)
{
    return run(db, schema, error) && migrate(db, error);
}

} // namespace tnk::service
