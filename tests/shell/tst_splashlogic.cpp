/*
 * Drives SplashLogic tick by tick without any window, checking when it hands over to the main
 * window or ends, and what its message and bar show. load() takes the network state at start and
 * comes first. Each tick() then takes the current state and returns the action due. Online, the
 * hand-over falls on tick 51; offline, a count in front of the message rises and the program ends
 * on tick 901.
 */
#include "shell/splashlogic.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using Action = tnk::SplashLogic::Action;

class TestSplashLogic : public QObject
{
    Q_OBJECT
private slots:
    void onlineHandsOverOnTick51();
    void offlineEndsAfterTick901();
    void networkComingUpDuringTheCount();
    void networkDroppingBeforeHandOver();
    void barRestartsPastTwelvePixelsPerCharacter();
    void clicks();
};

void TestSplashLogic::onlineHandsOverOnTick51()
{
    tnk::SplashLogic splash;
    splash.load(true);
    QVERIFY(!splash.barRed());
    QCOMPARE(splash.message(), u"欢迎使用Tunoka1.067β 正在联网,请稍等......"_s);
    // Ticks 1 to 50 ask for nothing, so the 51st is the first that shows the main window.
    for (int tick = 1; tick <= 50; ++tick)
        QCOMPARE(splash.tick(true), Action::None);
    QCOMPARE(splash.tick(true), Action::ShowMain);
    QCOMPARE(splash.message(), tnk::SplashLogic::onlineMessage()); // unchanged while online
}

void TestSplashLogic::offlineEndsAfterTick901()
{
    tnk::SplashLogic splash;
    splash.load(false);
    QVERIFY(splash.barRed());
    const QString offline = tnk::SplashLogic::offlineMessage();
    QCOMPARE(splash.tick(false), Action::None);
    QCOMPARE(splash.message(), u"1."_s + offline);
    // The number in front of the offline message rises by one every 100 ticks, so tick 100 shows
    // "2." and tick 900 shows "10.".
    for (int tick = 2; tick <= 99; ++tick)
        splash.tick(false);
    QCOMPARE(splash.message(), u"1."_s + offline);
    splash.tick(false); // tick 100
    QCOMPARE(splash.message(), u"2."_s + offline);
    for (int tick = 101; tick <= 900; ++tick)
        QCOMPARE(splash.tick(false), Action::None);
    QCOMPARE(splash.message(), u"10."_s + offline);
    QCOMPARE(splash.tick(false), Action::End);
    QCOMPARE(splash.counter(), 901);
}

void TestSplashLogic::networkComingUpDuringTheCount()
{
    tnk::SplashLogic splash;
    splash.load(false);
    for (int tick = 1; tick <= 120; ++tick)
        splash.tick(false);
    // Tick 121 hands over at once, yet the bar stays red and the message keeps the offline count
    // from the start.
    QCOMPARE(splash.tick(true), Action::ShowMain); // the counter is past 50 already
    QVERIFY(splash.barRed());
    QCOMPARE(splash.message(), u"2."_s + tnk::SplashLogic::offlineMessage());
}

void TestSplashLogic::networkDroppingBeforeHandOver()
{
    tnk::SplashLogic splash;
    splash.load(true);
    for (int tick = 1; tick <= 20; ++tick)
        splash.tick(true);
    // Tick 21 finds the network gone, so the online message gains the "1." prefix and no hand-over
    // comes while offline, even past tick 50; tick 62, back online, hands over at once.
    QCOMPARE(splash.tick(false), Action::None);
    QCOMPARE(splash.message(), u"1."_s + tnk::SplashLogic::onlineMessage());
    for (int tick = 22; tick <= 60; ++tick)
        QCOMPARE(splash.tick(false), Action::None);
    QCOMPARE(splash.tick(true), Action::ShowMain);
}

void TestSplashLogic::barRestartsPastTwelvePixelsPerCharacter()
{
    tnk::SplashLogic splash;
    splash.load(true);
    // The bar grows 10 pixels a tick and drops back to 1 once growing would pass 12 pixels per
    // message character.
    const int limit = 12 * int(splash.message().size());
    int previous = splash.barWidth();
    for (int tick = 1; tick <= 200; ++tick) {
        splash.tick(true);
        if (previous + 10 > limit) {
            QCOMPARE(splash.barWidth(), 1);
        } else {
            QCOMPARE(splash.barWidth(), previous + 10);
        }
        previous = splash.barWidth();
    }
}

void TestSplashLogic::clicks()
{
    // A click with true does nothing, and a click with false ends the program.
    QCOMPARE(tnk::SplashLogic::click(true), Action::None);
    QCOMPARE(tnk::SplashLogic::click(false), Action::End);
}

QTEST_APPLESS_MAIN(TestSplashLogic)
#include "tst_splashlogic.moc"
