#include "fetchbrowser.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace tnk {

namespace {
// Diagnostic lines, quiet unless turned on (QT_LOGGING_RULES="tnk.browser.info=true").
Q_LOGGING_CATEGORY(lcBrowser, "tnk.browser", QtWarningMsg)

// What the network layer may hold of an answer before the browser has read it. Without a bound it
// takes in all the server sends while the size check waits for its turn in the event loop.
constexpr qint64 ReadBufferBytes = 512 * 1024;
} // namespace

FetchBrowser::FetchBrowser(QNetworkAccessManager* network, QObject* parent)
    : Browser(parent), m_network(network ? network : new QNetworkAccessManager(this))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { failLoad("time limit reached"); });
}

FetchBrowser::~FetchBrowser()
{
    abortLoad();
    dropAheadsFrom(0);
}

void FetchBrowser::Navigate(const QString& url)
{
    const QUrl target = urlFromAddress(url);
    if (cancelNavigation(target.toString()))
        return;
    if (!m_aheads.empty() && m_aheads.front()->url == target)
        adoptAhead();
    else
        startLoad(target);
}

void FetchBrowser::expectNavigations(const QStringList& urls, std::function<bool()> stillWanted)
{
    const QStringList next = hasNavigationFilter() ? QStringList() : urls;
    size_t kept = 0;
    while (kept < m_aheads.size() && kept < size_t(next.size()) && m_aheads[kept]->address == next[kept])
        ++kept;
    dropAheadsFrom(kept);
    m_expected = next;
    m_expectedStillWanted = std::move(stillWanted);
    startAheadsIfWanted();
}

void FetchBrowser::Refresh()
{
    // Like a reload in a browser, this is not a new navigation: the hook is not asked.
    const QUrl target = m_reply ? m_reply->request().url() : m_location;
    if (target.isEmpty())
        return;
    startLoad(target);
}

QNetworkReply* FetchBrowser::sendRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    // Redirects are followed after the hook has seen them.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(20);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = m_network->get(request);
    reply->setReadBufferSize(ReadBufferBytes);
    return reply;
}

void FetchBrowser::connectReply(QNetworkReply* reply)
{
    connect(reply, &QNetworkReply::readyRead, this, &FetchBrowser::onReadyRead);
    connect(reply, &QNetworkReply::metaDataChanged, this, &FetchBrowser::onMetaDataChanged);
    connect(reply, &QNetworkReply::redirected, this, &FetchBrowser::onRedirected);
    connect(reply, &QNetworkReply::finished, this, &FetchBrowser::onFinished);
}

void FetchBrowser::startLoad(const QUrl& url)
{
    abortLoad();
    dropAheadsFrom(0);
    m_expected.clear();
    m_expectedStillWanted = nullptr;
    m_readyState = ReadyLoading;
    m_location = url;
    m_reply = sendRequest(url);
    connectReply(m_reply);
    m_deadline.start(m_loadTimeoutMs);
}

