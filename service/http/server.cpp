/*
 * Runs the listening side of the server. State owns the io_context, the acceptor, the retry timer,
 * the worker pool and the ConnectionContext that every Connection refers to. listen or adopt opens
 * the acceptor. run starts the accept loop and drives the io_context on the requested threads.
 * Each accepted socket becomes a Connection on a strand of its own and is counted in context.open.
 * stop halts both the io_context and the workers.
 */
#include "service/http/server.h"

#include "service/http/connection.h"

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <sys/socket.h>
#include <thread>

namespace tnk::service {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

struct HttpServer::State
{
    // A workerThreads value below 1 still gives one worker. The context is filled in the body,
    // once the pool it points to exists.
    State(HttpSettings settings, HttpHandler handler)
        : acceptor(io), retry(io), workers(static_cast<std::size_t>(std::max(1, settings.workerThreads)))
    {
        context.settings = std::move(settings);
        context.handler = std::move(handler);
        context.workers = &workers;
    }

    void accept();
    void onAccept(error_code error, tcp::socket socket);

    // Members go in reverse order: the workers first (connections still queued there need the
    // io_context), the io_context before the context its connections use.
    ConnectionContext context;
    asio::io_context io;
    tcp::acceptor acceptor;
    // Waits before accepting again when the process is out of descriptors.
    asio::steady_timer retry;
    asio::thread_pool workers;
    int port = -1;
};

void HttpServer::State::accept()
{
    // Each socket gets a fresh strand, so one connection's handlers never run at the same time.
    // Only one accept is outstanding at once; onAccept issues the next one.
    acceptor.async_accept(asio::make_strand(io), [this](error_code error, tcp::socket socket) {
        onAccept(error, std::move(socket));
    });
}

void HttpServer::State::onAccept(error_code error, tcp::socket socket)
{
    // An aborted accept or a closed acceptor ends the loop, because no new accept is issued.
    if (error == asio::error::operation_aborted || !acceptor.is_open())
        return;
    if (error) {
        // Any other failure, such as running out of descriptors, waits 50 ms before accepting
        // again rather than failing in a tight loop.
        retry.expires_after(std::chrono::milliseconds(50));
        retry.async_wait([this](error_code) { accept(); });
        return;
    }
    // Past the limit a connection is closed at once: it costs nothing, and those already
    // open go on being served.
    if (context.open.load() >= context.settings.limits.maxConnections) {
        error_code ignored;
        socket.close(ignored);
    } else {
        ++context.open;
        std::make_shared<Connection>(std::move(socket), context)->start();
    }
    accept();
}

HttpServer::HttpServer(HttpSettings settings, HttpHandler handler)
    : m_state(std::make_unique<State>(std::move(settings), std::move(handler)))
{}

HttpServer::~HttpServer() = default;

int HttpServer::listen(const std::string& host, int port, std::string& error)
{
    error_code ec;
    // A literal address is used as it is; anything else is treated as a name and resolved.
    asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec) {
        // A name: its first address.
        tcp::resolver resolver(m_state->io);
        const auto results = resolver.resolve(host, std::to_string(port), ec);
        if (ec || results.empty()) {
            error = "cannot resolve " + host;
            return -1;
        }
        // Only the first resolved address is bound. Which family a name like "localhost" gets
        // depends on the resolver's order.
        address = results.begin()->endpoint().address();
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
    tcp::acceptor& acceptor = m_state->acceptor;
    acceptor.open(endpoint.protocol(), ec);
    // SO_REUSEADDR only lets a restart bind past connections in TIME_WAIT; on Linux it never
    // lets two listeners share a port.
    if (!ec)
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        // An IPv6 address is bracketed in the message so the port stays apart: "::1" with port 80
        // reads "[::1]:80".
        const std::string where = (address.is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(port);
        error = ec == asio::error::address_in_use
                    ? "port " + std::to_string(port) + " on " + host + " is in use by another program"
                    : "cannot listen on " + where + ": " + ec.message();
        error_code ignored;
        // After a failure the acceptor stays closed, so run() returns at once.
        acceptor.close(ignored);
        return -1;
    }
    // Read back from the socket, so asking for port 0 returns the port the system chose.
    m_state->port = acceptor.local_endpoint().port();
    return m_state->port;
}

int HttpServer::adopt(int fd, std::string& error)
{
    int listening = 0;
    socklen_t length = sizeof listening;
    sockaddr_storage address{};
    socklen_t addressLength = sizeof address;
    // SO_ACCEPTCONN shows whether the socket listens, and getsockname gives its family. Only IPv4
    // and IPv6 pass, so a Unix socket is refused. Each call runs only if the one before it
    // succeeded.
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || !listening ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0 ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6)) {
        error = "the socket handed over (descriptor " + std::to_string(fd) + ") is no listening TCP socket";
        return -1;
    }
    error_code ec;
    m_state->acceptor.assign(address.ss_family == AF_INET ? tcp::v4() : tcp::v6(), fd, ec);
    if (!ec)
        m_state->port = m_state->acceptor.local_endpoint(ec).port();
    if (ec) {
        error = "cannot use the socket handed over: " + ec.message();
        return -1;
    }
    return m_state->port;
}

void HttpServer::run(int threads)
{
    // Unless listen or adopt succeeded, run serves nothing and returns at once.
    if (!m_state->acceptor.is_open())
        return;
    m_state->accept();
    std::vector<std::thread> others;
    // Starts threads - 1 extra threads, since the caller's thread is the last one; any value of 1
    // or less uses the caller's thread alone.
    for (int i = 1; i < threads; ++i)
        others.emplace_back([this] { m_state->io.run(); });
    m_state->io.run();
    for (std::thread& thread : others)
        thread.join();
}

void HttpServer::stop()
{
    // Stopping the io_context makes run return on every thread. Stopping the pool ends its
    // workers.
    m_state->io.stop();
    m_state->workers.stop();
}

int HttpServer::port() const
{
    return m_state->port;
}

} // namespace tnk::service
