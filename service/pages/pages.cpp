#include "service/pages/pages.h"

#include "service/text/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tnk::service {

namespace {

std::vector<std::pair<std::string, std::string>> configRecords(const ConfigValues& v)
{
    return {
        {"strsearchurl1", v.searchUrl1},    {"strsearchurl2", v.searchUrl2}, {"strsearchlyric1", v.lyricUrl1},
        {"strsearchlyric2", v.lyricUrl2},   {"strbeginflag", v.beginFlag},   {"strendflag", v.endFlag},
        {"defaultsinger", v.defaultSinger},
    };
}

bool isWebAddress(std::string_view url)
{
    return startsWithIgnoringCase(url, "http://") || startsWithIgnoringCase(url, "https://");
}

std::string formatWidth(double width)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", width);
    return buffer;
}

// A common head for the service's own pages; `style` goes into a style element.
std::string pageHead(std::string_view title, std::string_view style)
{
    std::string head = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    head += title;
    head += "</title>\n<style>";
    head += style;
    head += "</style>\n</head>\n";
    return head;
}

} // namespace

std::string configAnswerPage(const ConfigValues& values, ConfigAnswerMode mode)
{
    if (mode == ConfigAnswerMode::NoRecords) {
        // An error page as a failing server would give: its last element holds no "\".
        return "<html><head><meta charset=\"utf-8\"><title>服务出错</title></head>"
               "<body><h1>服务暂时不可用</h1><p>服务器忙，请稍后再试。</p></body></html>";
    }
    std::string records;
    if (mode == ConfigAnswerMode::Restart)
        records += "restart|@|true\\";
    // Escaped as innerHTML gives text back: "&", "<" and ">" as entities, quotes left alone, so the
    // lyric markers (which hold quotes) reach the client exactly as configured.
    for (const auto& [key, value] : configRecords(values)) {
        if (mode == ConfigAnswerMode::NoSeparator)
            records += key + "=" + htmlSerializedText(removeAll(value, "|@|")) + "\\";
        else
            records += key + "|@|" + htmlSerializedText(value) + "\\";
    }
    // Nothing may follow </html>: a trailing line break would become part of the body's content.
    return "<html><head><meta charset=\"utf-8\"><title>tunoka</title></head><body>" + records +
           "</body></html>";
}

double playerWidthFromQuery(std::string_view text)
{
    const std::string s(text);
    char* end = nullptr;
    const double value = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(value) || value <= 0)
        return DefaultPlayerWidth;
    return std::clamp(value, 16.0, 4096.0);
}

