#include "service/storage/pgstorage.h"

#include "service/storage/pgschema.h"
#include "service/storage/searchkey.h"
#include "service/text/text.h"

#include <algorithm>
#include <pqxx/pqxx>

namespace tnk::service {

namespace {

constexpr size_t PoolSize = 8;

// A page of kept matches: the collection's version and the page's songs ($1, ids as an array) from
// one snapshot. At the version the ids were read at, every one of them is there.
const char* const PageById = "page_by_id";
const char* const PageByIdSql =
    "SELECT v.version, f.id, f.time, f.cid, f.url, f.name, f.keyword FROM collection_version AS v "
    "LEFT JOIN favourites AS f ON f.id = ANY(CAST($1 AS BIGINT[])) WHERE v.id = 1 ORDER BY f.id DESC";

// Times as the SQLite backend writes them: UTC, ISO 8601, milliseconds.
#define PG_NOW "to_char(clock_timestamp() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')"

// The notice tables keep their newest rows. Rows that a concurrent writer is already deleting are
// left to it, so that writers never wait for one another here nor deadlock.
const char* const trimNotices = "DELETE FROM notices WHERE id IN (SELECT id FROM notices "
                                "WHERE id <= (SELECT MAX(id) FROM notices) - $1 FOR UPDATE SKIP LOCKED)";
const char* const trimPlays = "DELETE FROM plays WHERE id IN (SELECT id FROM plays "
                              "WHERE id <= (SELECT MAX(id) FROM plays) - $1 FOR UPDATE SKIP LOCKED)";
const char* const trimRenames = "DELETE FROM renames WHERE id IN (SELECT id FROM renames "
                                "WHERE id <= (SELECT MAX(id) FROM renames) - $1 FOR UPDATE SKIP LOCKED)";

// The first class of advisory locks: one client's collects.
constexpr int ClientLock = 1;

// PostgreSQL text holds valid UTF-8 without NUL; anything else would fail the whole statement.
std::string pgText(const std::string& text)
{
    std::string valid = toValidUtf8(text);
    replaceAll(valid, std::string_view("\0", 1), "\xEF\xBF\xBD");
    return valid;
}

// "?" placeholders as "$1", "$2" ..., outside quoted text and names.
std::string numberedParameters(const std::string& sql)
{
    std::string out;
    char quote = 0;
    int next = 1;
    for (const char c : sql) {
        if (quote) {
            quote = c == quote ? 0 : quote;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            out += '$' + std::to_string(next++);
            continue;
        }
        out += c;
    }
    return out;
}

Storage::Value valueOf(const pqxx::field& field)
{
    if (field.is_null())
        return nullptr;
    constexpr pqxx::oid Int8 = 20, Int2 = 21, Int4 = 23;
    const pqxx::oid type = field.type();
    if (type == Int8 || type == Int2 || type == Int4)
        return field.as<long long>();
    return std::string(field.c_str(), field.size());
}

long long firstNumber(const pqxx::result& result)
{
    return result.empty() || result[0][0].is_null() ? 0 : result[0][0].as<long long>();
}

// A song from the columns id, time, cid, url, name, keyword, the first at `at`.
Favourite songOf(const pqxx::row& row, pqxx::row::size_type at)
{
    return {row[at].as<long long>(), row[at + 1].c_str(), row[at + 2].c_str(),
            row[at + 3].c_str(),     row[at + 4].c_str(), row[at + 5].c_str()};
}

} // namespace

class PgStorage::Statements
{
public:
    explicit Statements(pqxx::transaction_base& work) : m_work(work) {}

    pqxx::result run(const std::string& sql, const std::vector<Value>& values = {})
    {
        return m_work.exec_params(sql, pqxx::prepare::make_dynamic_params(parametersOf(values)));
    }

    // A statement the pool prepared on every connection, by name.
    pqxx::result runPrepared(const std::string& name, const std::vector<Value>& values)
    {
        return m_work.exec_prepared(name, pqxx::prepare::make_dynamic_params(parametersOf(values)));
    }

    // Gives up with `reason` as lastError(); returns false for the body to return.
    bool fail(std::string reason)
    {
        m_reason = std::move(reason);
        return false;
    }
    const std::string& reason() const { return m_reason; }

private:
    // The values as text (null for SQL's NULL), valid until the next call.
    const std::vector<const char*>& parametersOf(const std::vector<Value>& values)
    {
        m_texts.clear();
        for (const Value& value : values) {
            if (const auto* text = std::get_if<std::string>(&value))
                m_texts.push_back(pgText(*text));
            else if (const auto* number = std::get_if<long long>(&value))
                m_texts.push_back(std::to_string(*number));
            else
                m_texts.emplace_back();
        }
        m_parameters.clear();
        for (size_t i = 0; i < values.size(); ++i)
            m_parameters.push_back(std::holds_alternative<std::nullptr_t>(values[i]) ? nullptr
                                                                                     : m_texts[i].c_str());
        return m_parameters;
    }

