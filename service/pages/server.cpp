#include "service/pages/server.h"

#include "service/httpserver.h"
#include "service/library/engine.h"
#include "service/library/library.h"
#include "service/library/media.h"
#include "service/pages/album.h"
#include "service/pages/assets.h"
#include "service/pages/collection.h"
#include "service/pages/config.h"
#include "service/pages/pages.h"
#include "service/storage/storage.h"
#include "service/text/query.h"
#include "service/text/text.h"

#include <httplib.h>
#include <iostream>
#include <vector>

namespace tnk::service {

namespace {

// Requests carry queries only; the one form the client posts (the album page) is small.
constexpr size_t MaxPayload = 64 * 1024;

const char* const HtmlType = "text/html; charset=utf-8";

void sendHtml(httplib::Response& response, const std::string& page)
{
    response.set_header("Cache-Control", "no-store");
    response.set_content(page, HtmlType);
}

void sendGif(httplib::Response& response, const std::string& gif)
{
    response.set_header("Cache-Control", "max-age=86400");
    response.set_content(gif, "image/gif");
}

void sendNotFound(httplib::Response& response)
{
    response.status = 404;
    response.set_content(notFoundPage(), HtmlType);
}

} // namespace

std::optional<std::string> normalizedPath(const std::string& path)
{
    std::vector<std::string> segments;
    size_t start = 0;
    // The path starts with "/": the first segment is always empty and stays as the root.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string segment = path.substr(start, end - start);
        const bool last = end == path.size();
        if (segment == "..") {
            if (segments.size() <= 1)
                return std::nullopt;
            segments.pop_back();
            if (last)
                segments.emplace_back(); // "/a/b/.." names the folder "/a/"
        } else if (segment == ".") {
            if (last)
                segments.emplace_back();
        } else {
            segments.push_back(std::move(segment));
        }
        start = end + 1;
    }
    std::string result;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            result += '/';
        result += segments[i];
    }
    return asciiLower(result);
}

Server::Server(ServiceOptions options, Storage& storage, const Library& library)
    : m_options(std::move(options)), m_storage(storage), m_library(library),
      m_http(std::make_unique<HttpServer>())
{
    m_http->set_payload_max_length(MaxPayload);
    m_http->set_read_timeout(10, 0);
    m_http->set_write_timeout(10, 0);
    m_http->set_keep_alive_timeout(5);
    m_http->set_keep_alive_max_count(100);
    // Answers go out at once on kept-alive connections, and more clients than the library's
    // default eight threads are served side by side.
    m_http->set_tcp_nodelay(true);
    m_http->new_task_queue = [] {
        return new httplib::ThreadPool(128);
    };
    m_http->Get(R"([\s\S]*)", [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    });
    // The client's album file is the one page that posts to us.
    m_http->Post(R"([\s\S]*)", [](const httplib::Request& request, httplib::Response& response) {
        const std::optional<std::string> path = normalizedPath(request.path);
        if (path && *path == "/tnka/tnkatoplocalphoto.asp")
            sendHtml(response, albumPostAnswer(request.get_header_value("Content-Type"), request.body));
        else
            sendNotFound(response);
    });
    // Answers the library makes itself (unknown methods, oversized requests) get a page too.
    m_http->set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty())
            response.set_content(notFoundPage(), HtmlType);
    });
}

Server::~Server() = default;

int Server::bind()
{
    if (m_options.port == 0) {
        m_port = m_http->bind_to_any_port(m_options.host);
    } else {
        m_port = m_http->bind_to_port(m_options.host, m_options.port) ? m_options.port : -1;
    }
    if (m_port <= 0)
        m_port = -1;
    else
        m_http->widenListenQueue();
    return m_port;
}

bool Server::run()
{
    return m_port > 0 && m_http->listen_after_bind();
}

void Server::stop()
{
    m_http->stop();
}

bool Server::isRunning() const
{
    return m_http->is_running();
}

void Server::handle(const httplib::Request& request, httplib::Response& response)
{
    const std::optional<std::string> path = normalizedPath(request.path);
    if (!path) {
        sendNotFound(response);
        return;
    }
    // The raw query: the client does not encode the values it joins, so only the raw text
    // tells where a song address ends.
    const size_t mark = request.target.find('?');
    const std::string query = mark == std::string::npos ? std::string() : request.target.substr(mark + 1);

    const std::string& p = *path;
    static const std::string MediaPrefix = "/media/";
    if (p.compare(0, MediaPrefix.size(), MediaPrefix) == 0) {
        if (const Song* song = findMediaSong(m_library, p.substr(MediaPrefix.size())))
            answerMedia(m_library, *song, request, response);
        else
            sendNotFound(response);
        return;
    }
    if (p == "/m")
        answerSearch(query, response);
    else if (p == "/lrc")
        answerLyricSearch(query, response);
    else if (p == "/tnka/checkreg_1005.asp")
        answerConfiguration(request, query, response);
    else if (p == "/tnka/checkreg.asp")
        answerNotice(request, query, response);
    else if (p == "/tnka/play.asp")
        answerPlayer(request, query, response);
    else if (p == "/tnka/listfavsong.asp")
        answerFavourites(query, response);
    else if (p == "/tnka/adv.asp")
        sendHtml(response, lyricStartPage());
    else if (p == "/tnka/tnkatoplocalphoto.asp")
        sendHtml(response, albumFramePage());
    else if (p == "/tnka/includeadv.asp")
        sendHtml(response, sideFramePage(queryValue(query, "zm")));
    else if (p == "/tnka/printlyric.asp")
        sendHtml(response, printLyricPage());
    else if (p == "/tnka/tnkaimg/1616gezi.gif")
        sendGif(response, gridCellGif());
    else if (p == "/mainimg/crvbg.gif")
        sendGif(response, pageBackgroundGif());
    else if (p == "/corvane/" || p == "/corvane/index.htm")
        sendHtml(response, homePage());
    else
        sendNotFound(response);
}

