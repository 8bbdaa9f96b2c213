// The desktop's media controls on a private session bus, with the whole client against the real
// service: the player is offered under its name, shows what the player pane plays, and the bus's
// commands reach the pane's audio and the list; a time-tagged lyric follows the player they move.
// Without a bus, or with the name taken, the client runs as before.
#include "app/client.h"
#include "support/formharness.h"
#include "support/panescript.h"
#include "support/testservice.h"
#include "support/testsessionbus.h"
#include "support/webenginetestmain.h"

#include <QComboBox>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

const QString Service = u"org.mpris.MediaPlayer2.tunoka"_s;
const QString Path = u"/org/mpris/MediaPlayer2"_s;
const QString Root = u"org.mpris.MediaPlayer2"_s;
const QString Player = u"org.mpris.MediaPlayer2.Player"_s;
const QString Properties = u"org.freedesktop.DBus.Properties"_s;

// A value as it came off the bus, with dictionaries (Metadata) read into maps.
QVariant plain(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusVariant>())
        return plain(value.value<QDBusVariant>().variant());
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return value;
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != u"a{sv}")
        return value;
    QVariantMap map = qdbus_cast<QVariantMap>(argument);
    for (auto it = map.begin(); it != map.end(); ++it)
        it.value() = plain(it.value());
    return map;
}

} // namespace

// The desktop's side: a connection of its own that reads the player's properties, calls its
// methods and hears its signals, as a shell's media applet does. Every call waits for its answer
// in the event loop, where the client answers it.
class Desktop : public QObject
{
    Q_OBJECT
public:
    explicit Desktop(const QString& address) : m_bus(QDBusConnection::connectToBus(address, u"desktop"_s))
    {
        m_bus.connect(Service, Path, Properties, u"PropertiesChanged"_s, this,
                      SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
        m_bus.connect(Service, Path, Player, u"Seeked"_s, this, SLOT(onSeeked(qlonglong)));
    }
    ~Desktop() override { QDBusConnection::disconnectFromBus(u"desktop"_s); }

    QDBusConnection& bus() { return m_bus; }
    bool isConnected() const { return m_bus.isConnected(); }
    bool hasPlayer() { return m_bus.interface()->isServiceRegistered(Service).value(); }

    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(Service, Path, interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = m_bus.asyncCall(message);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 10000))
            return {};
        return pending.reply();
    }
    QDBusMessage player(const QString& method, const QVariantList& arguments = {})
    {
        return call(Player, method, arguments);
    }
    QVariant get(const QString& interface, const QString& name)
    {
        const QDBusMessage reply = call(Properties, u"Get"_s, {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        return plain(reply.arguments().value(0));
    }
    QVariant get(const QString& name) { return get(Player, name); }
    QVariantMap metadata() { return get(u"Metadata"_s).toMap(); }
    bool set(const QString& name, const QVariant& value)
    {
        return call(Properties, u"Set"_s, {Player, name, QVariant::fromValue(QDBusVariant(value))}).type() ==
               QDBusMessage::ReplyMessage;
    }

    // Whether some PropertiesChanged since `from` changed `name` to a value that `matches`.
    template <typename Match> bool announced(const QString& name, Match matches, int from = 0) const
    {
        for (int i = from; i < changes.size(); ++i) {
            if (changes[i].contains(name) && matches(changes[i].value(name)))
                return true;
        }
        return false;
    }

    QList<QVariantMap> changes; // the changed properties of each PropertiesChanged of the player
    QList<qlonglong> seeks;     // each Seeked's position

private slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        if (interface != Player)
            return;
        QVariantMap values;
        for (auto it = changed.begin(); it != changed.end(); ++it)
            values.insert(it.key(), plain(it.value()));
        changes.append(values);
    }
    void onSeeked(qlonglong position) { seeks.append(position); }

private:
    QDBusConnection m_bus;
};

class TestMpris : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void thePlayerIsOfferedUnderItsName();
    void playingShowsOnTheBusAndTheBusSteersTheAudio();
    void nextAndPreviousPlayTheRowsAroundThePlayingOne();
    void aTimedLyricFollowsThePlayerMovedFromTheDesktop();
    void withoutTheBusOrTheNameTheClientRunsAsBefore();

private:
    QDBusConnection clientBus() { return QDBusConnection::connectToBus(m_bus.address(), u"client"_s); }

    TestSessionBus m_bus;
    TestService m_service;
};

