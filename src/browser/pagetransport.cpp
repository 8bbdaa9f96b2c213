#include "pagetransport.h"

#include "curlapi.h"

#include <QLocale>
#include <QMetaObject>
#include <condition_variable>

namespace tnk {

namespace {

// Answers the caller follows after its hook has seen them, when they carry a Location.
bool isFollowedRedirect(long status)
{
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

QByteArray headerValue(const QByteArray& line, qsizetype colon)
{
    return line.mid(colon + 1).trimmed();
}

} // namespace

struct PageTransport::Request
{
    RequestId id = 0;
    QUrl url;
    qint64 maxBytes = 0;
    Done done;                 // the caller's thread only
    WhenComplete whenComplete; // the transport's thread only
    PageAnswer answer;         // written by the transport's thread before the hand-over
};

// Everything on the transport's thread: the multi handle, the transfers and their callbacks.
class PageTransport::Worker
{
public:
    explicit Worker(PageTransport& owner) : m_owner(owner) {}

    void run();

private:
    // What came of a transfer so far, for the answer being read.
    struct Received
    {
        long status = 0; // of the final answer, once its headers are in
        QByteArray contentType;
        QByteArray location;
        qint64 length = -1;
        bool compressed = false;
        bool headersIn = false;
        bool redirect = false;
        bool overSize = false;
        qint64 discarded = 0; // a redirect's body, not kept
        QByteArray body;
    };
    // One request's transfer.
    struct Transfer : Received
    {
        std::shared_ptr<Request> request;
        CURL* easy = nullptr;
    };

    bool open();
    void close();
    bool takeQueued(); // false when the transport stops
    void start(const std::shared_ptr<Request>& request);
    void end(RequestId id);
    void finishDone();
    void complete(Transfer& transfer, CURLcode result);
    void handOver(const std::shared_ptr<Request>& request);
    static size_t onHeader(char* data, size_t size, size_t count, void* transfer);
    static size_t onBody(char* data, size_t size, size_t count, void* transfer);

    PageTransport& m_owner;
    const CurlApi* m_api = nullptr;
    CURLM* m_multi = nullptr;
    CURLSH* m_share = nullptr;
    curl_slist* m_headers = nullptr;
    QByteArray m_acceptLanguage;
    std::unordered_map<RequestId, std::unique_ptr<Transfer>> m_transfers;
    std::condition_variable m_wake; // used only when libcurl is missing
    friend class PageTransport;
};

PageTransport::PageTransport(QObject* parent) : QObject(parent) {}

PageTransport::~PageTransport()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        if (m_multi)
            curlApi()->multi_wakeup(m_multi);
        m_worker->m_wake.notify_one();
    }
    m_thread.join();
}

QByteArray PageTransport::acceptLanguage()
{
    // As Qt's own transport words it.
    const QString locale = QLocale::system().name().replace(u'_', u'-');
    if (locale == u"C")
        return "en,*";
    if (locale.startsWith(u"en-"))
        return (locale + u",*").toLatin1();
    return (locale + u",en,*").toLatin1();
}

PageTransport::RequestId PageTransport::get(const QUrl& url, qint64 maxBytes, Done done,
                                            WhenComplete whenComplete)
{
    auto request = std::make_shared<Request>();
    request->id = ++m_lastId;
    request->url = url;
    request->maxBytes = maxBytes;
    request->done = std::move(done);
    request->whenComplete = std::move(whenComplete);
    m_pending.emplace(request->id, request);
    const std::lock_guard lock(m_mutex);
    m_incoming.push_back(request);
    if (!m_thread.joinable()) {
        m_worker = std::make_unique<Worker>(*this);
        m_thread = std::thread([worker = m_worker.get()] { worker->run(); });
    } else if (m_multi) {
        curlApi()->multi_wakeup(m_multi);
    } else {
        m_worker->m_wake.notify_one();
    }
    return request->id;
}

void PageTransport::cancel(RequestId id)
{
    if (m_pending.erase(id) == 0)
        return;
    const std::lock_guard lock(m_mutex);
    m_cancelled.push_back(id);
    if (m_multi)
        curlApi()->multi_wakeup(m_multi);
}

void PageTransport::deliver(const std::shared_ptr<Request>& request)
{
    const auto pending = m_pending.find(request->id);
    if (pending == m_pending.end() || pending->second != request)
        return; // cancelled after the answer was sent over
    m_pending.erase(pending);
    const Done done = std::move(request->done);
    done(request->id, request->answer);
}

