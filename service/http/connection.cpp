#include "service/http/connection.h"

#include "service/http/accesslog.h"
#include "service/http/hostcheck.h"
#include "service/text/text.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/sendfile.h>

namespace tnk::service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

using OutMessage = http::response<http::string_body>;

// A head sent alone, its body to follow as a stream: the serializer must outlive the write.
struct OutHead
{
    OutMessage message;
    std::optional<http::response_serializer<http::string_body>> serializer;
};

// A little room above the header limit, so that the parser, not the buffer, reports it.
constexpr std::size_t BufferSlack = 4096;
// One turn of a file answer; then other connections on this thread get theirs.
constexpr std::size_t FileTurnBytes = 8 * 1024 * 1024;
// After an error answer, what the client still sends is read and dropped (never parsed) for a
// moment, so that closing does not reset the connection before the answer is read.
constexpr std::size_t DrainBytes = 16 * 1024 * 1024;
constexpr std::chrono::milliseconds DrainTime{2000};
constexpr std::size_t DrainChunk = 4096;
// A stream's chunk, and the room before it for its size line ("10000\r\n").
constexpr std::size_t StreamChunkBytes = 64 * 1024;
constexpr std::size_t ChunkSizeRoom = 16;

const char ContinueLine[] = "HTTP/1.1 100 Continue\r\n\r\n";
const char LastChunk[] = "0\r\n\r\n";

std::string_view view(beast::string_view text)
{
    return {text.data(), text.size()};
}

// The parser's own errors, as opposed to those of the socket.
bool isSyntaxError(const error_code& error)
{
    return error.category() == http::make_error_code(http::error::need_more).category();
}

std::string errorText(int status)
{
    const std::string reason(http::obsolete_reason(static_cast<http::status>(status)));
    return std::to_string(status) + " " + reason + "\n";
}

} // namespace

Connection::Connection(asio::ip::tcp::socket socket, ConnectionContext& context)
    : m_socket(std::move(socket)), m_timer(m_socket.get_executor()), m_context(context),
      m_buffer(context.settings.limits.maxHeaderBytes + BufferSlack)
{
    error_code ignored;
    const auto endpoint = m_socket.remote_endpoint(ignored);
    m_remote = ignored ? std::string() : endpoint.address().to_string();
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
}

Connection::~Connection()
{
    --m_context.open;
}

void Connection::start()
{
    waitForRequest();
}

void Connection::arm(std::chrono::milliseconds limit)
{
    m_timer.expires_after(limit);
    m_timer.async_wait([self = shared_from_this()](error_code error) { self->onTimer(error); });
}

void Connection::onTimer(error_code error)
{
    // A wait cancelled by a later arm(), or one that fired just before it.
    if (error || m_timer.expiry() > Clock::now())
        return;
    if (m_phase == Phase::Reading) {
        // The pending read ends with an error and the read handler answers 408.
        m_timedOut = true;
        error_code ignored;
        m_socket.cancel(ignored);
        return;
    }
    close();
}

void Connection::close()
{
    m_phase = Phase::Closing;
    // Whoever produces the stream learns at once that nobody reads it.
    m_stream.reset();
    error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
    m_timer.cancel();
}

void Connection::waitForRequest()
{
    m_phase = Phase::Idle;
    m_requestLine.clear();
    // Bytes of a pipelined request are already here.
    if (m_buffer.size() > 0) {
        readHeader();
        return;
    }
    // Waiting costs no buffer: only readiness is awaited.
    arm(m_context.settings.limits.idleTimeout);
    m_socket.async_wait(asio::ip::tcp::socket::wait_read, [self = shared_from_this()](error_code error) {
        if (error || self->m_phase == Phase::Closing)
            return self->close();
        self->readHeader();
    });
}

void Connection::readHeader()
{
    const HttpLimits& limits = m_context.settings.limits;
    m_phase = Phase::Reading;
    // One deadline for the whole request, from its first byte.
    arm(limits.requestTimeout);
    m_parser.emplace();
    m_parser->header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
    m_parser->body_limit(limits.maxBodyBytes);
    http::async_read_header(
        m_socket, m_buffer, *m_parser,
        [self = shared_from_this()](error_code error, std::size_t) { self->onHeader(error); });
}

int Connection::headerStatus() const
{
    // The parser hands on the request line as soon as it is whole: without it, the line alone
    // was too long; with it, the headers were.
    return m_parser->get().target().empty() ? 414 : 431;
}