namespace {

// The client on a main window with real panes (or fetching ones), built on a loaded window.
struct RunningClient
{
    RunningClient(const QString& serviceBase, bool realPanes, QDBusConnection bus)
        : harness(serviceBase, realPanes)
    {
        loaded = harness.form->load();
        client = std::make_unique<Client>(*harness.form, ClientServices{editor, clock, data.path(), bus});
    }
    ~RunningClient() { client.reset(); }

    MainForm& form() { return *harness.form; }
    PageBrowser& pane() { return static_cast<PageBrowser&>(harness.form->wbPlay); }

    // Searches the singer and plays the row whose address ends with `tail` as Enter on it does.
    int searchAndPlay(const QString& singer, const QString& tail)
    {
        form().txtSN->setCurrentText(singer);
        client->search.cmdGO_MouseDown(1);
        for (int row = 0; row < client->songs.count(); ++row) {
            if (QUrl::fromPercentEncoding(client->songs.url(row).toUtf8()).endsWith(tail)) {
                client->songs.select(row);
                QTest::keyClick(form().List1, Qt::Key_Return);
                return row;
            }
        }
        return -1;
    }

    FormHarness harness;
    QTemporaryDir data;
    RecordingTextEditor editor;
    FakeClock clock;
    bool loaded = false;
    std::unique_ptr<Client> client;
};

} // namespace

