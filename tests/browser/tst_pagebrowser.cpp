/*
 * Drives a PageBrowser pane, shown inside a window, against a local TestHttpServer with fixed
 * routes, and checks load state, written content, the navigation hook, failed loads and geometry.
 * The server and window live for the whole run, while init() and cleanup() give each test a fresh
 * pane. load() starts a navigation and waits for loadFinished. bodyOf() reads the pane's element
 * snapshot, so after writes the tests call refreshSnapshotSync() before reading it. evaluate()
 * instead asks the live page through JavaScript.
 */
#include "panes/pagebrowser.h"
#include "support/rawserver.h"
#include "support/testhttpserver.h"
#include "support/webenginetestmain.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWidget>

using namespace Qt::StringLiterals;
using tnk::Browser;
using tnk::PageBrowser;
using tnk::test::TestHttpServer;

namespace {

// Scans the snapshot's elements in index order and returns the inner HTML of the first one tagged
// BODY. With no such element it returns a marker text, so comparisons fail visibly instead of
// matching an empty body.
QString bodyOf(const Browser& b)
{
    for (int i = 0; i < b.elementCount(); ++i) {
        if (b.tagName(i) == u"BODY")
            return b.innerHTML(i);
    }
    return u"<no body>"_s;
}

// Runs a script in the page and gives its result as text.
QString evaluate(PageBrowser& b, const QString& script)
{
    QString result;
    bool done = false;
    // runJavaScript answers asynchronously through the callback, so done is set only when the
    // engine replies. Any result is converted with QVariant::toString.
    b.page()->runJavaScript(script, [&](const QVariant& v) {
        result = v.toString();
        done = true;
    });
    // Spins the event loop for up to ten seconds. A script that never answers yields the marker
    // text, so the caller's comparison fails instead of hanging.
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return u"<no answer>"_s;
    return result;
}

} // namespace

// Qt Test runs the private slots in declaration order, calling init before each test and cleanup
// after it. A slot ending in _data supplies the rows for the test of the same name.
class TestPageBrowser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void writelnReplacesThenAppends();
    void writesDuringLoadWaitForIt_data();
    void writesDuringLoadWaitForIt();
    void navigateDuringLoadEndsWithNewPage();
    void writtenLinkResolvesAgainstPreviousPage();
    void blankReadyPageLeavesNoHistory();
    void hookSeesEveryNavigationAndCancels();
    void failedAndSilentLoadsEndInComplete();
    void geometryAndFocus();

private:
    // Reports whether the pane entered the loading state at once and then reached complete within
    // fifteen seconds.
    bool load(const QString& path);

    // Serves the routes set up once in initTestCase. Every address comes from m_server.url(path),
    // so no test fixes a port.
    TestHttpServer m_server;
    // Parent of every pane, so the pane widget's geometry is relative to this window.
    QWidget m_window;
    // Created in init and deleted in cleanup. blankReadyPageLeavesNoHistory calls both itself to
    // get a fresh pane partway through.
    PageBrowser* m_browser = nullptr;
};

void TestPageBrowser::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.route(u"/a.html"_s, "<html><body><p>page A</p></body></html>");
    m_server.route(u"/dir/page.html"_s, "<html><body><p>in dir</p></body></html>");
    m_server.route(u"/dir/next.html"_s, "<html><body><p>next</p></body></html>");
    // Holds a plain link, a link whose query carries the ZQV_SN= marker that the hook test cancels
    // on, and an iframe whose page has one link of each kind. The &amp; in the href becomes a
    // plain & in the URL, which is why the expected URL ends in &n=1.
    m_server.route(u"/frames.html"_s, "<html><body><p>main</p><a id=\"plain\" href=\"/a.html\">a</a>"
                                      "<a id=\"intercepted\" href=\"/x?ZQV_SN=晴天&amp;n=1\">x</a>"
                                      "<iframe id=\"f\" src=\"/frame.html\"></iframe></body></html>");
    m_server.route(u"/frame.html"_s, "<html><body><a id=\"fl\" href=\"/frame2.html\">f</a>"
                                     "<a id=\"fx\" href=\"/y?ZQV_SN=frame\">x</a></body></html>");
    m_server.route(u"/frame2.html"_s, "<html><body>frame two</body></html>");
    TestHttpServer::Response slow;
    slow.body = "<html><body><p>slow page</p></body></html>";
    // Answered 400 ms late, so a second Navigate, a Refresh or writes can arrive while this page
    // is still loading.
    slow.delayMs = 400;
    m_server.route(u"/slow.html"_s, slow);
    TestHttpServer::Response silent;
    // Never answered, so only the pane's load timeout can end a navigation to it.
    silent.neverAnswer = true;
    m_server.route(u"/silent.html"_s, silent);
    m_window.resize(640, 480);
    m_window.show();
}

