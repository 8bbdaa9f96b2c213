#include "panes/pagebrowser.h"

#include "panes/panemedia.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {
// Diagnostic lines, quiet unless turned on (QT_LOGGING_RULES="tnk.panes.info=true").
Q_LOGGING_CATEGORY(lcPanes, "tnk.panes", QtWarningMsg)

// Collects document.all in one pass. Runs in the page's own script world.
const QString kSnapshotScript = uR"((function () {
  var all = document.all, n = all.length, tags = new Array(n), inner = new Array(n);
  for (var i = 0; i < n; ++i) { tags[i] = all[i].tagName; inner[i] = all[i].innerHTML; }
  return [tags, inner];
})())"_s;

// Hands the browser the address of a clicked link as the page has it: the engine's own address
// type rewrites percent escapes (upper case, some decoded), and song addresses are compared byte
// for byte. A prompt is the one call from a page that the browser answers before the page goes on,
// so the text is there when the link's navigation asks. Runs in a world of its own, in every frame.
const QString kLinkTextMark = u"tnk:link-text"_s;
const QString kLinkTextScript = uR"((function () {
  document.addEventListener('click', function (e) {
    for (var n = e.target; n; n = n.parentNode) {
      if (n.localName === 'a' && typeof n.href === 'string' && n.href) { prompt('%1', n.href); return; }
    }
  }, true);
})())"_s.arg(kLinkTextMark);

// How long the closing snapshot of a load may take before the load ends without one.
constexpr int kSnapshotTimeoutMs = 5000;

QString jsStringLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() + 16);
    out += u'"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += u"\\\""_s;
            break;
        case u'\\':
            out += u"\\\\"_s;
            break;
        case u'\n':
            out += u"\\n"_s;
            break;
        case u'\r':
            out += u"\\r"_s;
            break;
        default:
            if (u < 0x20 || u == 0x7F || u == 0x2028 || u == 0x2029 || c.isSurrogate())
                out += u"\\u"_s + QString::number(u, 16).rightJustified(4, u'0');
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

} // namespace

class HookedPage : public QWebEnginePage
{
public:
    HookedPage(PageBrowser* owner, QWebEngineProfile* profile)
        : QWebEnginePage(profile ? profile : QWebEngineProfile::defaultProfile(), owner), m_owner(owner)
    {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        // The link's own text when this is the clicked link's navigation; the address in its
        // encoded form otherwise (never decoded: escapes in it are part of the address).
        const QString clicked = std::exchange(m_clickedLink, QString());
        const QString address =
            !clicked.isEmpty() && QUrl(clicked) == url ? clicked : url.toString(QUrl::FullyEncoded);
        return m_owner->acceptNavigation(address, type, isMainFrame);
    }

    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                          QString* result) override
    {
        if (message != kLinkTextMark)
            return QWebEnginePage::javaScriptPrompt(origin, message, defaultValue, result);
        m_clickedLink = defaultValue;
        return false;
    }

private:
    PageBrowser* m_owner;
    QString m_clickedLink;
};

PageBrowser::PageBrowser(QWidget* container, QWebEngineProfile* profile) : Browser(container)
{
    m_page = new HookedPage(this, profile);
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);

    QWebEngineScript linkText;
    linkText.setSourceCode(kLinkTextScript);
    linkText.setInjectionPoint(QWebEngineScript::DocumentCreation);
    linkText.setWorldId(QWebEngineScript::ApplicationWorld);
    linkText.setRunsOnSubFrames(true);
    m_page->scripts().insert(linkText);

    m_view = new QWebEngineView(container);
    m_view->setPage(m_page);

    m_media = new PaneMedia(*m_page, this);
    connect(m_media, &PaneMedia::stateChanged, this, &Browser::mediaStateChanged);
    connect(m_media, &PaneMedia::positionChanged, this, &Browser::mediaPositionChanged);
    connect(m_media, &PaneMedia::seeked, this, &Browser::mediaSeeked);

    m_loadTimer = new QTimer(this);
    m_loadTimer->setSingleShot(true);
    connect(m_loadTimer, &QTimer::timeout, this, &PageBrowser::onLoadTimeout);
    connect(m_page, &QWebEnginePage::loadStarted, this, &PageBrowser::onLoadStarted);
    connect(m_page, &QWebEnginePage::loadFinished, this, &PageBrowser::onLoadFinished);
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        m_media->reset();
        if (m_readyState == ReadyLoading)
            completeLoad();
    });
}

