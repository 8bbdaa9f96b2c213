#pragma once

// A small HTTP server on a free loopback port that serves pages a test puts in, for crafted
// result and lyric pages. Header-only; link PkgConfig::HTTPLIB.

#include <QByteArray>
#include <QString>
#include <chrono>
#include <httplib.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tnk::test {

class PageServer
{
public:
    struct Page
    {
        QByteArray body;
        std::string contentType = "text/html; charset=utf-8";
        int delayMs = 0;
    };

    PageServer()
    {
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            Page page;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.push_back(request.target);
                auto found = m_pages.find(request.target);
                if (found == m_pages.end())
                    found = m_pages.find(request.path);
                if (found == m_pages.end()) {
                    response.status = 404;
                    return;
                }
                page = found->second;
            }
            if (page.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(page.delayMs));
            response.set_content(page.body.toStdString(), page.contentType.c_str());
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // The socket listens from the bind on, so connections wait until the loop accepts them.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() only stops a server whose loop runs: wait for it, or a quick test's end would hang.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PageServer()
    {
        m_server.stop();
        m_thread.join();
    }
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Serves `body` at `path`: either a whole target with its query, or the part before "?"
    // for every query.
    void put(const std::string& path, const QByteArray& body, int delayMs = 0)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pages[path] = Page{body, "text/html; charset=utf-8", delayMs};
    }
    void put(const std::string& path, const QString& html, int delayMs = 0)
    {
        put(path, html.toUtf8(), delayMs);
    }

    int port() const { return m_port; }
    QString url(const QString& pathAndQuery) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery);
    }
    // The request targets (path and raw query) received so far, in order.
    QStringList requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QStringList list;
        for (const std::string& target : m_requests)
            list << QString::fromStdString(target);
        return list;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, Page> m_pages;
    std::vector<std::string> m_requests;
};

} // namespace tnk::test
