/*
 * Reads the current local wall-clock time from Qt for the real clock.
 */
#include "clock.h"

namespace tnk {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

} // namespace tnk
