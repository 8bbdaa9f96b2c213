#include "headerrequest.h"

#include "browser/curlapi.h"
#include "platform/gbktext.h"

#include <vector>

namespace tnk {

Q_LOGGING_CATEGORY(lcLinkCheck, "tnk.linkcheck", QtWarningMsg)

namespace {

constexpr long MaxRedirects = 10;
// Header lines beyond this are not kept: the block is too long for the buffer anyway.
constexpr qsizetype KeepAtMost = 4 * HeaderRequest::HeaderBufferSize;

// Only where a handle exists, so libcurl was loaded.
const CurlApi& curl()
{
    return *curlApi();
}

// Printable ASCII as it is (escapes already there stay), every other byte percent-escaped.
QByteArray percentEscaped(const QByteArray& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7f) {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        }
    }
    return out;
}

// The address as the request line carries it: non-ASCII characters as escaped UTF-8.
QByteArray encodedAddress(const QString& url)
{
    return percentEscaped(url.toUtf8());
}

// The agent name in the ANSI code page; control characters would break the request's header
// lines and become blanks.
QByteArray agentBytes(const QString& agent)
{
    QByteArray bytes = toGbkFileBytes(agent);
    for (char& c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    }
    return bytes;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A redirect's target, resolved against the address that gave it; empty when it is no address.
QByteArray resolvedLocation(const QByteArray& base, const QByteArray& location)
{
    QByteArray target;
    CURLU* url = curl().url();
    if (!url)
        return target;
    char* text = nullptr;
    if (curl().url_set(url, CURLUPART_URL, base.constData(), CURLU_DEFAULT_SCHEME) == CURLUE_OK &&
        curl().url_set(url, CURLUPART_URL, percentEscaped(location).constData(), 0) == CURLUE_OK &&
        curl().url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
        target = text;
        curl().free(text);
    }
    curl().url_cleanup(url);
    return target;
}

} // namespace

// What the transfer's callbacks gather: the header lines of one answer.
struct HeaderRequest::Transfer
{
    QByteArray block; // the answer's lines, each ended by NUL
    int status = 0;
    QByteArray location; // the first Location header's value
    bool headersDone = false;

    static size_t onHeader(char* data, size_t size, size_t count, void* user)
    {
        auto* t = static_cast<Transfer*>(user);
        const size_t length = size * count;
        QByteArray line(data, qsizetype(length));
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);

        if (line.startsWith("HTTP/")) {
            // A status line: after an interim answer, only the next one counts.
            t->block.clear();
            t->location.clear();
            const QList<QByteArray> parts = line.split(' ');
            t->status = parts.size() > 1 ? parts.at(1).toInt() : 0;
        } else if (line.isEmpty()) {
            if (t->status / 100 == 1)
                return length;
            // The headers are in: end the transfer before any of the body is read.
            t->headersDone = true;
            return 0;
        } else if (t->location.isEmpty() && line.toLower().startsWith("location:")) {
            t->location = line.mid(9).trimmed();
        }
        if (t->block.size() <= KeepAtMost) {
            t->block += line;
            t->block += '\0';
        }
        return length;
    }

    // The body is never read.
    static size_t onBody(char*, size_t, size_t, void*) { return 0; }
};

HeaderRequest::HeaderRequest(const QString& url, const QString& agent, int connectMs, int headersMs)
    : m_url(url), m_address(encodedAddress(url)), m_headersMs(headersMs), m_transfer(new Transfer)
{
    if (const CurlApi* api = curlApi())
        m_easy = api->easy_init();
    if (m_easy)
        setOptions(agent, connectMs);
}

HeaderRequest::~HeaderRequest()
{
    if (m_onMulti)
        curl().multi_remove_handle(m_multi, m_easy);
    if (m_easy)
        curl().easy_cleanup(m_easy);
    delete m_transfer;
}

void HeaderRequest::setOptions(const QString& agent, int connectMs)
{
    CURL* easy = m_easy;
    curl().easy_setopt(easy, CURLOPT_PRIVATE, this);
    curl().easy_setopt(easy, CURLOPT_USERAGENT, agentBytes(agent).constData());
    curl().easy_setopt(easy, CURLOPT_PROXY, "");
    curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // HTTP/1.1 keeps header names in the case the server wrote them.
    curl().easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // Every request on a connection of its own, also where several share a multi handle.
    curl().easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl().easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // The length is only read from the header block: a value the transfer itself could not use
    // must not fail the request.
    curl().easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(connectMs));
    curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl().easy_setopt(easy, CURLOPT_HEADERDATA, m_transfer);
}

void HeaderRequest::start(CURLM* multi)
{
    m_multi = multi;
    m_clock.start();
    if (!m_easy || !send())
        m_finished = true;
}

bool HeaderRequest::send()
{
    *m_transfer = Transfer();
    const qint64 left = m_headersMs - m_clock.elapsed();
    if (left <= 0)
        return false;
    curl().easy_setopt(m_easy, CURLOPT_URL, m_address.constData());
    curl().easy_setopt(m_easy, CURLOPT_TIMEOUT_MS, long(left));
    m_onMulti = curl().multi_add_handle(m_multi, m_easy) == CURLM_OK;
    return m_onMulti;
}

void HeaderRequest::transferDone()
{
    curl().multi_remove_handle(m_multi, m_easy);
    m_onMulti = false;
    // Redirects are followed here rather than by the transfer, so that no answer's body is read,
    // a redirect's included: each answer ends with its headers.
    const Transfer& t = *m_transfer;
    if (t.headersDone && isRedirect(t.status) && !t.location.isEmpty() && m_redirects < MaxRedirects) {
        const QByteArray target = resolvedLocation(m_address, t.location);
        if (!target.isEmpty()) {
            m_address = target;
            ++m_redirects;
            if (send())
                return;
        }
    }
    m_finished = true;
}

bool HeaderRequest::answered() const
{
    return m_finished && m_transfer->headersDone;
}

QString HeaderRequest::receivedBlock() const
{
    // The block and its closing NUL must fit the buffer, or nothing is received.
    if (!answered() || m_transfer->block.size() + 1 > HeaderBufferSize)
        return QString();
    return fromGbkFileBytes(m_transfer->block);
}

CURLM* newMultiHandle()
{
    const CurlApi* api = curlApi();
    return api ? api->multi_init() : nullptr;
}

void closeMultiHandle(CURLM* multi)
{
    if (multi)
        curl().multi_cleanup(multi);
}

void waitForRequests(CURLM* multi, int ms)
{
    if (multi)
        curl().multi_poll(multi, nullptr, 0, ms, nullptr);
}

void driveRequests(CURLM* multi)
{
    if (!multi)
        return;
    for (;;) {
        int running = 0;
        curl().multi_perform(multi, &running);
        // Collected first: a request taken off the handle invalidates the messages read so far.
        std::vector<CURL*> ended;
        int queued = 0;
        while (CURLMsg* message = curl().multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE)
                ended.push_back(message->easy_handle);
        }
        if (ended.empty())
            return;
        bool resent = false;
        for (CURL* easy : ended) {
            char* owner = nullptr;
            curl().easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
            auto* request = reinterpret_cast<HeaderRequest*>(owner);
            request->transferDone();
            resent = resent || !request->finished();
        }
        // A redirect's request goes out before the caller waits again.
        if (!resent)
            return;
    }
}

} // namespace tnk