void TestPageBrowser::init()
{
    m_browser = new PageBrowser(&m_window);
}

void TestPageBrowser::cleanup()
{
    delete m_browser;
    m_browser = nullptr;
}

bool TestPageBrowser::load(const QString& path)
{
    // The spy is created before Navigate, so a finish signalled during the call is not missed.
    QSignalSpy finished(m_browser, &Browser::loadFinished);
    m_browser->Navigate(m_server.url(path));
    // Navigate must switch the state to loading synchronously. If it has not, the helper fails at
    // once rather than wait for a loadFinished that would not refer to this load.
    if (m_browser->ReadyState() != Browser::ReadyLoading)
        return false;
    // The state is checked after the signal, so a load that signals its end without reaching
    // complete still counts as failed.
    return finished.wait(15000) && m_browser->ReadyState() == Browser::ReadyComplete;
}

void TestPageBrowser::writelnReplacesThenAppends()
{
    QVERIFY(load(u"/a.html"_s));
    QCOMPARE(bodyOf(*m_browser), u"<p>page A</p>"_s);

    // The first writeln after a completed load replaces the body. The parser closes the
    // unterminated div, and the line end stays inside it, giving one\n</div>.
    m_browser->writeln(u"<div id=\"w\">one"_s);
    // The write completes without passing through a loading state.
    QCOMPARE(m_browser->ReadyState(), int(Browser::ReadyComplete));
    QVERIFY(m_browser->refreshSnapshotSync());
    QCOMPARE(bodyOf(*m_browser), u"<div id=\"w\">one\n</div>"_s);

    // Later writes append to the same open document. The text continues inside the still-open div
    // until the literal </div> closes it, and the quotes and the single backslash pass through
    // unchanged.
    m_browser->writeln(u"two \"quoted\" \\ </div>"_s);
    m_browser->writeln(u"<p>三</p>"_s);
    QVERIFY(m_browser->refreshSnapshotSync());
    QCOMPARE(bodyOf(*m_browser), u"<div id=\"w\">one\ntwo \"quoted\" \\ </div>\n<p>三</p>\n"_s);
    // Writing leaves the location unchanged.
    QCOMPARE(m_browser->LocationURL(), m_server.url(u"/a.html"_s));
    QCOMPARE(m_browser->ReadyState(), int(Browser::ReadyComplete));
}

void TestPageBrowser::writesDuringLoadWaitForIt_data()
{
    // Each row chooses how the load under way starts: a Refresh of the slow page, or a Navigate
    // from page A to it.
    QTest::addColumn<bool>("refresh");
    QTest::newRow("navigate") << false;
    QTest::newRow("refresh") << true;
}

