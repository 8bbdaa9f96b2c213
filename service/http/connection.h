#pragma once

#include "service/http/server.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>
#include <optional>

namespace tnk::service {

// What every connection of one server shares.
struct ConnectionContext
{
    HttpSettings settings;
    HttpHandler handler;
    std::atomic<std::size_t> open{0};
    // Where the handler runs.
    boost::asio::thread_pool* workers = nullptr;
};

// One client connection, from accept to close. All of its work runs on its own strand; one
// timer holds whichever limit applies now (idle, whole request, stalled answer).
class Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection(boost::asio::ip::tcp::socket socket, ConnectionContext& context);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start();

private:
    using Clock = std::chrono::steady_clock;
    enum class Phase
    {
        Idle,
        Reading,
        Handling,
        Writing,
        Closing,
    };

    void waitForRequest();
    void readHeader();
    void onHeader(boost::system::error_code error);
    void readBody();
    void onBody(boost::system::error_code error);
    int headerStatus() const;
    void dispatch();
    void answer(const Request& request, Response response, bool keepAliveAsked);
    void sendError(int status);
    void send(Response response, bool keepAlive, bool headOnly = false);
    void onHeadWritten(boost::system::error_code error);
    void sendFile();
    void sendStream();
    void finish();
    void drainAndClose();
    void drainSome();
    void arm(std::chrono::milliseconds limit);
    void onTimer(boost::system::error_code error);
    void close();

    boost::asio::ip::tcp::socket m_socket;
    boost::asio::steady_timer m_timer;
    ConnectionContext& m_context;
    boost::beast::flat_buffer m_buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> m_parser;
    std::string m_remote;
    Phase m_phase = Phase::Idle;
    bool m_timedOut = false;

    // The answer under way.
    std::shared_ptr<void> m_message; // the serialized head (and string body)
    std::optional<FileBody> m_file;
    std::shared_ptr<BodyStream> m_stream;
    std::unique_ptr<char[]> m_chunk; // one chunk of a stream, with room for its framing
    bool m_http11 = true;            // the request's version: a stream goes chunked
    bool m_chunked = false;
    bool m_keepAlive = false;
    int m_status = 0;
    std::uint64_t m_bodyBytes = 0;
    std::string m_requestLine;
    std::unique_ptr<char[]> m_drain;
    std::size_t m_drained = 0;
};

} // namespace tnk::service
