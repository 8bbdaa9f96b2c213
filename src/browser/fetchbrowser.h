#pragma once

#include "browser.h"
#include "htmldocument.h"
#include "pagedecoding.h"
#include "pagetransport.h"

#include <QByteArray>
#include <QFuture>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <memory>
#include <optional>

namespace tnk {

// The hidden browser: fetches a page over HTTP, decodes it (HTTP charset, then <meta>, then
// detection) and parses it as an HTML5 browser does, with no rendering and no scripts.
//
// Every load ends in ReadyState 4 with some document: a page that fails to load (no connection,
// time limit, answer over the size limit) leaves the empty document; an HTTP error answer leaves
// the error page's body.
class FetchBrowser : public Browser
{
    Q_OBJECT
public:
    static constexpr int DefaultLoadTimeoutMs = 30000;
    static constexpr qint64 DefaultMaxPageBytes = 16 * 1024 * 1024;
    // Twice the connections the transport opens to one host: the requests beyond them wait in the
    // transport, so that a connection that is answered takes its next request at once instead of
    // waiting for this thread to take the answer over.
    static constexpr int DefaultAheadLimit = 2 * int(PageTransport::MaxHostConnections);
    // Answers fetched ahead and not yet taken over by their Navigate: no further request goes out
    // ahead while they hold this much.
    static constexpr qint64 MaxHeldAheadBytes = 16 * 1024 * 1024;

    // Fetches through `transport`, which must outlive the browser; with none the browser keeps its own.
    explicit FetchBrowser(PageTransport* transport = nullptr, QObject* parent = nullptr);
    ~FetchBrowser() override;

    void Navigate(const QString& url) override;
    int ReadyState() const override { return m_readyState; }
    QString LocationURL() const override { return m_location.toString(); }

    int elementCount() const override;
    QString tagName(int index) const override;
    QString innerHTML(int index) const override;
    QString lowerInnerHTML(int index) const override;
    bool lowerInnerHTMLContains(int index, const QString& text) const override;

    // A write that comes while a page is loading waits for the load to finish.
    void writeln(const QString& text) override;
    // Reloads LocationURL(); nothing happens before the first navigation.
    void Refresh() override;
    // The requests for the first `aheadLimit()` of `urls` go out at once, in their order, each
    // after asking `stillWanted`, so they travel while the caller reads the current page; the next
    // one goes out as one of them is answered or a Navigate takes the first over, while the answers
    // held for later Navigates come to less than `MaxHeldAheadBytes`. A Navigate elsewhere drops
    // them all; a new list keeps those it starts with and drops the others. Nothing is fetched ahead while a
    // navigation filter is connected (navigationRequested): it sees every navigation before its request goes
    // out.
    void expectNavigations(const QStringList& urls, std::function<bool()> stillWanted) override;
    // Runs `reader` on each page parsed on a worker thread, right after the parse.
    void setPageReader(PageReader reader) override { m_pageReader = std::move(reader); }
    std::any pageReading() const override { return m_pageReading; }
    std::any pageReadingAhead(const QString& address) const override;
    // How many requests may travel at once ahead of their Navigate.
    void setAheadLimit(int requests) { m_aheadLimit = std::max(0, requests); }
    int aheadLimit() const { return m_aheadLimit; }

    // Time allowed for a whole load, from Navigate to the last byte.
    void setLoadTimeout(int milliseconds) { m_loadTimeoutMs = milliseconds; }
    int loadTimeout() const { return m_loadTimeoutMs; }
    // Largest answer body read; a longer answer fails the load.
    void setMaxPageBytes(qint64 bytes) { m_maxPageBytes = bytes; }
    qint64 maxPageBytes() const { return m_maxPageBytes; }
    // Time the parser may take over one page before the load counts as failed.
    void setParseBudget(int milliseconds) { m_parseBudgetMs = milliseconds; }

    // How the text of the current document was decoded (empty for an empty or written document).
    QByteArray documentCharset() const { return m_charset; }
    DecodedPage::Source documentCharsetSource() const { return m_charsetSource; }
    // True when the last load failed (connection, time limit, size limit) and left the empty document.
    bool lastLoadFailed() const { return m_lastLoadFailed; }

private:
    // A page's bytes turned into its document, and how its text was decoded.
    struct ParsedPage
    {
        HtmlDocument document;
        QByteArray charset;
        DecodedPage::Source charsetSource = DecodedPage::Source::Fallback;
        std::any reading; // the page reader's, when one ran
    };
    static ParsedPage parsePage(const QByteArray& body, const QByteArray& contentType, int budgetMs,
                                const PageReader& reader = {});

    // A request sent before its Navigate, and its answer once it came.
    struct Ahead
    {
        PageTransport::RequestId request = 0;
        QString address; // as announced
        QUrl url;
        std::optional<PageAnswer> answer;
    };

    PageTransport::RequestId sendRequest(const QUrl& url, bool parseAhead = false);
    void onAnswer(PageTransport::RequestId request, PageAnswer& answer);
    void startAheadsIfWanted();
    bool roomAhead() const;
    void adoptAhead();
    void dropAheadsFrom(size_t first);
    void startLoad(const QUrl& url);
    void abortLoad();
    void readAnswer(PageAnswer& answer);
    void followRedirect(const QUrl& target);
    // Ends the load with the empty document; `why` goes into the diagnostic line.
    void failLoad(const QString& why);
    void completeLoad(HtmlDocument document, const QUrl& location, bool failed, std::any reading = {});
    const HtmlDocument& document() const;

    std::unique_ptr<PageTransport> m_ownTransport;
    PageTransport* m_transport;
    PageTransport::RequestId m_request = 0; // the current load's request, while it travels
    QUrl m_loadUrl;                         // the address the current load started from
    QUrl m_requestUrl;                      // the address asked now, after redirects
    int m_redirects = 0;
    quint64 m_loads = 0; // counts the loads ended, so that an answer queued for one ended is dropped
    QTimer m_deadline;
    QUrl m_location;
    QStringList m_expected; // the coming navigations' addresses, as announced; the first are in m_aheads
    std::function<bool()> m_expectedStillWanted;
    PageReader m_pageReader;
    std::any m_pageReading; // of m_document, when it is a loaded page
    std::deque<std::unique_ptr<Ahead>> m_aheads;
    int m_aheadLimit = DefaultAheadLimit;
    int m_readyState = ReadyUninitialized;
    int m_loadTimeoutMs = DefaultLoadTimeoutMs;
    qint64 m_maxPageBytes = DefaultMaxPageBytes;
    int m_parseBudgetMs = HtmlDocument::DefaultParseBudgetMs;
    bool m_lastLoadFailed = false;
    QByteArray m_charset;
    DecodedPage::Source m_charsetSource = DecodedPage::Source::Fallback;

    // The document: a loaded page, or the markup written since the last load.
    mutable HtmlDocument m_document;
    bool m_writing = false;
    QString m_written;
    mutable bool m_writtenDirty = false;
    QStringList m_pendingWrites; // writes that came during a load
};

} // namespace tnk
