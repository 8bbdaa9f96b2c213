#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace tnk {

// Repaints a window at most once a frame. Qt repaints a window on the next pass of the event loop
// after any change to it; a search changes the page counter and the list for every result page,
// which on a fast connection comes several times a frame, and each repaint composes the whole
// window, its web panes included. Changes made in between are painted together at the next frame.
// Exposed parts of the window are painted at once as before.
class RepaintPacer : public QObject
{
public:
    static constexpr int DefaultFrameMs = 16;

    // Watches `window`, a top-level widget, and lives as its child.
    explicit RepaintPacer(QWidget& window, int frameMs = DefaultFrameMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void repaintNow();

    QWidget& m_window;
    const int m_frameMs;
    QElapsedTimer m_lastRepaint;
    QTimer m_nextFrame;
    bool m_due = false;
};

} // namespace tnk
