#include "service/pages/collection.h"

#include "service/storage/storage.h"
#include "service/text/query.h"
#include "service/text/text.h"

#include <algorithm>
#include <cctype>

namespace tnk::service {

namespace {

// Leading decimal digits as a page number; 1 when there are none.
int pageNumber(std::string_view text)
{
    long long value = 0;
    size_t i = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 1000000; ++i)
        value = value * 10 + (text[i] - '0');
    return i == 0 || value < 1 ? 1 : static_cast<int>(value);
}

std::string pageLink(const std::string& key, int page, const std::string& caption)
{
    return "<a class=\"page\" href=\"" +
           htmlEscape("listFavSong.asp?Qkey=" + percentEncode(key, ".") + "&curPg=" + std::to_string(page)) +
           "\">" + caption + "</a>";
}

std::string text(const Storage::Value& value)
{
    if (const auto* s = std::get_if<std::string>(&value))
        return *s;
    if (const auto* n = std::get_if<long long>(&value))
        return std::to_string(*n);
    return {};
}

long long number(const Storage::Value& value)
{
    if (const auto* n = std::get_if<long long>(&value))
        return *n;
    return 0;
}

long long firstNumber(const std::vector<Storage::Row>& rows)
{
    return rows.empty() || rows.front().empty() ? 0 : number(rows.front().front());
}

// Why a collect cannot be kept whole, or empty when it can. The count stops at the cap, so it
// reads at most that many entries of the (cid, url, name) index.
std::string refusalOf(Storage::Transaction& transaction, const StorageLimits& limits, const Favourite& song,
                      bool& failed)
{
    const size_t longest = limits.textBytes;
    if (song.url.size() > longest || song.name.size() > longest || song.cid.size() > longest)
        return "collect refused: its address, name or client number is longer than " +
               std::to_string(longest) + " bytes";
    std::vector<Storage::Row> rows;
    failed = !transaction.execute("SELECT COUNT(*) FROM (SELECT 1 FROM favourites WHERE cid = ? LIMIT ?)",
                                  {song.cid, limits.songsPerClient}, nullptr, &rows);
    if (failed || firstNumber(rows) < limits.songsPerClient)
        return {};
    // A song the client already holds only moves to the top.
    rows.clear();
    failed = !transaction.execute("SELECT COUNT(*) FROM favourites WHERE cid = ? AND url = ? AND name = ?",
                                  {song.cid, song.url, song.name}, nullptr, &rows);
    if (failed || firstNumber(rows) > 0)
        return {};
    return "collect refused: client " + song.cid + " holds " + std::to_string(limits.songsPerClient) +
           " songs";
}

} // namespace

SongNotice parseSongNotice(std::string_view query, bool withKeyword)
{
    SongNotice notice;
    const size_t url = queryValueStart(query, "url");
    if (url == std::string_view::npos) {
        notice.head = std::string(query);
        return notice;
    }
    notice.hasUrl = true;
    const size_t keyStart = url - 4; // "url=" begins here
    notice.head = std::string(query.substr(0, keyStart > 0 ? keyStart - 1 : 0));
    const std::string_view rest = query.substr(url);

    static constexpr std::string_view NameKey = "&songname=";
    const size_t name = rest.rfind(NameKey);
    if (name == std::string_view::npos) {
        notice.url = toValidUtf8(rest);
        return notice;
    }
    notice.hasName = true;
    notice.url = toValidUtf8(rest.substr(0, name));
    std::string_view tail = rest.substr(name + NameKey.size());
    if (withKeyword) {
        static constexpr std::string_view KeywordKey = "&txtSn=";
        const size_t keyword = tail.rfind(KeywordKey);
        if (keyword != std::string_view::npos) {
            notice.keyword = percentDecode(tail.substr(keyword + KeywordKey.size()));
            tail = tail.substr(0, keyword);
        }
    }
    notice.name = trimmed(percentDecode(tail), " ");
    return notice;
}

