#pragma once

#include "service/library/searchcache.h"
#include "service/options.h"
#include "service/pages/pages.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tnk::service {

class AccessLog;
class Converter;
class HttpServer;
class Library;
class LibrarySource;
struct Song;
class Storage;
struct Request;
struct Response;

// Normalises a request path for matching: resolves "." and ".." segments the way a browser
// does and lower-cases ASCII letters (the client calls the same page in several spellings).
// Empty when the path would climb above the root.
std::optional<std::string> normalizedPath(const std::string& path);

// The service's pages on one port, every page matched against a fixed table.
class Server
{
public:
    // Every request takes the library's newest snapshot from `library`, which may still be
    // indexing. The library and the access log (null: none) outlive the server.
    Server(ServiceOptions options, Storage& storage, const LibrarySource& library,
           AccessLog* accessLog = nullptr);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens on the configured host and port (port 0: any free port). Returns the
    // port, or -1 with `error` set.
    int listen(std::string& error);
    // Serves on a socket that already listens instead (see HttpServer::adopt).
    int adopt(int fd, std::string& error);
    // Serves on the configured number of threads until stop().
    void run();
    // Safe from any thread, at any time.
    void stop();

    int port() const { return m_port; }

private:
    void handle(const Request& request, Response& response);
    void route(const std::string& path, const Request& request, Response& response);
    // The library song a normalised media path names; null when none.
    const Song* mediaSong(const Library& library, const std::string& path) const;
    // The conversion a player offers for the song at `url`, when it is a song of this library.
    std::optional<ConvertibleSong> convertible(const std::string& url) const;
    // Stores a registration (1) or exit (9) notice read from `query`; a failure is logged.
    void storeNotice(int act, const std::string& query, const Request& request, const char* what);
    void answerConfiguration(const Request& request, Response& response);
    void answerNotice(const Request& request, Response& response);
    void answerSongNotice(const Request& request, bool collect, Response& response);
    void answerFavourites(const Request& request, Response& response);
    void answerPlayer(const Request& request, Response& response);
    void answerSearch(const Request& request, Response& response);
    void answerLyricSearch(const Request& request, Response& response);

    ServiceOptions m_options;
    Storage& m_storage;
    const LibrarySource& m_library;
    SearchCache m_searches;
    std::vector<std::string> m_hostNames; // the names requests may give, lower case
    std::unique_ptr<Converter> m_converter;
    std::unique_ptr<HttpServer> m_http; // last: no request runs once the rest goes
    int m_port = -1;
};

} // namespace tnk::service
