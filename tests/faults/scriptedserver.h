#pragma once

// A socket server on a free loopback port whose answers are small programs: each connection runs
// a script on a thread of its own, which reads the request and writes what it likes, as slowly or
// as much as it likes, and can make the port refuse every later connection. For the faults of a
// server: one that goes away, one that never finishes, one that sends far too much. Header-only.

#include "support/rawserver.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace tnk::test {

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
            return head;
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
    std::mutex m_mutex;
    std::atomic<int> m_connections{0};
    std::atomic<qint64> m_sent{0};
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
