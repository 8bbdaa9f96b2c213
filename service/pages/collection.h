#pragma once

#include "service/storage/storage.h"

#include <string>
#include <string_view>

namespace tnk::service {

// The song collection's pages: songs the clients send (checkReg.asp?act=7), renamed by their
// rename notices (act=6), listed by name (listFavSong.asp) with links the lyric pane turns into
// plays. The songs themselves live in the Storage.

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
