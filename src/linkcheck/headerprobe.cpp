#include "headerprobe.h"

#include "browser/browserwait.h"
#include "platform/gbktext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <curl/curl.h>
#include <mutex>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {
// Diagnostic lines, quiet unless turned on (QT_LOGGING_RULES="tnk.linkcheck.info=true").
Q_LOGGING_CATEGORY(lcLinkCheck, "tnk.linkcheck", QtWarningMsg)

// How long one round of waiting for the sockets may last before pending events are handled.
constexpr int PollMs = 10;
constexpr long MaxRedirects = 10;
// Header lines beyond this are not kept: the block is too long for the buffer anyway.
constexpr qsizetype KeepAtMost = 4 * HeaderProbe::HeaderBufferSize;

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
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
    CURLU* url = curl_url();
    if (!url)
        return target;
    char* text = nullptr;
    if (curl_url_set(url, CURLUPART_URL, base.constData(), CURLU_DEFAULT_SCHEME) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, percentEscaped(location).constData(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
        target = text;
        curl_free(text);
    }
    curl_url_cleanup(url);
    return target;
}

} // namespace

// What the transfer's callbacks gather: the header lines of the answer.
struct HeaderProbe::Transfer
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

HeaderProbe::HeaderProbe(const StopRequest& stop, QObject* parent) : QObject(parent), m_stop(stop)
{
    initialiseCurl();
}

HeaderProbe::~HeaderProbe()
{
    closeHandles();
}

void HeaderProbe::setTimeLimits(int connectMs, int headersMs)
{
    m_connectMs = connectMs;
    m_headersMs = headersMs;
}

void HeaderProbe::closeHandles()
{
    if (hInternet && hRequest)
        curl_multi_remove_handle(hInternet, hRequest);
    if (hRequest)
        curl_easy_cleanup(hRequest);
    if (hInternet)
        curl_multi_cleanup(hInternet);
    hRequest = nullptr;
    hInternet = nullptr;
    delete m_transfer;
    m_transfer = nullptr;
}

void HeaderProbe::iCancel()
{
    bRequestOpen = 0;
    closeHandles();
}

void HeaderProbe::Execute()
{
    const QPointer<HeaderProbe> self(this);
    bRequestOpen = -1;
    yieldOnce();
    if (!self)
        return;
    if (m_stop.requested()) {
        iCancel();
        return;
    }

    // The previous probe's handles go before new ones open; a probe still waiting further up
    // the stack sees that it has been replaced and leaves the state to this one.
    closeHandles();
    const std::uint64_t generation = ++m_generation;
    strHeaders.clear();
    hInternet = curl_multi_init();
    hRequest = curl_easy_init();
    if (bRequestOpen != -1) {
        iCancel();
        return;
    }
    if (!hInternet || !hRequest) {
        fail(u"无法创建连接"_s);
        return;
    }
    setRequestOptions();
    switch (followToFinalAnswer(self, generation)) {
    case WaitEnd::Gone:
        return;
    case WaitEnd::Stopped:
        iCancel();
        return;
    case WaitEnd::Answered:
        break;
    }
    if (bRequestOpen != -1) {
        iCancel();
        return;
    }
    if (!m_transfer->headersDone) {
        fail(u"无法连接服务器"_s);
        return;
    }
    // The block and its closing NUL must fit the buffer, or nothing is received.
    if (m_transfer->block.size() + 1 <= HeaderBufferSize)
        strHeaders = fromGbkFileBytes(m_transfer->block);
}

void HeaderProbe::setRequestOptions()
{
    CURL* easy = hRequest;
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agentBytes(strAgent).constData());
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // HTTP/1.1 keeps header names in the case the server wrote them.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // The length is only read from the header block: a value the transfer itself could not use
    // must not fail the request.
    curl_easy_setopt(easy, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(m_connectMs));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
}

HeaderProbe::WaitEnd HeaderProbe::followToFinalAnswer(const QPointer<HeaderProbe>& self,
                                                      std::uint64_t generation)
{
    // Redirects are followed here rather than by the transfer, so that no answer's body is read,
    // a redirect's included: each answer ends with its headers.
    CURL* easy = hRequest;
    QByteArray address = encodedAddress(URL);
    QElapsedTimer clock;
    clock.start();
    for (int redirects = 0;; ++redirects) {
        delete m_transfer;
        m_transfer = new Transfer;
        const qint64 left = m_headersMs - clock.elapsed();
        if (left <= 0)
            return WaitEnd::Answered;
        curl_easy_setopt(easy, CURLOPT_URL, address.constData());
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(left));
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, m_transfer);
        curl_multi_add_handle(hInternet, easy);
        const WaitEnd end = waitForAnswer(self, generation);
        if (end != WaitEnd::Answered)
            return end;
        curl_multi_remove_handle(hInternet, easy);

        const Transfer& t = *m_transfer;
        if (!t.headersDone || !isRedirect(t.status) || t.location.isEmpty() || redirects >= MaxRedirects)
            return WaitEnd::Answered;
        const QByteArray target = resolvedLocation(address, t.location);
        if (target.isEmpty())
            return WaitEnd::Answered;
        address = target;
    }
}

HeaderProbe::WaitEnd HeaderProbe::waitForAnswer(const QPointer<HeaderProbe>& self, std::uint64_t generation)
{
    // The sockets are polled for a few milliseconds at a time, then pending events are handled;
    // a stop, an iCancel or a newer probe started from one of those events ends the wait.
    int running = 0;
    curl_multi_perform(hInternet, &running);
    while (running) {
        curl_multi_poll(hInternet, nullptr, 0, PollMs, nullptr);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (!self || superseded(generation))
            return WaitEnd::Gone;
        if (m_stop.requested() || waitsAbandoned() || bRequestOpen != -1)
            return WaitEnd::Stopped;
        curl_multi_perform(hInternet, &running);
    }
    return WaitEnd::Answered;
}

void HeaderProbe::fail(const QString& description)
{
    qCInfo(lcLinkCheck, "probe failed (%s): %s", qUtf8Printable(description), qUtf8Printable(URL));
    const QPointer<HeaderProbe> self(this);
    iCancel();
    emit ErrMassage(description);
    if (self)
        bRequestOpen = 0;
}

QString HeaderProbe::GetHeader(const QString& hdrName)
{
    if (bRequestOpen == 0) {
        iCancel();
        return u"0"_s;
    }
    if (strHeaders.isEmpty())
        return u"0"_s;

    struct Known
    {
        QLatin1String name;
        QLatin1String searched;
        int offset;
    };
    static const Known known[] = {
        {QLatin1String("CONTENT-LENGTH"), QLatin1String("Content-Length"), 16},
        {QLatin1String("CONTENT-TYPE"), QLatin1String("Content-Type"), 14},
        {QLatin1String("DATE"), QLatin1String("Date"), 6},
        {QLatin1String("LAST-MODIFIED"), QLatin1String("Last-Modified"), 15},
        {QLatin1String("SERVER"), QLatin1String("Server"), 8},
    };
    const QString name = hdrName.toUpper();
    for (const Known& header : known) {
        if (name != header.name)
            continue;
        const qsizetype at = strHeaders.indexOf(header.searched, 0, Qt::CaseSensitive);
        if (at < 0)
            return u"0"_s;
        const qsizetype begin = at + header.offset;
        const qsizetype end = strHeaders.indexOf(QChar(u'\0'), begin);
        return strHeaders.mid(begin, end < 0 ? -1 : end - begin);
    }
    if (name.isEmpty())
        return strHeaders;
    return u"0"_s;
}

} // namespace tnk
