/*
 * Serves canned HTTP responses on loopback for tests. Accepted sockets are parented to the server
 * and tracked. Each socket's bytes are buffered in a dynamic property until the blank line ending
 * the headers arrives. The request target is then logged, counted, looked up in the route table
 * and answered, either at once or after a timer. Every answer closes the connection, so each
 * connection serves one request.
 */
#include "support/testhttpserver.h"

#include <QTcpSocket>
#include <QTimer>

namespace tnk::test {

namespace {

// Codes not listed still get a phrase, so the status line keeps its three parts.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
}

TestHttpServer::~TestHttpServer()
{
    // A QPointer turns null once its socket's deleteLater has run, so only sockets still alive are
    // aborted.
    for (const QPointer<QTcpSocket>& s : std::as_const(m_held)) {
        if (s)
            s->abort();
    }
}

bool TestHttpServer::listen()
{
    // Port 0 lets the system pick a free port; port() reads it back after this succeeds.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString TestHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void TestHttpServer::redirect(const QString& path, const QString& location, int status)
{
    Response r;
    r.status = status;
    r.headers.append({"Location", location.toUtf8()});
    route(path, r);
}

void TestHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Parenting frees sockets still open together with the server, and m_held keeps a watching
        // pointer for the abort in the destructor.
        socket->setParent(this);
        m_held.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // A closed connection deletes its socket, which nulls its entry in m_held.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestHttpServer::onReadyRead(QTcpSocket* socket)
{
    // A partial head is kept on the socket itself between readyRead calls; only the head is
    // parsed, and any body is ignored.
    QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        socket->setProperty("request", buffer);
        return;
    }
    socket->setProperty("request", QByteArray());
    // Later requests on the same connection are read and dropped, since the first answer ends the
    // connection.
    if (socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);

    // Example: "GET /a.html?x=1 HTTP/1.1" gives target "/a.html?x=1" and path "/a.html"; a line
    // without a target gives an empty one.
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QString target = requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString();
    const QString path = target.section(u'?', 0, 0);
    m_requests.append(target);
    m_hits[path] += 1;

    Response response;
    // The exact target with its query wins, so "/s?q=1" can have its own response next to a
    // general "/s".
    if (m_routes.contains(target)) {
        response = m_routes.value(target);
    } else if (m_routes.contains(path)) {
        response = m_routes.value(path);
    } else {
        response.status = 404;
        response.body = "<html><body><h1>Not Found</h1></body></html>";
    }
    // The socket stays open with no reply until the client gives up or the server is destroyed.
    if (response.neverAnswer)
        return;
    if (response.delayMs > 0) {
        // The guard skips a client that disconnected during the delay, whose socket may already be
        // deleted.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.delayMs, this, [this, guard, response] {
            if (guard)
                answer(guard, response);
        });
        return;
    }
    answer(socket, response);
}

void TestHttpServer::answer(QTcpSocket* socket, const Response& response)
{
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    if (response.sendContentLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& h : response.headers)
        head += h.first + ": " + h.second + "\r\n";
    // "Connection: close" matches the disconnect below; without Content-Length the client sees the
    // body end when the connection closes.
    head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    socket->write(head);
    socket->write(response.body);
    // disconnectFromHost waits for pending writes to go out before closing.
    socket->disconnectFromHost();
}

} // namespace tnk::test