void TestPageBrowser::writesDuringLoadWaitForIt()
{
    QFETCH(bool, refresh);
    // Had the writes run at once, they would have gone into the old page and the new one would
    // have replaced them.
    QVERIFY(load(refresh ? u"/slow.html"_s : u"/a.html"_s));
    QSignalSpy finished(m_browser, &Browser::loadFinished);
    if (refresh)
        m_browser->Refresh();
    else
        m_browser->Navigate(m_server.url(u"/slow.html"_s));
    // Everything below is issued while loading, so it must be queued until the new document is
    // complete.
    QCOMPARE(m_browser->ReadyState(), int(Browser::ReadyLoading));
    m_browser->writeln(u"<p>first</p>"_s);
    // A script waits with the writes, in its place among them.
    m_browser->runScript(u"document.writeln('<p>' + document.getElementsByTagName('p').length + '</p>');"_s);
    m_browser->writeln(u"<p>second</p>"_s);
    QCOMPARE(m_browser->ReadyState(), int(Browser::ReadyLoading));
    QVERIFY(finished.wait(15000));
    QCOMPARE(bodyOf(*m_browser), u"<p>slow page</p>"_s); // the snapshot of the loaded page
    QVERIFY(m_browser->refreshSnapshotSync());
    // The queued steps ran in order after the load. The first write replaced the body, the script
    // then counted one p element, and the second write appended, giving first, 1, second.
    QCOMPARE(bodyOf(*m_browser), u"<p>first</p>\n<p>1</p>\n<p>second</p>\n"_s);
    QCOMPARE(m_browser->LocationURL(), m_server.url(u"/slow.html"_s));
    // Exactly one loadFinished was signalled, so the queued writes did not count as another load.
    QCOMPARE(finished.count(), 1);
}

void TestPageBrowser::navigateDuringLoadEndsWithNewPage()
{
    QVERIFY(load(u"/a.html"_s));
    QSignalSpy finished(m_browser, &Browser::loadFinished);
    QStringList bodiesAtComplete;
    // Records the body snapshot at each completion, so a completion for the abandoned slow page
    // would show up as an extra entry.
    connect(m_browser, &Browser::loadFinished, this, [&] { bodiesAtComplete << bodyOf(*m_browser); });
    // Counting hits beforehand lets the test wait until the slow request has reached the server
    // before it navigates away.
    const int before = m_server.hits(u"/slow.html"_s);
    m_browser->Navigate(m_server.url(u"/slow.html"_s));
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hits(u"/slow.html"_s), before + 1,
                              10000); // the first load is under way
    // The second Navigate replaces the first while that one is still loading. The state remains
    // loading and does not pass through complete.
    m_browser->Navigate(m_server.url(u"/dir/page.html"_s));
    QCOMPARE(m_browser->ReadyState(), int(Browser::ReadyLoading));
    QVERIFY(finished.wait(15000));
    QTest::qWait(800); // the abandoned answer comes meanwhile
    // Only one completion happened, and it was for the new page.
    QCOMPARE(bodiesAtComplete, QStringList{u"<p>in dir</p>"_s});
    QCOMPARE(m_browser->ReadyState(), int(Browser::ReadyComplete));
    QCOMPARE(m_browser->LocationURL(), m_server.url(u"/dir/page.html"_s));
}

void TestPageBrowser::writtenLinkResolvesAgainstPreviousPage()
{
    QVERIFY(load(u"/dir/page.html"_s));
    // Written relative references resolve against the URL of the page written into. From
    // /dir/page.html, next.html gives /dir/next.html and ../pic.gif gives /pic.gif.
    m_browser->writeln(u"<a id=\"l\" href=\"next.html\">next</a><img id=\"i\" src=\"../pic.gif\">"_s);
    // evaluate reads the live DOM, so no snapshot refresh is needed; href and src return resolved
    // absolute URLs.
    QCOMPARE(evaluate(*m_browser, u"document.getElementById('l').href"_s), m_server.url(u"/dir/next.html"_s));
    QCOMPARE(evaluate(*m_browser, u"document.getElementById('i').src"_s), m_server.url(u"/pic.gif"_s));
}

