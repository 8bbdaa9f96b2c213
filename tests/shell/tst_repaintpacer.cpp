// Window repaints held to one a frame: changes in between are painted together, none is lost.
#include "shell/repaintpacer.h"

#include <QWidget>
#include <QtTest>

using namespace tnk;

namespace {

class CountingWidget : public QWidget
{
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// Long enough that the steps of a test fall within one frame even on a busy machine.
constexpr int FrameMs = 1000;

// A paced window with a child that counts its paints.
struct PacedWindow
{
    QWidget window;
    CountingWidget* child = new CountingWidget(&window);

    PacedWindow()
    {
        window.resize(200, 100);
        child->setGeometry(10, 10, 50, 20);
        new RepaintPacer(window, FrameMs);
    }

    // Shown and painted, and a frame gone by since.
    bool shownAndQuiet()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window) || !QTest::qWaitFor([this] { return child->paints > 0; }))
            return false;
        QTest::qWait(FrameMs + 200);
        return true;
    }
};

} // namespace

class TestRepaintPacer : public QObject
{
    Q_OBJECT
private slots:
    void changesWithinAFrameArePaintedTogetherAtItsEnd();
    void aRepaintAskedForAtOnceComesOnceAFrame();
};

void TestRepaintPacer::changesWithinAFrameArePaintedTogetherAtItsEnd()
{
    PacedWindow paced;
    QVERIFY(paced.shownAndQuiet());
    CountingWidget* child = paced.child;

    // The first change after a quiet spell is painted on the next pass of the event loop.
    const int shown = child->paints;
    child->update();
    QCoreApplication::processEvents();
    QCOMPARE(child->paints, shown + 1);

    // Within the frame, changes wait for its end.
    QElapsedTimer frame;
    frame.start();
    for (int i = 0; i < 5; ++i) {
        child->update();
        QCoreApplication::processEvents();
    }
    QCOMPARE(child->paints, shown + 1);
    QTRY_COMPARE_WITH_TIMEOUT(child->paints, shown + 2, 5 * FrameMs);
    QVERIFY(frame.elapsed() >= FrameMs / 2);
    // And then nothing is left to paint.
    QTest::qWait(FrameMs + 200);
    QCOMPARE(child->paints, shown + 2);
}

void TestRepaintPacer::aRepaintAskedForAtOnceComesOnceAFrame()
{
    PacedWindow paced;
    QVERIFY(paced.shownAndQuiet());
    CountingWidget* child = paced.child;

    // Code that never returns to the event loop still gets its repaints, one a frame.
    const int before = child->paints;
    child->repaint();
    QCOMPARE(child->paints, before + 1);
    child->repaint();
    QCOMPARE(child->paints, before + 1);
    QTest::qSleep(FrameMs + 100);
    child->repaint();
    QCOMPARE(child->paints, before + 2);
}

QTEST_MAIN(TestRepaintPacer)
#include "tst_repaintpacer.moc"
