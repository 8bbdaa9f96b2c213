/*
 * Parses the client's collect, rename and collection-list queries, and builds the collection list
 * page and the short answer to a collect notice. The parsers cut a raw query at the last
 * occurrence of the client's own keys, because the values arrive unencoded and may hold those
 * separators themselves. favouriteListPage takes a FavouritePage read from the storage and builds
 * each entry's href with favouriteLink before HTML-escaping it. It adds previous and next links
 * through pageLink. withoutPagingPart strips the "&curPg=" part that favouriteLink appends, so a
 * played address comes back without the list's page.
 */
#include "service/pages/collection.h"

#include "service/text/query.h"
#include "service/text/text.h"

#include <algorithm>
#include <cctype>

namespace tnk::service {

namespace {

// Leading decimal digits as a page number; 1 when there are none.
int pageNumber(std::string_view text)
{
    // The loop stops once the value reaches 1000000, so the result stays below 10000000 and fits
    // an int: "3abc" gives 3, while "0", "" or "abc" give 1.
    long long value = 0;
    size_t i = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 1000000; ++i)
        value = value * 10 + (text[i] - '0');
    return i == 0 || value < 1 ? 1 : static_cast<int>(value);
}

// The caption goes in unescaped; the callers in this file pass only fixed captions. The key and
// page are HTML-escaped as a whole after the key is percent-encoded.
std::string pageLink(const std::string& key, int page, const std::string& caption)
{
    return "<a class=\"page\" href=\"" +
           htmlEscape("listFavSong.asp?Qkey=" + percentEncode(key, ".") + "&curPg=" + std::to_string(page)) +
           "\">" + caption + "</a>";
}

} // namespace

SongNotice parseSongNotice(std::string_view query, bool withKeyword)
{
    SongNotice notice;
    // Without a "url" key the whole query is the head, and url, name and keyword stay empty.
    const size_t url = queryValueStart(query, "url");
    if (url == std::string_view::npos) {
        notice.head = std::string(query);
        return notice;
    }
    notice.hasUrl = true;
    // For "act=7&cid=3&url=x" the value starts at 16, keyStart is 12, and the head is
    // "act=7&cid=3", without the "&" before "url=". A query starting with "url=" gets an empty
    // head.
    const size_t keyStart = url - 4; // "url=" begins here
    notice.head = std::string(query.substr(0, keyStart > 0 ? keyStart - 1 : 0));
    const std::string_view rest = query.substr(url);

    static constexpr std::string_view NameKey = "&songname=";
    const size_t name = rest.rfind(NameKey);
    if (name == std::string_view::npos) {
        // The address is never percent-decoded; only invalid UTF-8 is replaced.
        notice.url = toValidUtf8(rest);
        return notice;
    }
    notice.hasName = true;
    notice.url = toValidUtf8(rest.substr(0, name));
    std::string_view tail = rest.substr(name + NameKey.size());
    // Only collect notices carry a keyword; in a rename notice a "&txtSn=" stays part of the name.
    if (withKeyword) {
        static constexpr std::string_view KeywordKey = "&txtSn=";
        const size_t keyword = tail.rfind(KeywordKey);
        if (keyword != std::string_view::npos) {
            notice.keyword = percentDecode(tail.substr(keyword + KeywordKey.size()));
            tail = tail.substr(0, keyword);
        }
    }
    // Trimming comes after decoding, so blanks sent as "%20" at either end are removed too.
    notice.name = trimmed(percentDecode(tail), " ");
    return notice;
}

FavouriteQuery parseFavouriteQuery(std::string_view query)
{
    FavouriteQuery result;
    const size_t key = queryValueStart(query, "Qkey");
    // Without a "Qkey" key the result keeps its defaults: an empty key and page 1.
    if (key == std::string_view::npos)
        return result;
    std::string_view rest = query.substr(key);
    static constexpr std::string_view PageKey = "&curPg=";
    const size_t page = rest.rfind(PageKey);
    if (page != std::string_view::npos) {
        // Only the leading digits count, so "2&x=1" still gives page 2.
        result.page = pageNumber(rest.substr(page + PageKey.size()));
        rest = rest.substr(0, page);
    }
    result.key = trimmed(percentDecode(rest), " ");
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
    // This must run after the "%" replacement above; otherwise the "%20" written here would itself
    // turn into a full-width "%". Tabs and line breaks became blanks first, so they end up as
    // "%20" as well.
    replaceAll(shownName, " ", "%20");

    std::string address(url);
    // Only "#" and blanks are rewritten in the address; its "&" and "%" pass unchanged.
    replaceAll(address, "#", "%23");
    replaceAll(address, " ", "%20");

    std::string link = "adv.asp?ZQV_SN=" + shownName + "&ZQV_URL=" + address;
    if (paging)
        link += "&curPg=" + std::to_string(page) + "&ZQV_ZM=" + std::to_string(page);
    return link;
}

std::string withoutPagingPart(std::string_view url)
{
    // The cut is at the first "&curPg="; without one, find gives npos and the whole address is
    // returned.
    return std::string(url.substr(0, url.find("&curPg=")));
}

std::string favouriteListPage(const std::string& key, const FavouritePage& found, int pageSize)
{
    // Ceiling division with at least one page: a total of 41 with 20 per page gives 3, and 0 gives
    // 1. pageSize must be positive.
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
    // A failed read shows only a notice line, with no list or page links.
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
    // Numbering continues across pages: page 3 of 20 starts at 41. The cast keeps the product from
    // overflowing an int.
    page += "<ol start=\"" + std::to_string(static_cast<long long>(found.page - 1) * pageSize + 1) + "\">\n";
    for (const Favourite& song : found.songs) {
        const std::string href = favouriteLink(song.name, song.url, found.page, paging);
        // An entry without a name shows its address instead, and only the first 10 characters of
        // its time are shown.
        page += "<li><a class=\"song\" href=\"" + htmlEscape(href) + "\" title=\"" + htmlEscape(song.url) +
                "\">" + htmlEscape(song.name.empty() ? song.url : song.name) + "</a><span class=\"time\">" +
                htmlEscape(song.time.substr(0, 10)) + "</span></li>\n";
    }
    page += "</ol>\n";
    if (paging) {
        page += "<p class=\"pages\">";
        // A previous link appears only after page 1, and a next link only before the last page.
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
    // The body holds just "ok" or "error".
    return std::string("<html><head><meta charset=\"utf-8\"><title>tunoka</title></head><body>") +
           (stored ? "ok" : "error") + "</body></html>";
}

} // namespace tnk::service
