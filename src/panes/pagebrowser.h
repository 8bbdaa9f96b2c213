#pragma once

#include "browser/browser.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <vector>

class QTimer;
class QWebEngineView;
class QWebEnginePage;
class QWebEngineProfile;
class QWidget;

namespace tnk {

class HookedPage;
class PaneMedia;

// A visible pane: a real browser view that plays media and runs the page's scripts.
//
// ReadyState falls below 4 when a load starts (Navigate, Refresh, or a navigation of the page's
// own) and becomes 4 once the load has ended, successfully or not, and the element list has
// been taken from the new document. writeln goes to the page's own document.writeln, so the
// browser gives the document semantics; writes that come while a load is under way run, in
// order, when it has ended.
//
// The before-navigation hook sees every navigation of the main frame and of frames, the
// browser's own Navigate included; a reload (Refresh) is not a new navigation and does not ask it.
// It is handed the address encoded, never decoded; for a clicked link, the link's address as the
// page has it, escapes in their own case.
//
// The element list is a snapshot of document.all (tagName, innerHTML) taken when a load ends.
// Writes and the page's scripts change the document afterwards; refreshSnapshot() takes it again.
//
// The page's media element (the player's audio) reports what it does as it happens (PaneMedia);
// a new load starts with no media until the new document reports.
class PageBrowser : public Browser
{
    Q_OBJECT
public:
    // The view is created as a child of `container` (or top-level without one) and belongs to
    // the browser. A profile, when given, must outlive the browser.
    explicit PageBrowser(QWidget* container = nullptr, QWebEngineProfile* profile = nullptr);
    ~PageBrowser() override;

    void Navigate(const QString& url) override;
    int ReadyState() const override { return m_readyState; }
    QString LocationURL() const override;

    int elementCount() const override { return static_cast<int>(m_tags.size()); }
    QString tagName(int index) const override;
    QString innerHTML(int index) const override;

    void writeln(const QString& text) override;
    void Refresh() override;
    void runScript(const QString& script) override;

    void SetFocus() override;
    QWidget* widget() const override;

    MediaState mediaState() const override;
    void mediaPlay() override;
    void mediaPause() override;
    void mediaStop() override;
    void mediaSeekBy(qint64 offsetMs) override;
    void mediaSetPosition(qint64 positionMs) override;
    void mediaSetVolume(double volume) override;

    QWebEnginePage* page() const;

    // Takes the element list again from the document as it is now; snapshotTaken() follows.
    void refreshSnapshot();
    // Waits (processing events) for a fresh snapshot; false when none came within the time.
    bool refreshSnapshotSync(int timeoutMs = 10000);

    // Time allowed for a load before it is stopped (it then ends like a failed load); 0: none.
    static constexpr int DefaultLoadTimeoutMs = 30000;
    void setLoadTimeout(int milliseconds) { m_loadTimeoutMs = milliseconds; }
    int loadTimeout() const { return m_loadTimeoutMs; }

signals:
    void snapshotTaken();

protected:
    void applyGeometry() override;

private:
    friend class HookedPage;
    bool acceptNavigation(const QString& address, int type, bool isMainFrame);
    void beginLoad();
    void onLoadStarted();
    void onLoadFinished(bool ok);
    void takeSnapshot(bool completesLoad);
    bool applySnapshot(const QVariant& result);
    // Runs `script` now when the page is loaded, else queues it behind the writes that wait.
    void runOrQueue(const QString& script, bool isWrite);
    void completeLoad();
    void onLoadTimeout();

    HookedPage* m_page = nullptr;
    PaneMedia* m_media = nullptr;
    QPointer<QWebEngineView> m_view;
    QTimer* m_loadTimer = nullptr;
    int m_loadTimeoutMs = DefaultLoadTimeoutMs;
    int m_readyState = ReadyUninitialized;
    quint64 m_generation = 0; // counts loads; a callback of an older load is dropped
    quint64 m_completing = 0; // the load whose closing snapshot is on its way
    // The kind of navigation (load or reload) this browser started and the page has not yet
    // taken up; until it has, the end of an earlier load is not the end of this one.
    int m_ownNavigationPending = -1;
    bool m_wroteIntoDocument = false; // writeln went into the current document
    bool m_dropBlankEntry = false;    // the load under way drops the blank entry before it
    std::vector<QString> m_tags;
    std::vector<QString> m_inner;
    struct PendingScript
    {
        QString script;
        bool isWrite = false;
    };
    std::vector<PendingScript> m_pendingScripts; // writes and scripts that wait for the load's end
};

} // namespace tnk