    pqxx::transaction_base& m_work;
    std::string m_reason;
    std::vector<std::string> m_texts;
    std::vector<const char*> m_parameters;
};

PgStorage::PgStorage(const std::string& uri, const StorageLimits& limits)
    : Storage(limits), m_pool(uri, PoolSize, {{PageById, PageByIdSql}}),
      m_searches(limits.searchCacheBytes, limits.searchIdsPerKey)
{}

std::unique_ptr<PgStorage> PgStorage::open(const std::string& uri, std::string& error,
                                           const StorageLimits& limits)
{
    std::unique_ptr<PgStorage> storage(new PgStorage(uri, limits));
    PgPool::Lease connection = storage->m_pool.borrow(error);
    if (!connection) {
        error = "cannot connect to the database: " + error;
        return nullptr;
    }
    if (!preparePgSchema(*connection, error)) {
        error = "cannot prepare the database: " + error;
        return nullptr;
    }
    // The service answers meanwhile; the first requests then find their connections ready.
    storage->m_warming = std::thread([pool = &storage->m_pool] {
        pool->warmUp([](pqxx::connection& c) {
            pqxx::nontransaction work(c);
            work.exec_prepared(PageById, "{}");
            work.exec("EXPLAIN SELECT id FROM favourites WHERE folded LIKE '%abc%' ORDER BY id DESC");
        });
    });
    return storage;
}

PgStorage::~PgStorage()
{
    if (m_warming.joinable())
        m_warming.join();
}

template <typename Transaction> bool PgStorage::within(const std::function<bool(Statements&)>& body)
{
    std::string error;
    PgPool::Lease connection = m_pool.borrow(error);
    if (!connection) {
        setError("cannot connect to the database: " + error);
        return false;
    }
    try {
        Transaction transaction(*connection);
        Statements statements(transaction);
        if (!body(statements)) {
            if (!statements.reason().empty())
                setError(statements.reason());
            return false; // the transaction's end rolls it back
        }
        transaction.commit();
        return true;
    } catch (const pqxx::broken_connection& e) {
        connection.discard();
        setError(e.what());
    } catch (const pqxx::in_doubt_error& e) {
        connection.discard();
        setError(e.what());
    } catch (const std::exception& e) {
        setError(e.what());
    }
    return false;
}

bool PgStorage::transact(const std::function<bool(Statements&)>& body)
{
    return within<pqxx::work>(body);
}

bool PgStorage::readAlone(const std::function<bool(Statements&)>& body)
{
    return within<pqxx::nontransaction>(body);
}

bool PgStorage::execute(const std::string& sql, const std::vector<Value>& values, int* changes,
                        std::vector<Row>* rows)
{
    return transact([&](Statements& statements) {
        const pqxx::result result = statements.run(numberedParameters(sql), values);
        if (changes)
            *changes = static_cast<int>(result.affected_rows());
        for (size_t r = 0; rows && r < result.size(); ++r) {
            Row row;
            for (const pqxx::field& field : result[r])
                row.push_back(valueOf(field));
            rows->push_back(std::move(row));
        }
        return true;
    });
}

bool PgStorage::insertNotice(const char* sql, const char* trim, const std::vector<Value>& values)
{
    return transact([&](Statements& statements) {
        statements.run(sql, values);
        statements.run(trim, {limits().noticeRows});
        return true;
    });
}

bool PgStorage::addNotice(const Notice& notice)
{
    return insertNotice("INSERT INTO notices (time, cid, act, version, remote) VALUES (" PG_NOW
                        ", $1, $2, $3, $4)",
                        trimNotices,
                        {cut(notice.cid), static_cast<long long>(notice.act),
                         notice.version ? Value(cut(*notice.version)) : Value(nullptr), cut(notice.remote)});
}

bool PgStorage::addPlay(const Play& play)
{
    return insertNotice("INSERT INTO plays (time, cid, url, name, remote) VALUES (" PG_NOW
                        ", $1, $2, $3, $4)",
                        trimPlays, {cut(play.cid), cut(play.url), cut(play.name), cut(play.remote)});
}

std::string PgStorage::refusalOf(Statements& statements, const Favourite& song)
{
    if (std::string tooLong = collectTooLong(song); !tooLong.empty())
        return tooLong;
    // One collect of a client at a time, on every instance, so that two cannot both pass the cap.
    statements.run("SELECT pg_advisory_xact_lock($1, hashtext($2))",
                   {static_cast<long long>(ClientLock), song.cid});
    // The count stops at the cap, so it reads at most that many entries of the song index.
    const long long held =
        firstNumber(statements.run("SELECT COUNT(*) FROM (SELECT 1 FROM favourites "
                                   "WHERE md5(cid) = md5($1) AND cid = $1 LIMIT $2) AS held",
                                   {song.cid, limits().songsPerClient}));
    if (held < limits().songsPerClient)
        return {};
    // A song the client already holds only moves to the top.
    const long long same = firstNumber(
        statements.run("SELECT COUNT(*) FROM favourites WHERE md5(cid) = md5($1) AND md5(url) = md5($2) "
                       "AND md5(name) = md5($3) AND cid = $1 AND url = $2 AND name = $3",
                       {song.cid, song.url, song.name}));
    return same > 0 ? std::string() : capReached(song.cid);
}

bool PgStorage::addFavourite(const Favourite& song, const std::string& remote)
{
    return transact([&](Statements& statements) {
        const std::string refusal = refusalOf(statements, song);
        if (!refusal.empty())
            return statements.fail(refusal);
        // Collected again (a refreshed notice, a retry by a balancer): the song takes the next
        // number of the order, which moves it to the top instead of standing twice.
        statements.run(
            "INSERT INTO favourites (time, cid, url, name, folded, keyword, remote) VALUES (" PG_NOW
            ", $1, $2, $3, $4, $5, $6) "
            "ON CONFLICT ((md5(cid)), (md5(url)), (md5(name))) DO UPDATE SET "
            "id = nextval('favourites_order'), time = excluded.time, folded = excluded.folded, "
            "keyword = excluded.keyword, remote = excluded.remote",
            {song.cid, song.url, song.name, foldCase(song.name), cut(song.keyword), cut(remote)});
        return true;
    });
}

int PgStorage::renameFavourites(const Rename& rename)
{
    int changed = -1;
    const bool stored = transact([&](Statements& statements) {
        if (std::string tooLong = renameTooLong(rename); !tooLong.empty())
            return statements.fail(tooLong);
        statements.run("INSERT INTO renames (time, cid, url, name, remote) VALUES (" PG_NOW
                       ", $1, $2, $3, $4)",
                       {cut(rename.cid), rename.url, rename.name, cut(rename.remote)});
        statements.run(trimRenames, {limits().noticeRows});
        // As on one machine: every client's entries renamed, one song per client, its newest.
        statements.run("DELETE FROM favourites WHERE url = $1 AND id NOT IN "
                       "(SELECT MAX(id) FROM favourites WHERE url = $1 GROUP BY cid)",
                       {rename.url});
        changed = static_cast<int>(statements
                                       .run("UPDATE favourites SET name = $2, folded = $3 WHERE url = $1",
                                            {rename.url, rename.name, foldCase(rename.name)})
                                       .affected_rows());
        return true;
    });
    return stored ? changed : -1;
}

FavouritePage PgStorage::findFavourites(const std::string& key, int page, int pageSize)
{
    const std::string folded = foldCase(key);
    SearchMatch match;
    // LIKE on the trigram index; keys too short for trigrams are looked for by a scan.
    const bool useIndex = trigramSearchable(folded);
    match.condition = folded.empty() ? "TRUE" : useIndex ? "folded LIKE $1" : "strpos(folded, $1) > 0";
    if (!folded.empty())
        match.values.push_back(useIndex ? likeContaining(folded) : folded);
    if (!m_searches.enabled())
        return uncachedPage(match, page, pageSize);

    // A change between reading the matches and reading the page makes them stale: they are read
    // again, and under writes that never let up the page is read without them.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::shared_ptr<const SearchCache::Entry> entry = m_searches.find(folded);
        if (!entry && (entry = matchesOf(match)))
            m_searches.store(folded, entry);
        FavouritePage result;
        if (!entry) {
            result.ok = false;
            return result;
        }
        if (!entry->complete) {
            result = uncachedPage(match, page, pageSize);
            // A key with fewer matches by now is kept again.
            if (result.ok && result.total <= static_cast<long long>(m_searches.idsPerKey()))
                m_searches.forget(folded, entry.get());
            return result;
        }
        const Read read = cachedPage(*entry, page, pageSize, result);
        if (read != Read::Stale) {
            result.ok = read == Read::Done;
            return result;
        }
        m_searches.forget(folded, entry.get());
    }
    return uncachedPage(match, page, pageSize);
}