FavouriteQuery parseFavouriteQuery(std::string_view query)
{
    FavouriteQuery result;
    const size_t key = queryValueStart(query, "Qkey");
    if (key == std::string_view::npos)
        return result;
    std::string_view rest = query.substr(key);
    static constexpr std::string_view PageKey = "&curPg=";
    const size_t page = rest.rfind(PageKey);
    if (page != std::string_view::npos) {
        result.page = pageNumber(rest.substr(page + PageKey.size()));
        rest = rest.substr(0, page);
    }
    result.key = trimmed(percentDecode(rest), " ");
    return result;
}

bool addFavourite(Storage& storage, const Favourite& song, const std::string& remote)
{
    const StorageLimits& limits = storage.limits();
    return storage.transaction([&](Storage::Transaction& transaction) {
        bool failed = false;
        const std::string refusal = refusalOf(transaction, limits, song, failed);
        if (failed)
            return false;
        if (!refusal.empty())
            return transaction.fail(refusal);
        // The same song sent again by the same client under the same name (a refreshed notice, a
        // retry) takes the newest id, which moves it to the top instead of standing twice.
        return transaction.execute(
            "INSERT INTO favourites (time, cid, url, name, folded, keyword, remote) "
            "VALUES (strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (cid, url, name) DO UPDATE SET id = (SELECT MAX(id) + 1 FROM favourites), "
            "time = excluded.time, folded = excluded.folded, keyword = excluded.keyword, "
            "remote = excluded.remote",
            {song.cid, song.url, song.name, foldCase(song.name), cutUtf8(song.keyword, limits.textBytes),
             cutUtf8(remote, limits.textBytes)});
    });
}

int renameFavourites(Storage& storage, const std::string& cid, const std::string& url,
                     const std::string& name, const std::string& remote)
{
    const size_t longest = storage.limits().textBytes;
    int changed = -1;
    const bool stored = storage.transaction([&](Storage::Transaction& transaction) {
        // A cut name would rename songs to something their client never sent.
        if (url.size() > longest || name.size() > longest)
            return transaction.fail("rename refused: its address or name is longer than " +
                                    std::to_string(longest) + " bytes");
        if (!transaction.addRename({cid, url, name, remote}))
            return false;
        // The collection is shared: a corrected name serves every client that collected the song.
        // A client's entries for this address become one song under the new name: the newest
        // stays, where the client last put it.
        return transaction.execute("DELETE FROM favourites WHERE url = ? AND id NOT IN "
                                   "(SELECT MAX(id) FROM favourites WHERE url = ? GROUP BY cid)",
                                   {url, url}) &&
               transaction.execute("UPDATE favourites SET name = ?, folded = ? WHERE url = ?",
                                   {name, foldCase(name), url}, &changed);
    });
    return stored ? changed : -1;
}

FavouritePage findFavourites(Storage& storage, const std::string& key, int page, int pageSize)
{
    FavouritePage result;
    const std::string folded = foldCase(key);
    std::vector<Storage::Row> rows;
    result.ok = storage.execute("SELECT COUNT(*) FROM favourites WHERE ? = '' OR instr(folded, ?) > 0",
                                {folded, folded}, nullptr, &rows);
    if (!result.ok || rows.empty() || rows.front().empty())
        return result;
    result.total = number(rows.front().front());
    const long long pages = std::max<long long>(1, (result.total + pageSize - 1) / pageSize);
    result.page = static_cast<int>(std::clamp<long long>(page, 1, pages));

    rows.clear();
    result.ok = storage.execute("SELECT id, time, cid, url, name, keyword FROM favourites "
                                "WHERE ? = '' OR instr(folded, ?) > 0 ORDER BY id DESC LIMIT ? OFFSET ?",
                                {folded, folded, static_cast<long long>(pageSize),
                                 static_cast<long long>(result.page - 1) * pageSize},
                                nullptr, &rows);
    for (const Storage::Row& row : rows) {
        if (row.size() < 6)
            continue;
        Favourite song;
        song.id = number(row[0]);
        song.time = text(row[1]);
        song.cid = text(row[2]);
        song.url = text(row[3]);
        song.name = text(row[4]);
        song.keyword = text(row[5]);
        result.songs.push_back(std::move(song));
    }
    return result;
}