void FetchBrowser::startAheadsIfWanted()
{
    while (m_aheads.size() < size_t(m_aheadLimit) && m_aheads.size() < size_t(m_expected.size())) {
        if (m_expectedStillWanted && !m_expectedStillWanted())
            return;
        auto ahead = std::make_unique<Ahead>();
        Ahead* a = ahead.get();
        a->address = m_expected[qsizetype(m_aheads.size())];
        a->url = urlFromAddress(a->address);
        QNetworkReply* reply = sendRequest(a->url);
        a->reply = reply;
        m_aheads.push_back(std::move(ahead));
        // Only gathered here; the navigation that takes the answer over reads it as its own.
        connect(reply, &QNetworkReply::readyRead, this, [this, a, reply] {
            a->body += reply->readAll();
            if (a->body.size() > m_maxPageBytes) {
                a->overSize = true;
                a->body.clear();
                disconnect(reply, nullptr, this, nullptr);
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::redirected, this, [a](const QUrl& url) { a->redirect = url; });
        connect(reply, &QNetworkReply::finished, this, [this, a, reply] {
            a->finished = true;
            a->body += reply->readAll();
            const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
            if (a->body.size() > m_maxPageBytes || (reply->error() != QNetworkReply::NoError && !answered))
                return; // the navigation fails the load
            // The parse runs on a worker thread while the caller reads the pages before this one.
            a->parsing = QtConcurrent::run(&FetchBrowser::parsePage, a->body,
                                           reply->rawHeader("Content-Type"), m_parseBudgetMs, m_pageReader);
        });
    }
}

void FetchBrowser::adoptAhead()
{
    abortLoad();
    const Ahead ahead = std::move(*m_aheads.front());
    m_aheads.pop_front();
    m_expected.removeFirst();
    QNetworkReply* reply = ahead.reply;
    disconnect(reply, nullptr, this, nullptr);
    m_readyState = ReadyLoading;
    m_location = ahead.url;
    m_reply = reply;
    m_body = ahead.body;
    m_parsing = ahead.parsing;
    connectReply(reply);
    m_deadline.start(m_loadTimeoutMs);
    startAheadsIfWanted(); // the freed place goes to the next page expected
    // What already came of the request is handled from the event loop, as for a load sent now.
    const QPointer<QNetworkReply> adopted(reply);
    QMetaObject::invokeMethod(
        this,
        [this, adopted, ahead] {
            if (!adopted || m_reply != adopted)
                return; // ended or replaced meanwhile
            if (ahead.overSize)
                failLoad("page too large");
            else if (!ahead.redirect.isEmpty())
                onRedirected(ahead.redirect);
            else if (ahead.finished)
                onFinished();
            else
                onMetaDataChanged();
        },
        Qt::QueuedConnection);
}

void FetchBrowser::dropAheadsFrom(size_t first)
{
    while (m_aheads.size() > first) {
        QNetworkReply* reply = m_aheads.back()->reply;
        m_aheads.pop_back();
        if (!reply)
            continue;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

void FetchBrowser::abortLoad()
{
    m_deadline.stop();
    m_body.clear();
    m_parsing = {};
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void FetchBrowser::onReadyRead()
{
    if (!m_reply)
        return;
    m_body += m_reply->readAll();
    if (m_body.size() > m_maxPageBytes)
        failLoad("page too large");
}

void FetchBrowser::onMetaDataChanged()
{
    if (!m_reply)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
        return; // a redirect's own body is never read
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_maxPageBytes)
        failLoad("page too large");
}

void FetchBrowser::onRedirected(const QUrl& url)
{
    if (!m_reply)
        return;
    if (cancelNavigation(url.toString())) {
        // The navigation stops and the page shown before stays.
        abortLoad();
        m_readyState = ReadyComplete;
        emit loadFinished();
        return;
    }
    m_body.clear();
    emit m_reply->redirectAllowed();
}

void FetchBrowser::onFinished()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_body += reply->readAll();
    if (m_body.size() > m_maxPageBytes) {
        failLoad("page too large");
        return;
    }
    // Any HTTP answer, an error page too, is a document; only a load with no answer fails.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (reply->error() != QNetworkReply::NoError && !answered) {
        failLoad(qUtf8Printable(reply->errorString()));
        return;
    }
    const QUrl location = reply->url();
    ParsedPage parsed = m_parsing.isValid()
                            ? m_parsing.takeResult()
                            : parsePage(m_body, reply->rawHeader("Content-Type"), m_parseBudgetMs);
    abortLoad();
    m_charset = parsed.charset;
    m_charsetSource = parsed.charsetSource;
    const bool incomplete = parsed.document.incomplete(); // the parse ran out of time: the empty document
    if (incomplete)
        qCInfo(lcBrowser, "parse time limit reached: %s", qUtf8Printable(location.toString()));
    completeLoad(std::move(parsed.document), location, incomplete,
                 incomplete ? std::any() : std::move(parsed.reading));
}

FetchBrowser::ParsedPage FetchBrowser::parsePage(const QByteArray& body, const QByteArray& contentType,
                                                 int budgetMs, const PageReader& reader)
{
    const DecodedPage page = decodePage(body, contentType, true);
    ParsedPage parsed{parseDecodedPage(page, budgetMs), page.charset, page.source, {}};
    if (reader && !parsed.document.incomplete())
        parsed.reading = reader(parsed.document);
    return parsed;
}

void FetchBrowser::failLoad(const char* why)
{
    const QUrl location = m_reply ? m_reply->url() : m_location;
    qCInfo(lcBrowser, "load failed (%s): %s", why, qUtf8Printable(location.toString()));
    abortLoad();
    m_charset.clear();
    m_charsetSource = DecodedPage::Source::Fallback;
    completeLoad(HtmlDocument(), location, true);
}

void FetchBrowser::completeLoad(HtmlDocument document, const QUrl& location, bool failed, std::any reading)
{
    m_document = std::move(document);
    m_pageReading = std::move(reading);
    m_writing = false;
    m_written.clear();
    m_writtenDirty = false;
    m_location = location;
    m_lastLoadFailed = failed;
    m_readyState = ReadyComplete;
    const QStringList waiting = std::exchange(m_pendingWrites, {});
    for (const QString& text : waiting)
        writeln(text);
    emit loadFinished();
}

void FetchBrowser::writeln(const QString& text)
{
    if (m_readyState == ReadyLoading) {
        m_pendingWrites.append(text);
        return;
    }
    if (!m_writing) {
        // The first write after a load opens a new document in place of the page.
        m_writing = true;
        m_pageReading.reset();
        m_written.clear();
        m_charset.clear();
        m_charsetSource = DecodedPage::Source::Fallback;
        m_readyState = ReadyComplete;
    }
    m_written += text;
    m_written += u'\n';
    m_writtenDirty = true;
}

const HtmlDocument& FetchBrowser::document() const
{
    if (m_writtenDirty) {
        m_document = HtmlDocument::parse(m_written);
        m_writtenDirty = false;
    }
    return m_document;
}

int FetchBrowser::elementCount() const
{
    return document().elementCount();
}

QString FetchBrowser::tagName(int index) const
{
    return document().tagName(index);
}

QString FetchBrowser::innerHTML(int index) const
{
    return document().innerHTML(index);
}

QString FetchBrowser::lowerInnerHTML(int index) const
{
    return document().lowerInnerHTML(index);
}

bool FetchBrowser::lowerInnerHTMLContains(int index, const QString& text) const
{
    return document().lowerInnerHTMLContains(index, text);
}

} // namespace tnk
