#pragma once

#include "browser/mediastate.h"
#include "mpris/mprismetadata.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QVariantMap>

class QDBusObjectPath;

namespace tnk {

// The desktop's media controls (MPRIS 2): the player as the session bus shows it to shells,
// media keys and applets. It keeps what it is told (the player pane's media, the song played,
// whether the list has rows around it), answers the bus's questions from that, announces changes
// with PropertiesChanged, and turns the bus's commands into requests for the client to carry out.
class MprisService : public QObject
{
    Q_OBJECT
public:
    static QString serviceName(); // org.mpris.MediaPlayer2.tunoka
    static QString objectPath();  // /org/mpris/MediaPlayer2

    explicit MprisService(QObject* parent = nullptr);
    ~MprisService() override;

    // Offers the player on `bus` under the service name. False, with nothing offered and one
    // line in tnk.mpris, when the bus is not connected or the name belongs to another program.
    bool registerOn(QDBusConnection bus);
    bool isRegistered() const { return m_registered; }

    // What the bus reads.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qint64 positionUs() const;
    double volume() const { return m_media.volume; }
    bool canGoNext() const { return m_canGoNext; }
    bool canGoPrevious() const { return m_canGoPrevious; }
    bool canPlay() const { return m_media.status != MediaState::Status::NoMedia; }
    bool canPause() const { return canPlay(); }
    bool canSeek() const { return canPlay() && m_media.lengthMs > 0; }

    // What the bus asks for.
    void play();
    void pause();
    void playPause();
    void stop();
    void seek(qint64 offsetUs);
    void setPosition(const QDBusObjectPath& trackId, qint64 positionUs);
    void setVolume(double volume);
    void next();
    void previous();
    void raise();
    void quit();

public slots:
    // The player pane's media: its state, its position as it plays, and its seeks.
    void setMediaState(const tnk::MediaState& state);
    void followPosition(qint64 positionMs);
    void mediaSeeked(qint64 positionMs);
    // A song was played: the row's title and the song's address.
    void setTrack(const QString& title, const QString& url);
    // Whether the list has a row after, and before, the one playing.
    void setNeighbours(bool canGoNext, bool canGoPrevious);

signals:
    void playRequested();
    void pauseRequested();
    void stopRequested();
    void seekRequested(qint64 offsetMs);
    void positionRequested(qint64 positionMs);
    void volumeRequested(double volume);
    void nextRequested();
    void previousRequested();
    void raiseRequested();
    void quitRequested();
    // For the bus: the position jumped (in microseconds).
    void seeked(qint64 positionUs);

private:
    // The properties whose changes are announced, as last announced.
    struct Announced
    {
        QString status;
        quint64 track = 0;
        qint64 lengthMs = -1;
        double volume = 1.0;
        bool canGoNext = false;
        bool canGoPrevious = false;
        bool canPlay = false;
        bool canSeek = false;
    };
    Announced current() const;
    // Sends PropertiesChanged for what differs from what was announced last.
    void announceChanges();

    QDBusConnection m_bus{QString()};
    bool m_registered = false;
    MediaState m_media;
    QElapsedTimer m_sincePosition; // since the position was last reported
    MprisTrack m_track;
    bool m_canGoNext = false;
    bool m_canGoPrevious = false;
    Announced m_announced;
};

} // namespace tnk
