// The media of a real pane, on the service's own player page: what the audio does is reported as
// it happens (state, position as it plays and after seeks), the commands reach the audio, a new
// load starts without media, and the page's own scripts can reach none of it.
#include "panes/pagebrowser.h"
#include "support/panescript.h"
#include "support/testservice.h"
#include "support/webenginetestmain.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using tnk::Browser;
using tnk::MediaState;
using tnk::PageBrowser;
using Status = tnk::MediaState::Status;
using namespace tnk::test;

class TestPaneMedia : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void reportsTheAudioAndStepsItByCommand();
    void thePageSeesNeitherTheChannelNorTheCommands();

private:
    // The service's player page for a song of the demo library.
    QString playerPage(const QString& song) const
    {
        return m_service.serviceBase() + u"play.asp?softVersion=1&act=play&cid=1&wbPlayWidth=284&url="_s +
               m_service.rootUrl() + u"media/"_s + song + u"&Sn=demo"_s;
    }
    double duration() { return paneNumber(*m_pane, u"document.getElementById('player').duration"_s); }

    TestService m_service;
    QWidget m_window;
    PageBrowser* m_pane = nullptr;
};

void TestPaneMedia::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_window.resize(320, 260);
    m_window.show();
}

void TestPaneMedia::init()
{
    m_pane = new PageBrowser(&m_window);
    m_pane->setWidth(300);
    m_pane->setHeight(240);
    m_pane->widget()->show();
}

void TestPaneMedia::cleanup()
{
    delete m_pane;
    m_pane = nullptr;
}

void TestPaneMedia::reportsTheAudioAndStepsItByCommand()
{
    PageBrowser& pane = *m_pane;
    QSignalSpy states(&pane, &Browser::mediaStateChanged);
    QSignalSpy positions(&pane, &Browser::mediaPositionChanged);
    QSignalSpy seeks(&pane, &Browser::mediaSeeked);
    QCOMPARE(pane.mediaState().status, Status::NoMedia);

    pane.Navigate(playerPage(u"Mira%20Hale/Blue%20Window.mp3"_s));
    QTRY_COMPARE_WITH_TIMEOUT(pane.mediaState().status, Status::Playing, 20000);
    QVERIFY2(pane.mediaState().source.endsWith(u"/media/Mira%20Hale/Blue%20Window.mp3"_s),
             qPrintable(pane.mediaState().source));
    QTRY_VERIFY(pane.mediaState().lengthMs > 0);
    const qint64 length = pane.mediaState().lengthMs;
    QCOMPARE(length, qRound64(duration() * 1000));
    QCOMPARE(pane.mediaState().volume, 1.0);
    QCOMPARE(states.last().at(0).value<MediaState>().lengthMs, length);

    // As it plays, the position comes again and again without being asked, rising with the audio.
    const int heard = positions.size();
    QTRY_VERIFY_WITH_TIMEOUT(positions.size() >= heard + 3, 5000);
    for (int i = heard + 1; i < positions.size(); ++i)
        QVERIFY(positions[i].at(0).toLongLong() >= positions[i - 1].at(0).toLongLong());
    QVERIFY(positions.last().at(0).toLongLong() > 0);
    QVERIFY(seeks.isEmpty());

    // The page's own controls are followed as well as the commands.
    paneValue(pane, u"document.getElementById('player').pause()"_s);
    QTRY_COMPARE(pane.mediaState().status, Status::Paused);
    QCOMPARE(pane.mediaState().positionMs, qRound64(audioTime(pane) * 1000));

    pane.mediaSetPosition(1000);
    QTRY_COMPARE(seeks.size(), 1);
    QCOMPARE(seeks[0].at(0).toLongLong(), 1000);
    QCOMPARE(positions.last().at(0).toLongLong(), 1000);
    QCOMPARE(pane.mediaState().positionMs, 1000);
    pane.mediaSeekBy(500);
    QTRY_COMPARE(seeks.size(), 2);
    QCOMPARE(seeks[1].at(0).toLongLong(), 1500);
    pane.mediaSeekBy(-5000); // not before the start
    QTRY_COMPARE(seeks.size(), 3);
    QCOMPARE(seeks[2].at(0).toLongLong(), 0);

    pane.mediaSetVolume(0.5);
    QTRY_COMPARE(pane.mediaState().volume, 0.5);
    QCOMPARE(states.last().at(0).value<MediaState>().volume, 0.5);
    pane.mediaSetVolume(3); // held to full
    QTRY_COMPARE(pane.mediaState().volume, 1.0);

    pane.mediaPlay();
    QTRY_COMPARE(pane.mediaState().status, Status::Playing);
    QTRY_VERIFY(playingAudioTime(pane) > 0.2);
    pane.mediaStop();
    QTRY_COMPARE(pane.mediaState().status, Status::Stopped);
    QCOMPARE(pane.mediaState().positionMs, 0);
    QCOMPARE(playingAudioTime(pane), -1.0);
    // The stop holds until the next play, whatever else happens meanwhile.
    pane.mediaSetVolume(0.8);
    QTRY_COMPARE(pane.mediaState().volume, 0.8);
    QCOMPARE(pane.mediaState().status, Status::Stopped);

    pane.mediaPlay();
    QTRY_COMPARE(pane.mediaState().status, Status::Playing);
    pane.mediaSetPosition(length - 200);
    QTRY_COMPARE_WITH_TIMEOUT(pane.mediaState().status, Status::Ended, 5000);

    // A new load starts without media; a page that has none stays so, and commands do nothing.
    // (A WMA song on another host: the page shows its message and a link, no player.)
    pane.Navigate(m_service.serviceBase() +
                  u"play.asp?softVersion=1&act=play&cid=1&wbPlayWidth=284&url=http://127.0.0.2:9/a.wma&Sn=demo"_s);
    QTRY_COMPARE(pane.ReadyState(), 4);
    QCOMPARE(pane.mediaState().status, Status::NoMedia);
    QCOMPARE(states.last().at(0).value<MediaState>().status, Status::NoMedia);
    QCOMPARE(pane.mediaState().lengthMs, -1);
    pane.mediaPlay();
    QTest::qWait(300);
    QCOMPARE(pane.mediaState().status, Status::NoMedia);
}

void TestPaneMedia::thePageSeesNeitherTheChannelNorTheCommands()
{
    PageBrowser& pane = *m_pane;
    pane.Navigate(playerPage(u"Mira%20Hale/Lantern%20Street.mp3"_s));
    QTRY_COMPARE_WITH_TIMEOUT(pane.mediaState().status, Status::Playing, 20000);
    QCOMPARE(
        paneValue(pane, u"[typeof window.qt, typeof window.tnkMedia, typeof window.QWebChannel].join()"_s)
            .toString(),
        u"undefined,undefined,undefined"_s);
}

TNK_WEBENGINE_TEST_MAIN(TestPaneMedia)
#include "tst_panemedia.moc"
