#pragma once

// Socket servers on free loopback ports for malformed, slow or failing HTTP answers, byte for byte:
// ScriptedServer runs a small program per connection (read the request, write what it likes, as
// slowly or as much as it likes, refuse later connections); RawServer answers every request with
// the same bytes, or never; RefusedPort is a port that refuses connections. Header-only; the
// servers run threads of their own, so they answer while the test's thread is blocked or busy.
// For routed pages served in the test's event loop, see testhttpserver.h.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tnk::test {

namespace rawserver_detail {

// A TCP socket bound to a free loopback port; -1 on failure.
inline int boundSocket(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace rawserver_detail

class ScriptedServer
{
public:
    class Connection
    {
    public:
        Connection(ScriptedServer& server, int fd) : m_server(server), m_fd(fd) {}

        // The request head, read up to its blank line; empty when the peer closed first.
        QByteArray readRequest()
        {
            QByteArray head;
            char buffer[4096];
            while (!head.contains("\r\n\r\n") && !stopping()) {
                pollfd watched{m_fd, POLLIN, 0};
                if (::poll(&watched, 1, 20) <= 0)
                    continue;
                const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                if (n <= 0)
                    return {};
                head.append(buffer, n);
            }
            if (head.contains("\r\n\r\n"))
                m_server.recordRequest(head.left(head.indexOf("\r\n\r\n") + 4));
            return head;
        }
        // Keeps the connection open, reading and dropping what comes, until the peer closes it
        // (true) or the server stops (false).
        bool waitForPeerClose()
        {
            char buffer[4096];
            while (!stopping()) {
                pollfd watched{m_fd, POLLIN, 0};
                if (::poll(&watched, 1, 20) <= 0)
                    continue;
                if (::read(m_fd, buffer, sizeof buffer) <= 0) {
                    ++m_server.m_closedByPeer;
                    return true;
                }
            }
            return false;
        }
        // Writes all of `bytes`; false once the peer has gone (or the server is stopping).
        bool send(const QByteArray& bytes)
        {
            qsizetype done = 0;
            while (done < bytes.size()) {
                if (stopping())
                    return false;
                pollfd watched{m_fd, POLLOUT, 0};
                if (::poll(&watched, 1, 20) <= 0)
                    continue;
                const ssize_t n =
                    ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                done += n;
                m_server.m_sent += n;
            }
            return true;
        }
        // Waits, keeping the connection open, until the server stops or `ms` have passed.
        void hold(int ms)
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
            while (!stopping() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        bool stopping() const { return m_server.m_stop.load(); }
        // From now on the port refuses connections; returns once it does.
        void refuseFurtherConnections() { m_server.refuseFurtherConnections(); }

    private:
        ScriptedServer& m_server;
        int m_fd;
    };

    // `script` runs once per connection, `number` counting connections from 1; the connection
    // closes when it returns.
    using Script = std::function<void(Connection& connection, int number)>;

    explicit ScriptedServer(Script script) : m_script(std::move(script))
    {
        m_listener = rawserver_detail::boundSocket(m_port);
        if (m_listener >= 0 && ::listen(m_listener, 16) == 0)
            m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~ScriptedServer()
    {
        m_stop = true;
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (std::thread& worker : m_workers)
            worker.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    bool isListening() const { return m_acceptor.joinable(); }
    int port() const { return m_port; }
    QString url(const QString& pathAndQuery) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery);
    }
    int connections() const { return m_connections.load(); }
    // The request heads read so far, in order.
    QList<QByteArray> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // How many connections the peer has closed while a script waited for it.
    int closedByPeer() const { return m_closedByPeer.load(); }
    // Bytes handed to the system for sending, over all connections.
    qint64 sentBytes() const { return m_sent.load(); }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            if (m_refuse) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    ::close(m_listener);
                    m_listener = -1;
                    m_refused = true;
                }
                while (!m_stop)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return;
            }
            pollfd watched{m_listener, POLLIN, 0};
            if (::poll(&watched, 1, 10) <= 0)
                continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            const int number = ++m_connections;
            m_workers.emplace_back([this, fd, number] {
                Connection connection(*this, fd);
                m_script(connection, number);
                ::shutdown(fd, SHUT_RDWR);
                ::close(fd);
            });
        }
    }
    void recordRequest(const QByteArray& head)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.append(head);
    }
    void refuseFurtherConnections()
    {
        m_refuse = true;
        while (!m_stop) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_refused)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    Script m_script;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_acceptor;
    std::list<std::thread> m_workers; // only the acceptor adds to it, and only until it has ended
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_refuse{false};
    bool m_refused = false;
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requests;
    std::atomic<int> m_connections{0};
    std::atomic<int> m_closedByPeer{0};
    std::atomic<qint64> m_sent{0};
};

