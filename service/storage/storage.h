#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

// A rename notice as received (see Storage::renameFavourites).
struct Rename
{
    std::string cid;
    std::string url;
    std::string name;
    std::string remote;
};

// A collected song.
struct Favourite
{
    long long id = 0;
    std::string time;
    std::string cid;
    std::string url;
    std::string name;
    std::string keyword;
};

// One page of the songs whose names contain a key, newest first.
struct FavouritePage
{
    std::vector<Favourite> songs;
    int page = 1;        // the page shown: the one asked for, kept within 1 and the last page
    long long total = 0; // every match, on all pages
    bool ok = true;      // false on a storage error
};

// What the database may hold, so that no client can make it grow without end.
struct StorageLimits
{
    // Rows kept in each notice table (notices, plays, renames): the newest ones.
    long long noticeRows = 100000;
    // Bytes of a stored text. Notice texts are cut to it (whole characters); a collected song
    // whose address or name is longer is refused rather than stored cut.
    size_t textBytes = 2048;
    // Songs one client may collect; further new songs are refused.
    long long songsPerClient = 10000;
    // Memory the shared backend may give to the matches of recent name searches (0: none, every
    // search reads its matches from the database).
    size_t searchCacheBytes = 16 << 20;
    // Matches of one search kept there at most; a key with more is read page by page.
    size_t searchIdsPerKey = 10000;
};

// The service's database: notices, plays and the song collection, behind one interface with an
// embedded backend (SQLite, one machine) and a shared one (PostgreSQL, many instances). Both
// behave alike: every call is safe from the server's worker threads, every statement is
// parameterised, writes that belong together are one transaction and a call reports success only
// once it is committed. The schema is created, and older databases upgraded, when opened.
//
//   notices(id, time, cid, act, version, remote)
//   plays(id, time, cid, url, name, remote)
//   favourites(id, time, cid, url, name, folded, keyword, remote)   the song collection, one row
//                                                                  per (cid, url, name); the
//                                                                  newest has the highest id
//   renames(id, time, cid, url, name, remote)                      rename notices as received
//
// `time` is UTC in ISO 8601 with milliseconds ("2024-05-01T12:00:00.000Z"). The notice tables
// keep their newest `StorageLimits::noticeRows` rows and cut their texts to `textBytes`.
class Storage
{
public:
    virtual ~Storage() = default;
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    const StorageLimits& limits() const { return m_limits; }

    // False when the row could not be written (the reason goes to lastError()).
    virtual bool addNotice(const Notice& notice) = 0;
    virtual bool addPlay(const Play& play) = 0;

    // Writes one collected song in one transaction; the same client's entry with the same address
    // and name moves to the top instead (so a retried notice changes nothing more). False, with
    // nothing stored, on a storage error and when the song is refused: its address, name or cid is
    // longer than textBytes, or it is new and the client already holds songsPerClient songs.
    virtual bool addFavourite(const Favourite& song, const std::string& remote) = 0;

    // Records a rename notice and gives every collected song with its address the new name (where
    // a client held the address under several names, its newest entry stays), in one transaction.
    // Returns the number of songs renamed, or -1 with nothing stored on a storage error or when
    // the address or name is longer than textBytes.
    virtual int renameFavourites(const Rename& rename) = 0;

    // The songs whose case-folded names contain the case-folded key (an empty key matches every
    // song), newest first, `pageSize` a page.
    virtual FavouritePage findFavourites(const std::string& key, int page, int pageSize) = 0;

    virtual std::string lastError() const = 0;

    // One parameterised statement outside the domain calls, for maintenance and tests, with "?"
    // for each value on either backend. `changes` receives the number of rows it changed; `rows`
    // (for a query) its rows, column by column (integers as long long, other values as text).
    using Value = std::variant<std::nullptr_t, long long, std::string>;
    using Row = std::vector<Value>;
    virtual bool execute(const std::string& sql, const std::vector<Value>& values, int* changes = nullptr,
                         std::vector<Row>* rows = nullptr) = 0;

protected:
    explicit Storage(const StorageLimits& limits) : m_limits(limits) {}

    // Why a collect or a rename cannot be kept whole because of its length, or empty.
    std::string collectTooLong(const Favourite& song) const;
    std::string renameTooLong(const Rename& rename) const;
    std::string capReached(const std::string& cid) const;
    // A notice text cut to textBytes.
    std::string cut(const std::string& text) const;

private:
    const StorageLimits m_limits;
};

// True for a PostgreSQL connection URI ("postgresql://..." or "postgres://...").
bool isPostgresUri(const std::string& db);

// Opens the database `db` names: a PostgreSQL connection URI, else an SQLite file (created with
// its folder when missing). Null with `error` set on failure.
std::unique_ptr<Storage> openStorage(const std::string& db, std::string& error,
                                     const StorageLimits& limits = {});

} // namespace tnk::service
