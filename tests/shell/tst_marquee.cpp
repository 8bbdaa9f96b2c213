/*
 * Checks the title marquee. marqueeTitle takes the song name after the first "]." mark, and
 * marqueeStep advances a MarqueeState by one tick per call. Each call returns a caption of a
 * rotating arrow, a blank and the scrolled display text, or nothing when there is no title.
 */
#include "shell/marquee.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestMarquee : public QObject
{
    Q_OBJECT
private slots:
    void noTitleChangesNothing();
    void scrollsAndWraps();
    void titleForms_data();
    void titleForms();
    void recurringCharactersLeaveOnlyAtTheStart();
};

void TestMarquee::noTitleChangesNothing()
{
    tnk::MarqueeState state;
    QVERIFY(!tnk::marqueeStep(state, QString()).has_value());
    QCOMPARE(state.scrollPosition, 0);
    QCOMPARE(state.arrowPosition, 0);
}

void TestMarquee::scrollsAndWraps()
{
    tnk::MarqueeState state;
    const QString title = u"12[3.5M,mp3,有效].歌名"_s;
    const QString display = u"歌名 Tunoka1.067β"_s;
    const QString arrows = u"←＼↑／→↓"_s;

    // Tick n shows arrow (n−1) mod 6 and the display text from position n: tick 1 drops the first
    // character, tick 2 the first two.
    QCOMPARE(*tnk::marqueeStep(state, title), u"← 名 Tunoka1.067β"_s);
    QCOMPARE(*tnk::marqueeStep(state, title), u"＼  Tunoka1.067β"_s);
    for (int tick = 3; tick < display.size(); ++tick) {
        const QString caption = *tnk::marqueeStep(state, title);
        QCOMPARE(caption, arrows.mid((tick - 1) % 6, 1) % u' ' % display.mid(tick));
    }
    // The tick that reaches the display text's length shows the whole text again and starts over.
    const int last = int(display.size());
    // At the display length nothing would be left, so the whole text is shown and scrollPosition
    // returns to 0. The arrow still advances.
    QCOMPARE(*tnk::marqueeStep(state, title), arrows.mid((last - 1) % 6, 1) % u' ' % display);
    QCOMPARE(state.scrollPosition, 0);
    QCOMPARE(*tnk::marqueeStep(state, title), arrows.mid(last % 6, 1) % u' ' % display.mid(1));
}

void TestMarquee::titleForms_data()
{
    QTest::addColumn<QString>("nowPlaying");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no mark: whole title") << u"现在播放未知歌名"_s << u"现在播放未知歌名"_s;
    QTest::newRow("one mark") << u"3[1M,mp3,未验].song"_s << u"song"_s;
    // The name ends at the next "]" after the mark.
    QTest::newRow("second mark ends it") << u"3[x].song].rest"_s << u"song"_s;
}

void TestMarquee::titleForms()
{
    QFETCH(QString, nowPlaying);
    QFETCH(QString, shown);
    QCOMPARE(tnk::marqueeTitle(nowPlaying), shown);
}

void TestMarquee::recurringCharactersLeaveOnlyAtTheStart()
{
    tnk::MarqueeState state;
    const QString title = u"1[].aaXaa"_s;
    tnk::marqueeStep(state, title);
    // The second tick cuts two characters by position; the later "aa" stays, so scrolling never
    // removes characters by value.
    QCOMPARE(*tnk::marqueeStep(state, title), u"＼ Xaa Tunoka1.067β"_s);
}

QTEST_APPLESS_MAIN(TestMarquee)
#include "tst_marquee.moc"