void TestMpris::initTestCase()
{
    if (!TestSessionBus::available())
        QSKIP("dbus-daemon is not installed");
    QVERIFY2(m_bus.start(), qPrintable(m_bus.errorString()));
    QVERIFY2(clientBus().isConnected(), qPrintable(clientBus().lastError().message()));
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestMpris::thePlayerIsOfferedUnderItsName()
{
    Desktop desktop(m_bus.address());
    QVERIFY(desktop.isConnected());
    QVERIFY(!desktop.hasPlayer());
    {
        RunningClient running(m_service.serviceBase(), false, clientBus());
        QVERIFY(running.loaded);
        MainForm& f = running.form();
        QVERIFY(desktop.hasPlayer());
        QCOMPARE(desktop.bus().interface()->serviceOwner(Service).value(), clientBus().baseService());

        QCOMPARE(desktop.get(Root, u"Identity"_s).toString(), u"Tunoka"_s);
        QCOMPARE(desktop.get(Root, u"DesktopEntry"_s).toString(), u"net.tunoka.Tunoka"_s);
        QCOMPARE(desktop.get(Root, u"CanRaise"_s).toBool(), true);
        QCOMPARE(desktop.get(Root, u"CanQuit"_s).toBool(), true);
        QCOMPARE(desktop.get(Root, u"HasTrackList"_s).toBool(), false);
        // Nothing played yet: stopped, no track, no list to walk (the welcome row alone).
        QCOMPARE(desktop.get(u"PlaybackStatus"_s).toString(), u"Stopped"_s);
        QCOMPARE(desktop.metadata().value(u"mpris:trackid"_s).value<QDBusObjectPath>().path(),
                 u"/org/mpris/MediaPlayer2/TrackList/NoTrack"_s);
        QCOMPARE(desktop.get(u"CanGoNext"_s).toBool(), false);
        QCOMPARE(desktop.get(u"CanControl"_s).toBool(), true);
        QCOMPARE(desktop.get(u"Rate"_s).toDouble(), 1.0);

        // Raise brings the window up; Quit asks the close button's question, and "no" keeps it.
        QVERIFY(!f.isVisible());
        QCOMPARE(desktop.call(Root, u"Raise"_s).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY(f.isVisible());
        running.harness.dialogs.answers.enqueue(Dialogs::Answer::No);
        QCOMPARE(desktop.call(Root, u"Quit"_s).type(), QDBusMessage::ReplyMessage);
        QTRY_COMPARE(running.harness.dialogs.shown.size(), 1);
        QCOMPARE(running.harness.dialogs.shown[0].text, u"谢谢您使用Tunoka，您确定要退出Tunoka吗?"_s);
        QVERIFY(f.isVisible());
        QCOMPARE(running.harness.lifetime.endCalls, 0);
    }
    // The name goes with the client.
    QTRY_VERIFY(!desktop.hasPlayer());
}

void TestMpris::playingShowsOnTheBusAndTheBusSteersTheAudio()
{
    Desktop desktop(m_bus.address());
    RunningClient running(m_service.serviceBase(), true, clientBus());
    QVERIFY(running.loaded);
    MainForm& f = running.form();
    Client& client = *running.client;
    PageBrowser& pane = running.pane();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTRY_COMPARE_WITH_TIMEOUT(pane.ReadyState(), 4, 20000);

    const int row = running.searchAndPlay(u"林夏"_s, u"雨后的街.mp3"_s);
    QVERIFY2(row >= 0, "the search found the demo song");
    QTRY_COMPARE_WITH_TIMEOUT(desktop.get(u"PlaybackStatus"_s).toString(), u"Playing"_s, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(playingAudioTime(pane) > 0, 10000);

    // Pause, at once (the demo songs are short): the pane's audio stops where it is.
    QCOMPARE(desktop.player(u"Pause"_s).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE(desktop.get(u"PlaybackStatus"_s).toString(), u"Paused"_s);
    const double pausedAt = audioTime(pane);
    QVERIFY(pausedAt > 0);
    QCOMPARE(playingAudioTime(pane), -1.0);
    QTest::qWait(600);
    QCOMPARE(audioTime(pane), pausedAt);
    QVERIFY(qAbs(desktop.get(u"Position"_s).toLongLong() - pausedAt * 1e6) < 50000);

    // The song and its length, announced as they came.
    const QVariantMap metadata = desktop.metadata();
    QCOMPARE(metadata.value(u"xesam:title"_s).toString(), client.songs.title(row));
    QCOMPARE(metadata.value(u"xesam:url"_s).toString(), client.songs.url(row));
    const QString trackId = metadata.value(u"mpris:trackid"_s).value<QDBusObjectPath>().path();
    QVERIFY2(trackId.startsWith(u"/net/tunoka/"_s), qPrintable(trackId));
    // The length comes once the audio knows it, in microseconds.
    QTRY_VERIFY_WITH_TIMEOUT(desktop.metadata().contains(u"mpris:length"_s), 10000);
    const qlonglong lengthUs = desktop.metadata().value(u"mpris:length"_s).toLongLong();
    const double lengthS = paneNumber(pane, u"document.getElementById('player').duration"_s);
    QVERIFY2(qAbs(lengthUs - lengthS * 1e6) < 1000, qPrintable(QString::number(lengthUs)));
    QVERIFY(desktop.announced(u"PlaybackStatus"_s, [](const QVariant& v) { return v == u"Playing"_s; }));
    QVERIFY(desktop.announced(u"Metadata"_s, [&](const QVariant& v) {
        return v.toMap().value(u"xesam:title"_s) == client.songs.title(row);
    }));
    QVERIFY(desktop.announced(u"CanSeek"_s, [](const QVariant& v) { return v.toBool(); }));

    // Moves while paused: SetPosition for the track, Seek by an offset; each is announced by Seeked.
    const int seeksBefore = desktop.seeks.size();
    desktop.player(u"SetPosition"_s, {QVariant::fromValue(QDBusObjectPath(trackId)), qlonglong(1000000)});
    QTRY_COMPARE(desktop.seeks.size(), seeksBefore + 1);
    QVERIFY(qAbs(desktop.seeks.last() - 1000000) < 50000);
    QVERIFY(qAbs(audioTime(pane) - 1.0) < 0.05);
    desktop.player(u"Seek"_s, {qlonglong(500000)});
    QTRY_COMPARE(desktop.seeks.size(), seeksBefore + 2);
    QVERIFY(qAbs(audioTime(pane) - 1.5) < 0.05);
    QVERIFY(qAbs(desktop.get(u"Position"_s).toLongLong() - 1500000) < 50000);
    // A position for another track, or beyond the end, moves nothing.
    desktop.player(u"SetPosition"_s,
                   {QVariant::fromValue(QDBusObjectPath(u"/net/tunoka/other"_s)), qlonglong(0)});
    desktop.player(u"SetPosition"_s, {QVariant::fromValue(QDBusObjectPath(trackId)), lengthUs + 1000000});
    QTest::qWait(300);
    QCOMPARE(desktop.seeks.size(), seeksBefore + 2);
    QVERIFY(qAbs(audioTime(pane) - 1.5) < 0.05);

    // The volume, set from the bus, is the audio's, and is announced.
    QVERIFY(desktop.set(u"Volume"_s, 0.25));
    QTRY_COMPARE(paneNumber(pane, u"document.getElementById('player').volume"_s), 0.25);
    QTRY_VERIFY(desktop.announced(u"Volume"_s, [](const QVariant& v) { return v.toDouble() == 0.25; }));

    // PlayPause resumes: the audio runs on from where it was.
    desktop.player(u"PlayPause"_s);
    QTRY_COMPARE(desktop.get(u"PlaybackStatus"_s).toString(), u"Playing"_s);
    QTRY_VERIFY_WITH_TIMEOUT(playingAudioTime(pane) > 1.8, 5000);

    // Stop rewinds and stops.
    desktop.player(u"Stop"_s);
    QTRY_COMPARE(desktop.get(u"PlaybackStatus"_s).toString(), u"Stopped"_s);
    QCOMPARE(audioTime(pane), 0.0);
    QCOMPARE(playingAudioTime(pane), -1.0);

    // Played to its end, the song is stopped too.
    desktop.player(u"Play"_s);
    QTRY_COMPARE(desktop.get(u"PlaybackStatus"_s).toString(), u"Playing"_s);
    desktop.player(u"SetPosition"_s, {QVariant::fromValue(QDBusObjectPath(trackId)), lengthUs - 300000});
    QTRY_COMPARE_WITH_TIMEOUT(desktop.get(u"PlaybackStatus"_s).toString(), u"Stopped"_s, 5000);
    QTRY_VERIFY(paneNumber(pane, u"document.getElementById('player').ended ? 1 : 0"_s) == 1);

    // The position is never announced as a property change: Seeked and reading it are the way.
    QVERIFY(!desktop.announced(u"Position"_s, [](const QVariant&) { return true; }));
}

void TestMpris::nextAndPreviousPlayTheRowsAroundThePlayingOne()
{
    Desktop desktop(m_bus.address());
    RunningClient running(m_service.serviceBase(), true, clientBus());
    QVERIFY(running.loaded);
    MainForm& f = running.form();
    Client& client = *running.client;
    SongList& songs = client.songs;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));

    f.txtSN->setCurrentText(u"林夏"_s);
    client.search.cmdGO_MouseDown(1);
    const int last = songs.count() - 1;
    QVERIFY2(last >= 2, qPrintable(QString::number(songs.count())));
    const auto playingRecordIs = [&](int row) {
        return f.lblPlaying->text() == songs.url(row) &&
               f.state.nowPlayingKey == songs.url(row) + u',' + QString::number(songs.colour()) &&
               songs.selected() == row;
    };
    // The player page the pane loaded last, as the service recorded its request.
    const auto paneLoaded = [&](int row) {
        const auto plays = m_service.query(u"SELECT url FROM plays WHERE cid = ? ORDER BY id DESC LIMIT 1"_s,
                                           {f.state.myID});
        return plays.size() == 1 && QUrl::fromPercentEncoding(plays[0][0].toString().toUtf8()) ==
                                        QUrl::fromPercentEncoding(songs.url(row).toUtf8());
    };

    songs.select(0);
    QTest::keyClick(f.List1, Qt::Key_Return);
    QVERIFY(playingRecordIs(0));
    QTRY_COMPARE(desktop.get(u"CanGoNext"_s).toBool(), true);
    QCOMPARE(desktop.get(u"CanGoPrevious"_s).toBool(), false);

    // Previous before the first row does nothing.
    desktop.player(u"Previous"_s);
    QTest::qWait(200);
    QVERIFY(playingRecordIs(0));

    // Next plays the row after: the playing-song record, the pane and the metadata follow.
    const int changesBefore = desktop.changes.size();
    desktop.player(u"Next"_s);
    QTRY_VERIFY(playingRecordIs(1));
    QCOMPARE(f.state.nowPlayingTitle, f.txtLyricKey->currentText());
    QTRY_VERIFY_WITH_TIMEOUT(paneLoaded(1), 20000);
    QCOMPARE(desktop.metadata().value(u"xesam:title"_s).toString(), songs.title(1));
    QTRY_VERIFY(desktop.announced(
        u"CanGoPrevious"_s, [](const QVariant& v) { return v.toBool(); }, changesBefore));
    QVERIFY(desktop.announced(
        u"Metadata"_s, [&](const QVariant& v) { return v.toMap().value(u"xesam:url"_s) == songs.url(1); },
        changesBefore));

    // The rows around count from the song playing, not from the selection.
    songs.select(last);
    desktop.player(u"Next"_s);
    QTRY_VERIFY(playingRecordIs(2));
    desktop.player(u"Previous"_s);
    QTRY_VERIFY(playingRecordIs(1));

    // At the last row Next does nothing: the list does not wrap.
    songs.select(last);
    QTest::keyClick(f.List1, Qt::Key_Return);
    QVERIFY(playingRecordIs(last));
    QTRY_COMPARE(desktop.get(u"CanGoNext"_s).toBool(), false);
    QCOMPARE(desktop.get(u"CanGoPrevious"_s).toBool(), true);
    desktop.player(u"Next"_s);
    QTest::qWait(200);
    QVERIFY(playingRecordIs(last));

    // A new search whose rows do not hold the song playing: Next starts at the first row.
    const QString playing = f.lblPlaying->text();
    f.txtSN->setCurrentText(u"周小岚"_s);
    client.search.cmdGO_MouseDown(1);
    QVERIFY(songs.count() > 0);
    for (int row = 0; row < songs.count(); ++row)
        QVERIFY(songs.url(row) != playing);
    QTRY_COMPARE(desktop.get(u"CanGoPrevious"_s).toBool(), false);
    QCOMPARE(desktop.get(u"CanGoNext"_s).toBool(), true);
    desktop.player(u"Next"_s);
    QTRY_VERIFY(playingRecordIs(0));
}

void TestMpris::aTimedLyricFollowsThePlayerMovedFromTheDesktop()
{
    Desktop desktop(m_bus.address());
    RunningClient running(m_service.serviceBase(), true, clientBus());
    QVERIFY(running.loaded);
    MainForm& f = running.form();
    PageBrowser& player = running.pane();
    auto& lyric = static_cast<PageBrowser&>(f.wbLyric);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTRY_COMPARE_WITH_TIMEOUT(player.ReadyState(), 4, 20000);

    // With lyric search on, playing the song writes its time-tagged lyric, then starts the player.
    f.chkLockLyric->setChecked(true);
    QVERIFY(running.searchAndPlay(u"林夏"_s, u"雨后的街.mp3"_s) >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(desktop.get(u"PlaybackStatus"_s).toString(), u"Playing"_s, 20000);
    QCOMPARE(paneNumber(lyric, u"document.querySelectorAll('.tnk-line').length"_s), 5.0);
    desktop.player(u"Pause"_s);
    QTRY_COMPARE(desktop.get(u"PlaybackStatus"_s).toString(), u"Paused"_s);
    const QString trackId = desktop.metadata().value(u"mpris:trackid"_s).value<QDBusObjectPath>().path();

    // The line sung at each time the desktop moves the player to, backwards too.
    const QString sung = u"(function(){var n=document.querySelector('.tnk-now');"
                         "return n ? n.textContent.trim() : '';})()"_s;
    const struct
    {
        qlonglong positionUs;
        QString line;
    } steps[] = {{1500000, u"积水里住着另一座城"_s},
                 {4000000, u"我替它等一个晴天"_s},
                 {300000, u"雨停了 街灯一盏一盏亮"_s},
                 {2700000, u"你的伞还靠在我门旁"_s}};
    for (const auto& step : steps) {
        desktop.player(u"SetPosition"_s, {QVariant::fromValue(QDBusObjectPath(trackId)), step.positionUs});
        QTRY_COMPARE(paneValue(lyric, sung).toString(), step.line);
    }
}

void TestMpris::withoutTheBusOrTheNameTheClientRunsAsBefore()
{
    // Not a word from the client, whatever becomes of its media controls.
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    Desktop desktop(m_bus.address());
    QTemporaryDir nowhere;
    const QDBusConnection noBus =
        QDBusConnection::connectToBus(u"unix:path="_s + nowhere.filePath(u"none"_s), u"nobus"_s);
    QVERIFY(!noBus.isConnected());
    {
        RunningClient running(m_service.serviceBase(), false, noBus);
        QVERIFY(running.loaded);
        QVERIFY(!running.client->mpris.isRegistered());
        const int row = running.searchAndPlay(u"林夏"_s, u"雨后的街.mp3"_s);
        QVERIFY(row >= 0);
        QCOMPARE(running.form().lblPlaying->text(), running.client->songs.url(row));
        QVERIFY(!desktop.hasPlayer());
    }
    QDBusConnection::disconnectFromBus(u"nobus"_s);

    // Another program holds the name: it keeps it, and the client plays all the same.
    QVERIFY(desktop.bus().registerService(Service));
    {
        RunningClient running(m_service.serviceBase(), false, clientBus());
        QVERIFY(running.loaded);
        QVERIFY(!running.client->mpris.isRegistered());
        const int row = running.searchAndPlay(u"林夏"_s, u"雨后的街.mp3"_s);
        QVERIFY(row >= 0);
        QCOMPARE(running.form().lblPlaying->text(), running.client->songs.url(row));
        QCOMPARE(desktop.bus().interface()->serviceOwner(Service).value(), desktop.bus().baseService());
    }
    desktop.bus().unregisterService(Service);
}

TNK_WEBENGINE_TEST_MAIN(TestMpris)
#include "tst_mpris.moc"
