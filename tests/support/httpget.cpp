#include "support/httpget.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace tnk::test {

QByteArray HttpAnswer::header(const QByteArray& name) const
{
    // A linear scan, so with repeated headers the first one received wins.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpAnswer httpGet(const QUrl& url, int timeoutMs)
{
    HttpAnswer answer;
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Manual redirects make a 3xx answer come back as it is, with its Location header, instead of
    // being followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // On timeout the reply is aborted, and the answer keeps status 0 with only the error set.
    if (!reply->isFinished() && !finished.wait(timeoutMs)) {
        answer.error = u"no answer within %1 ms"_s.arg(timeoutMs);
        reply->abort();
        delete reply;
        return answer;
    }
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    for (const auto& pair : reply->rawHeaderPairs())
        answer.headers.append(pair);
    // Only a missing HTTP status counts as failure; a 404 or 500 comes back with its body and an
    // empty error.
    if (answer.status == 0)
        answer.error = reply->errorString();
    delete reply;
    return answer;
}

HttpAnswer rawHttpGet(quint16 port, const QByteArray& target, int timeoutMs)
{
    return rawHttpRequest(port, "GET", target, {}, timeoutMs);
}

HttpAnswer rawHttpGetAt(const QString& address, quint16 port, const QByteArray& target, int timeoutMs)
{
    return rawHttpRequestAt(address, port, "GET", target, {}, timeoutMs);
}

HttpAnswer rawHttpRequest(quint16 port, const QByteArray& method, const QByteArray& target,
                          const QList<QByteArray>& headerLines, int timeoutMs)
{
    return rawHttpRequestAt(u"127.0.0.1"_s, port, method, target, headerLines, timeoutMs);
}

HttpAnswer rawHttpRequestAt(const QString& address, quint16 port, const QByteArray& method,
                            const QByteArray& target, const QList<QByteArray>& headerLines, int timeoutMs)
{
    HttpAnswer answer;
    // One deadline covers connecting, sending and reading, so the whole exchange stays within
    // timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    QTcpSocket socket;
    socket.connectToHost(address, port);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        answer.error = socket.errorString();
        return answer;
    }
    // Connection: close makes the server end the connection after its answer, which is how the
    // read loop knows the answer is complete.
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const QByteArray& line : headerLines)
        request += line + "\r\n";
    request += "\r\n";
    socket.write(request);
    QByteArray data;
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            data += socket.readAll();
    }
    // Picks up bytes that arrived together with the close.
    data += socket.readAll();
    if (socket.state() == QAbstractSocket::ConnectedState) {
        answer.error = u"the answer did not end within %1 ms"_s.arg(timeoutMs);
        return answer;
    }

    const qsizetype headEnd = data.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        answer.error = u"no complete answer: "_s + QString::fromLatin1(data.left(200));
        return answer;
    }
    // Splitting on '\n' leaves the '\r' of each line, which the trims remove; "HTTP/1.1 404 Not
    // Found" gives status 404.
    const QList<QByteArray> lines = data.left(headEnd).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    answer.status = statusLine.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // Lines without a colon, or starting with one, are skipped.
        if (colon > 0)
            answer.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    // The body is kept raw after the blank line, with no chunked or length decoding.
    answer.body = data.mid(headEnd + 4);
    return answer;
}

} // namespace tnk::test
