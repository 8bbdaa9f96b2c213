/*
 * Sets the application name the platform uses for settings and grouping.
 */
#include "appidentity.h"

#include <QCoreApplication>

namespace tnk {

void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tunoka"));
}

} // namespace tnk
