#pragma once

#include "service/options.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace tnk::service {

class HttpServer;

class Library;
class Storage;

// Normalises a request path for matching: resolves "." and ".." segments the way a browser
// does and lower-cases ASCII letters (the client calls the same page in several spellings).
// Empty when the path would climb above the root.
std::optional<std::string> normalizedPath(const std::string& path);

// The HTTP side of the service: one port, every page matched against a fixed table.
class Server
{
public:
    // The library is read before the server starts and stays unchanged while it runs.
    Server(ServiceOptions options, Storage& storage, const Library& library);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds the configured host and port (port 0: any free port). Returns the port, or -1.
    int bind();
    // Serves until stop(); false when serving could not start or broke down.
    bool run();
    // Safe from any thread; a no-op until run() is under way (callers may repeat it).
    void stop();
    bool isRunning() const;

    int port() const { return m_port; }

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    void answerConfiguration(const httplib::Request& request, const std::string& query,
                             httplib::Response& response);
    void answerNotice(const httplib::Request& request, const std::string& query, httplib::Response& response);
    void answerSongNotice(const httplib::Request& request, const std::string& query, bool collect,
                          httplib::Response& response);
    void answerFavourites(const std::string& query, httplib::Response& response);
    void answerPlayer(const httplib::Request& request, const std::string& query, httplib::Response& response);
    void answerSearch(const std::string& query, httplib::Response& response);
    void answerLyricSearch(const std::string& query, httplib::Response& response);

    ServiceOptions m_options;
    Storage& m_storage;
    const Library& m_library;
    std::unique_ptr<HttpServer> m_http;
    std::atomic<int> m_port{-1};
};

} // namespace tnk::service