// Answers every request with the same bytes; one request per connection.
class RawServer
{
public:
    enum class Mode
    {
        Answer,     // read the request, write the answer, close
        AnswerHold, // read the request, write the answer, keep the connection open until the end
        Silent,     // accept, read the request, never answer, keep the connection open
    };

    explicit RawServer(QByteArray answer, Mode mode = Mode::Answer)
        : m_server([answer = std::move(answer), mode](ScriptedServer::Connection& connection, int) {
              if (connection.readRequest().isEmpty()) {
                  connection.waitForPeerClose();
                  return;
              }
              if (mode != Mode::Silent && !connection.send(answer))
                  return;
              if (mode != Mode::Answer)
                  connection.waitForPeerClose();
          })
    {}

    bool isListening() const { return m_server.isListening(); }
    int port() const { return m_server.port(); }
    QString url(const QString& path) const { return m_server.url(path); }
    // The requests received so far, each as the raw request head.
    QList<QByteArray> requests() const { return m_server.requests(); }
    // How many connections the peer has closed while the server held them open.
    int closedByPeer() const { return m_server.closedByPeer(); }

private:
    ScriptedServer m_server;
};

// A media host for link checks: answers every request with a head alone, after a delay, both
// chosen by the request's path, one thread per connection. Requests answered after different
// delays come back in another order than they went out. It keeps the paths in the order they
// were answered and the most requests it held at once.
class HeaderHost
{
public:
    struct Answer
    {
        int delayMs = 0;
        QByteArray head; // the status line and header lines, each ended by CRLF, and the blank line
    };
    using Answering = std::function<Answer(const QByteArray& path)>;

    explicit HeaderHost(Answering answering)
        : m_server([this, answering = std::move(answering)](ScriptedServer::Connection& connection, int) {
              const QByteArray request = connection.readRequest();
              if (request.isEmpty())
                  return;
              const QByteArray path = request.left(request.indexOf("\r\n")).split(' ').value(1);
              const Answer answer = answering(path);
              {
                  std::lock_guard<std::mutex> lock(m_mutex);
                  m_mostHeld = std::max(m_mostHeld.load(), ++m_held);
              }
              connection.hold(answer.delayMs);
              // Let go before answering: once the answer is out the peer may send its next
              // request before this thread runs again, and that must not count as held together.
              --m_held;
              const bool sent = connection.send(answer.head);
              if (sent) {
                  std::lock_guard<std::mutex> lock(m_mutex);
                  m_answered.append(path);
              }
          })
    {}

    QString url(const QString& path) const { return m_server.url(path); }
    // The request heads in the order they came, and the paths in the order they were answered.
    QList<QByteArray> requests() const { return m_server.requests(); }
    QList<QByteArray> answered() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answered;
    }
    int mostHeldAtOnce() const { return m_mostHeld.load(); }
    // Starts the answer order and the most held at once afresh; requests() keeps counting.
    void resetCounts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answered.clear();
        m_mostHeld = 0;
    }

private:
    std::atomic<int> m_held{0};
    std::atomic<int> m_mostHeld{0};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_answered;
    ScriptedServer m_server; // last: its threads use the members above
};

// A loopback port where nothing listens: the socket is bound, so no one else takes the port,
// but connections to it are refused.
class RefusedPort
{
public:
    RefusedPort() { m_fd = rawserver_detail::boundSocket(m_port); }
    ~RefusedPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    int port() const { return m_port; }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The head of an HTTP/1.1 answer that closes its connection.
inline QByteArray answerHead(qint64 contentLength = -1,
                             const QByteArray& contentType = "text/html; charset=utf-8")
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nConnection: close\r\n";
    if (contentLength >= 0)
        head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    return head + "\r\n";
}

} // namespace tnk::test
