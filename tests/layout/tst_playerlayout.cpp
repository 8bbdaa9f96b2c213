// The player pane's layout boxes: window sizes in twips, pane and list sizes in pixels, the
// screen-edge rules on an injected screen, and keeping the window above without moving it.
#include "layout/playerlayout.h"
#include "platform/windowstack.h"
#include "browser/browser.h"
#include "support/formharness.h"

#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

// A screen of a given size; records every change of the stacking order.
class FakeWindowStack : public WindowStack
{
public:
    QSize screen{1024, 768};
    QList<bool> keepAbove;
    void setKeepAbove(QWidget&, bool above) override { keepAbove << above; }
    QSize screenSize(const QWidget&) const override { return screen; }
};

// A main window as its load leaves it, with the layout wired to the five boxes.
struct Fixture
{
    FormHarness h;
    FakeWindowStack stack;
    PlayerLayout layout{*h.form, stack};
    MainForm& f = *h.form;

    // The designed pane (3585 twips) and the player browser (3600 twips) in pixels.
    static constexpr int Pane = 239;
    static constexpr int Player = 240;

    explicit Fixture(QPoint windowAt = QPoint(100, 50))
    {
        f.setFormSize(8945, 9000);
        f.wbLyric.setHeight(510);
        f.move(windowAt);
        layout.connectControls();
    }
    int pane() const { return f.picWbPlay->height(); }
    int list() const { return f.List1->height(); }
    int panel() const { return f.frmBtns->height(); }
    int lyric() const { return static_cast<int>(f.wbLyric.Height()); }
};

} // namespace

class TestPlayerLayout : public QObject
{
    Q_OBJECT
private slots:
    void designedSizes();
    void widHeiSwitchesBothZoomBoxes();
    void zoomBoxesOneByOneCheckWidHeiWithoutResizingAgain();
    void fullHeightComesBackOnA768PixelScreen_data();
    void fullHeightComesBackOnA768PixelScreen();
    void wideWindowIsPulledBackOntoTheScreen_data();
    void wideWindowIsPulledBackOntoTheScreen();
    void controlStripHeightFollowsThePlayingAddress_data();
    void controlStripHeightFollowsThePlayingAddress();
    void wholePageComesBack();
    void movInTheShortWindow();
    void leftTopKeepsWindowAboveWithoutMovingIt();
    void zoomKeepsTheOnTopChoice();
    void realKeepAboveLeavesPlaceAndSize();
};

void TestPlayerLayout::designedSizes()
{
    // The constants below rest on these designed sizes.
    Fixture t;
    QCOMPARE(t.pane(), Fixture::Pane);
    QCOMPARE(static_cast<int>(t.f.wbPlay.Height()), Fixture::Player);
    QVERIFY(t.f.chkMov->isChecked());
    QVERIFY(!t.f.chkWidHei->isChecked() && !t.f.chkZoomWidth->isChecked() && !t.f.chkZoomHeight->isChecked());
}

void TestPlayerLayout::widHeiSwitchesBothZoomBoxes()
{
    Fixture t(QPoint(700, 300));
    t.f.chkWidHei->setChecked(true);
    QVERIFY(t.f.chkZoomWidth->isChecked());
    QVERIFY(t.f.chkZoomHeight->isChecked());
    QCOMPARE(t.f.formWidthTwips, 4485);
    QCOMPARE(t.f.formHeightTwips, (Fixture::Pane + 38) * 15);
    QCOMPARE(t.lyric(), Fixture::Pane - 23);
    QCOMPARE(t.list(), 600 - Fixture::Pane - 110);
    QCOMPARE(t.panel(), t.list() + 50);
    // The window's real size follows the twips (less the frame the outer size includes).
    QCOMPARE(t.f.width(), 4485 / 15 - 8);
    QCOMPARE(t.f.height(), (Fixture::Pane + 38) - 31);
    QCOMPARE(t.f.pos(), QPoint(700, 300)); // narrowing and shortening do not move it

    t.f.chkWidHei->setChecked(false);
    QVERIFY(!t.f.chkZoomWidth->isChecked());
    QVERIFY(!t.f.chkZoomHeight->isChecked());
    QCOMPARE(t.f.formWidthTwips, 8970);
    QCOMPARE(t.f.formHeightTwips, 9000);
    QCOMPARE(t.lyric(), 513);
    // Back onto the 1024 x 768 screen: left 15360 - 8945 twips, top 11520 - 9600 twips.
    QCOMPARE(t.f.x(), (15360 - 8945) / 15);
    QCOMPARE(t.layout.windowTopTwips(), 1920);
}

