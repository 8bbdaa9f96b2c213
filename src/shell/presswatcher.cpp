/*
 * Forwards any mouse button press on the watched widget as pressed and consumes it; other events
 * go to the base filter.
 */
#include "presswatcher.h"

#include <QEvent>
#include <QWidget>

namespace tnk {

PressWatcher::PressWatcher(QWidget& watched, QObject* parent) : QObject(parent)
{
    watched.installEventFilter(this);
}

bool PressWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        emit pressed();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tnk
