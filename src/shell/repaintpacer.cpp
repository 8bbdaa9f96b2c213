#include "repaintpacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace tnk {

RepaintPacer::RepaintPacer(QWidget& window, int frameMs)
    : QObject(&window), m_window(window), m_frameMs(frameMs)
{
    m_nextFrame.setSingleShot(true);
    m_nextFrame.setTimerType(Qt::PreciseTimer);
    connect(&m_nextFrame, &QTimer::timeout, this, &RepaintPacer::repaintNow);
    window.installEventFilter(this);
}

bool RepaintPacer::eventFilter(QObject* watched, QEvent* event)
{
    // Qt asks the window to repaint its changes, later or at once, with this event; exposures
    // take another path and are never held.
    if (watched != &m_window || event->type() != QEvent::UpdateRequest)
        return false;
    const qint64 since = m_lastRepaint.isValid() ? m_lastRepaint.elapsed() : m_frameMs;
    if (m_due || since >= m_frameMs) {
        // A repaint asked for at once still comes once a frame when the event loop is not
        // reached in between.
        m_due = false;
        m_nextFrame.stop();
        m_lastRepaint.start();
        return false;
    }
    // Qt posts no further request until this one has been handled: one comes from here.
    if (!m_nextFrame.isActive())
        m_nextFrame.start(int(m_frameMs - since));
    return true;
}

void RepaintPacer::repaintNow()
{
    m_due = true;
    QCoreApplication::postEvent(&m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

} // namespace tnk
