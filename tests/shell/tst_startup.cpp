// Start-up and close against the real companion service: configuration, panes, welcome row,
// caption, the bad answers that end the program, and the exit notices; the splash's count, with
// the main window built while it runs.
#include "browser/browserwait.h"
#include "browser/fetchbrowser.h"
#include "panes/pagebrowser.h"
#include "shell/appidentity.h"
#include "shell/mainform.h"
#include "shell/splashwindow.h"
#include "support/formharness.h"
#include "support/testservice.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QThread>
#include <QWindow>
#include <QtTest>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

// Counts the notices the service recorded with this act and cid; the count sits in the first
// column of the query's first row.
int noticeCount(const TestService& service, int act, const QString& cid)
{
    return int(service.query(u"SELECT COUNT(*) FROM notices WHERE act = ? AND cid = ?"_s, {act, cid})
                   .value(0)
                   .value(0)
                   .toLongLong());
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void loadAppliesConfigurationAndOpensPanes();
    void realPanesShowTheStartPages();
    void titleBarShowsTheCaptionAlone();
    void badAnswersEndTheProgram_data();
    void badAnswersEndTheProgram();
    void closeSendsAnExitNoticeEachTime();
    void offlineNoticeGoesToBothPanesAndTheRequestStillGoes();
    void splashHandsOverOnceWhileTheLoadWaits();
    void splashPreparesTheMainWindowWithinItsCount_data();
    void splashPreparesTheMainWindowWithinItsCount();
    void builtWindowLoadsNothingBeforeItsLoad();
    void configurationRequestedAheadIsTakenOverByTheLoad();
};

void TestStartup::loadAppliesConfigurationAndOpensPanes()
{
    TestService service;
    QVERIFY2(service.start({u"--default-singer"_s, u"ABC Singer"_s}), qPrintable(service.errorString()));
    FormHarness h(service.serviceBase());
    // 0x80000000 as qint32 is the lowest 32-bit value, -2147483648, and the ID and caption must
    // show it with its sign.
    h.machine.serial = qint32(0x80000000u);
    MainForm& f = *h.form;

    QVERIFY(f.load());
    QCOMPARE(h.lifetime.endCalls, 0);
    QVERIFY(h.dialogs.shown.isEmpty());
    QCOMPARE(f.state.myID, u"-2147483648"_s);
    QCOMPARE(f.windowTitle(), u"ID:-2147483648 Tunoka 1.067β Corvane(corvane.test)出品"_s);
    const QString engine = u"http://localhost:%1/"_s.arg(service.port());
    QCOMPARE(f.state.config.strsearchurl1, engine + u"m?lm=-1&word="_s);
    QCOMPARE(f.state.config.strsearchurl2, u"&pn="_s);
    QCOMPARE(f.state.config.strbeginflag, u"[div class=\"lrc\"]"_s);
    // The service's default singer arrives lowercased and fills both the song and the lyric
    // keyword boxes.
    QCOMPARE(f.txtSN->currentText(), u"abc singer"_s);
    QCOMPARE(f.txtLyricKey->currentText(), u"abc singer"_s);
    QCOMPARE(f.List1->count(), 1);
    QCOMPARE(f.List1->item(0)->text(), u"1.Tunoka欢迎您！请点击上面的\"搜歌\"按钮"_s);
    // The address array holds 701 entries, and the first is the settings' home page, which the
    // playing label also shows.
    QCOMPARE(f.state.arrSongUrl.size(), 701);
    QCOMPARE(f.state.arrSongUrl.at(0), FormHarness::settingsFor({}).homePageUrl);
    QCOMPARE(f.lblPlaying->text(), FormHarness::settingsFor({}).homePageUrl);
    QCOMPARE(f.txtPgNum->text(), u"1"_s);
    QCOMPARE(f.cmbCRC->count(), 8);
    QCOMPARE(f.cmbCRC->itemText(0), u"0"_s);
    QCOMPARE(f.cmbCRC->itemText(7), u"30"_s);
    QCOMPARE(f.cmbCRC->currentText(), u"0"_s);
    QCOMPARE(f.wbLyric.Height(), 510.0);
    // The song pane is placed far off the left edge rather than in view.
    QVERIFY(f.wbSong.Left() < -100000);

    // The player start page carries no cid and the lyric keyword as it stood before the copy (empty).
    waitForReady(f.wbPlay);
    waitForReady(f.wbLyric);
    QCOMPARE(f.wbPlay.LocationURL(), f.addresses.playerStart(288, QString()));
    QCOMPARE(f.wbLyric.LocationURL(), service.serviceBase() + u"adv.asp"_s);
    // The load's configuration request is recorded as exactly one act 1 notice under this ID.
    QCOMPARE(noticeCount(service, 1, f.state.myID), 1);
}

