/*
 * Follows the page's media element, and sends it commands, through a QWebChannel kept in a
 * separate script world. The constructor registers a MediaReports object on the channel. It also
 * injects the channel client and the media script into each new main-frame document. The script
 * reports the whole element state on each media event; report turns that into a MediaState, and
 * update emits stateChanged, seeked and positionChanged as needed. Commands go back as calls on
 * window.tnkMedia in the same world. Without the client script nothing is set up, and commands do
 * nothing.
 */
#include "panes/panemedia.h"

#include <QFile>
#include <QLoggingCategory>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

Q_LOGGING_CATEGORY(lcMedia, "tnk.panes", QtWarningMsg)

// The world the media script and its channel live in: not the page's own, so that the page's
// scripts see neither.
constexpr quint32 kMediaWorld = QWebEngineScript::ApplicationWorld;

// Listens to the media element's events (they do not bubble, so on the way down) and reports the
// whole state with each one; commands come through window.tnkMedia of this world. The stop
// command is remembered until the next play, since a media element knows no stopped state.
const QString kMediaScript = uR"((function () {
  'use strict';
  var bridge = null, stopped = false;
  var events = ['loadstart', 'emptied', 'durationchange', 'play', 'pause', 'ended', 'timeupdate',
                'seeked', 'volumechange'];
  function player() { return document.getElementById('player') || document.querySelector('audio, video'); }
  function ms(t) { return isFinite(t) && t >= 0 ? t * 1000 : -1; }
  function report(event, m) {
    if (!bridge) return;
    if (!m) { bridge.report(event, 'none', 0, -1, 1, ''); return; }
    var status = m.ended ? 'ended' : !m.paused ? 'playing' : stopped ? 'stopped' : 'paused';
    bridge.report(event, status, Math.max(ms(m.currentTime), 0), ms(m.duration), m.volume,
                  m.currentSrc || m.src || '');
  }
  events.forEach(function (type) {
    document.addEventListener(type, function (e) {
      if (!(e.target instanceof HTMLMediaElement)) return;
      if (type === 'play') stopped = false;
      report(type, e.target);
    }, true);
  });
  function withPlayer(f) { return function (v) { var m = player(); if (m) f(m, v); }; }
  window.tnkMedia = {
    play: withPlayer(function (m) { stopped = false; var p = m.play(); if (p) p.catch(function () {}); }),
    pause: withPlayer(function (m) { m.pause(); }),
    stop: withPlayer(function (m) { stopped = true; m.pause(); m.currentTime = 0; report('stop', m); }),
    seekBy: withPlayer(function (m, v) { m.currentTime = Math.max(0, m.currentTime + v / 1000); }),
    setPosition: withPlayer(function (m, v) { m.currentTime = Math.max(0, v / 1000); }),
    setVolume: withPlayer(function (m, v) { m.volume = Math.min(1, Math.max(0, v)); })
  };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.tnkMedia;
    report('load', player());
  });
})();)"_s;

MediaState::Status statusFromName(const QString& name)
{
    if (name == u"playing")
        return MediaState::Status::Playing;
    if (name == u"paused")
        return MediaState::Status::Paused;
    if (name == u"stopped")
        return MediaState::Status::Stopped;
    if (name == u"ended")
        return MediaState::Status::Ended;
    // Any other name, including the script's 'none' for no element, gives NoMedia.
    return MediaState::Status::NoMedia;
}

