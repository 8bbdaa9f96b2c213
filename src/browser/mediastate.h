#pragma once

#include <QMetaType>
#include <QString>

namespace tnk {

// What the media element of a pane's page (the player page's audio) is doing, as the page
// reports it.
struct MediaState
{
    enum class Status
    {
        NoMedia, // the page has no media element, or none has been reported yet
        Playing,
        Paused,
        Stopped, // paused and rewound by the stop command
        Ended,   // played to its end
    };

    Status status = Status::NoMedia;
    qint64 positionMs = 0;
    qint64 lengthMs = -1; // -1 until the media knows its length (and for a stream without one)
    double volume = 1.0;  // 0 to 1
    QString source;       // the media's address as the page resolved it

    // Equal in everything but the position, which moves all the time while the media plays.
    bool sameApartFromPosition(const MediaState& other) const
    {
        return status == other.status && lengthMs == other.lengthMs && volume == other.volume &&
               source == other.source;
    }
};

} // namespace tnk

Q_DECLARE_METATYPE(tnk::MediaState)
