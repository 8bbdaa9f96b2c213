/*
 * Ends the program once: repeat calls return early, and windows hide before the event loop exits.
 */
#include "lifetime.h"

#include <QApplication>
#include <QWidget>

namespace tnk {

void AppLifetime::endProgram()
{
    if (m_ending)
        return;
    m_ending = true;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        w->hide();
    QCoreApplication::exit(0);
}

} // namespace tnk
