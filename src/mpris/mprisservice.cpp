/*
 * Exposes the player on the session bus and keeps the bus's answers in step with what the client
 * reports. The client feeds state in through the slots. Reads such as playbackStatus, metadata and
 * positionUs are worked out from that stored state, and each command from the bus becomes a
 * ...Requested signal for the client. Each slot that can change an announced property calls
 * announceChanges, which sends only what differs from m_announced. Nothing is announced and seeked
 * is not emitted until registerOn succeeds.
 */
#include "mpris/mprisservice.h"

#include "mpris/mprisadaptors.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

// Diagnostic lines, quiet unless turned on (QT_LOGGING_RULES="tnk.mpris.info=true").
Q_LOGGING_CATEGORY(lcMpris, "tnk.mpris", QtWarningMsg)

const QString kPlayerInterface = u"org.mpris.MediaPlayer2.Player"_s;

} // namespace

QString MprisService::serviceName()
{
    return u"org.mpris.MediaPlayer2.tunoka"_s;
}

QString MprisService::objectPath()
{
    return u"/org/mpris/MediaPlayer2"_s;
}

MprisService::MprisService(QObject* parent) : QObject(parent)
{
    // Made before registration, so that the ExportAdaptors flag in registerOn has them to export.
    new MprisRootAdaptor(*this);
    new MprisPlayerAdaptor(*this);
    // Started here so that positionUs can read elapsed() before the first report comes.
    m_sincePosition.start();
}

MprisService::~MprisService()
{
    // m_bus stays the unconnected default until a registration succeeds, so otherwise there is
    // nothing to undo.
    if (m_registered) {
        m_bus.unregisterService(serviceName());
        m_bus.unregisterObject(objectPath());
    }
}

bool MprisService::registerOn(QDBusConnection bus)
{
    if (!bus.isConnected()) {
        qCInfo(lcMpris, "no session bus: no desktop media controls");
        return false;
    }
    // The object goes on first; if the name is refused, the object is taken off again, so a
    // failure leaves nothing offered.
    if (!bus.registerObject(objectPath(), this, QDBusConnection::ExportAdaptors)) {
        qCInfo(lcMpris, "%s is taken on the bus: no desktop media controls", qUtf8Printable(objectPath()));
        return false;
    }
    if (!bus.registerService(serviceName())) {
        bus.unregisterObject(objectPath());
        qCInfo(lcMpris, "%s belongs to another program: no desktop media controls",
               qUtf8Printable(serviceName()));
        return false;
    }
    m_bus = bus;
    m_registered = true;
    // What is offered now counts as announced, so the first announceChanges sends only what
    // changed after this.
    m_announced = current();
    return true;
}

QString MprisService::playbackStatus() const
{
    return mprisPlaybackStatus(m_media.status);
}

QVariantMap MprisService::metadata() const
{
    return mprisMetadata(m_track, m_media.lengthMs);
}

qint64 MprisService::positionUs() const
{
    // Between two reports the position runs on by the clock, as a shell's own clock would.
    qint64 positionMs = m_media.positionMs;
    if (m_media.status == MediaState::Status::Playing) {
        positionMs += m_sincePosition.elapsed();
        // Example: 10000 ms reported and 2500 ms since, with a length of 12000 ms: 12500 is capped
        // to 12000, giving 12000000 µs. An unknown length (-1) sets no cap.
        if (m_media.lengthMs >= 0)
            positionMs = qMin(positionMs, m_media.lengthMs);
    }
    return positionMs * 1000;
}

void MprisService::play()
{
    emit playRequested();
}

void MprisService::pause()
{
    emit pauseRequested();
}

void MprisService::playPause()
{
    // Paused, Stopped and Ended all ask for play.
    if (m_media.status == MediaState::Status::Playing)
        emit pauseRequested();
    else
        emit playRequested();
}

void MprisService::stop()
{
    emit stopRequested();
}

void MprisService::seek(qint64 offsetUs)
{
    if (!canSeek())
        return;
    // Past the end it acts as Next; before the start the player stops at the start.
    if (positionUs() + offsetUs > m_media.lengthMs * 1000) {
        emit nextRequested();
        return;
    }
    emit seekRequested(offsetUs / 1000);
}