PageBrowser::~PageBrowser()
{
    // The view goes first: a page must not be deleted while a view shows it. The media's channel
    // is taken off the page before the page goes.
    delete m_media;
    delete m_view;
    delete m_page;
}

QWebEnginePage* PageBrowser::page() const
{
    return m_page;
}

QWidget* PageBrowser::widget() const
{
    return m_view;
}

QString PageBrowser::LocationURL() const
{
    return m_page->url().toString();
}

QString PageBrowser::tagName(int index) const
{
    return index >= 0 && index < elementCount() ? m_tags[static_cast<size_t>(index)] : QString();
}

QString PageBrowser::innerHTML(int index) const
{
    return index >= 0 && index < elementCount() ? m_inner[static_cast<size_t>(index)] : QString();
}

void PageBrowser::Navigate(const QString& url)
{
    const QUrl target = urlFromAddress(url);
    if (!target.isValid() || target.isEmpty())
        return; // nothing to load: the page stays
    // A blank page that is all the pane has been, with nothing written into it, was only loaded
    // to have the pane ready: it is no place to go back to.
    m_dropBlankEntry =
        !m_wroteIntoDocument && m_page->history()->count() == 1 && m_page->url() == QUrl(u"about:blank"_s);
    m_wroteIntoDocument = false;
    beginLoad();
    // The engine asks nothing for a blank page: no navigation request of ours will come.
    m_ownNavigationPending = target == QUrl(u"about:blank"_s) ? -1 : QWebEnginePage::NavigationTypeTyped;
    m_page->load(target);
}

void PageBrowser::Refresh()
{
    if (m_readyState == ReadyUninitialized)
        return;
    beginLoad();
    m_ownNavigationPending = QWebEnginePage::NavigationTypeReload;
    m_page->triggerAction(QWebEnginePage::Reload);
}

void PageBrowser::beginLoad()
{
    ++m_generation;
    m_readyState = ReadyLoading;
    if (m_loadTimeoutMs > 0)
        m_loadTimer->start(m_loadTimeoutMs);
}

bool PageBrowser::acceptNavigation(const QString& address, int type, bool isMainFrame)
{
    if (isMainFrame && type == m_ownNavigationPending)
        m_ownNavigationPending = -1;
    // A reload is not a new navigation and does not ask the hook: an address the hook has acted
    // on (a save request that was let through) must not act again when the pane is refreshed.
    // Everything else, frames included, goes through the hook.
    if (isMainFrame && type == QWebEnginePage::NavigationTypeReload)
        return true;
    return !cancelNavigation(address);
}

void PageBrowser::onLoadStarted()
{
    // Also the page's own navigations (a link, a script): from here the old document is gone.
    ++m_generation;
    m_wroteIntoDocument = false;
    m_media->reset();
    if (m_readyState != ReadyLoading) {
        m_readyState = ReadyLoading;
        if (m_loadTimeoutMs > 0)
            m_loadTimer->start(m_loadTimeoutMs);
    }
}

void PageBrowser::onLoadFinished(bool ok)
{
    if (m_readyState != ReadyLoading || m_ownNavigationPending >= 0)
        return; // the end of a load that the pending navigation replaces
    if (m_completing == m_generation)
        return;
    if (!ok)
        qCInfo(lcPanes, "load failed: %s", qUtf8Printable(m_page->url().toString()));
    takeSnapshot(true);
}

void PageBrowser::onLoadTimeout()
{
    if (m_readyState != ReadyLoading)
        return;
    qCInfo(lcPanes, "time limit reached: %s", qUtf8Printable(m_page->url().toString()));
    m_ownNavigationPending = -1;
    m_page->triggerAction(QWebEnginePage::Stop);
    if (m_completing != m_generation)
        takeSnapshot(true);
}

