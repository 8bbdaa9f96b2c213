// The panes' drawing chosen from the web engine's switches: without a GPU no OpenGL is loaded,
// and what the user set in the environment stays.
#include "engineswitches.h"
#include "panedrawing.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;

using Environment = std::vector<std::pair<QByteArray, QByteArray>>;

// Table-driven checks of the engine switch matcher and of the drawing plan built from a given
// environment.
class TestPaneDrawing : public QObject
{
    Q_OBJECT
private slots:
    void switchesAreMatchedWhole_data();
    void switchesAreMatchedWhole();
    void drawingFollowsTheEngine_data();
    void drawingFollowsTheEngine();
};

// A switch counts only as a whole word with one or two leading dashes, optionally followed by
// "=value". A longer switch sharing the prefix, a value that names it, or a word with no dash does
// not count.
void TestPaneDrawing::switchesAreMatchedWhole_data()
{
    QTest::addColumn<QString>("switches");
    QTest::addColumn<bool>("found");
    QTest::newRow("alone") << u"--disable-gpu"_s << true;
    // A run of several blanks still separates two switches.
    QTest::newRow("among others") << u"--no-sandbox  --disable-gpu --no-zygote"_s << true;
    QTest::newRow("one dash") << u"-disable-gpu"_s << true;
    QTest::newRow("with a value") << u"--disable-gpu=1"_s << true;
    QTest::newRow("longer switch") << u"--disable-gpu-compositing --disable-gpu-sandbox"_s << false;
    QTest::newRow("a value naming it") << u"--js-flags=--disable-gpu"_s << false;
    QTest::newRow("no dash") << u"disable-gpu"_s << false;
    QTest::newRow("none") << u""_s << false;
}

void TestPaneDrawing::switchesAreMatchedWhole()
{
    QFETCH(QString, switches);
    QFETCH(bool, found);
    // The switch name is passed without dashes; the dashes are expected in the switch string.
    QCOMPARE(hasEngineSwitch(switches, u"disable-gpu"), found);
}

void TestPaneDrawing::drawingFollowsTheEngine_data()
{
    QTest::addColumn<QStringList>("given"); // NAME=value
    QTest::addColumn<bool>("openGL");
    // This is the list of variables the plan adds, in order, as name and value pairs; it is empty
    // when nothing is added.
    QTest::addColumn<Environment>("set");

    const QString noGpu = u"QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu"_s;
    QTest::newRow("engine with a GPU")
        << QStringList{u"QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox"_s} << true << Environment{};
    QTest::newRow("no switches") << QStringList{} << true << Environment{};
    QTest::newRow("engine without a GPU")
        << QStringList{noGpu} << false
        << Environment{{"QT_QUICK_BACKEND", "software"}, {"QT_XCB_GL_INTEGRATION", "none"}};
    // A scene graph backend the user already set keeps OpenGL on, and nothing is added.
    QTest::newRow("user's scene graph kept")
        << QStringList{noGpu, u"QT_QUICK_BACKEND=opengl"_s} << true << Environment{};
    // The user's own XCB integration is not overwritten, and only the software scene graph is
    // added. OpenGL still stays off.
    QTest::newRow("user's OpenGL integration kept") << QStringList{noGpu, u"QT_XCB_GL_INTEGRATION=xcb_egl"_s}
                                                    << false << Environment{{"QT_QUICK_BACKEND", "software"}};
}

void TestPaneDrawing::drawingFollowsTheEngine()
{
    QFETCH(QStringList, given);
    QFETCH(bool, openGL);
    QFETCH(Environment, set);
    // The environment starts empty rather than from the process, so variables of the machine
    // running the test do not affect the plan.
    QProcessEnvironment environment;
    for (const QString& variable : given)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    const PaneDrawing drawing = planPaneDrawing(environment);
    QCOMPARE(drawing.openGL, openGL);
    QCOMPARE(drawing.environment, set);
}

QTEST_GUILESS_MAIN(TestPaneDrawing)
#include "tst_panedrawing.moc"
