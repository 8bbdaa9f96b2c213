// tunoka_fillcollection: fills a service database with generated collected songs, in bulk through
// the storage layer, for the collection search measurements.
//
//   tunoka_fillcollection DB COUNT
//
// DB is what the service's --db takes (an SQLite file or a postgresql:// URI); the schema is made
// or upgraded as the service does it, and the collection must be empty. Song i (1..COUNT) is
// collected by client "bench<i mod 10000>" as "song <i> 晨风 demo", except every 1000th, which is
// "song <i> 月光河 demo": the key 月光河 (three characters, on the trigram index) and the key 光河
// (two, looked for by a scan) find the same COUNT/1000 songs.
#include "service/storage/storage.h"
#include "service/text/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tnk::service;

namespace {

constexpr long long Batch = 100000;

// One batch of songs as one statement (and so one transaction), numbered from `first` to `last`.
std::string insertBatch(bool postgres)
{
    const std::string columns = "INSERT INTO favourites (time, cid, url, name, folded, keyword, remote) ";
    const std::string values = "SELECT '2024-05-01T12:00:00.000Z', 'bench' || (i % 10000), "
                               "'http://127.0.0.1:9/media/' || i || '.mp3', n, n, '', '127.0.0.1' FROM "
                               "(SELECT i, 'song ' || i || CASE WHEN i % 1000 = 0 THEN ' 月光河' ELSE "
                               "' 晨风' END || ' demo' AS n FROM ";
    if (postgres)
        return columns + values + "generate_series(CAST(? AS BIGINT), CAST(? AS BIGINT)) AS i) AS songs";
    return "WITH RECURSIVE numbers(i) AS (SELECT CAST(? AS INTEGER) UNION ALL SELECT i + 1 FROM numbers "
           "WHERE i < CAST(? AS INTEGER)) " +
           columns + values + "numbers) ORDER BY i";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tunoka_fillcollection DB COUNT\n");
        return 2;
    }
    const std::string db = argv[1];
    const long long count = std::atoll(argv[2]);
    // The names are written as their own folded form.
    if (count < 1 || foldCase("song 1 月光河 demo") != "song 1 月光河 demo") {
        std::fprintf(stderr, "tunoka_fillcollection: nothing to do\n");
        return 2;
    }
    std::string error;
    const auto storage = openStorage(db, error);
    if (!storage) {
        std::fprintf(stderr, "tunoka_fillcollection: %s\n", error.c_str());
        return 1;
    }
    std::vector<Storage::Row> rows;
    if (!storage->execute("SELECT COUNT(*) FROM favourites", {}, nullptr, &rows) || rows.empty() ||
        std::get<long long>(rows[0][0]) != 0) {
        std::fprintf(stderr, "tunoka_fillcollection: the collection is not empty (%s)\n",
                     storage->lastError().c_str());
        return 1;
    }

    const auto start = std::chrono::steady_clock::now();
    const std::string sql = insertBatch(isPostgresUri(db));
    for (long long first = 1; first <= count; first += Batch) {
        const long long last = std::min(count, first + Batch - 1);
        if (!storage->execute(sql, {first, last})) {
            std::fprintf(stderr, "tunoka_fillcollection: %s\n", storage->lastError().c_str());
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld songs written in %.1f s\n", count, seconds);
    return 0;
}
