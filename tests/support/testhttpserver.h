#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

namespace tnk::test {

// A small HTTP/1.1 server on a free loopback port, answering from a table of routes. It runs in
// the test's own event loop, so it answers only while the test waits with QTRY_* or
// QSignalSpy::wait, which is what every test here does anyway.
class TestHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Response
    {
        int status = 200;
        QByteArray contentType = "text/html";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // extra header lines
        int delayMs = 0;                              // wait before answering
        bool neverAnswer = false;                     // accept, read the request, never answer
        bool sendContentLength = true; // without it the end of the body is the end of the connection
    };

    explicit TestHttpServer(QObject* parent = nullptr);
    ~TestHttpServer() override;

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    // Full address of a path on this server ("/a.html" -> "http://127.0.0.1:PORT/a.html").
    QString url(const QString& path) const;

    // Routes match the request target with its query first, then without it. Unknown paths get 404.
    void route(const QString& path, const Response& response) { m_routes.insert(path, response); }
    void route(const QString& path, const QByteArray& html, const QByteArray& contentType = "text/html")
    {
        Response r;
        r.body = html;
        r.contentType = contentType;
        route(path, r);
    }
    // A page of text, sent as UTF-8 after `delayMs`.
    void page(const QString& path, const QString& html, int delayMs = 0)
    {
        Response r;
        r.body = html.toUtf8();
        r.contentType = "text/html; charset=utf-8";
        r.delayMs = delayMs;
        route(path, r);
    }
    void redirect(const QString& path, const QString& location, int status = 302);

    // How many requests came for a path (the target without its query).
    int hits(const QString& path) const { return m_hits.value(path); }
    // Request targets in the order they came.
    QStringList requests() const { return m_requests; }

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Response& response);

    QTcpServer m_server;
    QHash<QString, Response> m_routes;
    QHash<QString, int> m_hits;
    QStringList m_requests;
    QList<QPointer<QTcpSocket>> m_held;
};

} // namespace tnk::test