std::string unplayableExtension(std::string_view url)
{
    static const char* const extensions[] = {".rm",  ".ra",  ".ram", ".wma", ".asf",
                                             ".wmv", ".swf", ".mpg", ".mpeg"};
    const std::string lower = asciiLower(url.substr(0, url.find('#')));
    const std::string path = lower.substr(0, lower.find('?'));
    auto endsWith = [](const std::string& s, std::string_view tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (const char* ext : extensions) {
        if (endsWith(lower, ext) || endsWith(path, ext))
            return ext;
    }
    return {};
}

namespace {

// What a format the browser never plays shows: a line and a download link.
std::string unplayableFormatLines(const std::string& ext, const std::string& href)
{
    return "<p class=\"unplayable\">网页播放器不能播放" + ext +
           "格式的歌曲，请点下面的链接下载后用本机的播放器收听。</p>\n"
           "<p><a class=\"download\" href=\"" +
           href + "\" title=\"" + href + "\">下载这首歌曲</a></p>\n";
}

// What a song the browser failed on shows; `attributes` go into the line's tag.
std::string deadAddressLine(const std::string& href, const std::string& attributes)
{
    return "<p class=\"unplayable\"" + attributes +
           ">这首歌现在无法播放，地址可能已经失效："
           "<a class=\"download\" href=\"" +
           href + "\" title=\"" + href + "\">打开歌曲地址</a></p>\n";
}

// A song of the library: the browser is asked whether it plays the file's type; when it does not,
// or fails on the file, the media host's conversion plays; when that fails too, the lines above.
std::string convertiblePlayer(const std::string& ext, const std::string& href, const ConvertibleSong& own)
{
    return "<div class=\"dock\">\n<audio id=\"player\" controls autoplay preload=\"auto\" data-src=\"" +
           href + "\" data-type=\"" + htmlEscape(own.type) + "\" data-converted=\"" +
           htmlEscape(own.convertedUrl) + "\"></audio>\n<div id=\"failed\" hidden>\n" +
           (ext.empty() ? deadAddressLine(href, "") : unplayableFormatLines(ext, href)) +
           "</div>\n</div>\n"
           "<script>\n(function(){var a=document.getElementById('player'),d=a.dataset;\n"
           "a.onerror=function(){if(a.getAttribute('src')!==d.converted){a.src=d.converted;}"
           "else{a.hidden=true;document.getElementById('failed').hidden=false;}};\n"
           "a.src=a.canPlayType(d.type)===''?d.converted:d.src;})();\n</script>\n";
}

// Any other song: the browser plays what it can, and a format it never plays gets the lines at once.
std::string plainPlayer(const std::string& ext, const std::string& href)
{
    if (!ext.empty())
        return "<div class=\"dock\">\n" + unplayableFormatLines(ext, href) + "</div>\n";
    // A dead or unreadable address replaces the player by a line and a link.
    return "<div class=\"dock\">\n<audio id=\"player\" controls autoplay preload=\"auto\" "
           "onerror=\"this.hidden=true;document.getElementById('failed').hidden=false\" src=\"" +
           href + "\"></audio>\n" + deadAddressLine(href, " id=\"failed\" hidden") + "</div>\n";
}

} // namespace

std::string playerPage(std::string_view url, std::string_view name, double width,
                       const std::optional<ConvertibleSong>& own)
{
    const std::string w = formatWidth(width);
    // The player's controls sit at the bottom of the view: the client's compact pane shows only
    // the page's bottom strip.
    std::string page = pageHead(
        "Tunoka 播放器", "body{margin:0;padding:2px;font:12px sans-serif;background:#eef4fa;color:#234;"
                         "overflow:hidden}"
                         ".box{width:" +
                             w +
                             "px}"
                             ".name{white-space:nowrap;overflow:hidden;text-overflow:ellipsis;"
                             "font-weight:bold;margin-bottom:2px}"
                             ".dock{position:fixed;left:2px;bottom:4px;width:" +
                             w +
                             "px}"
                             "audio{display:block;width:" +
                             w + "px}p{margin:2px 0}");
    page += "<body>\n<div class=\"box\">\n";
    if (url.empty()) {
        page += "<p class=\"welcome\">欢迎使用 Tunoka！</p>\n"
                "<p>在上面输入歌手或歌名，按“搜索”找歌；选中一首歌，它就在这里播放。</p>\n";
    } else {
        const std::string shownName = name.empty() ? std::string("(未知歌名)") : htmlEscape(name);
        const std::string href = htmlEscape(url);
        page += "<div class=\"name\" title=\"" + shownName + "\">" + shownName + "</div>\n";
        const std::string ext = unplayableExtension(url);
        if (!isWebAddress(url)) {
            // Only web addresses become sources or links: "javascript:" and the like never do.
            page += "<p class=\"unplayable\">这不是一个网上歌曲的地址，无法播放：" + href + "</p>\n";
        } else if (own) {
            page += convertiblePlayer(ext, href, *own);
        } else {
            page += plainPlayer(ext, href);
        }
    }
    page += "</div>\n</body>\n</html>\n";
    return page;
}

std::string lyricStartPage()
{
    return pageHead("Tunoka 歌词", "body{margin:8px;font:13px sans-serif;color:#345;"
                                   "background:#fbfaf4 url(../mainimg/crvbg.gif)}"
                                   "h1{font-size:16px;color:#2a5d8f}li{margin:4px 0}") +
           "<body>\n<h1>歌词将在这里显示</h1>\n"
           "<p>播放一首歌时，如果打开了歌词搜索，Tunoka 会自动找到它的歌词并放在这个窗口里。</p>\n"
           "<ul>\n"
           "<li>双击歌词，歌词会自动滚动；再双击一次就停下。</li>\n"
           "<li>找不到歌词时，可以改一改歌词关键词再搜。</li>\n"
           "<li>歌词里的歌手和歌名都是链接，点一下就能搜索相关的歌曲。</li>\n"
           "<li>点右上角的按钮可以随时回到这一页。</li>\n"
           "</ul>\n</body>\n</html>\n";
}

std::string sideFramePage(std::string_view zm)
{
    std::string page =
        pageHead("Tunoka", "body{margin:4px;font:12px sans-serif;color:#456;background:#f6f9fc}");
    page += "<body>\n<p>Tunoka 网络歌曲</p>\n";
    if (!zm.empty())
        page += "<p class=\"zm\">" + htmlEscape(zm) + "</p>\n";
    page += "</body>\n</html>\n";
    return page;
}

std::string printLyricPage()
{
    return pageHead("打印歌词", "body{margin:2px;font:12px sans-serif;background:#f6f9fc}a{color:#2a5d8f}") +
           "<body>\n<a href=\"#\" onclick=\"parent.focus();parent.print();return false;\">打印歌词</a>\n"
           // The client saves the lyric when this frame navigates to an address holding ZQV_SAVE.
           // Each click goes to a new address: a second visit to the same one would count as a reload.
           "<a href=\"printLyric.asp?ZQV_SAVE=1\" "
           "onclick=\"this.href='printLyric.asp?ZQV_SAVE='+Date.now();\">保存歌词</a>\n"
           "</body>\n</html>\n";
}

std::string noticeAnswerPage()
{
    return "<html><head><meta charset=\"utf-8\"><title>tunoka</title></head><body>ok</body></html>";
}

std::string homePage()
{
    return pageHead("Corvane - Tunoka",
                    "body{margin:24px auto;max-width:640px;font:14px sans-serif;color:#234;"
                    "background:#fbfaf4 url(../mainimg/crvbg.gif)}"
                    "h1{color:#2a5d8f}") +
           "<body>\n<h1>Tunoka</h1>\n"
           "<p>Tunoka 是一个找歌、听歌、看歌词的小工具：输入歌手或歌名，它就从网上找出歌曲，"
           "在窗口里播放，同时把歌词找出来显示在旁边。</p>\n"
           "<p>Tunoka 由 Corvane 制作。</p>\n"
           "<p>歌曲列表可以保存成 .tnk 文件，歌词也可以保存下来或打印。</p>\n"
           "</body>\n</html>\n";
}

std::string notFoundPage()
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>404</title></head>"
           "<body><p>找不到这个页面。</p></body></html>\n";
}

} // namespace tnk::service