// The channel's own client script, which the media script needs in its world; Qt WebChannel
// carries it as a resource.
QString channelClientScript()
{
    // An empty result makes the constructor set nothing up.
    QFile file(u":/qtwebchannel/qwebchannel.js"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

// The one object the page's media script sees: it takes reports and nothing else.
class MediaReports : public QObject
{
    Q_OBJECT
public:
    // Parented to the PaneMedia, so the reference it keeps stays valid for as long as it exists.
    explicit MediaReports(PaneMedia& media) : QObject(&media), m_media(media) {}

    // Q_INVOKABLE so the channel lets the media script call it. Numbers arrive as doubles from
    // JavaScript.
    Q_INVOKABLE void report(const QString& event, const QString& status, double positionMs, double lengthMs,
                            double volume, const QString& source)
    {
        m_media.report(event, status, positionMs, lengthMs, volume, source);
    }

private:
    PaneMedia& m_media;
};

PaneMedia::PaneMedia(QWebEnginePage& page, QObject* parent) : QObject(parent), m_page(page)
{
    // Read once and shared by every PaneMedia in the process.
    static const QString client = channelClientScript();
    if (client.isEmpty()) {
        qCInfo(lcMedia, "no web channel client script: the pane's media is not followed");
        return;
    }
    m_reports = new MediaReports(*this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(u"tnkMedia"_s, m_reports);
    // Bound to the media world only, so the page's own scripts cannot reach tnkMedia.
    m_page.setWebChannel(m_channel, kMediaWorld);

    QWebEngineScript script;
    script.setName(u"tnk-media"_s);
    // The client goes first, because the media script uses QWebChannel and qt.webChannelTransport
    // from the same world as soon as it runs.
    script.setSourceCode(client + u'\n' + kMediaScript);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(kMediaWorld);
    // Only the top document is watched for a player.
    script.setRunsOnSubFrames(false);
    m_page.scripts().insert(script);
}

PaneMedia::~PaneMedia()
{
    // Takes the channel off the page while the page still exists; PageBrowser deletes its
    // PaneMedia before its page.
    if (m_channel)
        m_page.setWebChannel(nullptr, kMediaWorld);
}

void PaneMedia::reset()
{
    // An empty state, announced only where it differs from the old one, and not a seek.
    update(MediaState(), false);
}

void PaneMedia::report(const QString& event, const QString& status, double positionMs, double lengthMs,
                       double volume, const QString& source)
{
    MediaState next;
    next.status = statusFromName(status);
    // A negative or NaN position becomes 0.
    next.positionMs = positionMs > 0 ? qRound64(positionMs) : 0;
    // -1 means the length is unknown, which the script sends for an infinite or unset duration.
    // Example: 183456.7 ms rounds to 183457.
    next.lengthMs = lengthMs >= 0 ? qRound64(lengthMs) : -1;
    next.volume = qBound(0.0, volume, 1.0);
    next.source = source;
    // Only the element's own seeked event counts as a seek; timeupdate and the rest only move the
    // position.
    update(next, event == u"seeked");
}

void PaneMedia::update(const MediaState& next, bool seek)
{
    // Example: a timeupdate from 1000 to 1250 ms changes only the position, so only
    // positionChanged is emitted.
    const bool changed = !next.sameApartFromPosition(m_state);
    const bool moved = next.positionMs != m_state.positionMs;
    // Stored before any signal, so a slot that calls state() sees the new state.
    m_state = next;
    if (changed)
        emit stateChanged(m_state);
    if (seek)
        emit seeked(m_state.positionMs);
    // A seek reports the position even when it did not change.
    if (moved || seek)
        emit positionChanged(m_state.positionMs);
}

void PaneMedia::play()
{
    command(u"play()"_s);
}

void PaneMedia::pause()
{
    command(u"pause()"_s);
}

void PaneMedia::stop()
{
    command(u"stop()"_s);
}

void PaneMedia::seekBy(qint64 offsetMs)
{
    // Milliseconds, as the script's seekBy expects; the script keeps the result at 0 or above.
    command(u"seekBy(%1)"_s.arg(offsetMs));
}

void PaneMedia::setPosition(qint64 positionMs)
{
    command(u"setPosition(%1)"_s.arg(positionMs));
}

void PaneMedia::setVolume(double volume)
{
    command(u"setVolume(%1)"_s.arg(qBound(0.0, volume, 1.0)));
}

void PaneMedia::command(const QString& call)
{
    // Runs in the media world, where window.tnkMedia lives. The guard makes the call do nothing in
    // a document where the script has not defined it.
    if (m_channel)
        m_page.runJavaScript(u"window.tnkMedia && window.tnkMedia."_s + call + u';', kMediaWorld);
}

} // namespace tnk

#include "panemedia.moc"
