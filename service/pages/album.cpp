/*
 * Answers the album address: a fixed frame page for GET, and for a POST a page listing the picture
 * names taken from the form field Fn. albumPostAnswer checks the content type, formField finds and
 * decodes Fn, albumNames splits it into cut names while counting them all, and albumListPage
 * prints them HTML-escaped with the count. Every page starts with the same albumHead.
 */
#include "service/pages/album.h"

#include "service/text/text.h"

namespace tnk::service {

namespace {

// A name cut to at most `limit` bytes, marked with "…" when it was longer.
std::string cutName(std::string text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    // The marker goes on after the cut, so a cut name can run up to three bytes (the UTF-8 "…")
    // past the limit.
    return cutUtf8(std::move(text), limit) + "…";
}

const char* const AlbumStyle = "<style>body{margin:4px;font:12px sans-serif;color:#456;background:#f6f9fc}"
                               "h1{font-size:13px;color:#2a5d8f;margin:2px 0 6px}"
                               "ol{margin:0;padding-left:24px}li{word-break:break-all}</style>\n";

std::string albumHead()
{
    return std::string("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>Tunoka 相册</title>\n") +
           AlbumStyle + "</head>\n";
}

} // namespace

bool formField(std::string_view body, std::string_view key, std::string& value)
{
    size_t start = 0;
    // Going up to the end itself lets an empty body or a trailing "&" still produce one last,
    // empty pair before the loop stops.
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        const size_t equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        // Names are decoded before comparing, so a percent-encoded name still matches its key; the
        // first match returns and later duplicates are ignored.
        if (percentDecodeBytes(name, true) == key) {
            // A bare "Fn" with no "=" is found, with an empty value.
            value = equals == std::string_view::npos ? std::string()
                                                     : percentDecodeBytes(pair.substr(equals + 1), true);
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::vector<std::string> albumNames(std::string_view fn, size_t* total)
{
    // A browser posts in the page's character set: UTF-8 from our own pages, GBK from the
    // client's album file.
    const std::string text = textFromBytes(fn);
    std::vector<std::string> names;
    size_t count = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('|', start);
        if (end == std::string::npos)
            end = text.size();
        std::string name = text.substr(start, end - start);
        start = end + 1;
        // Empty pieces from "||" or a trailing "|" are neither kept nor counted: "a|b||c|" gives
        // a, b, c and a total of 3.
        if (name.empty())
            continue;
        // The count goes up before the cap test, so total still includes names beyond
        // AlbumMaxNames that are left out of the list.
        ++count;
        if (names.size() >= AlbumMaxNames)
            continue;
        // The client writes the blanks of its paths as "%20".
        replaceAll(name, "%20", " ");
        names.push_back(cutName(std::move(name), AlbumMaxNameBytes));
    }
    if (total)
        *total = count;
    return names;
}

std::string albumFramePage()
{
    return albumHead() + "<body>\n<h1>Tunoka 相册</h1>\n"
                         "<p>在图片选择窗口里选好图片，按“确定”，Tunoka 就会做好相册页面。"
                         "打开相册页面，按“提交”，选中的图片就列在这里。</p>\n"
                         "</body>\n</html>\n";
}

std::string albumListPage(const std::vector<std::string>& names, size_t total)
{
    std::string page = albumHead() + "<body>\n<h1>Tunoka 相册</h1>\n";
    // A total of zero shows the "none received" text in place of an empty list.
    if (total == 0) {
        page += "<p class=\"count\">没有收到图片。</p>\n";
    } else {
        page += "<p class=\"count\">收到 " + std::to_string(total) + " 张图片：</p>\n<ol>\n";
        for (const std::string& name : names)
            page += "<li>" + htmlEscape(name) + "</li>\n";
        page += "</ol>\n";
        // Names counted but not listed are reported as a number only.
        if (total > names.size())
            page += "<p class=\"more\">另有 " + std::to_string(total - names.size()) + " 张没有列出。</p>\n";
    }
    page += "</body>\n</html>\n";
    return page;
}

std::string albumPostAnswer(std::string_view contentType, std::string_view body)
{
    // The album form has no enctype, so browsers post it URL-encoded; other bodies carry no list.
    std::string fn;
    // Only the media type before any ";" is compared, lowercased; find rather than equality lets
    // surrounding blanks pass.
    const std::string type = asciiLower(contentType.substr(0, contentType.find(';')));
    const bool urlEncoded = type.find("application/x-www-form-urlencoded") != std::string::npos;
    // A different content type or a body without Fn gets the same page as an empty list.
    if (!urlEncoded || !formField(body, "Fn", fn))
        return albumListPage({}, 0);
    size_t total = 0;
    const std::vector<std::string> names = albumNames(fn, &total);
    return albumListPage(names, total);
}

} // namespace tnk::service
