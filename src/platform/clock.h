#pragma once

#include <QDateTime>

namespace tnk {

// The current local time. Logic asks through this interface so that tests can fix the time.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock : public Clock
{
public:
    QDateTime now() const override;
};

} // namespace tnk
