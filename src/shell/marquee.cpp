/*
 * Builds the window caption one timer tick at a time. marqueeTitle cuts the shown part out of a
 * row title; marqueeStep appends the client version, turns a six-character arrow and drops one
 * more leading character each tick. The caller's MarqueeState carries the counters from tick to
 * tick.
 */
#include "marquee.h"

#include "clientsettings.h"

using namespace Qt::StringLiterals;

namespace tnk {

QString marqueeTitle(const QString& nowPlayingTitle)
{
    const QString mark = u"]."_s;
    const qsizetype first = nowPlayingTitle.indexOf(mark);
    if (first < 0)
        return nowPlayingTitle;
    const qsizetype start = first + mark.size();
    const qsizetype second = nowPlayingTitle.indexOf(mark, start);
    // Example: "01].Song].x" finds the first mark at 2, starts at 4, finds the second at 8 and
    // gives mid(4, 4), "Song".
    return second < 0 ? nowPlayingTitle.mid(start) : nowPlayingTitle.mid(start, second - start);
}

std::optional<QString> marqueeStep(MarqueeState& state, const QString& nowPlayingTitle)
{
    if (nowPlayingTitle.isEmpty())
        return std::nullopt;

    static const QString arrows = u"←＼↑／→↓"_s;
    ++state.scrollPosition;
    ++state.arrowPosition;
    const QString arrow = arrows.mid(state.arrowPosition - 1, 1);
    if (state.arrowPosition == arrows.size())
        state.arrowPosition = 0;

    const QString display = marqueeTitle(nowPlayingTitle) % u" Tunoka"_s % ClientVersion();
    // While the display stays the same, scrolledOff holds its first scrollPosition characters; a
    // changed title fails startsWith and is shown whole.
    state.scrolledOff += display.mid(state.scrollPosition - 1, 1);

    QString caption =
        arrow % u' ' %
        (display.startsWith(state.scrolledOff) ? display.mid(state.scrolledOff.size()) : display);
    // The last character would leave an empty caption, so the scroll restarts. Example: "ab" shows
    // " b", then " ab".
    if (state.scrollPosition == display.size()) {
        state.scrollPosition = 0;
        state.scrolledOff.clear();
        caption = arrow % u' ' % display;
    }
    return caption;
}

} // namespace tnk