void Connection::onHeader(error_code error)
{
    if (m_timedOut)
        return sendError(408);
    if (error == http::error::header_limit || error == http::error::buffer_overflow)
        return sendError(headerStatus());
    if (error == http::error::body_limit)
        return sendError(413);
    if (error == http::error::bad_version)
        return sendError(505);
    if (error) {
        // A peer that went away (or closed between requests) gets no answer; broken syntax does.
        if (error == http::error::end_of_stream || !isSyntaxError(error))
            return close();
        return sendError(400);
    }

    const auto& request = m_parser->get();
    m_requestLine = std::string(request.method_string()) + " " + std::string(request.target()) + " HTTP/" +
                    std::to_string(request.version() / 10) + "." + std::to_string(request.version() % 10);
    if (request.version() != 10 && request.version() != 11)
        return sendError(505);
    if (static_cast<std::size_t>(std::distance(request.begin(), request.end())) >
        m_context.settings.limits.maxHeaderFields)
        return sendError(431);
    const auto host = request.find(http::field::host);
    if (host == request.end() && request.version() == 11)
        return sendError(400);
    if (!isHostAllowed(host == request.end() ? std::string_view() : view(host->value()),
                       m_context.settings.allowedHosts))
        return sendError(421);
    if (m_parser->is_done())
        return dispatch();

    const auto expect = request.find(http::field::expect);
    if (expect != request.end() && equalsIgnoringCase(view(expect->value()), "100-continue")) {
        asio::async_write(m_socket, asio::buffer(ContinueLine, sizeof ContinueLine - 1),
                          [self = shared_from_this()](error_code writeError, std::size_t) {
                              if (writeError)
                                  return self->close();
                              self->readBody();
                          });
        return;
    }
    readBody();
}

void Connection::readBody()
{
    http::async_read(m_socket, m_buffer, *m_parser,
                     [self = shared_from_this()](error_code error, std::size_t) { self->onBody(error); });
}

void Connection::onBody(error_code error)
{
    if (m_timedOut)
        return sendError(408);
    if (error == http::error::body_limit)
        return sendError(413);
    if (error == http::error::end_of_stream || error == asio::error::eof ||
        error == asio::error::connection_reset || error == asio::error::operation_aborted)
        return close();
    if (error)
        return sendError(400);
    dispatch();
}

void Connection::dispatch()
{
    m_phase = Phase::Handling;
    // A page may wait for the database; it runs on a worker so that this thread goes on with
    // other connections' I/O. The request's deadline ends with its last byte.
    m_timer.cancel();
    auto message = m_parser->release();
    auto request = std::make_shared<Request>();
    request->method = std::string(message.method_string());
    request->target = std::string(message.target());
    const std::size_t mark = request->target.find('?');
    request->path = request->target.substr(0, mark);
    if (mark != std::string::npos)
        request->query = request->target.substr(mark + 1);
    for (const auto& field : message)
        request->headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request->body = std::move(message.body());
    request->remoteAddress = m_remote;
    const bool keepAliveAsked = message.keep_alive();
    m_http11 = message.version() >= 11;

    asio::post(*m_context.workers, [self = shared_from_this(), request, keepAliveAsked] {
        auto response = std::make_shared<Response>();
        try {
            self->m_context.handler(*request, *response);
        } catch (const std::exception&) {
            *response = Response();
            response->status = 500;
            response->setContent(errorText(500), "text/plain; charset=utf-8");
        }
        asio::post(self->m_socket.get_executor(), [self, request, response, keepAliveAsked] {
            self->answer(*request, std::move(*response), keepAliveAsked);
        });
    });
}

void Connection::answer(const Request& request, Response response, bool keepAliveAsked)
{
    const bool head = request.method == "HEAD";
    // An HTTP/1.0 client learns a stream's end only from the close.
    const bool keepAlive = keepAliveAsked && response.status < 400 && (!response.stream || m_http11 || head);
    if (head) {
        // The head of what a GET would have sent, and nothing after it.
        if (!response.stream)
            response.setHeader("Content-Length", std::to_string(response.bodyLength()));
        response.body.clear();
        response.file.reset();
    }
    send(std::move(response), keepAlive, head);
}

void Connection::sendError(int status)
{
    Response response;
    response.status = status;
    response.setContent(errorText(status), "text/plain; charset=utf-8");
    send(std::move(response), false);
}

void Connection::send(Response response, bool keepAlive, bool headOnly)
{
    m_phase = Phase::Writing;
    m_timedOut = false;
    m_keepAlive = keepAlive;
    m_status = response.status;
    m_file = std::move(response.file);
    m_bodyBytes = response.bodyLength();
    const bool streamed = response.stream != nullptr;
    if (!headOnly)
        m_stream = std::move(response.stream);
    m_chunked = streamed && m_http11;

    auto out = std::make_shared<OutHead>();
    OutMessage& message = out->message;
    message.version(11);
    message.result(static_cast<unsigned>(response.status));
    bool lengthSet = false;
    for (auto& [name, value] : response.headers) {
        lengthSet = lengthSet || equalsIgnoringCase(name, "Content-Length");
        message.set(name, value);
    }
    if (m_chunked)
        message.chunked(true);
    else if (!lengthSet && !streamed)
        message.content_length(m_bodyBytes);
    message.keep_alive(keepAlive);
    if (!m_file && !streamed)
        message.body() = std::move(response.body);
    m_message = out;

    arm(m_context.settings.limits.sendTimeout);
    auto written = [self = shared_from_this()](error_code error, std::size_t) {
        self->onHeadWritten(error);
    };
    if (streamed) {
        out->serializer.emplace(message);
        http::async_write_header(m_socket, *out->serializer, std::move(written));
    } else {
        http::async_write(m_socket, message, std::move(written));
    }
}

