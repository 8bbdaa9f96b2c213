/*
 * Exposes the two MPRIS D-Bus interfaces through adaptors whose parent is MprisService. Each
 * adaptor holds a reference to the service and forwards every property read and method call to it,
 * so all player state lives in the service. The root adaptor answers identity and desktop entry
 * with fixed strings. The player adaptor also re-emits the service's seeked signal as the D-Bus
 * Seeked signal.
 */
#include "mpris/mprisadaptors.h"

#include "mpris/mprisservice.h"

using namespace Qt::StringLiterals;

namespace tnk {

// Making the service the QObject parent means Qt deletes the adaptor together with the service.
// The interface is then exported on the path the service object is registered under.
MprisRootAdaptor::MprisRootAdaptor(MprisService& service) : QDBusAbstractAdaptor(&service), m_service(service)
{}

QString MprisRootAdaptor::identity() const
{
    return u"Tunoka"_s;
}

QString MprisRootAdaptor::desktopEntry() const
{
    return u"net.tunoka.Tunoka"_s;
}

void MprisRootAdaptor::Raise()
{
    m_service.raise();
}

void MprisRootAdaptor::Quit()
{
    m_service.quit();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService& service)
    : QDBusAbstractAdaptor(&service), m_service(service)
{
    // The position is passed on unchanged, in microseconds as the service reports it.
    connect(&service, &MprisService::seeked, this, [this](qint64 positionUs) { emit Seeked(positionUs); });
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return m_service.playbackStatus();
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return m_service.metadata();
}

double MprisPlayerAdaptor::volume() const
{
    return m_service.volume();
}

void MprisPlayerAdaptor::setVolume(double volume)
{
    m_service.setVolume(volume);
}

qlonglong MprisPlayerAdaptor::position() const
{
    return m_service.positionUs();
}

bool MprisPlayerAdaptor::canGoNext() const
{
    return m_service.canGoNext();
}

bool MprisPlayerAdaptor::canGoPrevious() const
{
    return m_service.canGoPrevious();
}

bool MprisPlayerAdaptor::canPlay() const
{
    return m_service.canPlay();
}

bool MprisPlayerAdaptor::canPause() const
{
    return m_service.canPause();
}

bool MprisPlayerAdaptor::canSeek() const
{
    return m_service.canSeek();
}

void MprisPlayerAdaptor::Next()
{
    m_service.next();
}

void MprisPlayerAdaptor::Previous()
{
    m_service.previous();
}

void MprisPlayerAdaptor::Pause()
{
    m_service.pause();
}

void MprisPlayerAdaptor::PlayPause()
{
    m_service.playPause();
}

void MprisPlayerAdaptor::Stop()
{
    m_service.stop();
}

void MprisPlayerAdaptor::Play()
{
    m_service.play();
}

void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    // The MPRIS Offset is relative and in microseconds; it is handed to the service unchanged.
    m_service.seek(Offset);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& TrackId, qlonglong Position)
{
    // The track id and the absolute position both go to the service, which decides what to do with
    // them.
    m_service.setPosition(TrackId, Position);
}

void MprisPlayerAdaptor::OpenUri(const QString& Uri)
{
    // The call is accepted and does nothing.
    Q_UNUSED(Uri)
}

} // namespace tnk
