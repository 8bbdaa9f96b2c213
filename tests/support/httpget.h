#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace tnk::test {

struct HttpAnswer
{
    int status = 0; // 0: no answer (see error)
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // as received, in order
    QString error;                                // empty when an answer came

    // The first header of that name (case-insensitive), empty when absent.
    QByteArray header(const QByteArray& name) const;
};

// GET through QNetworkAccessManager (Qt's own HTTP client); waits at most
// `timeoutMs`. The URL is taken as given (QUrl's tolerant parsing: non-ASCII becomes UTF-8
// percent-encoding, "?" inside the query stays).
HttpAnswer httpGet(const QUrl& url, int timeoutMs = 10000);

// Sends "GET <target> HTTP/1.1" with exactly these target bytes to 127.0.0.1:port (nothing is
// normalised or encoded) and reads the whole answer; waits at most `timeoutMs`.
HttpAnswer rawHttpGet(quint16 port, const QByteArray& target, int timeoutMs = 10000);

// Like rawHttpGet with another method ("HEAD") and extra header lines ("Range: bytes=0-0"). The
// answer's body is whatever came before the server closed the connection.
HttpAnswer rawHttpRequest(quint16 port, const QByteArray& method, const QByteArray& target,
                          const QList<QByteArray>& headerLines = {}, int timeoutMs = 10000);

// The same to another loopback address (a service bound to 127.0.0.2); the Host header still
// names 127.0.0.1, which every service on loopback answers to.
HttpAnswer rawHttpGetAt(const QString& address, quint16 port, const QByteArray& target,
                        int timeoutMs = 10000);
HttpAnswer rawHttpRequestAt(const QString& address, quint16 port, const QByteArray& method,
                            const QByteArray& target, const QList<QByteArray>& headerLines = {},
                            int timeoutMs = 10000);

} // namespace tnk::test
