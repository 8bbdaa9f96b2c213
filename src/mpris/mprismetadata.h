#pragma once

#include "browser/mediastate.h"

#include <QString>
#include <QVariantMap>

namespace tnk {

// The song a desktop shell is told about: the list row that was played.
struct MprisTrack
{
    quint64 number = 0; // counts the songs played; 0: none yet
    QString title;      // the row's title
    QString url;        // the song's address
};

// The object path that names the track: one per song played, and the "no track" path before any.
QString mprisTrackId(const MprisTrack& track);

// The value of the Player interface's PlaybackStatus: "Playing", "Paused" or "Stopped".
QString mprisPlaybackStatus(MediaState::Status status);

// The value of Metadata: mpris:trackid (an object path), xesam:title, xesam:url and, once the
// length is known (lengthMs >= 0), mpris:length in microseconds.
QVariantMap mprisMetadata(const MprisTrack& track, qint64 lengthMs);

} // namespace tnk