void TestStartup::realPanesShowTheStartPages()
{
    TestService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    FormHarness h(service.serviceBase(), true);
    QVERIFY(h.form->load());
    h.form->show();
    // Each real pane must reach ReadyState 4 within 20 seconds and then hold more than three
    // elements, showing that its page was actually built.
    QTRY_COMPARE_WITH_TIMEOUT(h.form->wbPlay.ReadyState(), 4, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(h.form->wbLyric.ReadyState(), 4, 20000);
    QVERIFY(h.form->wbPlay.LocationURL().contains(u"play.asp?softVersion="_s));
    QVERIFY(h.form->wbLyric.LocationURL().endsWith(u"/tnka/adv.asp"_s));
    QVERIFY(h.form->wbPlay.elementCount() > 3);
    QVERIFY(h.form->wbLyric.elementCount() > 3);
}

void TestStartup::titleBarShowsTheCaptionAlone()
{
    // The program's naming sets no display name: the display name follows the application name.
    nameApplication();
    // The original application name is read first and put back afterwards, so the rename only
    // probes the display name and leaves the caption checks below unaffected.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(u"renamed"_s);
    const QString displayName = QGuiApplication::applicationDisplayName();
    QCoreApplication::setApplicationName(name);
    QCOMPARE(displayName, u"renamed"_s);

    TestService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    FormHarness h(service.serviceBase());
    h.machine.serial = 7;
    MainForm& f = *h.form;
    QVERIFY(f.load());
    f.show();
    // A native window must exist before its title can be compared with the widget's.
    QVERIFY(f.windowHandle());
    const QString caption = u"ID:7 Tunoka 1.067β Corvane(corvane.test)出品"_s;
    QCOMPARE(f.windowTitle(), caption);
    QCOMPARE(f.windowHandle()->title(), caption);

    // The marquee's steps too.
    f.state.nowPlayingTitle = u"3[1M,mp3,有效].歌名"_s;
    // One marquee step replaces the caption on both the widget and the native window.
    f.marqueeTick();
    QCOMPARE(f.windowTitle(), u"← 名 Tunoka1.067β"_s);
    QCOMPARE(f.windowHandle()->title(), u"← 名 Tunoka1.067β"_s);
}

void TestStartup::badAnswersEndTheProgram_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("messages");
    // Each mode makes the service answer the configuration request badly, and only a missing key
    // separator shows the network message before the end.
    QTest::newRow("no record separator: silent end") << u"no-records"_s << 0;
    QTest::newRow("no key separator: message, then end") << u"no-separator"_s << 1;
    QTest::newRow("restart: end before the panes open") << u"restart"_s << 0;
}

