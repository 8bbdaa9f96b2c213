#include "windowstack.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace tnk {

void QtWindowStack::setKeepAbove(QWidget& window, bool above)
{
    const Qt::WindowFlags flags = above ? window.windowFlags() | Qt::WindowStaysOnTopHint
                                        : window.windowFlags() & ~Qt::WindowStaysOnTopHint;
    if (flags == window.windowFlags())
        return;
    QWindow* handle = window.windowHandle();
    if (!handle) {
        // Not created yet: nothing on screen can move.
        window.setWindowFlags(flags);
        return;
    }
    // QWidget::setWindowFlags would re-create the window, which hides, re-places and activates it.
    // The native window takes the hint directly (the window manager's keep-above state), and the
    // widget only records it.
    window.overrideWindowFlags(flags);
    handle->setFlags(flags);
}

QSize QtWindowStack::screenSize(const QWidget& window) const
{
    const QScreen* screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

} // namespace tnk
