#include "service/storage/sqliteschema.h"

#include <iterator>
#include <optional>
#include <sqlite3.h>

namespace tnk::service {

namespace {

// Outside any transaction: the journal mode cannot change inside one.
const char* const connectionSettings = "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;";

const char* const schema = R"sql(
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

// Later changes to the schema, in order; schema_version holds how many a file has. Files of the
// first versions counted them in PRAGMA user_version, or (the very first) not at all.
const char* const migrations[] = {
    // One row per song of a client, so that collecting it again is one upsert; of duplicates
    // the newest stays.
    "DELETE FROM favourites WHERE id NOT IN (SELECT MAX(id) FROM favourites GROUP BY cid, url, name);"
    "CREATE UNIQUE INDEX favourites_song ON favourites (cid, url, name);",
    // The name search on a trigram index of the folded names (already folded, so taken as they
    // are), kept by triggers; collecting again changes a song's id, renaming its folded name.
    R"sql(
CREATE VIRTUAL TABLE favourites_search USING fts5(folded, content = 'favourites', content_rowid = 'id',
    tokenize = 'trigram case_sensitive 1');
INSERT INTO favourites_search (favourites_search) VALUES ('rebuild');
CREATE TRIGGER favourites_search_insert AFTER INSERT ON favourites BEGIN
    INSERT INTO favourites_search (rowid, folded) VALUES (new.id, new.folded);
END;
CREATE TRIGGER favourites_search_delete AFTER DELETE ON favourites BEGIN
    INSERT INTO favourites_search (favourites_search, rowid, folded) VALUES ('delete', old.id, old.folded);
END;
CREATE TRIGGER favourites_search_update AFTER UPDATE OF id, folded ON favourites BEGIN
    INSERT INTO favourites_search (favourites_search, rowid, folded) VALUES ('delete', old.id, old.folded);
    INSERT INTO favourites_search (rowid, folded) VALUES (new.id, new.folded);
END;
)sql",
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

// The first column of the statement's first row; empty when it is NULL or there is no row.
std::optional<int> readNumber(sqlite3* db, const char* sql, std::string& error, bool& ok)
{
    std::optional<int> number;
    sqlite3_stmt* statement = nullptr;
    int step = SQLITE_ERROR;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK)
        step = sqlite3_step(statement);
    if (step == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL)
        number = sqlite3_column_int(statement, 0);
    ok = step == SQLITE_ROW || step == SQLITE_DONE;
    if (!ok)
        error = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return number;
}

bool migrate(sqlite3* db, std::string& error)
{
    // The tables are made in the same transaction as the migrations, taken for writing at once:
    // instances opening a new file together wait for each other in the busy handler. Statements
    // run one by one would each read first and then ask to write, and a reader asking to write
    // while another instance writes is refused at once, without waiting.
    if (!run(db, "BEGIN IMMEDIATE", error))
        return false;
    bool ok = run(db, schema, error) &&
              run(db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)", error);
    const std::optional<int> recorded =
        ok ? readNumber(db, "SELECT MAX(version) FROM schema_version", error, ok) : std::nullopt;
    const std::optional<int> counted =
        ok && !recorded ? readNumber(db, "PRAGMA user_version", error, ok) : std::nullopt;
    const int version = recorded ? *recorded : counted.value_or(0);
    const int newest = static_cast<int>(std::size(migrations));
    if (ok && version > newest) {
        error = "the file's schema (version " + std::to_string(version) +
                ") is newer than this service knows (" + std::to_string(newest) + ")";
        ok = false;
    }
    for (int i = version; ok && i < newest; ++i)
        ok = run(db, migrations[i], error);
    if (ok && (version < newest || !recorded))
        ok = run(db,
                 "DELETE FROM schema_version; INSERT INTO schema_version (version) VALUES (" +
                     std::to_string(newest) + ")",
                 error);
    if (ok && run(db, "COMMIT", error))
        return true;
    std::string ignored;
    run(db, "ROLLBACK", ignored);
    return false;
}

// Switching a new file to WAL takes the whole file, and SQLite refuses that at once, without the
// busy handler, while another instance opening the same file does the same: tried again for as
// long as a busy statement would wait.
bool applyConnectionSettings(sqlite3* db, std::string& error)
{
    constexpr int WaitMs = 5000;
    constexpr int StepMs = 10;
    for (int waited = 0;; waited += StepMs) {
        if (run(db, connectionSettings, error))
            return true;
        if ((sqlite3_extended_errcode(db) & 0xff) != SQLITE_BUSY || waited >= WaitMs)
            return false;
        sqlite3_sleep(StepMs);
    }
}

} // namespace

bool prepareSqliteSchema(sqlite3* db, std::string& error)
{
    return applyConnectionSettings(db, error) && migrate(db, error);
}

} // namespace tnk::service
