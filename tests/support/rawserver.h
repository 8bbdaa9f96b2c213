#pragma once

// Small socket servers on free loopback ports for malformed or unusual HTTP answers: a server
// that answers every request with exact bytes, one that accepts and never answers, and a port
// that refuses connections. Header-only; each server runs its own thread, so it answers while
// the test's thread is blocked or busy.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <arpa/inet.h>
#include <atomic>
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
        : m_answer(std::move(answer)), m_mode(mode)
    {
        m_listener = rawserver_detail::boundSocket(m_port);
        if (m_listener >= 0 && ::listen(m_listener, 16) == 0)
            m_thread = std::thread([this] { run(); });
    }
    ~RawServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (const int fd : m_open)
            ::close(fd);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    bool isListening() const { return m_thread.joinable(); }
    int port() const { return m_port; }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }

    // The requests received so far, each as the raw request head.
    QList<QByteArray> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    // How many connections the peer has closed while the server held them open.
    int closedByPeer() const { return m_closedByPeer.load(); }

private:
    void run()
    {
        std::vector<pollfd> watched;
        std::vector<QByteArray> heads;
        while (!m_stop) {
            watched.assign(1, pollfd{m_listener, POLLIN, 0});
            for (const int fd : m_open)
                watched.push_back(pollfd{fd, POLLIN, 0});
            if (::poll(watched.data(), watched.size(), 20) <= 0)
                continue;
            if (watched[0].revents & POLLIN) {
                const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    m_open.push_back(fd);
                    heads.emplace_back();
                }
            }
            for (size_t i = 1; i < watched.size(); ++i) {
                if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const int fd = watched[i].fd;
                const size_t at = indexOf(fd);
                char buffer[4096];
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) {
                    ++m_closedByPeer;
                    drop(at, heads);
                    continue;
                }
                QByteArray& head = heads[at];
                const bool complete = head.contains("\r\n\r\n");
                head.append(buffer, n);
                if (complete || !head.contains("\r\n\r\n"))
                    continue;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_requests.append(head.left(head.indexOf("\r\n\r\n") + 4));
                }
                if (m_mode == Mode::Silent)
                    continue;
                writeAll(fd, m_answer);
                if (m_mode == Mode::Answer) {
                    ::shutdown(fd, SHUT_WR);
                    ::close(fd);
                    m_open.erase(m_open.begin() + long(at));
                    heads.erase(heads.begin() + long(at));
                }
            }
        }
    }

    size_t indexOf(int fd) const
    {
        for (size_t i = 0; i < m_open.size(); ++i) {
            if (m_open[i] == fd)
                return i;
        }
        return 0;
    }
    void drop(size_t at, std::vector<QByteArray>& heads)
    {
        ::close(m_open[at]);
        m_open.erase(m_open.begin() + long(at));
        heads.erase(heads.begin() + long(at));
    }
    static void writeAll(int fd, const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += n;
        }
    }

    QByteArray m_answer;
    Mode m_mode;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_open; // only touched by the server's thread until it has ended
    std::atomic<int> m_closedByPeer{0};
    mutable std::mutex m_mutex;
    QList<QByteArray> m_requests;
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

} // namespace tnk::test
