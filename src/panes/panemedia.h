#pragma once

#include "browser/mediastate.h"

#include <QObject>

class QWebChannel;
class QWebEnginePage;

namespace tnk {

class MediaReports;

// The media element of a pane's page, followed without polling: a script injected into every
// load of the main frame, in a script world of its own so that the page's scripts can reach
// neither it nor the channel, listens to the media element's events and reports each one through
// a web channel. The commands run in the same world.
class PaneMedia : public QObject
{
    Q_OBJECT
public:
    explicit PaneMedia(QWebEnginePage& page, QObject* parent = nullptr);
    ~PaneMedia() override;

    MediaState state() const { return m_state; }

    // A new document is on its way: until it reports, there is no media.
    void reset();

    void play();
    void pause();
    void stop();
    void seekBy(qint64 offsetMs);
    void setPosition(qint64 positionMs);
    void setVolume(double volume);

    // A report of the page's script: `event` is the media event that caused it ("timeupdate",
    // "seeked", ...), `status` one of "none", "playing", "paused", "stopped", "ended"; times in
    // milliseconds, a length below 0 for none known.
    void report(const QString& event, const QString& status, double positionMs, double lengthMs,
                double volume, const QString& source);

signals:
    void stateChanged(const tnk::MediaState& state);
    void positionChanged(qint64 positionMs);
    void seeked(qint64 positionMs);

private:
    void update(const MediaState& next, bool seek);
    void command(const QString& call);

    QWebEnginePage& m_page;
    QWebChannel* m_channel = nullptr;
    MediaReports* m_reports = nullptr;
    MediaState m_state;
};

} // namespace tnk
