#include "service/storage/pgschema.h"

#include <iterator>
#include <pqxx/pqxx>

namespace tnk::service {

namespace {

// The changes of the schema, in order; schema_version holds how many a database has. Texts may
// be 2 KiB each, more than a B-tree entry can hold together, so the song key is indexed by
// digests and addresses by hash.
const char* const migrations[] = {
    R"sql(
CREATE TABLE notices (
    id BIGSERIAL PRIMARY KEY,
    time TEXT NOT NULL,
    cid TEXT NOT NULL,
    act INTEGER NOT NULL,
    version TEXT,
    remote TEXT NOT NULL
);
CREATE TABLE plays (
    id BIGSERIAL PRIMARY KEY,
    time TEXT NOT NULL,
    cid TEXT NOT NULL,
    url TEXT NOT NULL,
    name TEXT NOT NULL,
    remote TEXT NOT NULL
);
CREATE SEQUENCE favourites_order;
CREATE TABLE favourites (
    id BIGINT PRIMARY KEY DEFAULT nextval('favourites_order'),
    time TEXT NOT NULL,
    cid TEXT NOT NULL,
    url TEXT NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    keyword TEXT NOT NULL,
    remote TEXT NOT NULL
);
ALTER SEQUENCE favourites_order OWNED BY favourites.id;
CREATE UNIQUE INDEX favourites_song ON favourites (md5(cid), md5(url), md5(name));
CREATE INDEX favourites_url ON favourites USING hash (url);
CREATE TABLE renames (
    id BIGSERIAL PRIMARY KEY,
    time TEXT NOT NULL,
    cid TEXT NOT NULL,
    url TEXT NOT NULL,
    name TEXT NOT NULL,
    remote TEXT NOT NULL
);
)sql",
    // The name search on a trigram index of the folded names.
    R"sql(
CREATE EXTENSION IF NOT EXISTS pg_trgm;
CREATE INDEX favourites_search ON favourites USING gin (folded gin_trgm_ops);
)sql",
    // The collection's version: every statement that writes the collection counts one up in its
    // own transaction, so instances keeping search results know at once when theirs are stale.
    // Before the statement, so that every writer takes the version's row lock ahead of any song's
    // row lock and writers cannot deadlock; a statement that changes nothing still counts.
    R"sql(
CREATE TABLE collection_version (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    version BIGINT NOT NULL
);
INSERT INTO collection_version (id, version) VALUES (1, 0);
CREATE FUNCTION collection_changed() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    UPDATE collection_version SET version = version + 1 WHERE id = 1;
    RETURN NULL;
END
$$;
CREATE TRIGGER favourites_changed BEFORE INSERT OR UPDATE OR DELETE OR TRUNCATE ON favourites
    FOR EACH STATEMENT EXECUTE FUNCTION collection_changed();
)sql",
};

// The key of the lock that instances preparing the schema take turns on.
constexpr long long SchemaLock = 0x74756e6f6b61; // "tunoka"

} // namespace

bool preparePgSchema(pqxx::connection& connection, std::string& error)
{
    try {
        pqxx::work work(connection);
        work.exec_params("SELECT pg_advisory_xact_lock($1)", SchemaLock);
        work.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        const pqxx::result found = work.exec("SELECT MAX(version) FROM schema_version");
        const int version = found[0][0].is_null() ? 0 : found[0][0].as<int>();
        const int newest = static_cast<int>(std::size(migrations));
        if (version > newest) {
            error = "the database's schema (version " + std::to_string(version) +
                    ") is newer than this service knows (" + std::to_string(newest) + ")";
            return false;
        }
        for (int i = version; i < newest; ++i)
            work.exec(migrations[i]);
        if (version < newest) {
            work.exec("DELETE FROM schema_version");
            work.exec_params("INSERT INTO schema_version (version) VALUES ($1)", newest);
        }
        work.commit();
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

} // namespace tnk::service
