/*
 * Connects the HTTP server to the page builders, the library and the storage. The constructor
 * gives HttpServer a handler that calls handle. handle normalizes the path and passes GET and HEAD
 * requests to route and the album post to its answer. route serves library media first, then
 * matches fixed lower-cased paths to answer methods that record notices, plays and favourites in
 * the Storage and send the built page. m_port is set by listen or adopt and is read by the
 * configuration values, the engine hosts and the own-address check, so one of those calls must
 * come before run.
 */
#include "service/pages/server.h"

#include "service/convert/convertedmedia.h"
#include "service/convert/converter.h"
#include "service/http/hostcheck.h"
#include "service/http/server.h"
#include "service/library/engine.h"
#include "service/library/library.h"
#include "service/library/media.h"
#include "service/pages/album.h"
#include "service/pages/assets.h"
#include "service/pages/collection.h"
#include "service/pages/config.h"
#include "service/pages/pages.h"
#include "service/pages/songaddress.h"
#include "service/storage/storage.h"
#include "service/text/query.h"
#include "service/text/text.h"

#include <iostream>
#include <vector>

namespace tnk::service {

namespace {

const char* const HtmlType = "text/html; charset=utf-8";

void sendHtml(Response& response, std::string page)
{
    // Pages are built per request with fresh storage contents, so none may be cached.
    response.setHeader("Cache-Control", "no-store");
    response.setContent(std::move(page), HtmlType);
}

void sendGif(Response& response, const std::string& gif)
{
    // The pictures never change, so browsers may keep them for a day (86400 seconds).
    response.setHeader("Cache-Control", "max-age=86400");
    response.setContent(gif, "image/gif");
}

void sendNotFound(Response& response)
{
    response.status = 404;
    response.setContent(notFoundPage(), HtmlType);
}

ConvertSettings convertSettings(const ServiceOptions& options)
{
    ConvertSettings settings;
    settings.cacheFolder = options.cacheDir;
    settings.cacheBytes = options.convertCacheBytes;
    // Conversions are work for the processor alone: more at once than cores gains nothing.
    settings.threads = defaultThreadCount();
    // Converter warnings go to standard error with the service's prefix.
    settings.warn = [](const std::string& text) {
        std::cerr << "tunoka-service: " << text << std::endl;
    };
    return settings;
}

HttpSettings httpSettings(const ServiceOptions& options, AccessLog* accessLog)
{
    HttpSettings settings;
    settings.limits = options.limits;
    // These are the same host names the Server keeps in m_hostNames for the own-address check.
    settings.allowedHosts = allowedHostNames(options.host, options.allowHosts);
    settings.accessLog = accessLog;
    settings.workerThreads = options.workers;
    return settings;
}

} // namespace

// Resolves "." and ".." segments and lower-cases the result. "/A/./b/../C" gives "/a/c", and
// "/a/.." gives "/". "/.." climbs above the root and gives nullopt. Empty segments from "//" are
// kept.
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
    // Lower-casing lets route compare against lower-case literals whatever case the client sends.
    return asciiLower(result);
}

Server::Server(ServiceOptions options, Storage& storage, const LibrarySource& library, AccessLog* accessLog)
    : m_options(std::move(options)), m_storage(storage), m_library(library),
      m_hostNames(allowedHostNames(m_options.host, m_options.allowHosts)),
      m_converter(std::make_unique<Converter>(convertSettings(m_options)))
{
    // The handler captures this; the HttpServer is owned through m_http and is destroyed with the
    // Server.
    m_http = std::make_unique<HttpServer>(
        httpSettings(m_options, accessLog),
        [this](const Request& request, Response& response) { handle(request, response); });
}

// The destructor is defined here, where Converter and HttpServer are complete types, as their
// unique_ptr members require.
Server::~Server() = default;

int Server::listen(std::string& error)
{
    // m_port keeps whatever listen returns, so later pages use the port actually reported.
    m_port = m_http->listen(m_options.host, m_options.port, error);
    return m_port;
}

int Server::adopt(int fd, std::string& error)
{
    // Serves an already open descriptor; m_port is set from its result as listen does.
    m_port = m_http->adopt(fd, error);
    return m_port;
}

void Server::run()
{
    m_http->run(m_options.threads);
}

void Server::stop()
{
    m_http->stop();
}