void TestPageBrowser::blankReadyPageLeavesNoHistory()
{
    // A blank page loaded only to have the pane ready ends like any load (the engine asks no
    // navigation question for it), and the first page after it drops it from the history.
    QSignalSpy finished(m_browser, &Browser::loadFinished);
    m_browser->Navigate(u"about:blank"_s);
    QVERIFY(finished.wait(15000)); // well before the load's time limit
    QCOMPARE(m_browser->ReadyState(), int(Browser::ReadyComplete));
    QVERIFY(load(u"/a.html"_s));
    // History holds only page A, so the blank page was dropped when the first real page loaded.
    QCOMPARE(m_browser->page()->history()->count(), 1);
    QVERIFY(load(u"/dir/page.html"_s));
    QVERIFY(m_browser->page()->history()->canGoBack()); // pages stay

    // A blank page written into is a page; the write waits for no time limit either.
    cleanup();
    init();
    m_browser->writeln(u"<p>written</p>"_s);
    // The write into the fresh pane does not complete at once, so the test polls for the complete
    // state.
    QTRY_COMPARE_WITH_TIMEOUT(m_browser->ReadyState(), int(Browser::ReadyComplete), 15000);
    QVERIFY(m_browser->refreshSnapshotSync());
    QCOMPARE(bodyOf(*m_browser), u"<p>written</p>\n"_s);
    QVERIFY(load(u"/a.html"_s));
    // The written page stays in history, unlike a blank page loaded only to make the pane ready.
    QVERIFY(m_browser->page()->history()->canGoBack());
}

void TestPageBrowser::hookSeesEveryNavigationAndCancels()
{
    QStringList seen;
    // Records every requested URL and cancels any URL that contains the ZQV_SN= marker, by setting
    // *cancel.
    QObject::connect(m_browser, &Browser::navigationRequested, [&seen](const QString& url, bool* cancel) {
        seen << url;
        *cancel = url.contains(u"ZQV_SN="_s);
    });

    // The client's own navigation, then the frame the page holds.
    QVERIFY(load(u"/frames.html"_s));
    // The iframe's request comes after the main page, so the test polls for it. The client's own
    // navigation must be the first URL seen.
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains(m_server.url(u"/frame.html"_s)), 10000);
    QCOMPARE(seen.first(), m_server.url(u"/frames.html"_s));

    // A link clicked in the main frame that the hook cancels: the page stays.
    seen.clear();
    QSignalSpy finished(m_browser, &Browser::loadFinished);
    evaluate(*m_browser, u"document.getElementById('intercepted').click()"_s);
    // Clicking the marked link produces exactly one request through the hook.
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1, 10000);
    QCOMPARE(seen.first(), m_server.url(u"/x?ZQV_SN=%E6%99%B4%E5%A4%A9&n=1"_s)); // encoded, not decoded
    QTRY_COMPARE_WITH_TIMEOUT(m_browser->ReadyState(), int(Browser::ReadyComplete), 10000);
    // Gives a late navigation 200 ms more to change the location before the page is checked.
    QTest::qWait(200);
    QCOMPARE(m_browser->LocationURL(), m_server.url(u"/frames.html"_s));
    QCOMPARE(evaluate(*m_browser, u"document.querySelector('p').textContent"_s), u"main"_s);
    // The server never saw /x, so the cancel stopped the request before it went out.
    QCOMPARE(m_server.hits(u"/x"_s), 0);

    // Navigations inside the frame: one cancelled (the frame stays), one let through.
    seen.clear();
    // Reads the iframe's own location through contentWindow, to tell which frame page is loaded.
    const QString frameLocation = u"document.getElementById('f').contentWindow.location.pathname"_s;
    evaluate(*m_browser, u"document.getElementById('f').contentDocument.getElementById('fx').click()"_s);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1, 10000);
    QCOMPARE(seen.first(), m_server.url(u"/y?ZQV_SN=frame"_s));
    QTest::qWait(200);
    // The cancelled frame navigation left the frame on its first page.
    QCOMPARE(evaluate(*m_browser, frameLocation), u"/frame.html"_s);
    evaluate(*m_browser, u"document.getElementById('f').contentDocument.getElementById('fl').click()"_s);
    // Polled because the frame loads asynchronously; the hook must have seen this URL last.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(*m_browser, frameLocation), u"/frame2.html"_s, 10000);
    QCOMPARE(seen.last(), m_server.url(u"/frame2.html"_s));

    // A plain link in the main frame goes through, and so does the load it starts.
    seen.clear();
    finished.clear();
    evaluate(*m_browser, u"document.getElementById('plain').click()"_s);
    QTRY_COMPARE_WITH_TIMEOUT(m_browser->LocationURL(), m_server.url(u"/a.html"_s), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_browser->ReadyState(), int(Browser::ReadyComplete), 10000);
    // The hook saw only the clicked URL, so the load started by the click raised no second
    // request.
    QCOMPARE(seen, QStringList{m_server.url(u"/a.html"_s)});
    QCOMPARE(bodyOf(*m_browser), u"<p>page A</p>"_s);

    // The client's own navigation, cancelled: the page stays and the state returns to 4.
    m_browser->Navigate(m_server.url(u"/dir/page.html?ZQV_SN=x"_s));
    // A client navigation enters loading at once, even though the hook will cancel it. The test
    // then waits for the state to return to complete.
    QCOMPARE(m_browser->ReadyState(), int(Browser::ReadyLoading));
    QTRY_COMPARE_WITH_TIMEOUT(m_browser->ReadyState(), int(Browser::ReadyComplete), 10000);
    QCOMPARE(seen.last(), m_server.url(u"/dir/page.html?ZQV_SN=x"_s));
    // The location and the body both still belong to page A.
    QCOMPARE(m_browser->LocationURL(), m_server.url(u"/a.html"_s));
    QCOMPARE(bodyOf(*m_browser), u"<p>page A</p>"_s);
}

