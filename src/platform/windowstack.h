#pragma once

#include <QSize>

class QWidget;

namespace tnk {

// The window's place in the stacking order, and the size of the screen it is on.
class WindowStack
{
public:
    virtual ~WindowStack() = default;

    // Keeps `window` above all other windows, or gives it the ordinary order again. The window is
    // neither moved, resized nor activated.
    virtual void setKeepAbove(QWidget& window, bool above) = 0;
    // Size in pixels of the screen the window is on.
    virtual QSize screenSize(const QWidget& window) const = 0;
};

// The window manager's keep-above state.
class QtWindowStack : public WindowStack
{
public:
    void setKeepAbove(QWidget& window, bool above) override;
    QSize screenSize(const QWidget& window) const override;
};

} // namespace tnk
