#pragma once

#include "browser/mediastate.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <any>
#include <functional>

class QWidget;

namespace tnk {

class HtmlDocument;

// The embedded web browser the client works through: navigation, ready state, the document's
// element list, writing into the document, refresh, placement, and a hook before every navigation.
//
// Every load, a failed or timed-out one too, ends in ready state 4 with some document.
// Right after Navigate the ready state is below 4 until the new page is in, so a caller that
// polls ReadyState never reads the page that was shown before.
class Browser : public QObject
{
    Q_OBJECT
public:
    enum
    {
        ReadyUninitialized = 0,
        ReadyLoading = 1,
        ReadyComplete = 4
    };

    explicit Browser(QObject* parent = nullptr) : QObject(parent) {}
    ~Browser() override = default;

    // Starts loading the whole URL as given (the client does not encode it); returns at once.
    virtual void Navigate(const QString& url) = 0;
    virtual int ReadyState() const = 0;
    // Address of the document shown (the last navigation's target after redirects).
    virtual QString LocationURL() const = 0;

    // The document's elements in document order, index from 0.
    virtual int elementCount() const = 0;
    // Tag name as the DOM gives it (callers lower-case it).
    virtual QString tagName(int index) const = 0;
    // Markup of the element's content, serialized as innerHTML is.
    virtual QString innerHTML(int index) const = 0;
    // innerHTML(index).toLower(). Walks that read every element lower-cased use these two: the
    // fetching browser lower-cases its document once, and answers `contains` from one search of
    // the whole document, so a walk costs the page rather than the page times its depth.
    virtual QString lowerInnerHTML(int index) const { return innerHTML(index).toLower(); }
    // Whether lowerInnerHTML(index), without the blanks (" ") at its ends, contains `text`.
    virtual bool lowerInnerHTMLContains(int index, const QString& text) const;

    // Writes the text and a line break into the document. The first write after a load has
    // finished starts a new, empty document in its place; later writes append.
    virtual void writeln(const QString& text) = 0;
    // Reloads the current page.
    virtual void Refresh() = 0;
    // Runs a script in the document shown, after the writes asked for before it; its result is
    // not read. A browser without scripting ignores it.
    virtual void runScript(const QString& script) { Q_UNUSED(script) }
    // The caller's next Navigates will be to `urls`, in that order (none: no such navigation is
    // coming), unless `stillWanted` (when given) says otherwise by then. A browser may start
    // fetching them early, asking `stillWanted` right before each; this one ignores the hint.
    virtual void expectNavigations(const QStringList& urls, std::function<bool()> stillWanted)
    {
        Q_UNUSED(urls)
        Q_UNUSED(stillWanted)
    }
    // What a caller makes of a loaded page, as a value of its own type.
    using PageReader = std::function<std::any(const HtmlDocument& page)>;
    // The caller will read the pages loaded from now on with `reader` (none: no longer). A browser
    // that parses a page on a worker thread may run the reader there right after the parse, so
    // that the caller finds the reading done (pageReading); the reader must be safe on any thread.
    // This one never runs it.
    virtual void setPageReader(PageReader reader) { Q_UNUSED(reader) }
    // The reader's result for the document loaded now; empty when none was made for it.
    virtual std::any pageReading() const { return {}; }
    // The reader's result for the page expected at `address` (expectNavigations) when that page is
    // already fetched and read; empty otherwise. The page stays for the Navigate that takes it.
    virtual std::any pageReadingAhead(const QString& address) const
    {
        Q_UNUSED(address)
        return {};
    }

    // Placement in pixels of the container. Panes apply it to their widget.
    virtual double Left() const { return m_left; }
    virtual double Top() const { return m_top; }
    virtual double Width() const { return m_width; }
    virtual double Height() const { return m_height; }
    virtual void setLeft(double v)
    {
        m_left = v;
        applyGeometry();
    }
    virtual void setTop(double v)
    {
        m_top = v;
        applyGeometry();
    }
    virtual void setWidth(double v)
    {
        m_width = v;
        applyGeometry();
    }
    virtual void setHeight(double v)
    {
        m_height = v;
        applyGeometry();
    }
    virtual void SetFocus() {}

    // The visible widget of a pane, or nullptr for a browser without one.
    virtual QWidget* widget() const { return nullptr; }

    // The media element of the document shown (the player page's audio): what it does, and
    // commands to it. A browser that plays nothing reports no media and ignores the commands.
    virtual MediaState mediaState() const { return {}; }
    virtual void mediaPlay() {}
    virtual void mediaPause() {}
    // Pauses and rewinds to the start.
    virtual void mediaStop() {}
    // Moves the position by `offsetMs` (backwards when negative), never before the start.
    virtual void mediaSeekBy(qint64 offsetMs) { Q_UNUSED(offsetMs) }
    virtual void mediaSetPosition(qint64 positionMs) { Q_UNUSED(positionMs) }
    // 0 (silent) to 1 (full).
    virtual void mediaSetVolume(double volume) { Q_UNUSED(volume) }

signals:
    // Emitted when ReadyState becomes 4.
    void loadFinished();
    // Asks, before a navigation starts, whether it is cancelled: a receiver sets *cancel to true.
    // Connect it directly (the answer is read when the emission returns). The receiver runs inside
    // the browser's own callback: it must not open dialogs or start loads itself; work it wants
    // done is queued to the event loop.
    void navigationRequested(const QString& url, bool* cancel);
    // The media's status, length, volume or address changed (a new page starts with no media).
    // Not emitted for the position alone.
    void mediaStateChanged(const tnk::MediaState& state);
    // The media's position as it plays (a few times a second) and after every seek.
    void mediaPositionChanged(qint64 positionMs);
    // The position jumped (a seek, by the page's controls or by a command), to `positionMs`.
    void mediaSeeked(qint64 positionMs);

protected:
    virtual void applyGeometry() {}
    // Asks the receivers of navigationRequested; true when the navigation is to be cancelled.
    bool cancelNavigation(const QString& url);
    // Whether anyone decides on navigations.
    bool hasNavigationFilter() const;

private:
    double m_left = 0;
    double m_top = 0;
    double m_width = 0;
    double m_height = 0;
};

// The URL for an address as the client writes it: the whole text, not encoded. "&", "?", "="
// and blanks pass as they are meant; non-ASCII characters are sent as UTF-8 percent-encoding.
// An address without a scheme is taken as a web address ("127.0.0.1:80/x" -> http).
QUrl urlFromAddress(const QString& address);

} // namespace tnk