std::string favouriteLink(std::string_view name, std::string_view url, int page, bool paging)
{
    std::string shownName(name);
    // Full-width forms keep the name readable where the plain characters would end it.
    replaceAll(shownName, "&", "\xEF\xBC\x86"); // U+FF06
    replaceAll(shownName, "#", "\xEF\xBC\x83"); // U+FF03
    replaceAll(shownName, "%", "\xEF\xBC\x85"); // U+FF05
    for (char& c : shownName) {
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    }
    replaceAll(shownName, " ", "%20");

    std::string address(url);
    replaceAll(address, "#", "%23");
    replaceAll(address, " ", "%20");

    std::string link = "adv.asp?ZQV_SN=" + shownName + "&ZQV_URL=" + address;
    if (paging)
        link += "&curPg=" + std::to_string(page) + "&ZQV_ZM=" + std::to_string(page);
    return link;
}

std::string withoutPagingPart(std::string_view url)
{
    return std::string(url.substr(0, url.find("&curPg=")));
}

std::string favouriteListPage(const std::string& key, const FavouritePage& found, int pageSize)
{
    const long long pages = std::max<long long>(1, (found.total + pageSize - 1) / pageSize);
    const bool paging = pages > 1;
    const std::string shownKey = htmlEscape(key);

    std::string page = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>Tunoka 收藏的歌曲</title>\n<style>"
                       "body{margin:8px;font:13px sans-serif;color:#345;background:#fbfaf4}"
                       "h1{font-size:15px;color:#2a5d8f;margin:0 0 6px}"
                       "ol{margin:4px 0;padding-left:26px}li{margin:3px 0}"
                       "a{color:#2a5d8f;text-decoration:none}a:hover{text-decoration:underline}"
                       ".time{color:#889;font-size:11px;margin-left:6px}.pages{margin-top:8px}"
                       ".pages a,.pages span{margin-right:8px}"
                       "</style>\n</head>\n<body>\n";
    page += key.empty() ? std::string("<h1>收藏的歌曲</h1>\n") : "<h1>收藏的歌曲：“" + shownKey + "”</h1>\n";
    if (!found.ok) {
        page += "<p class=\"none\">收藏暂时无法读取，请稍后再试。</p>\n</body>\n</html>\n";
        return page;
    }
    if (found.songs.empty()) {
        page += key.empty() ? std::string("<p class=\"none\">还没有人收藏歌曲。</p>\n")
                            : "<p class=\"none\">没有找到名字含有“" + shownKey + "”的收藏歌曲。</p>\n";
        page += "</body>\n</html>\n";
        return page;
    }
    page += "<p class=\"count\">共 " + std::to_string(found.total) + " 首，点歌名即可播放。</p>\n";
    page += "<ol start=\"" + std::to_string(static_cast<long long>(found.page - 1) * pageSize + 1) + "\">\n";
    for (const Favourite& song : found.songs) {
        const std::string href = favouriteLink(song.name, song.url, found.page, paging);
        page += "<li><a class=\"song\" href=\"" + htmlEscape(href) + "\" title=\"" + htmlEscape(song.url) +
                "\">" + htmlEscape(song.name.empty() ? song.url : song.name) + "</a><span class=\"time\">" +
                htmlEscape(song.time.substr(0, 10)) + "</span></li>\n";
    }
    page += "</ol>\n";
    if (paging) {
        page += "<p class=\"pages\">";
        if (found.page > 1)
            page += pageLink(key, found.page - 1, "上一页");
        page += "<span>第 " + std::to_string(found.page) + " / " + std::to_string(pages) + " 页</span>";
        if (found.page < pages)
            page += pageLink(key, found.page + 1, "下一页");
        page += "</p>\n";
    }
    page += "</body>\n</html>\n";
    return page;
}

std::string collectAnswerPage(bool stored)
{
    return std::string("<html><head><meta charset=\"utf-8\"><title>tunoka</title></head><body>") +
           (stored ? "ok" : "error") + "</body></html>";
}

} // namespace tnk::service
