#pragma once

#include <QObject>

class QWidget;

namespace tnk {

// Turns a mouse button press on a widget, any button, into `pressed`. The press goes no further:
// the widget itself does not see it. The watching ends with the watcher.
class PressWatcher : public QObject
{
    Q_OBJECT
public:
    PressWatcher(QWidget& watched, QObject* parent);

signals:
    void pressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tnk