void PageTransport::Worker::run()
{
    const bool opened = open();
    {
        const std::lock_guard lock(m_owner.m_mutex);
        m_owner.m_multi = m_multi;
    }
    while (takeQueued()) {
        if (!opened)
            continue;
        int running = 0;
        m_api->multi_perform(m_multi, &running);
        finishDone();
        m_api->multi_poll(m_multi, nullptr, 0, 10000, nullptr);
    }
    close();
}

bool PageTransport::Worker::open()
{
    // libcurl is loaded here, off the caller's thread, at the first request.
    m_api = curlApi();
    if (!m_api)
        return false;
    m_multi = m_api->multi_init();
    m_share = m_api->share_init();
    if (!m_multi || !m_share) {
        qCWarning(lcCurl, "libcurl could not make a multi or share handle");
        close();
        return false;
    }
    m_api->multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, PageTransport::MaxHostConnections);
    m_api->share_setopt(m_share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    m_acceptLanguage = "Accept-Language: " + PageTransport::acceptLanguage();
    // The request headers Qt's transport sends, with no Accept of libcurl's own.
    for (const char* header : {"Accept:", "Cache-Control: no-cache", "Pragma: no-cache",
                               "Connection: Keep-Alive", m_acceptLanguage.constData()})
        m_headers = m_api->slist_append(m_headers, header);
    return true;
}

void PageTransport::Worker::close()
{
    for (auto& [id, transfer] : m_transfers) {
        m_api->multi_remove_handle(m_multi, transfer->easy);
        m_api->easy_cleanup(transfer->easy);
    }
    m_transfers.clear();
    {
        const std::lock_guard lock(m_owner.m_mutex);
        m_owner.m_multi = nullptr;
    }
    if (!m_api)
        return;
    if (m_multi)
        m_api->multi_cleanup(m_multi);
    if (m_share)
        m_api->share_cleanup(m_share);
    m_api->slist_free_all(m_headers);
    m_multi = nullptr;
    m_share = nullptr;
    m_headers = nullptr;
}

bool PageTransport::Worker::takeQueued()
{
    std::vector<std::shared_ptr<Request>> incoming;
    std::vector<RequestId> cancelled;
    {
        std::unique_lock lock(m_owner.m_mutex);
        if (!m_multi) // nothing to poll: wait here for work
            m_wake.wait(lock, [this] { return m_owner.m_stopping || !m_owner.m_incoming.empty(); });
        if (m_owner.m_stopping)
            return false;
        incoming.swap(m_owner.m_incoming);
        cancelled.swap(m_owner.m_cancelled);
    }
    for (const RequestId id : cancelled)
        end(id);
    for (const auto& request : incoming)
        start(request);
    return true;
}

void PageTransport::Worker::start(const std::shared_ptr<Request>& request)
{
    CURL* easy = m_multi ? m_api->easy_init() : nullptr;
    if (!easy) {
        request->answer.url = request->url;
        request->answer.error = QStringLiteral("libcurl is not available");
        handOver(request);
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    transfer->request = request;
    transfer->easy = easy;
    const QByteArray address = request->url.toEncoded(QUrl::RemoveFragment);
    const auto set = [this, easy](CURLoption option, auto value) {
        m_api->easy_setopt(easy, option, value);
    };
    set(CURLOPT_URL, address.constData());
    set(CURLOPT_PRIVATE, transfer.get());
    set(CURLOPT_HEADERFUNCTION, &Worker::onHeader);
    set(CURLOPT_HEADERDATA, transfer.get());
    set(CURLOPT_WRITEFUNCTION, &Worker::onBody);
    set(CURLOPT_WRITEDATA, transfer.get());
    set(CURLOPT_USERAGENT, "Mozilla/5.0");
    set(CURLOPT_ACCEPT_ENCODING, "zstd, br, gzip, deflate");
    set(CURLOPT_HTTPHEADER, m_headers);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_PROXY, "");      // none from the environment
    set(CURLOPT_PATH_AS_IS, 1L); // the address goes out as the caller encoded it
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_BUFFERSIZE, 64L * 1024); // a result page in a few reads
    set(CURLOPT_SHARE, m_share);
    set(CURLOPT_COOKIEFILE, ""); // cookies kept in memory, in the share
    m_api->multi_add_handle(m_multi, easy);
    m_transfers.emplace(request->id, std::move(transfer));
}