std::shared_ptr<const SearchCache::Entry> PgStorage::matchesOf(const SearchMatch& match)
{
    auto entry = std::make_shared<SearchCache::Entry>();
    const size_t most = m_searches.idsPerKey();
    std::vector<Value> values = match.values;
    values.push_back(static_cast<long long>(most + 1));
    const bool read = readAlone([&](Statements& statements) {
        // The version and the matches from one snapshot. Unordered, so that the plan has no reason
        // to walk the order's index past non-matching songs; sorted here.
        const pqxx::result rows = statements.run(
            "SELECT v.version, f.id FROM collection_version AS v LEFT JOIN LATERAL (SELECT id FROM "
            "favourites WHERE " +
                match.condition + " LIMIT $" + std::to_string(values.size()) +
                ") AS f ON TRUE WHERE v.id = 1",
            values);
        if (rows.empty())
            return statements.fail("the collection's version is missing");
        entry->version = rows[0][0].as<long long>();
        entry->complete = rows.size() <= most;
        for (size_t r = 0; entry->complete && r < rows.size(); ++r) {
            if (!rows[r][1].is_null())
                entry->ids.push_back(rows[r][1].as<long long>());
        }
        return true;
    });
    if (!read)
        return nullptr;
    std::sort(entry->ids.rbegin(), entry->ids.rend());
    return entry;
}

