#pragma once

#include "browser.h"
#include "htmldocument.h"
#include "pagedecoding.h"

#include <QByteArray>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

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

    // Fetches through `network`, which must outlive the browser; with none the browser keeps its own.
    explicit FetchBrowser(QNetworkAccessManager* network = nullptr, QObject* parent = nullptr);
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
    // The request for `url` goes out as soon as the current load has its last byte, before that
    // page is parsed, so the transfer runs while the caller reads this page; `stillWanted` is asked
    // right before. Requests stay one at a time and in order. A Navigate elsewhere, or an empty
    // url, drops it. Nothing is fetched ahead while a before-navigate hook is set: the hook sees
    // every navigation before its request goes out.
    void expectNavigation(const QString& url, std::function<bool()> stillWanted) override;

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
    // A request sent before its Navigate, and what came of it so far.
    struct Ahead
    {
        QPointer<QNetworkReply> reply;
        QUrl url;
        QByteArray body;
        QUrl redirect; // a redirect waiting for the navigation, which decides on it
        bool finished = false;
        bool overSize = false;
    };

    QNetworkReply* sendRequest(const QUrl& url);
    void connectReply(QNetworkReply* reply);
    void startAheadIfWanted();
    void adoptAhead();
    void dropAhead();
    void startLoad(const QUrl& url);
    void abortLoad();
    void onReadyRead();
    void onMetaDataChanged();
    void onRedirected(const QUrl& url);
    void onFinished();
    void failLoad();
    void completeLoad(HtmlDocument document, const QUrl& location, bool failed);
    const HtmlDocument& document() const;

    QNetworkAccessManager* m_network;
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    QByteArray m_body;
    QUrl m_location;
    QUrl m_expected; // the next navigation's target, as expectNavigation announced it
    std::function<bool()> m_expectedStillWanted;
    Ahead m_ahead;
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