void PageBrowser::takeSnapshot(bool completesLoad)
{
    const quint64 generation = m_generation;
    if (completesLoad) {
        m_completing = generation;
        QTimer::singleShot(kSnapshotTimeoutMs, this, [this, generation] {
            if (m_readyState == ReadyLoading && m_generation == generation) {
                m_tags.clear();
                m_inner.clear();
                completeLoad();
            }
        });
    }
    QPointer<PageBrowser> self(this);
    m_page->runJavaScript(kSnapshotScript, [self, generation, completesLoad](const QVariant& result) {
        if (!self || self->m_generation != generation)
            return; // a newer load has begun; its own snapshot follows
        if (completesLoad && self->m_readyState != ReadyLoading)
            return;
        if (!self->applySnapshot(result) && completesLoad) {
            self->m_tags.clear();
            self->m_inner.clear();
        }
        if (completesLoad)
            self->completeLoad();
        else
            emit self->snapshotTaken();
    });
}

bool PageBrowser::applySnapshot(const QVariant& result)
{
    const QVariantList parts = result.toList();
    if (parts.size() != 2)
        return false;
    const QVariantList tags = parts[0].toList();
    const QVariantList inner = parts[1].toList();
    if (tags.size() != inner.size())
        return false;
    m_tags.clear();
    m_inner.clear();
    m_tags.reserve(static_cast<size_t>(tags.size()));
    m_inner.reserve(static_cast<size_t>(inner.size()));
    for (qsizetype i = 0; i < tags.size(); ++i) {
        m_tags.push_back(tags[i].toString());
        m_inner.push_back(inner[i].toString());
    }
    return true;
}

void PageBrowser::completeLoad()
{
    m_loadTimer->stop();
    m_ownNavigationPending = -1;
    m_readyState = ReadyComplete;
    if (std::exchange(m_dropBlankEntry, false))
        m_page->history()->clear();
    // Writes and scripts that came during the load, in order; the first write opens the new
    // document.
    const std::vector<PendingScript> waiting = std::exchange(m_pendingScripts, {});
    for (const PendingScript& pending : waiting) {
        m_wroteIntoDocument = m_wroteIntoDocument || pending.isWrite;
        m_page->runJavaScript(pending.script);
    }
    emit snapshotTaken();
    emit loadFinished();
}

void PageBrowser::writeln(const QString& text)
{
    runOrQueue(u"document.writeln("_s + jsStringLiteral(text) + u");"_s, true);
    if (m_readyState == ReadyUninitialized)
        Navigate(u"about:blank"_s); // a document to write into
}

void PageBrowser::runScript(const QString& script)
{
    runOrQueue(script, false);
}

void PageBrowser::runOrQueue(const QString& script, bool isWrite)
{
    if (m_readyState != ReadyComplete) {
        m_pendingScripts.push_back({script, isWrite});
        return;
    }
    m_wroteIntoDocument = m_wroteIntoDocument || isWrite;
    m_page->runJavaScript(script);
}

void PageBrowser::refreshSnapshot()
{
    if (m_readyState == ReadyLoading)
        return; // the load's own snapshot is coming
    takeSnapshot(false);
}

bool PageBrowser::refreshSnapshotSync(int timeoutMs)
{
    bool taken = false;
    const QMetaObject::Connection c =
        connect(this, &PageBrowser::snapshotTaken, this, [&taken] { taken = true; });
    refreshSnapshot();
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(10);
    while (!taken && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    disconnect(c);
    return taken;
}

MediaState PageBrowser::mediaState() const
{
    return m_media->state();
}

void PageBrowser::mediaPlay()
{
    m_media->play();
}

void PageBrowser::mediaPause()
{
    m_media->pause();
}

void PageBrowser::mediaStop()
{
    m_media->stop();
}

void PageBrowser::mediaSeekBy(qint64 offsetMs)
{
    m_media->seekBy(offsetMs);
}

void PageBrowser::mediaSetPosition(qint64 positionMs)
{
    m_media->setPosition(positionMs);
}

void PageBrowser::mediaSetVolume(double volume)
{
    m_media->setVolume(volume);
}

void PageBrowser::SetFocus()
{
    if (m_view)
        m_view->setFocus();
}

void PageBrowser::applyGeometry()
{
    if (m_view)
        m_view->setGeometry(qRound(Left()), qRound(Top()), qRound(Width()), qRound(Height()));
}

} // namespace tnk