void Connection::onHeadWritten(error_code error)
{
    m_message.reset();
    if (error)
        return close();
    if (m_file && m_file->length > 0) {
        error_code ignored;
        m_socket.native_non_blocking(true, ignored);
        return sendFile();
    }
    if (m_stream)
        return sendStream();
    finish();
}

void Connection::sendFile()
{
    if (m_phase == Phase::Closing)
        return;
    std::size_t turn = 0;
    while (m_file->length > 0 && turn < FileTurnBytes) {
        auto offset = static_cast<off_t>(m_file->offset);
        const std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(m_file->length, FileTurnBytes));
        const ssize_t sent = ::sendfile(m_socket.native_handle(), m_file->file.get(), &offset, chunk);
        if (sent > 0) {
            m_file->offset += static_cast<std::uint64_t>(sent);
            m_file->length -= static_cast<std::uint64_t>(sent);
            turn += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A stalled reader gets the send limit again each time it takes something.
            arm(m_context.settings.limits.sendTimeout);
            m_socket.async_wait(asio::ip::tcp::socket::wait_write,
                                [self = shared_from_this()](error_code error) {
                                    if (error)
                                        return self->close();
                                    self->sendFile();
                                });
            return;
        }
        // The file shrank under us or the peer is gone: the answer cannot be completed.
        return close();
    }
    if (m_file->length > 0) {
        asio::post(m_socket.get_executor(), [self = shared_from_this()] { self->sendFile(); });
        return;
    }
    finish();
}

void Connection::sendStream()
{
    if (m_phase == Phase::Closing)
        return;
    if (!m_chunk)
        m_chunk = std::make_unique<char[]>(ChunkSizeRoom + StreamChunkBytes + 2);
    char* const data = m_chunk.get() + ChunkSizeRoom;
    const BodyStream::Part part = m_stream->read(data, StreamChunkBytes);
    const HttpLimits& limits = m_context.settings.limits;
    if (part.pending) {
        // A producer that gives nothing for the stall limit is given up like a client that takes
        // nothing. Only the timer keeps this connection alive meanwhile.
        arm(limits.sendTimeout);
        m_stream->onReady([weak = weak_from_this()] {
            if (const auto self = weak.lock())
                asio::post(self->m_socket.get_executor(), [self] { self->sendStream(); });
        });
        return;
    }
    arm(limits.sendTimeout);
    if (part.end()) {
        m_stream.reset();
        if (!m_chunked)
            return finish();
        asio::async_write(m_socket, asio::buffer(LastChunk, sizeof LastChunk - 1),
                          [self = shared_from_this()](error_code error, std::size_t) {
                              if (error)
                                  return self->close();
                              self->finish();
                          });
        return;
    }
    m_bodyBytes += part.bytes;
    char* start = data;
    std::size_t length = part.bytes;
    if (m_chunked) {
        char sizeLine[ChunkSizeRoom];
        const int n = std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", part.bytes);
        start -= n;
        std::memcpy(start, sizeLine, static_cast<std::size_t>(n));
        std::memcpy(data + part.bytes, "\r\n", 2);
        length += static_cast<std::size_t>(n) + 2;
    }
    asio::async_write(m_socket, asio::buffer(start, length),
                      [self = shared_from_this()](error_code error, std::size_t) {
                          if (error)
                              return self->close();
                          self->sendStream();
                      });
}

void Connection::finish()
{
    m_file.reset();
    m_stream.reset();
    m_chunk.reset(); // an idle connection holds no buffer
    if (AccessLog* log = m_context.settings.accessLog)
        log->write(commonLogLine(m_remote, std::time(nullptr), m_requestLine, m_status, m_bodyBytes));
    if (m_keepAlive)
        return waitForRequest();
    drainAndClose();
}

void Connection::drainAndClose()
{
    m_phase = Phase::Closing;
    error_code ignored;
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    m_drain = std::make_unique<char[]>(DrainChunk);
    m_timer.expires_after(DrainTime);
    m_timer.async_wait([self = shared_from_this()](error_code error) {
        if (!error)
            self->close();
    });
    drainSome();
}

void Connection::drainSome()
{
    m_socket.async_read_some(asio::buffer(m_drain.get(), DrainChunk),
                             [self = shared_from_this()](error_code error, std::size_t n) {
                                 self->m_drained += n;
                                 if (error || self->m_drained > DrainBytes)
                                     return self->close();
                                 self->drainSome();
                             });
}

} // namespace tnk::service
