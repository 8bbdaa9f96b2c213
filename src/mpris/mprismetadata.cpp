/*
 * Turns a track number, a playback status and a length into the values the MPRIS interfaces
 * report.
 */
#include "mpris/mprismetadata.h"

#include <QDBusObjectPath>

using namespace Qt::StringLiterals;

namespace tnk {

QString mprisTrackId(const MprisTrack& track)
{
    // Track number 0 means no track and maps to the MPRIS NoTrack path. Any other number gives a
    // path such as "/net/tunoka/Tunoka/track/7".
    if (track.number == 0)
        return u"/org/mpris/MediaPlayer2/TrackList/NoTrack"_s;
    return u"/net/tunoka/Tunoka/track/"_s + QString::number(track.number);
}

QString mprisPlaybackStatus(MediaState::Status status)
{
    switch (status) {
    case MediaState::Status::Playing:
        return u"Playing"_s;
    case MediaState::Status::Paused:
        return u"Paused"_s;
    case MediaState::Status::NoMedia:
    case MediaState::Status::Stopped:
    case MediaState::Status::Ended:
        // NoMedia, Stopped and Ended all fall through and report "Stopped".
        break;
    }
    return u"Stopped"_s;
}

QVariantMap mprisMetadata(const MprisTrack& track, qint64 lengthMs)
{
    QVariantMap metadata;
    metadata.insert(u"mpris:trackid"_s, QVariant::fromValue(QDBusObjectPath(mprisTrackId(track))));
    // With no track, the metadata holds only the track id.
    if (track.number == 0)
        return metadata;
    metadata.insert(u"xesam:title"_s, track.title);
    metadata.insert(u"xesam:url"_s, track.url);
    // A negative length is left out. Otherwise it is converted to microseconds, so 2500 ms becomes
    // 2500000.
    if (lengthMs >= 0)
        metadata.insert(u"mpris:length"_s, qlonglong(lengthMs) * 1000);
    return metadata;
}

} // namespace tnk
