#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tnk::service {

class Storage;

// The song collection: songs the clients send (checkReg.asp?act=7), renamed by their rename
// notices (act=6), listed by name (listFavSong.asp) with links the lyric pane turns into plays.

// A collect or rename notice as the client writes it, values not encoded:
//   act=7&cid=..&url=<address>&songname=<name>&txtSn=<keyword>
//   act=6&cid=..&url=<address>&songname=<name>
// The address may hold a query of its own and the name an "&", so the parts are cut at the
// client's own keys: the address runs to the last "&songname=", the name to the last "&txtSn=".
struct SongNotice
{
    std::string head;    // raw keys before "url=" (act, cid)
    std::string url;     // as sent (only invalid UTF-8 replaced)
    std::string name;    // decoded, blanks at both ends removed
    std::string keyword; // decoded
    bool hasUrl = false;
    bool hasName = false;
};

SongNotice parseSongNotice(std::string_view query, bool withKeyword);

// listFavSong.asp?Qkey=<name>[&curPg=<page>]: the name runs to the last "&curPg=" (the
// client sends it unencoded, so a name with "&" arrives split); pages count from 1.
struct FavouriteQuery
{
    std::string key; // decoded, blanks at both ends removed
    int page = 1;
};

FavouriteQuery parseFavouriteQuery(std::string_view query);

struct Favourite
{
    long long id = 0;
    std::string time;
    std::string cid;
    std::string url;
    std::string name;
    std::string keyword;
};

// Writes one collected song in one transaction; the same client's entry with the same address and
// name moves to the top instead (so a retried notice changes nothing more). False, with nothing
// stored, on a storage error and when the song is refused (see Storage::lastError): its address,
// name or cid is longer than StorageLimits::textBytes, or it is new and the client already holds
// StorageLimits::songsPerClient songs.
bool addFavourite(Storage& storage, const Favourite& song, const std::string& remote);

// Records a rename notice and gives every collected song with that address the new name (where
// a client held the address under several names, its newest entry stays), all in one
// transaction. Returns the number of songs renamed, or -1 with nothing stored on a storage error
// or when the address or name is longer than StorageLimits::textBytes.
int renameFavourites(Storage& storage, const std::string& cid, const std::string& url,
                     const std::string& name, const std::string& remote);

// One page of the songs whose names contain a key (case folded; an empty key matches every
// song), newest first.
struct FavouritePage
{
    std::vector<Favourite> songs;
    int page = 1;        // the page shown: the one asked for, kept within 1 and the last page
    long long total = 0; // every match, on all pages
    bool ok = true;      // false on a storage error
};

FavouritePage findFavourites(Storage& storage, const std::string& key, int page, int pageSize);

constexpr int FavouritePageSize = 20;

// The lyric pane's link for a collected song: "adv.asp?ZQV_SN=" name "&ZQV_URL=" address, and
// "&curPg=" page "&ZQV_ZM=" page when the list has more than one page. The client reads the name
// up to the first "&" and turns "%20" into blanks, so characters that would cut the name or the
// address ("&", "#", "%") are written as their full-width forms in the name, and "#" as "%23" in
// the address. The result is a raw href, not yet escaped for HTML.
std::string favouriteLink(std::string_view name, std::string_view url, int page, bool paging);

// The address, without the "&curPg=" part that a link of a paged list adds to it.
std::string withoutPagingPart(std::string_view url);

// listFavSong.asp's page: the matches as links, the page links, a line when nothing matched.
std::string favouriteListPage(const std::string& key, const FavouritePage& found, int pageSize);

// The short answer to a collect notice (the client never reads it).
std::string collectAnswerPage(bool stored);

} // namespace tnk::service
