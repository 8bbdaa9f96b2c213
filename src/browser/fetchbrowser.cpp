#include "fetchbrowser.h"

#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace tnk {

namespace {
// Diagnostic lines, quiet unless turned on (QT_LOGGING_RULES="tnk.browser.info=true").
Q_LOGGING_CATEGORY(lcBrowser, "tnk.browser", QtWarningMsg)

// As many redirects as Qt's transport was allowed to follow in one load.
constexpr int MaxRedirects = 20;
} // namespace

FetchBrowser::FetchBrowser(PageTransport* transport, QObject* parent)
    : Browser(parent), m_ownTransport(transport ? nullptr : std::make_unique<PageTransport>()),
      m_transport(transport ? transport : m_ownTransport.get())
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { failLoad(QStringLiteral("time limit reached")); });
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

std::any FetchBrowser::pageReadingAhead(const QString& address) const
{
    for (const auto& ahead : m_aheads) {
        if (ahead->address != address)
            continue;
        const auto* parsing =
            ahead->answer ? std::any_cast<QFuture<ParsedPage>>(&ahead->answer->prepared) : nullptr;
        if (!parsing || !parsing->isFinished() || parsing->resultCount() == 0)
            return {};
        return parsing->constBegin()->reading; // left in place for the Navigate
    }
    return {};
}

void FetchBrowser::Refresh()
{
    // Like a reload in a browser, this is not a new navigation: the hook is not asked.
    const QUrl target = m_request ? m_loadUrl : m_location;
    if (target.isEmpty())
        return;
    startLoad(target);
}

PageTransport::RequestId FetchBrowser::sendRequest(const QUrl& url, bool parseAhead)
{
    PageTransport::WhenComplete whenComplete;
    if (parseAhead) {
        // The parse starts on a worker thread as soon as the last byte is in, while the caller
        // reads the pages before this one.
        whenComplete = [reader = m_pageReader,
                        budget = m_parseBudgetMs](const PageAnswer& answer) -> std::any {
            if (answer.status == 0 || answer.overSize || !answer.redirect.isEmpty())
                return {}; // the navigation fails the load or follows the redirect
            return QtConcurrent::run(&FetchBrowser::parsePage, answer.body, answer.contentType, budget,
                                     reader);
        };
    }
    return m_transport->get(
        url, m_maxPageBytes,
        [this](PageTransport::RequestId request, PageAnswer& answer) { onAnswer(request, answer); },
        std::move(whenComplete));
}

void FetchBrowser::onAnswer(PageTransport::RequestId request, PageAnswer& answer)
{
    if (request == m_request) {
        m_request = 0;
        readAnswer(answer);
        return;
    }
    // Only kept here; the navigation that takes the answer over reads it as its own.
    const auto ahead = std::find_if(m_aheads.begin(), m_aheads.end(),
                                    [request](const auto& a) { return a->request == request; });
    if (ahead == m_aheads.end())
        return;
    (*ahead)->request = 0;
    (*ahead)->answer = std::move(answer);
    startAheadsIfWanted(); // the freed place goes to the next page expected
}

void FetchBrowser::startLoad(const QUrl& url)
{
    abortLoad();
    dropAheadsFrom(0);
    m_expected.clear();
    m_expectedStillWanted = nullptr;
    m_readyState = ReadyLoading;
    m_location = url;
    m_loadUrl = url;
    m_requestUrl = url;
    m_redirects = 0;
    m_request = sendRequest(url);
    m_deadline.start(m_loadTimeoutMs);
}

void FetchBrowser::startAheadsIfWanted()
{
    while (m_aheads.size() < size_t(m_expected.size()) && roomAhead()) {
        if (m_expectedStillWanted && !m_expectedStillWanted())
            return;
        auto ahead = std::make_unique<Ahead>();
        ahead->address = m_expected[qsizetype(m_aheads.size())];
        ahead->url = urlFromAddress(ahead->address);
        ahead->request = sendRequest(ahead->url, true);
        m_aheads.push_back(std::move(ahead));
    }
}

bool FetchBrowser::roomAhead() const
{
    int travelling = 0;
    qint64 held = 0;
    for (const auto& ahead : m_aheads) {
        if (ahead->request)
            ++travelling;
        else if (ahead->answer)
            held += ahead->answer->body.size();
    }
    return travelling < m_aheadLimit && held < MaxHeldAheadBytes;
}

void FetchBrowser::adoptAhead()
{
    abortLoad();
    const std::unique_ptr<Ahead> ahead = std::move(m_aheads.front());
    m_aheads.pop_front();
    m_expected.removeFirst();
    m_readyState = ReadyLoading;
    m_location = ahead->url;
    m_loadUrl = ahead->url;
    m_requestUrl = ahead->url;
    m_redirects = 0;
    m_deadline.start(m_loadTimeoutMs);
    startAheadsIfWanted(); // the freed place goes to the next page expected
    if (!ahead->answer) {
        m_request = ahead->request; // its answer now comes to the load
        return;
    }
    // An answer already in is read from the event loop, as one that comes later would be.
    auto answer = std::make_shared<PageAnswer>(std::move(*ahead->answer));
    QMetaObject::invokeMethod(
        this,
        [this, answer, load = m_loads] {
            if (m_loads == load)
                readAnswer(*answer); // unless ended or replaced meanwhile
        },
        Qt::QueuedConnection);
}

void FetchBrowser::dropAheadsFrom(size_t first)
{
    while (m_aheads.size() > first) {
        if (m_aheads.back()->request)
            m_transport->cancel(m_aheads.back()->request);
        m_aheads.pop_back();
    }
}

void FetchBrowser::abortLoad()
{
    ++m_loads;
    m_deadline.stop();
    if (m_request)
        m_transport->cancel(std::exchange(m_request, 0));
}

void FetchBrowser::readAnswer(PageAnswer& answer)
{
    if (answer.overSize) {
        failLoad(QStringLiteral("page too large"));
        return;
    }
    if (!answer.redirect.isEmpty()) {
        followRedirect(answer.redirect);
        return;
    }
    // Any HTTP answer, an error page too, is a document; only a load with no answer fails.
    if (answer.status == 0) {
        failLoad(answer.error);
        return;
    }
    auto* parsing = std::any_cast<QFuture<ParsedPage>>(&answer.prepared);
    ParsedPage parsed =
        parsing ? parsing->takeResult() : parsePage(answer.body, answer.contentType, m_parseBudgetMs);
    abortLoad();
    m_charset = parsed.charset;
    m_charsetSource = parsed.charsetSource;
    const bool incomplete = parsed.document.incomplete(); // the parse ran out of time: the empty document
    if (incomplete)
        qCInfo(lcBrowser, "parse time limit reached: %s", qUtf8Printable(answer.url.toString()));
    completeLoad(std::move(parsed.document), answer.url, incomplete,
                 incomplete ? std::any() : std::move(parsed.reading));
}

void FetchBrowser::followRedirect(const QUrl& target)
{
    if (cancelNavigation(target.toString())) {
        // The navigation stops and the page shown before stays.
        abortLoad();
        m_readyState = ReadyComplete;
        emit loadFinished();
        return;
    }
    if (++m_redirects > MaxRedirects) {
        failLoad(QStringLiteral("too many redirects"));
        return;
    }
    m_requestUrl = target;
    m_request = sendRequest(target);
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

void FetchBrowser::failLoad(const QString& why)
{
    const QUrl location = m_requestUrl;
    qCInfo(lcBrowser, "load failed (%s): %s", qUtf8Printable(why), qUtf8Printable(location.toString()));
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
