// The visible panes loaded from their module, as the program loads them: a pane from the module
// is a working browser built on this program's browser interface, and a module that cannot be
// used is reported rather than crashing the program.
#include "browser/browser.h"
#include "paneloader.h"
#include "support/testhttpserver.h"
#include "support/webenginetestmain.h"

#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;

class TestPaneModule : public QObject
{
    Q_OBJECT
private slots:
    void paneFromTheModuleLoadsAPage();
    void unusableModulesAreReported_data();
    void unusableModulesAreReported();
    void moduleInstalledOrBesideTheProgram();
};

void TestPaneModule::paneFromTheModuleLoadsAPage()
{
    test::TestHttpServer server;
    QVERIFY(server.listen());
    server.route(u"/p.html"_s, "<html><body><p id=x>歌词 <b>lyric</b></p></body></html>",
                 "text/html; charset=utf-8");

    QString error;
    const PaneFactory createPane = loadPaneModule(QStringLiteral(TUNOKA_PANE_MODULE_PATH), error);
    QVERIFY2(createPane, qPrintable(error));
    QCOMPARE(QFileInfo(QStringLiteral(TUNOKA_PANE_MODULE_PATH)).fileName(), paneModuleFileName());

    std::unique_ptr<Browser> pane = createPane();
    QVERIFY(pane);
    QVERIFY(pane->widget());
    QString cancelled;
    QObject::connect(pane.get(), &Browser::navigationRequested,
                     [&cancelled](const QString& url, bool* cancel) {
                         cancelled = url;
                         *cancel = false;
                     });
    pane->Navigate(server.url(u"/p.html"_s));
    QTRY_COMPARE_WITH_TIMEOUT(pane->ReadyState(), int(Browser::ReadyComplete), 30000);
    QCOMPARE(cancelled, server.url(u"/p.html"_s));
    QCOMPARE(pane->LocationURL(), server.url(u"/p.html"_s));
    QStringList paragraphs;
    for (int i = 0; i < pane->elementCount(); ++i)
        if (pane->tagName(i) == u"P"_s)
            paragraphs << pane->innerHTML(i);
    QCOMPARE(paragraphs, QStringList{u"歌词 <b>lyric</b>"_s});
}

void TestPaneModule::unusableModulesAreReported_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << u"/nonexistent/libtunoka_panes.so"_s;
    QTest::newRow("not a module of ours") << u"libz.so.1"_s; // loads, lacks the entry point
}

void TestPaneModule::unusableModulesAreReported()
{
    QFETCH(QString, path);
    QString error;
    QVERIFY(!loadPaneModule(path, error));
    QVERIFY(!error.isEmpty());
}

void TestPaneModule::moduleInstalledOrBesideTheProgram()
{
    // The build tree: the module next to the program.
    QTemporaryDir prefix;
    const QString bin = prefix.filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(bin));
    QCOMPARE(paneModulePath(bin), bin + u'/' + paneModuleFileName());
    // Installed or unpacked: lib/tunoka beside bin, wherever the prefix is.
    const QString installed = prefix.filePath(u"lib/tunoka/"_s) + paneModuleFileName();
    QVERIFY(QDir().mkpath(prefix.filePath(u"lib/tunoka"_s)));
    QVERIFY(QFile(installed).open(QIODevice::WriteOnly));
    QCOMPARE(paneModulePath(bin), installed);
}

TNK_WEBENGINE_TEST_MAIN(TestPaneModule)
#include "tst_panemodule.moc"