void MprisService::setPosition(const QDBusObjectPath& trackId, qint64 positionUs)
{
    // A position for another track than the current one, or outside the track, is ignored.
    if (!canSeek() || trackId.path() != mprisTrackId(m_track) || positionUs < 0 ||
        positionUs > m_media.lengthMs * 1000)
        return;
    // Reached only with a known length and the id of the song playing now, so a position aimed at
    // a song that setTrack has since replaced is dropped.
    emit positionRequested(positionUs / 1000);
}

void MprisService::setVolume(double volume)
{
    // 1.4 asks for 1.0, and -0.2 asks for 0.0.
    emit volumeRequested(qBound(0.0, volume, 1.0));
}

void MprisService::next()
{
    emit nextRequested();
}

void MprisService::previous()
{
    emit previousRequested();
}

void MprisService::raise()
{
    emit raiseRequested();
}

void MprisService::quit()
{
    emit quitRequested();
}

void MprisService::setMediaState(const MediaState& state)
{
    m_media = state;
    // The reported position is fresh, so the running clock starts again from it.
    m_sincePosition.restart();
    announceChanges();
}

void MprisService::followPosition(qint64 positionMs)
{
    // Position is not an announced property, so no PropertiesChanged follows.
    m_media.positionMs = positionMs;
    m_sincePosition.restart();
}

void MprisService::mediaSeeked(qint64 positionMs)
{
    followPosition(positionMs);
    // Seeked carries microseconds: 42000 ms goes out as 42000000.
    if (m_registered)
        emit seeked(positionMs * 1000);
}

void MprisService::setTrack(const QString& title, const QString& url)
{
    // A new number gives a new track id, which announceChanges answers with fresh Metadata.
    m_track.number += 1;
    m_track.title = title;
    m_track.url = url;
    // The length known is the song's before; the new one's comes with its page.
    m_media.lengthMs = -1;
    // With the length at -1, canSeek is false until setMediaState brings the new length.
    announceChanges();
}

void MprisService::setNeighbours(bool canGoNext, bool canGoPrevious)
{
    m_canGoNext = canGoNext;
    m_canGoPrevious = canGoPrevious;
    announceChanges();
}

MprisService::Announced MprisService::current() const
{
    return {playbackStatus(), m_track.number,  m_media.lengthMs, m_media.volume,
            m_canGoNext,      m_canGoPrevious, canPlay(),        canSeek()};
}

void MprisService::announceChanges()
{
    if (!m_registered)
        return;
    const Announced now = current();
    QVariantMap changed;
    if (now.status != m_announced.status)
        changed.insert(u"PlaybackStatus"_s, now.status);
    if (now.track != m_announced.track || now.lengthMs != m_announced.lengthMs)
        changed.insert(u"Metadata"_s, metadata());
    if (now.volume != m_announced.volume)
        changed.insert(u"Volume"_s, now.volume);
    if (now.canGoNext != m_announced.canGoNext)
        changed.insert(u"CanGoNext"_s, now.canGoNext);
    if (now.canGoPrevious != m_announced.canGoPrevious)
        changed.insert(u"CanGoPrevious"_s, now.canGoPrevious);
    if (now.canPlay != m_announced.canPlay) {
        changed.insert(u"CanPlay"_s, now.canPlay);
        // CanPause goes with CanPlay because canPause always equals canPlay.
        changed.insert(u"CanPause"_s, now.canPlay);
    }
    if (now.canSeek != m_announced.canSeek)
        changed.insert(u"CanSeek"_s, now.canSeek);
    // Recorded even when nothing differs, so the next call compares against the latest state.
    m_announced = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(objectPath(), u"org.freedesktop.DBus.Properties"_s,
                                                     u"PropertiesChanged"_s);
    // The interface whose properties changed, the changed map, and no invalidated names.
    signal << kPlayerInterface << changed << QStringList();
    m_bus.send(signal);
}

} // namespace tnk
