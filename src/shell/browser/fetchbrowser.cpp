#include "fetchbrowser.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <utility>

namespace tnk {

namespace {
// What the network layer may hold of an answer before the browser has read it. Without a bound it
// takes in all the server sends while the size check waits for its turn in the event loop.
constexpr qint64 ReadBufferBytes = 512 * 1024;
} // namespace

FetchBrowser::FetchBrowser(QNetworkAccessManager* network, QObject* parent)
    : Browser(parent), m_network(network ? network : new QNetworkAccessManager(this))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &FetchBrowser::failLoad);
}

FetchBrowser::~FetchBrowser()
{
    abortLoad();
    dropAhead();
}

void FetchBrowser::Navigate(const QString& url)
{
    const QUrl target = urlFromAddress(url);
    if (cancelNavigation(target.toString()))
        return;
    if (m_ahead.reply && m_ahead.url == target)
        adoptAhead();
    else
        startLoad(target);
}

void FetchBrowser::expectNavigation(const QString& url, std::function<bool()> stillWanted)
{
    const QUrl next = url.isEmpty() || hasBeforeNavigate() ? QUrl() : urlFromAddress(url);
    if (m_ahead.reply && m_ahead.url != next)
        dropAhead();
    m_expected = next;
    m_expectedStillWanted = std::move(stillWanted);
    if (!m_reply)
        startAheadIfWanted(); // no load under way to wait for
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
    dropAhead();
    m_expected.clear();
    m_expectedStillWanted = nullptr;
    m_readyState = ReadyLoading;
    m_location = url;
    m_reply = sendRequest(url);
    connectReply(m_reply);
    m_deadline.start(m_loadTimeoutMs);
}

void FetchBrowser::startAheadIfWanted()
{
    if (m_ahead.reply || !m_expected.isValid() || (m_expectedStillWanted && !m_expectedStillWanted()))
        return;
    QNetworkReply* reply = sendRequest(m_expected);
    m_ahead.reply = reply;
    m_ahead.url = m_expected;
    // Only gathered here; the navigation that takes the answer over reads it as its own.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        m_ahead.body += reply->readAll();
        if (m_ahead.body.size() > m_maxPageBytes) {
            m_ahead.overSize = true;
            m_ahead.body.clear();
            disconnect(reply, nullptr, this, nullptr);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::redirected, this, [this](const QUrl& url) { m_ahead.redirect = url; });
    connect(reply, &QNetworkReply::finished, this, [this] { m_ahead.finished = true; });
}

void FetchBrowser::adoptAhead()
{
    abortLoad();
    Ahead ahead = std::exchange(m_ahead, {});
    m_expected.clear();
    m_expectedStillWanted = nullptr;
    QNetworkReply* reply = ahead.reply;
    disconnect(reply, nullptr, this, nullptr);
    m_readyState = ReadyLoading;
    m_location = ahead.url;
    m_reply = reply;
    m_body = std::move(ahead.body);
    connectReply(reply);
    m_deadline.start(m_loadTimeoutMs);
    // What already came of the request is handled from the event loop, as for a load sent now.
    const QPointer<QNetworkReply> adopted(reply);
    QMetaObject::invokeMethod(
        this,
        [this, adopted, ahead] {
            if (!adopted || m_reply != adopted)
                return; // ended or replaced meanwhile
            if (ahead.overSize)
                failLoad();
            else if (!ahead.redirect.isEmpty())
                onRedirected(ahead.redirect);
            else if (ahead.finished)
                onFinished();
            else
                onMetaDataChanged();
        },
        Qt::QueuedConnection);
}

void FetchBrowser::dropAhead()
{
    QNetworkReply* reply = m_ahead.reply;
    m_ahead = {};
    if (!reply)
        return;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

void FetchBrowser::abortLoad()
{
    m_deadline.stop();
    m_body.clear();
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
        failLoad();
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
        failLoad();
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
        failLoad();
        return;
    }
    // Any HTTP answer, an error page too, is a document; only a load with no answer fails.
    const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (reply->error() != QNetworkReply::NoError && !answered) {
        failLoad();
        return;
    }
    const DecodedPage page = decodePage(m_body, reply->rawHeader("Content-Type"), true);
    const QUrl location = reply->url();
    abortLoad();
    startAheadIfWanted(); // the next page travels while this one is parsed and read
    m_charset = page.charset;
    m_charsetSource = page.source;
    HtmlDocument document = parseDecodedPage(page, m_parseBudgetMs);
    const bool incomplete = document.incomplete(); // the parse ran out of time: the empty document
    completeLoad(std::move(document), location, incomplete);
}

void FetchBrowser::failLoad()
{
    const QUrl location = m_reply ? m_reply->url() : m_location;
    abortLoad();
    m_charset.clear();
    m_charsetSource = DecodedPage::Source::Fallback;
    completeLoad(HtmlDocument(), location, true);
}

void FetchBrowser::completeLoad(HtmlDocument document, const QUrl& location, bool failed)
{
    m_document = std::move(document);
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