void TestPageBrowser::failedAndSilentLoadsEndInComplete()
{
    QVERIFY(load(u"/a.html"_s));
    QSignalSpy finished(m_browser, &Browser::loadFinished);
    const tnk::test::RefusedPort refused;
    // This navigation fails, and the test requires that the failure still signals loadFinished and
    // ends in complete.
    m_browser->Navigate(refused.url(u"/none"_s));
    QVERIFY(finished.wait(15000));
    QCOMPARE(m_browser->ReadyState(), int(Browser::ReadyComplete));
    // The failed load replaced page A's content in the snapshot.
    QVERIFY(!bodyOf(*m_browser).contains(u"page A"_s));
    // Reloading the failed address fails again, and ends too.
    m_browser->setLoadTimeout(30000);
    m_browser->Refresh();
    QCOMPARE(m_browser->ReadyState(), int(Browser::ReadyLoading));
    QVERIFY(finished.wait(15000));
    QCOMPARE(m_browser->ReadyState(), int(Browser::ReadyComplete));

    // With a one-second limit, the never-answered page can end only by timeout. The elapsed time
    // of at least 900 ms shows that it did not end early.
    m_browser->setLoadTimeout(1000);
    QElapsedTimer clock;
    clock.start();
    m_browser->Navigate(m_server.url(u"/silent.html"_s));
    QCOMPARE(m_browser->ReadyState(), int(Browser::ReadyLoading));
    QVERIFY(finished.wait(15000));
    QVERIFY(clock.elapsed() >= 900);
    QCOMPARE(m_browser->ReadyState(), int(Browser::ReadyComplete));
}

void TestPageBrowser::geometryAndFocus()
{
    m_browser->setLeft(10);
    m_browser->setTop(20.4);
    m_browser->setWidth(300);
    m_browser->setHeight(200.6);
    // Fractional values are rounded to the nearest integer: top 20.4 becomes 20 and height 200.6
    // becomes 201.
    QCOMPARE(m_browser->widget()->geometry(), QRect(10, 20, 300, 201));
    QCOMPARE(m_browser->widget()->parentWidget(), &m_window);
    // Width() gives back the value set, as a double.
    QCOMPARE(m_browser->Width(), 300.0);

    QVERIFY(load(u"/a.html"_s));
    m_window.activateWindow();
    // The window must be active before focus can be given.
    QVERIFY(QTest::qWaitForWindowActive(&m_window));
    m_browser->SetFocus();
    // SetFocus may land on the widget itself or on its focus proxy, so either counts.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_browser->widget()->hasFocus() ||
            (m_browser->widget()->focusProxy() && m_browser->widget()->focusProxy()->hasFocus()),
        5000);
}

TNK_WEBENGINE_TEST_MAIN(TestPageBrowser)
#include "tst_pagebrowser.moc"
