#include "service/httpserver.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tnk::service {

namespace {

// Longer request lines are left to the library, which answers them with 414.
constexpr size_t MaxRequestLine = 16 * 1024;
constexpr size_t ReadChunk = 4096;

int toMilliseconds(time_t sec, time_t usec)
{
    return static_cast<int>(sec * 1000 + usec / 1000);
}

// Waits until the socket is ready for `events` or the time runs out.
bool waitFor(int sock, short events, int timeoutMs)
{
    pollfd fd{sock, events, 0};
    for (;;) {
        const int n = ::poll(&fd, 1, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0;
    }
}

void addressText(const sockaddr_storage& address, std::string& ip, int& port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

// A socket stream with its own read buffer, so that the request line can be replaced before
// the library's parser sees it.
class RequestStream : public httplib::Stream
{
public:
    RequestStream(int sock, int readTimeoutMs, int writeTimeoutMs)
        : m_sock(sock), m_readTimeoutMs(readTimeoutMs), m_writeTimeoutMs(writeTimeoutMs)
    {}

    // Called before each request on the connection; the next read starts with its request line.
    void beginRequest()
    {
        m_atRequestLine = true;
        m_originalTarget.reset();
    }
    const std::optional<std::string>& originalTarget() const { return m_originalTarget; }

    // Keep-alive: waits for the next request, giving up when the server stops.
    bool waitForRequest(time_t timeoutSec, const std::atomic<socket_t>& serverSocket) const
    {
        if (buffered() > 0)
            return true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
        while (serverSocket != INVALID_SOCKET && std::chrono::steady_clock::now() < deadline) {
            if (waitFor(m_sock, POLLIN, 50))
                return true;
        }
        return false;
    }

    bool is_readable() const override { return buffered() > 0 || waitFor(m_sock, POLLIN, m_readTimeoutMs); }
    bool is_writable() const override { return waitFor(m_sock, POLLOUT, m_writeTimeoutMs); }

    ssize_t read(char* ptr, size_t size) override
    {
        if (m_atRequestLine) {
            m_atRequestLine = false;
            prepareRequestLine();
        }
        if (buffered() == 0 && fill() <= 0)
            return -1;
        const size_t n = std::min(size, buffered());
        m_buffer.copy(ptr, n, m_pos);
        m_pos += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        for (;;) {
            const ssize_t n = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(m_sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            addressText(address, ip, port);
    }

    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(m_sock, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            addressText(address, ip, port);
    }

    socket_t socket() const override { return m_sock; }

private:
    size_t buffered() const { return m_buffer.size() - m_pos; }

    // Reads what the socket has (at most one chunk) into the buffer; <= 0 on end or failure.
    ssize_t fill()
    {
        if (m_pos == m_buffer.size()) {
            m_buffer.clear();
            m_pos = 0;
        }
        if (!waitFor(m_sock, POLLIN, m_readTimeoutMs))
            return -1;
        char chunk[ReadChunk];
        ssize_t n;
        do {
            n = ::recv(m_sock, chunk, sizeof chunk, 0);
        } while (n < 0 && errno == EINTR);
        if (n > 0)
            m_buffer.append(chunk, static_cast<size_t>(n));
        return n;
    }

    void prepareRequestLine()
    {
        size_t end;
        while ((end = m_buffer.find('\n', m_pos)) == std::string::npos && buffered() < MaxRequestLine) {
            if (fill() <= 0)
                return;
        }
        if (end == std::string::npos)
            return;
        std::string target;
        const std::string_view line(m_buffer.data() + m_pos, end + 1 - m_pos);
        if (auto replaced = escapeExtraQueryMarks(line, target)) {
            m_buffer.replace(m_pos, line.size(), *replaced);
            m_originalTarget = std::move(target);
        }
    }

    int m_sock;
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    std::string m_buffer;
    size_t m_pos = 0;
    bool m_atRequestLine = false;
    std::optional<std::string> m_originalTarget;
};

} // namespace

std::optional<std::string> escapeExtraQueryMarks(std::string_view line, std::string& target)
{
    const size_t begin = line.find(' ');
    const size_t end = line.rfind(' ');
    if (begin == std::string_view::npos || end <= begin)
        return std::nullopt;
    const std::string_view original = line.substr(begin + 1, end - begin - 1);
    const size_t query = original.find('?');
    if (query == std::string_view::npos || original.find('?', query + 1) == std::string_view::npos)
        return std::nullopt;

    std::string escaped(original.substr(0, query + 1));
    for (char c : original.substr(query + 1)) {
        if (c == '?')
            escaped += "%3F";
        else
            escaped += c;
    }
    target = std::string(original);
    return std::string(line.substr(0, begin + 1)) + escaped + std::string(line.substr(end));
}

bool HttpServer::widenListenQueue()
{
    // listen() on a listening socket sets its queue length anew.
    return svr_sock_ != INVALID_SOCKET && ::listen(svr_sock_, SOMAXCONN) == 0;
}

bool HttpServer::process_and_close_socket(socket_t sock)
{
    RequestStream stream(sock, toMilliseconds(read_timeout_sec_, read_timeout_usec_),
                         toMilliseconds(write_timeout_sec_, write_timeout_usec_));
    bool ok = false;
    for (size_t left = keep_alive_max_count_;
         left > 0 && svr_sock_ != INVALID_SOCKET && stream.waitForRequest(keep_alive_timeout_sec_, svr_sock_);
         --left) {
        stream.beginRequest();
        bool connectionClosed = false;
        ok = process_request(stream, left == 1, connectionClosed, [&stream](httplib::Request& request) {
            if (stream.originalTarget())
                request.target = *stream.originalTarget();
            // Handlers that serve ranges read the Range header themselves; left here, the
            // library would cut their already partial answers once more.
            request.ranges.clear();
            // Pages are small and served on loopback: compressing them at the library's top
            // quality costs far more time than the bytes it saves.
            request.headers.erase("Accept-Encoding");
        });
        if (!ok || connectionClosed)
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace tnk::service