void Server::handle(const Request& request, Response& response)
{
    // Escapes in the path are decoded to bytes ("+" stays), as the library's names are matched.
    const std::optional<std::string> path = normalizedPath(percentDecodeBytes(request.path, false));
    if (!path) {
        sendNotFound(response);
        return;
    }
    if (request.method == "GET" || request.method == "HEAD")
        route(*path, request, response);
    // The client's album file is the one page that posts to us.
    else if (request.method == "POST" && *path == "/tnka/tnkatoplocalphoto.asp")
        sendHtml(response, albumPostAnswer(request.header("Content-Type"), request.body));
    else
        sendNotFound(response);
}

void Server::route(const std::string& p, const Request& request, Response& response)
{
    if (parseMediaAddress(p)) {
        // The shared_ptr keeps this library snapshot, and so the Song pointer, alive until the
        // answer is built.
        const std::shared_ptr<const Library> library = m_library.current();
        const Song* song = mediaSong(*library, p);
        if (!song)
            sendNotFound(response);
        else if (queryValue(request.query, "as") == ConvertedQueryValue)
            answerConverted(*m_converter, *library, *song, request, response);
        else
            answerMedia(*library, *song, request, response);
        return;
    }
    if (p == "/m")
        answerSearch(request, response);
    else if (p == "/lrc")
        answerLyricSearch(request, response);
    else if (p == "/tnka/checkreg_1005.asp")
        answerConfiguration(request, response);
    else if (p == "/tnka/checkreg.asp")
        answerNotice(request, response);
    else if (p == "/tnka/play.asp")
        answerPlayer(request, response);
    else if (p == "/tnka/listfavsong.asp")
        answerFavourites(request, response);
    else if (p == "/tnka/adv.asp")
        sendHtml(response, lyricStartPage());
    else if (p == "/tnka/tnkatoplocalphoto.asp")
        sendHtml(response, albumFramePage());
    else if (p == "/tnka/includeadv.asp")
        sendHtml(response, sideFramePage(queryValue(request.query, "zm")));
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

const Song* Server::mediaSong(const Library& library, const std::string& path) const
{
    const std::optional<MediaAddress> media = parseMediaAddress(path);
    return media ? findMediaSong(library, media->lowerPath, media->root) : nullptr;
}

std::optional<ConvertibleSong> Server::convertible(const std::string& url) const
{
    // Only addresses naming this service's own host names and port qualify. Their path is decoded
    // and normalized as handle does, so the lookup finds the same song a request to that address
    // would.
    const std::optional<std::string> path = ownAddressPath(url, m_hostNames, m_port);
    if (!path)
        return std::nullopt;
    const std::optional<std::string> normalized = normalizedPath(percentDecodeBytes(*path, false));
    const std::shared_ptr<const Library> library = m_library.current();
    const Song* song = normalized ? mediaSong(*library, *normalized) : nullptr;
    if (!song)
        return std::nullopt;
    // The MIME type is derived from the song's extension.
    return ConvertibleSong{convertedAddress(url), mimeType(song->extension)};
}

void Server::storeNotice(int act, const std::string& query, const Request& request, const char* what)
{
    Notice notice;
    notice.cid = queryValue(query, "cid");
    notice.act = act;
    // A missing softVersion leaves the version unset; a present one is percent-decoded from its
    // raw form.
    if (std::string raw; rawQueryValue(query, "softVersion", raw))
        notice.version = percentDecode(raw);
    notice.remote = request.remoteAddress;
    // A failed write is only logged; the caller still sends its answer.
    if (!m_storage.addNotice(notice))
        std::cerr << "tunoka-service: " << what << " not stored: " << m_storage.lastError() << std::endl;
}

void Server::answerConfiguration(const Request& request, Response& response)
{
    // Every configuration request is recorded as a notice with act 1 before the answer is built.
    storeNotice(1, request.query, request, "registration");
    sendHtml(response, configAnswerPage(configValues(m_options, m_port), m_options.configAnswer));
}

void Server::answerNotice(const Request& request, Response& response)
{
    // Only the keys before a song address are ours (rename and collect notices carry one).
    const AddressQuery parts = splitAddressQuery(request.query);
    const std::string act = queryValue(parts.head, "act");
    // Act 7 is a collect notice and act 6 a rename; both re-parse the full query, since the song's
    // own parts follow the address.
    if (act == "7" || act == "6") {
        answerSongNotice(request, act == "7", response);
        return;
    }
    // Act 9 is the only other act answered; any other value gets a 404.
    if (act != "9") {
        sendNotFound(response);
        return;
    }
    storeNotice(9, parts.head, request, "exit notice");
    sendHtml(response, noticeAnswerPage());
}

void Server::answerPlayer(const Request& request, Response& response)
{
    AddressQuery parts = splitAddressQuery(request.query);
    // A song played from a paged collection list carries the list's page after its address.
    parts.url = withoutPagingPart(parts.url);
    const double width = playerWidthFromQuery(queryValue(parts.head, "wbPlayWidth"));
    // An empty address shows the player's start page and records no play.
    if (!parts.url.empty()) {
        Play play;
        play.cid = queryValue(parts.head, "cid");
        play.url = parts.url;
        play.name = parts.sn;
        play.remote = request.remoteAddress;
        if (!m_storage.addPlay(play))
            std::cerr << "tunoka-service: play not stored: " << m_storage.lastError() << std::endl;
    }
    sendHtml(response, playerPage(parts.url, parts.sn, width, convertible(parts.url)));
}

void Server::answerSongNotice(const Request& request, bool collect, Response& response)
{
    const SongNotice notice = parseSongNotice(request.query, collect);
    const std::string cid = queryValue(notice.head, "cid");
    // Nothing to keep without an address, nor to rename without a name.
    bool stored = false;
    // A collect needs only a non-empty address, and an empty name is allowed because the list then
    // shows the address. A rename also needs a name.
    const bool usable = notice.hasUrl && !notice.url.empty() && (collect || !notice.name.empty());
    if (usable && collect) {
        Favourite song;
        song.cid = cid;
        song.url = notice.url;
        song.name = notice.name;
        song.keyword = notice.keyword;
        stored = m_storage.addFavourite(song, request.remoteAddress);
    } else if (usable) {
        // renameFavourites reports failure with a negative number, so renaming zero songs still
        // counts as stored.
        stored = m_storage.renameFavourites({cid, notice.url, notice.name, request.remoteAddress}) >= 0;
    }
    // An unusable notice answers "error" without logging.
    if (usable && !stored)
        std::cerr << "tunoka-service: song notice not stored: " << m_storage.lastError() << std::endl;
    sendHtml(response, collectAnswerPage(stored));
}

void Server::answerFavourites(const Request& request, Response& response)
{
    const FavouriteQuery wanted = parseFavouriteQuery(request.query);
    // The page is built even after a failed read; it then shows the notice that the collection
    // cannot be read.
    const FavouritePage found = m_storage.findFavourites(wanted.key, wanted.page, FavouritePageSize);
    if (!found.ok)
        std::cerr << "tunoka-service: collection not read: " << m_storage.lastError() << std::endl;
    sendHtml(response, favouriteListPage(wanted.key, found, FavouritePageSize));
}

void Server::answerSearch(const Request& request, Response& response)
{
    const SearchQuery search = parseSearchQuery(request.query);
    const EngineHosts hosts = engineHosts(m_port, m_options.host);
    const std::shared_ptr<const Library> library = m_library.current();
    sendHtml(response, resultPage(hosts, search, *m_searches.songs(library, search.keyword, search.format)));
}

void Server::answerLyricSearch(const Request& request, Response& response)
{
    const SearchQuery search = parseSearchQuery(request.query);
    const EngineHosts hosts = engineHosts(m_port, m_options.host);
    const std::shared_ptr<const Library> library = m_library.current();
    std::vector<const Song*> matches = *m_searches.lyricSongs(library, search.keyword);
    // The best match whose lyric file still reads; the rest are offered as links.
    for (size_t i = 0; i < matches.size(); ++i) {
        const std::vector<std::string> lines = readLyric(*matches[i]);
        if (lines.empty())
            continue;
        const Song* song = matches[i];
        // Everything up to and including the chosen song is removed, so only matches ranked after
        // it are offered as links, and earlier ones with unreadable lyrics are dropped.
        matches.erase(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        sendHtml(response, lyricPage(hosts, search.keyword, song, lines, matches));
        return;
    }
    // When no lyric reads, the page is built with no song and no further matches.
    sendHtml(response, lyricPage(hosts, search.keyword, nullptr, {}, {}));
}

} // namespace tnk::service