void TestStartup::badAnswersEndTheProgram()
{
    QFETCH(QString, mode);
    QFETCH(int, messages);
    TestService service;
    QVERIFY2(service.start({u"--config-answer"_s, mode}), qPrintable(service.errorString()));
    FormHarness h(service.serviceBase());
    MainForm& f = *h.form;

    // The load returns false, calls the end once, and leaves the panes, the list and the
    // configuration untouched.
    QVERIFY(!f.load());
    QCOMPARE(h.lifetime.endCalls, 1);
    QCOMPARE(h.dialogs.shown.size(), messages);
    if (messages)
        QCOMPARE(h.dialogs.shown.first().text,
                 u"网络连接出错，可能是网络不通或者网速太慢所致，请稍后再试！"_s);
    QCOMPARE(f.wbPlay.ReadyState(), 0); // never navigated
    QCOMPARE(f.wbLyric.ReadyState(), 0);
    QCOMPARE(f.List1->count(), 0);
    QVERIFY(f.state.config.strsearchurl1.isEmpty());
}

void TestStartup::closeSendsAnExitNoticeEachTime()
{
    TestService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    FormHarness h(service.serviceBase());
    h.machine.serial = 42;
    QVERIFY(h.form->load());
    h.form->show();

    // Queued answers are used in order, so the first close is refused and the second accepted.
    h.dialogs.answers << Dialogs::Answer::No << Dialogs::Answer::Yes;
    // A refused close still sends the act 9 exit notice, while the window stays up and the program
    // does not end.
    QVERIFY(!h.form->close());
    QVERIFY(h.form->isVisible());
    QCOMPARE(h.lifetime.endCalls, 0);
    QTRY_COMPARE_WITH_TIMEOUT(noticeCount(service, 9, u"42"_s), 1, 10000);

    // The accepted close ends the program once and sends a second notice, so every close attempt
    // sends one.
    QVERIFY(h.form->close());
    QCOMPARE(h.lifetime.endCalls, 1);
    QTRY_COMPARE_WITH_TIMEOUT(noticeCount(service, 9, u"42"_s), 2, 10000);
    QCOMPARE(h.dialogs.shown.size(), 2);
    QCOMPARE(h.dialogs.shown.at(0).text, u"谢谢您使用Tunoka，您确定要退出Tunoka吗?"_s);
    QCOMPARE(h.dialogs.shown.at(0).title, u"Tunoka 退出"_s);
    QCOMPARE(h.dialogs.shown.at(0).buttons, Dialogs::Buttons::YesNo);
}

void TestStartup::offlineNoticeGoesToBothPanesAndTheRequestStillGoes()
{
    TestService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    FormHarness h(service.serviceBase());
    QVERIFY(h.form->load());
    waitForReady(h.form->wbPlay);
    waitForReady(h.form->wbLyric);

    // With the network down, closing shows the offline notice first (answered Ok) and then the
    // confirmation (answered No).
    h.network.online = false;
    h.dialogs.answers << Dialogs::Answer::Ok << Dialogs::Answer::No;
    h.form->close();
    const QString notice = u"网络不通,Tunoka1.067β终止运行"_s;
    QCOMPARE(h.dialogs.shown.size(), 2);
    QCOMPARE(h.dialogs.shown.at(0).text, notice);
    QCOMPARE(h.dialogs.shown.at(0).title, QString()); // the default title
    // The notice is also written as the last element of each pane.
    for (Browser* pane : {&h.form->wbLyric, &h.form->wbPlay}) {
        const int last = pane->elementCount() - 1;
        QVERIFY(last >= 0);
        QVERIFY2(pane->innerHTML(last).contains(notice), qPrintable(pane->innerHTML(last)));
    }
    // The exit notice request still goes out while offline, here with cid "0".
    QTRY_COMPARE_WITH_TIMEOUT(noticeCount(service, 9, u"0"_s), 1, 10000);
}

