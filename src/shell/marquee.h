#pragma once

#include <QString>
#include <optional>

namespace tnk {

// What the caption marquee keeps from tick to tick.
struct MarqueeState
{
    int scrollPosition = 0;
    int arrowPosition = 0;
    QString scrolledOff;
};

// The part of a row title the marquee shows: after the first "]." (up to a second one), or all.
QString marqueeTitle(const QString& nowPlayingTitle);

// One tick of the caption marquee. Gives the new caption, or nothing while no song has been
// played (the caption and the timer stay as they are).
std::optional<QString> marqueeStep(MarqueeState& state, const QString& nowPlayingTitle);

} // namespace tnk