void TestPlayerLayout::zoomBoxesOneByOneCheckWidHeiWithoutResizingAgain()
{
    Fixture t;
    t.f.chkZoomWidth->setChecked(true);
    QVERIFY(!t.f.chkWidHei->isChecked());
    QCOMPARE(t.f.formWidthTwips, 4485);
    QCOMPARE(t.f.formHeightTwips, 9000);

    t.f.chkZoomHeight->setChecked(true);
    QVERIFY(t.f.chkWidHei->isChecked());
    QCOMPARE(t.f.formWidthTwips, 4485);
    QCOMPARE(t.f.formHeightTwips, (Fixture::Pane + 38) * 15);
    // One zoom handler ran per box: checking chkWidHei changed neither box again.
    QCOMPARE(t.stack.keepAbove.size(), 2);
}

void TestPlayerLayout::fullHeightComesBackOnA768PixelScreen_data()
{
    QTest::addColumn<int>("topPixels");
    QTest::addColumn<int>("expectedTopTwips");
    QTest::newRow("near the bottom") << 300 << 1920;
    QTest::newRow("just below the limit") << 129 << 1920;
    QTest::newRow("at the limit") << 128 << 1920;
    QTest::newRow("high up") << 20 << 300;
}

void TestPlayerLayout::fullHeightComesBackOnA768PixelScreen()
{
    QFETCH(int, topPixels);
    QFETCH(int, expectedTopTwips);
    Fixture t(QPoint(40, topPixels));
    t.stack.screen = QSize(1366, 768);
    t.f.chkZoomHeight->setChecked(true);
    QCOMPARE(t.layout.windowTopTwips(), topPixels * 15); // shortening never moves the window
    t.f.chkZoomHeight->setChecked(false);
    QCOMPARE(t.f.formHeightTwips, 9000);
    QCOMPARE(t.layout.windowTopTwips(), expectedTopTwips);
    QCOMPARE(t.f.x(), 40);
    QCOMPARE(t.lyric(), 513);
    QCOMPARE(t.list(), 600 - Fixture::Pane - 110);
    QCOMPARE(t.panel(), t.list() + 50);
}

void TestPlayerLayout::wideWindowIsPulledBackOntoTheScreen_data()
{
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<int>("leftPixels");
    QTest::addColumn<int>("expectedLeft");
    // 1024 pixels = 15360 twips; the limit is 6415 twips, which lies inside pixel 427.
    QTest::newRow("past the limit") << 1024 << 600 << 427;
    QTest::newRow("one pixel past") << 1024 << 428 << 427;
    QTest::newRow("within") << 1024 << 427 << 427;
    QTest::newRow("far left") << 1024 << 10 << 10;
    QTest::newRow("wide screen") << 1920 << 1000 << 1000;
}

void TestPlayerLayout::wideWindowIsPulledBackOntoTheScreen()
{
    QFETCH(int, screenWidth);
    QFETCH(int, leftPixels);
    QFETCH(int, expectedLeft);
    Fixture t(QPoint(leftPixels, 10));
    t.stack.screen = QSize(screenWidth, 1080);
    t.f.chkZoomWidth->setChecked(true);
    QCOMPARE(t.f.x(), leftPixels);
    t.f.chkZoomWidth->setChecked(false);
    QCOMPARE(t.f.formWidthTwips, 8970);
    QCOMPARE(t.f.pos(), QPoint(expectedLeft, 10));
    if (expectedLeft != leftPixels) {
        // Kept on the screen by the load width 8945, the 8970-twip window still juts out.
        const int rightEdge = t.layout.windowLeftTwips() + 8970;
        QVERIFY(rightEdge > screenWidth * 15);
        QVERIFY(rightEdge - screenWidth * 15 <= 25);
    }
}

void TestPlayerLayout::controlStripHeightFollowsThePlayingAddress_data()
{
    QTest::addColumn<QString>("playing");
    QTest::addColumn<int>("strip");
    QTest::newRow(".ram") << u"http://127.0.0.1/media/live.ram"_s << 38;
    QTest::newRow(".rm") << u"http://127.0.0.1/media/song.rm"_s << 38;
    QTest::newRow(".mp3") << u"http://127.0.0.1/media/song.mp3"_s << 65;
    QTest::newRow("rm in a folder name") << u"http://127.0.0.1/form/song.mp3"_s << 38;
    QTest::newRow("upper case RM") << u"http://127.0.0.1/media/SONG.RM"_s << 65;
}

