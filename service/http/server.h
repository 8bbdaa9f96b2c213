#pragma once

#include "service/http/limits.h"
#include "service/http/message.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tnk::service {

class AccessLog;

// Answers one request; called on one of the server's threads, for many requests at once.
using HttpHandler = std::function<void(const Request&, Response&)>;

struct HttpSettings
{
    HttpLimits limits;
    // Host names (lower case, without port) that requests may name; see hostcheck.h.
    std::vector<std::string> allowedHosts;
    AccessLog* accessLog = nullptr; // not owned; null: no access log
    // Threads that run the handler, apart from those doing the I/O: a handler that waits (for the
    // database) holds one of them and no connection's I/O.
    int workerThreads = 16;
};

// An asynchronous HTTP/1.1 server: a few threads serve every connection, so an idle or slow
// client costs a little memory and no thread. Requests are read within the limits of
// HttpSettings; a request that breaks one gets its error status and the connection is closed,
// so nothing after it is ever read as a request.
class HttpServer
{
public:
    HttpServer(HttpSettings settings, HttpHandler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens on host:port (0: a free port). Returns the port, or -1 with `error` set.
    // A port another program listens on is an error: the port is never shared.
    int listen(const std::string& host, int port, std::string& error);

    // Takes over a socket that already listens (handed over by systemd's socket activation).
    // Returns its port, or -1 with `error` set when `fd` is no listening TCP socket.
    int adopt(int fd, std::string& error);

    // Serves on `threads` threads, the caller's among them, until stop().
    void run(int threads);
    // Safe from any thread and at any time, also before run().
    void stop();

    int port() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tnk::service