void TestStartup::splashHandsOverOnceWhileTheLoadWaits()
{
    FakeNetwork network;
    RecordingLifetime lifetime;
    tnk::PageTransport transport;
    int shown = 0;
    SplashWindow* splash = nullptr;
    // The main window's load yields while it waits; further ticks arrive meanwhile.
    auto showMain = [&] {
        ++shown;
        // These ticks arrive from inside the hand-over and must not cause a second one.
        for (int i = 0; i < 5; ++i)
            splash->tick();
    };
    // The splash gets a fetching browser, an unreachable address and the hand-over callback, with
    // no preparation callback.
    splash = new SplashWindow(network, lifetime, std::make_unique<FetchBrowser>(&transport),
                              u"http://127.0.0.1:1/"_s, showMain);
    // The timer is stopped so that ticks come only from the test.
    splash->Timer1().stop();
    QPointer<SplashWindow> alive(splash);
    for (int tick = 1; tick <= 50; ++tick)
        splash->tick();
    QCOMPARE(shown, 0);
    splash->tick();
    QCOMPARE(shown, 1);
    // The splash deletes itself after handing over, which clears the QPointer.
    QTRY_VERIFY(alive.isNull()); // unloaded after the hand-over
    QCOMPARE(lifetime.endCalls, 0);

    network.online = false;
    int prepared = 0;
    auto* offline = new SplashWindow(
        network, lifetime, std::make_unique<FetchBrowser>(&transport), u"http://127.0.0.1:1/"_s,
        [&] { ++shown; }, [&] { ++prepared; }); // offline at load: the program most likely ends
    offline->Timer1().stop();
    offline->show();
    QVERIFY(QTest::qWaitForWindowExposed(offline));
    QTest::qWait(50);
    // Offline at load, the preparation callback has not run after the splash has been up for 50
    // ms.
    QCOMPARE(prepared, 0);
    // A double-click on the offline splash ends the program, and the info label reports the
    // network error.
    QTest::mouseDClick(offline, Qt::LeftButton);
    QVERIFY(lifetime.endCalls >= 1);
    QVERIFY(offline->lblInfo()->text().contains(u"网络错误"_s));
    delete offline;
}

void TestStartup::splashPreparesTheMainWindowWithinItsCount_data()
{
    QTest::addColumn<int>("costMs");
    // The test's bound counts one tick per 10 ms, so 700 ms outlasts the 51-tick count and the
    // build is still running when the hand-over falls due.
    QTest::newRow("shorter than the count") << 300;
    QTest::newRow("longer than the count: the hand-over comes right after it") << 700;
}

void TestStartup::splashPreparesTheMainWindowWithinItsCount()
{
    QFETCH(int, costMs);
    FakeNetwork network;
    RecordingLifetime lifetime;
    tnk::PageTransport transport;
    SplashWindow* splash = nullptr;
    QPointer<SplashWindow> alive;
    QObject probe;
    int prepared = 0;
    int counterAtPrepare = -1;
    int counterAfterPrepare = -1;
    int shown = 0;
    int counterAtHandOver = -1;
    int preparedAtHandOver = -1;
    // Records the counter and the preparation count at the moment of hand-over.
    const auto showMain = [&] {
        ++shown;
        counterAtHandOver = splash->logic().counter();
        preparedAtHandOver = prepared;
    };
    const auto prepareMain = [&] {
        ++prepared;
        counterAtPrepare = splash->logic().counter();
        // Sleeping blocks the event loop, so no tick is delivered until this returns.
        QThread::msleep(static_cast<unsigned long>(costMs)); // a costly, blocking build
        // Runs once the event loop has control again; the splash may be gone by then.
        QMetaObject::invokeMethod(
            &probe, [&] { counterAfterPrepare = alive ? alive->logic().counter() : counterAtHandOver; },
            Qt::QueuedConnection);
    };
    splash = new SplashWindow(network, lifetime, std::make_unique<FetchBrowser>(&transport),
                              u"http://127.0.0.1:1/"_s, showMain, prepareMain);
    alive = splash;
    splash->show();
    QVERIFY(QTest::qWaitForWindowExposed(splash));

    // The splash runs on its own timer here.
    QTRY_COMPARE_WITH_TIMEOUT(shown, 1, 10000);
    // The queued call sets counterAfterPrepare once prepareMain has returned; with preparation at
    // tick 5 and 300 ms, the bound below requires at least tick 34, and with 700 ms it caps at 51.
    QTRY_VERIFY(counterAfterPrepare >= 0);
    QCOMPARE(prepared, 1);
    QCOMPARE(preparedAtHandOver, 1);
    // The ticks that fell due while it ran were made up at once (all but the current one), and the
    // hand-over stayed on the 51st tick.
    QVERIFY2(counterAfterPrepare >= std::min(51, counterAtPrepare + costMs / 10 - 1),
             qPrintable(u"%1 -> %2"_s.arg(counterAtPrepare).arg(counterAfterPrepare)));
    // The hand-over is on tick 51 in both rows, even when the blocking build delayed the ticks.
    QCOMPARE(counterAtHandOver, 51);
    QTRY_VERIFY(alive.isNull());
    QCOMPARE(shown, 1);
    QCOMPARE(lifetime.endCalls, 0);
}