void Server::answerConfiguration(const httplib::Request& request, const std::string& query,
                                 httplib::Response& response)
{
    Notice notice;
    notice.cid = queryValue(query, "cid");
    notice.act = 1;
    if (std::string raw; rawQueryValue(query, "softVersion", raw))
        notice.version = percentDecode(raw);
    notice.remote = request.remote_addr;
    if (!m_storage.addNotice(notice))
        std::cerr << "tunoka-service: registration not stored: " << m_storage.lastError() << std::endl;
    sendHtml(response, configAnswerPage(configValues(m_options, m_port), m_options.configAnswer));
}

void Server::answerNotice(const httplib::Request& request, const std::string& query,
                          httplib::Response& response)
{
    // Only the keys before a song address are ours (rename and collect notices carry one).
    const AddressQuery parts = splitAddressQuery(query);
    const std::string act = queryValue(parts.head, "act");
    if (act == "7" || act == "6") {
        answerSongNotice(request, query, act == "7", response);
        return;
    }
    if (act != "9") {
        sendNotFound(response);
        return;
    }
    Notice notice;
    notice.cid = queryValue(parts.head, "cid");
    notice.act = 9;
    if (std::string raw; rawQueryValue(parts.head, "softVersion", raw))
        notice.version = percentDecode(raw);
    notice.remote = request.remote_addr;
    if (!m_storage.addNotice(notice))
        std::cerr << "tunoka-service: exit notice not stored: " << m_storage.lastError() << std::endl;
    sendHtml(response, noticeAnswerPage());
}

void Server::answerPlayer(const httplib::Request& request, const std::string& query,
                          httplib::Response& response)
{
    AddressQuery parts = splitAddressQuery(query);
    // A song played from a paged collection list carries the list's page after its address.
    parts.url = withoutPagingPart(parts.url);
    const double width = playerWidthFromQuery(queryValue(parts.head, "wbPlayWidth"));
    if (!parts.url.empty()) {
        Play play;
        play.cid = queryValue(parts.head, "cid");
        play.url = parts.url;
        play.name = parts.sn;
        play.remote = request.remote_addr;
        if (!m_storage.addPlay(play))
            std::cerr << "tunoka-service: play not stored: " << m_storage.lastError() << std::endl;
    }
    sendHtml(response, playerPage(parts.url, parts.sn, width));
}

void Server::answerSongNotice(const httplib::Request& request, const std::string& query, bool collect,
                              httplib::Response& response)
{
    const SongNotice notice = parseSongNotice(query, collect);
    const std::string cid = queryValue(notice.head, "cid");
    // Nothing to keep without an address, nor to rename without a name.
    bool stored = false;
    const bool usable = notice.hasUrl && !notice.url.empty() && (collect || !notice.name.empty());
    if (usable && collect) {
        Favourite song;
        song.cid = cid;
        song.url = notice.url;
        song.name = notice.name;
        song.keyword = notice.keyword;
        stored = addFavourite(m_storage, song, request.remote_addr);
    } else if (usable) {
        stored = renameFavourites(m_storage, cid, notice.url, notice.name, request.remote_addr) >= 0;
    }
    if (usable && !stored)
        std::cerr << "tunoka-service: song notice not stored: " << m_storage.lastError() << std::endl;
    sendHtml(response, collectAnswerPage(stored));
}

void Server::answerFavourites(const std::string& query, httplib::Response& response)
{
    const FavouriteQuery wanted = parseFavouriteQuery(query);
    const FavouritePage found = findFavourites(m_storage, wanted.key, wanted.page, FavouritePageSize);
    if (!found.ok)
        std::cerr << "tunoka-service: collection not read: " << m_storage.lastError() << std::endl;
    sendHtml(response, favouriteListPage(wanted.key, found, FavouritePageSize));
}

void Server::answerSearch(const std::string& query, httplib::Response& response)
{
    const SearchQuery search = parseSearchQuery(query);
    const EngineHosts hosts = engineHosts(m_port, m_options.host);
    sendHtml(response, resultPage(hosts, search, findSongs(m_library, search.keyword, search.format)));
}

void Server::answerLyricSearch(const std::string& query, httplib::Response& response)
{
    const SearchQuery search = parseSearchQuery(query);
    const EngineHosts hosts = engineHosts(m_port, m_options.host);
    std::vector<const Song*> matches = findLyricSongs(m_library, search.keyword);
    // The best match whose lyric file still reads; the rest are offered as links.
    for (size_t i = 0; i < matches.size(); ++i) {
        const std::vector<std::string> lines = readLyric(*matches[i]);
        if (lines.empty())
            continue;
        const Song* song = matches[i];
        matches.erase(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        sendHtml(response, lyricPage(hosts, search.keyword, song, lines, matches));
        return;
    }
    sendHtml(response, lyricPage(hosts, search.keyword, nullptr, {}, {}));
}

} // namespace tnk::service