PgStorage::Read PgStorage::cachedPage(const SearchCache::Entry& entry, int page, int pageSize,
                                      FavouritePage& result)
{
    const std::vector<long long>& ids = entry.ids;
    result.total = static_cast<long long>(ids.size());
    const long long pages = std::max<long long>(1, (result.total + pageSize - 1) / pageSize);
    result.page = static_cast<int>(std::clamp<long long>(page, 1, pages));
    const size_t first = std::min(ids.size(), static_cast<size_t>(result.page - 1) * pageSize);
    const size_t end = std::min(ids.size(), first + static_cast<size_t>(pageSize));
    std::string wanted = "{";
    for (size_t i = first; i < end; ++i)
        wanted += (i > first ? "," : "") + std::to_string(ids[i]);
    wanted += '}';

    bool current = false;
    const bool read = readAlone([&](Statements& statements) {
        const pqxx::result rows = statements.runPrepared(PageById, {wanted});
        current = !rows.empty() && rows[0][0].as<long long>() == entry.version;
        for (size_t r = 0; current && r < rows.size(); ++r) {
            if (!rows[r][1].is_null())
                result.songs.push_back(songOf(rows[r], 1));
        }
        current = current && result.songs.size() == end - first;
        return true;
    });
    if (!read)
        return Read::Failed;
    if (!current) {
        result.songs.clear();
        return Read::Stale;
    }
    return Read::Done;
}

FavouritePage PgStorage::uncachedPage(const SearchMatch& match, int page, int pageSize)
{
    FavouritePage result;
    result.page = std::max(1, page);
    // The page's ids and the total from one pass over the matches carrying nothing but their ids,
    // then the page's songs by id, in one statement.
    auto pageQuery = [&](Statements& statements) {
        std::vector<Value> bound = match.values;
        bound.push_back(static_cast<long long>(pageSize));
        bound.push_back(static_cast<long long>(result.page - 1) * pageSize);
        return statements.run(
            "WITH page AS (SELECT id, COUNT(*) OVER () AS total FROM favourites WHERE " + match.condition +
                " ORDER BY id DESC LIMIT $" + std::to_string(bound.size() - 1) + " OFFSET $" +
                std::to_string(bound.size()) +
                ") SELECT f.id, f.time, f.cid, f.url, f.name, f.keyword, page.total FROM page "
                "JOIN favourites AS f ON f.id = page.id ORDER BY f.id DESC",
            bound);
    };
    result.ok = readAlone([&](Statements& statements) {
        pqxx::result rows = pageQuery(statements);
        // Only a page past the end needs the count first, to show the last page instead.
        if (rows.empty() && result.page > 1) {
            const long long total = firstNumber(
                statements.run("SELECT COUNT(*) FROM favourites WHERE " + match.condition, match.values));
            const long long pages = std::max<long long>(1, (total + pageSize - 1) / pageSize);
            result.page = static_cast<int>(std::min<long long>(result.page, pages));
            rows = pageQuery(statements);
        }
        result.total = rows.empty() ? 0 : rows[0][6].as<long long>();
        for (const pqxx::row& row : rows)
            result.songs.push_back(songOf(row, 0));
        return true;
    });
    return result;
}

void PgStorage::setError(std::string error)
{
    // The server's message without the statement pqxx appends to it.
    while (!error.empty() && (error.back() == '\n' || error.back() == ' '))
        error.pop_back();
    std::lock_guard lock(m_errorMutex);
    m_lastError = std::move(error);
}

std::string PgStorage::lastError() const
{
    std::lock_guard lock(m_errorMutex);
    return m_lastError;
}

} // namespace tnk::service