void TestPlayerLayout::controlStripHeightFollowsThePlayingAddress()
{
    QFETCH(QString, playing);
    QFETCH(int, strip);
    Fixture t;
    t.f.lblPlaying->setText(playing);
    t.f.chkMov->setChecked(false);
    QCOMPARE(t.pane(), strip);
    QCOMPARE(static_cast<int>(t.f.wbPlay.Top()), strip - Fixture::Player); // the page's bottom strip shows
    // The full-height window: the list takes the rest, with no extra.
    QCOMPARE(t.list(), 600 - strip - 112);
    QCOMPARE(t.panel(), t.list() + 50);
    QCOMPARE(t.lyric(), 600 - 61);
    QCOMPARE(t.f.frmBtns->pos(), QPoint(t.f.picWbPlay->x(), strip + 3));
    QCOMPARE(t.f.List1->pos(), QPoint(0, 40));
    QCOMPARE(t.f.formHeightTwips, 9000);
}

void TestPlayerLayout::wholePageComesBack()
{
    Fixture t;
    t.f.lblPlaying->setText(u"http://127.0.0.1/media/song.mp3"_s);
    t.f.chkMov->setChecked(false);
    t.f.chkMov->setChecked(true);
    QCOMPARE(t.pane(), Fixture::Player);
    QCOMPARE(static_cast<int>(t.f.wbPlay.Top()), -2);
    QCOMPARE(t.list(), 600 - Fixture::Player - 112);
    QCOMPARE(t.panel(), t.list() + 40);
    QCOMPARE(t.f.frmBtns->y(), Fixture::Player + 3);
    QCOMPARE(t.lyric(), 600 - 61);
}

void TestPlayerLayout::movInTheShortWindow()
{
    Fixture t;
    t.f.lblPlaying->setText(u"http://127.0.0.1/media/song.mp3"_s);
    t.f.chkZoomHeight->setChecked(true);
    const int shortHeight = (Fixture::Pane + 38) * 15; // 4155 twips, 277 pixels
    QCOMPARE(t.f.formHeightTwips, shortHeight);

    // The strip leaves room for the list; a window not 9000 high gets 35 pixels more.
    t.f.chkMov->setChecked(false);
    QCOMPARE(t.list(), 277 - 65 - 112 + 35);
    QCOMPARE(t.panel(), t.list() + 50);
    QCOMPARE(t.lyric(), 277 - 61);
    QCOMPARE(t.f.formHeightTwips, shortHeight);

    // The whole page leaves no room for the list: the window grows to hold the taller pane.
    const int listBefore = t.list();
    t.f.chkMov->setChecked(true);
    QCOMPARE(t.pane(), Fixture::Player);
    QCOMPARE(t.f.formHeightTwips, (Fixture::Player + 38) * 15);
    QCOMPARE(t.list(), listBefore);
    QCOMPARE(t.lyric(), Fixture::Player + 38 - 61);
}

void TestPlayerLayout::leftTopKeepsWindowAboveWithoutMovingIt()
{
    Fixture t(QPoint(333, 222));
    const QSize size = t.f.size();
    t.f.chkLeftTop->setChecked(true);
    QCOMPARE(t.stack.keepAbove, QList<bool>{true});
    t.f.chkLeftTop->setChecked(false);
    QCOMPARE(t.stack.keepAbove, (QList<bool>{true, false}));
    QCOMPARE(t.f.pos(), QPoint(333, 222));
    QCOMPARE(t.f.size(), size);
    QCOMPARE(t.f.formWidthTwips, 8945);
    QCOMPARE(t.f.formHeightTwips, 9000);
}

void TestPlayerLayout::zoomKeepsTheOnTopChoice()
{
    Fixture t;
    t.f.chkZoomWidth->setChecked(true);
    t.f.chkLeftTop->setChecked(true);
    t.f.chkZoomWidth->setChecked(false);
    t.f.chkZoomHeight->setChecked(true);
    t.f.chkLeftTop->setChecked(false);
    t.f.chkZoomHeight->setChecked(false);
    QCOMPARE(t.stack.keepAbove, (QList<bool>{false, true, true, true, false, false}));
}

void TestPlayerLayout::realKeepAboveLeavesPlaceAndSize()
{
    FormHarness h;
    MainForm& f = *h.form;
    f.setFormSize(8945, 9000);
    f.move(120, 80);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    const QRect before = f.geometry();
    const WId id = f.winId();
    QtWindowStack stack;
    QVERIFY(!stack.screenSize(f).isEmpty());

    stack.setKeepAbove(f, true);
    QVERIFY(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(f.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(f.isVisible());
    QCOMPARE(f.winId(), id); // not re-created, so neither hidden nor re-placed
    QCOMPARE(f.geometry(), before);

    stack.setKeepAbove(f, false);
    QVERIFY(!f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!f.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(f.isVisible());
    QCOMPARE(f.winId(), id);
    QCOMPARE(f.geometry(), before);
}

QTEST_MAIN(TestPlayerLayout)
#include "tst_playerlayout.moc"