void TestStartup::builtWindowLoadsNothingBeforeItsLoad()
{
    // The splash builds the window while it counts; until the hand-over's load nothing may reach
    // the service or the panes, and nothing is shown.
    TestService service;
    QVERIFY2(service.start(), qPrintable(service.errorString()));
    FormHarness h(service.serviceBase(), true);
    // The wait gives any stray request time to reach the service before the checks.
    QTest::qWait(300);
    QVERIFY(!h.form->isVisible());
    for (Browser* browser : {&h.form->wbSong, &h.form->wbPlay, &h.form->wbLyric}) {
        QCOMPARE(browser->ReadyState(), 0);
        QVERIFY2(browser->LocationURL().isEmpty(), qPrintable(browser->LocationURL()));
    }
    // No notice of any act has reached the service.
    QCOMPARE(service.query(u"SELECT COUNT(*) FROM notices"_s, {}).value(0).value(0).toLongLong(), 0);
    QCOMPARE(h.dialogs.shown.size(), 0);

    QVERIFY(h.form->load());
    // Only the load sends the configuration request, and it sends it once.
    QCOMPARE(noticeCount(service, 1, h.form->state.myID), 1);
}

void TestStartup::configurationRequestedAheadIsTakenOverByTheLoad()
{
    // While the splash counts the configuration request goes out alone; the load reads its answer
    // rather than asking again, so the service records one start.
    TestService service;
    QVERIFY2(service.start({u"--default-singer"_s, u"ABC Singer"_s}), qPrintable(service.errorString()));
    FormHarness h(service.serviceBase(), true);
    // Sends only the configuration request, and leaves the panes unnavigated and the window
    // hidden.
    h.form->requestConfigurationAhead();
    const QString cid = QString::number(h.machine.serial);
    QTRY_COMPARE(noticeCount(service, 1, cid), 1);
    QTest::qWait(100); // the answer is in
    for (Browser* browser : {&h.form->wbPlay, &h.form->wbLyric})
        QVERIFY2(browser->LocationURL().isEmpty(), qPrintable(browser->LocationURL()));
    QVERIFY(!h.form->isVisible());

    QVERIFY(h.form->load());
    QCOMPARE(h.lifetime.endCalls, 0);
    QCOMPARE(h.form->txtSN->currentText(), u"abc singer"_s);
    QCOMPARE(h.form->state.config.strsearchurl2, u"&pn="_s);
    waitForReady(h.form->wbPlay);
    waitForReady(h.form->wbLyric);
    QCOMPARE(h.form->wbLyric.LocationURL(), service.serviceBase() + u"adv.asp"_s);
    // The load used the answer already received, so the service still counts a single act 1 notice
    // for this cid.
    QCOMPARE(noticeCount(service, 1, cid), 1);
}

int main(int argc, char** argv)
{
    // The attribute is set before the QApplication is constructed, since it must be chosen before
    // the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // A full QApplication is needed because these tests build and show widgets.
    QApplication app(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