void PageTransport::Worker::end(RequestId id)
{
    const auto found = m_transfers.find(id);
    if (found == m_transfers.end())
        return;
    m_api->multi_remove_handle(m_multi, found->second->easy);
    m_api->easy_cleanup(found->second->easy);
    m_transfers.erase(found);
}

void PageTransport::Worker::finishDone()
{
    int left = 0;
    while (CURLMsg* message = m_api->multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        Transfer* transfer = nullptr;
        m_api->easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        const CURLcode result = message->data.result;
        complete(*transfer, result); // the message is not to be read once its handle is off
        end(transfer->request->id);
    }
}

void PageTransport::Worker::complete(Transfer& transfer, CURLcode result)
{
    PageAnswer& answer = transfer.request->answer;
    answer.url = transfer.request->url;
    if (transfer.overSize) {
        answer.overSize = true;
    } else if (transfer.redirect) {
        // A relative Location is resolved against the request's address.
        QUrl target = QUrl::fromEncoded(transfer.location);
        if (target.isRelative())
            target = transfer.request->url.resolved(target);
        if (target.isValid() && (target.scheme() == u"http" || target.scheme() == u"https")) {
            answer.status = int(transfer.status);
            answer.redirect = target;
        } else {
            answer.error = QStringLiteral("redirect to an unsupported address: ") +
                           QString::fromLatin1(transfer.location);
        }
    } else {
        answer.status = transfer.headersIn ? int(transfer.status) : 0;
        answer.contentType = transfer.contentType;
        answer.body = std::move(transfer.body);
        if (result != CURLE_OK)
            answer.error = QString::fromUtf8(m_api->easy_strerror(result));
    }
    handOver(transfer.request);
}

void PageTransport::Worker::handOver(const std::shared_ptr<Request>& request)
{
    if (request->whenComplete)
        request->answer.prepared = request->whenComplete(request->answer);
    PageTransport* owner = &m_owner;
    QMetaObject::invokeMethod(
        owner, [owner, request] { owner->deliver(request); }, Qt::QueuedConnection);
}

size_t PageTransport::Worker::onHeader(char* data, size_t size, size_t count, void* userdata)
{
    auto& t = *static_cast<Transfer*>(userdata);
    const size_t bytes = size * count;
    const QByteArray line = QByteArray(data, qsizetype(bytes)).trimmed();
    if (line.startsWith("HTTP/")) { // a new answer: an interim one, or the final one
        static_cast<Received&>(t) = Received{};
        const QList<QByteArray> parts = line.split(' ');
        t.status = parts.size() > 1 ? parts[1].toLong() : 0;
        return bytes;
    }
    if (!line.isEmpty()) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return bytes;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "content-type")
            t.contentType = headerValue(line, colon);
        else if (name == "location")
            t.location = headerValue(line, colon);
        else if (name == "content-length")
            t.length = headerValue(line, colon).toLongLong();
        else if (name == "content-encoding")
            t.compressed = !headerValue(line, colon).isEmpty();
        return bytes;
    }
    // The blank line ends a header block; an interim answer's is followed by another.
    if (t.status >= 100 && t.status < 200)
        return bytes;
    t.headersIn = true;
    t.redirect = isFollowedRedirect(t.status) && !t.location.isEmpty();
    // An announced length counts only where it is the body's: Qt's transport drops it for a
    // compressed answer, which is checked as it is decompressed.
    if (!t.redirect && !t.compressed && t.length > t.request->maxBytes) {
        t.overSize = true;
        return 0; // ends the transfer
    }
    if (!t.redirect && !t.compressed && t.length > 0)
        t.body.reserve(qsizetype(t.length));
    return bytes;
}

size_t PageTransport::Worker::onBody(char* data, size_t size, size_t count, void* userdata)
{
    auto& t = *static_cast<Transfer*>(userdata);
    const size_t bytes = size * count;
    const qint64 limit = t.request->maxBytes;
    if (t.redirect) {
        // A redirect's body is read to keep the connection, and dropped.
        t.discarded += qint64(bytes);
        return t.discarded > limit ? 0 : bytes;
    }
    if (t.body.size() + qint64(bytes) > limit) {
        t.overSize = true;
        t.body.clear();
        return 0; // ends the transfer
    }
    t.body.append(data, qsizetype(bytes));
    return bytes;
}

} // namespace tnk
