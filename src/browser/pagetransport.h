#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tnk {

// What came of one request: an HTTP answer (any status, an error page too) or none.
struct PageAnswer
{
    int status = 0; // 0: no answer came (see error)
    QString error;  // why the transfer failed; may be set with a status when the body was cut short
    QUrl url;       // the address the answer is from
    QByteArray contentType;
    QByteArray body;       // decompressed; empty for a redirect
    QUrl redirect;         // where a redirect leads, resolved; empty for any other answer
    bool overSize = false; // the body (or its announced length) passed the request's limit; body is empty
    std::any prepared;     // what the request's `whenComplete` made of the answer
};

// The hidden browser's HTTP transport: GET requests on one libcurl multi handle driven by one thread
// of its own, which reads, decompresses and size-checks every answer and hands each whole answer to
// the caller once, in one queued call. Connections are kept alive and reused between requests;
// parallel requests to one host travel on parallel connections, up to MaxHostConnections, and the
// others wait in the transport for a free one. Cookies are kept in memory and shared by every
// request. Redirects are not followed here: the caller sees them first.
//
// Made and used on one thread (the caller's), where the answers arrive. libcurl and the thread
// come with the first request, so that a transport that is made costs nothing at start-up.
class PageTransport : public QObject
{
    Q_OBJECT
public:
    // Connections open at once to one host, as many as Qt's transport opens.
    static constexpr long MaxHostConnections = 6;
    using RequestId = quint64;
    using Done = std::function<void(RequestId request, PageAnswer& answer)>;
    // Runs on the transport's thread as soon as the whole answer is in, before it is handed over.
    using WhenComplete = std::function<std::any(const PageAnswer& answer)>;

    explicit PageTransport(QObject* parent = nullptr);
    ~PageTransport() override; // answers not yet handed over are dropped

    // Sends a GET for `url`; `done` runs once on this object's thread with the answer, unless the
    // request is cancelled first. A body over `maxBytes` (decompressed, or announced) ends it.
    RequestId get(const QUrl& url, qint64 maxBytes, Done done, WhenComplete whenComplete = {});
    // Drops a request: its answer is never handed over, its transfer ends. Unknown ids are ignored.
    void cancel(RequestId id);

    // The Accept-Language value of a request, from the system's locale.
    static QByteArray acceptLanguage();

private:
    struct Request;
    class Worker;

    void deliver(const std::shared_ptr<Request>& request);

    std::mutex m_mutex; // guards the queues and the worker's wake-up
    std::vector<std::shared_ptr<Request>> m_incoming;
    std::vector<RequestId> m_cancelled;
    bool m_stopping = false;
    void* m_multi = nullptr; // the worker's multi handle once it has one, to wake it
    std::thread m_thread;
    std::unique_ptr<Worker> m_worker;

    std::unordered_map<RequestId, std::shared_ptr<Request>> m_pending; // caller's thread only
    RequestId m_lastId = 0;
};

} // namespace tnk
