// The lyric page in a real browser pane against the real companion service: the lyric under the
// title box, the page's scrolling and context menu, a timed lyric following the player, a
// not-found word link through the pane's navigation hook, saving from the page, the pane's focus,
// a collected song's link, and outside text that must stay text.
#include "browser/browserwait.h"
#include "lyricfixture.h"
#include "panes/pagebrowser.h"
#include "platform/gbktext.h"
#include "support/testhttpserver.h"
#include "support/testservice.h"
#include "support/webenginetestmain.h"

#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;
using namespace tnk::test;

namespace {

// Runs a script in the page and gives its result as text.
QString evaluate(Browser& pane, const QString& script)
{
    QString result = u"<no answer>"_s;
    bool done = false;
    static_cast<PageBrowser&>(pane).page()->runJavaScript(script, [&](const QVariant& v) {
        result = v.toString();
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return u"<no answer>"_s;
    return result;
}

// Whether the written page has been written to its end.
bool pageComplete(Browser& pane)
{
    return evaluate(pane, u"String(!!document.body && document.body.innerHTML.indexOf('免责声明') >= 0)"_s) ==
           u"true"_s;
}

// The top of the first text of the page that holds `text`, in page pixels; -1 when none does.
QString textTop(const QString& text)
{
    return u"(function(){var w=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT);"
           u"while(w.nextNode()){if(w.currentNode.nodeValue.indexOf('%1')>=0){var r=document.createRange();"
           u"r.selectNodeContents(w.currentNode);return "
           u"String(r.getBoundingClientRect().top+window.scrollY);}}"
           u"return '-1';})()"_s.arg(text);
}

// Whether the first element that `selector` finds is wholly within the pane's view.
QString inView(const QString& selector)
{
    return u"(function(){var r=document.querySelector('%1').getBoundingClientRect();"
           u"return String(r.top>=0&&r.bottom<=window.innerHeight);})()"_s.arg(selector);
}

// Mouse clicks on the pane's view. The events carry close times so that the browser counts two
// clicks in a row as a double-click.
class PaneMouse
{
public:
    explicit PaneMouse(Browser& pane)
        : m_view(pane.widget()->focusProxy() ? pane.widget()->focusProxy() : pane.widget())
    {}

    void doubleClick(QPointF at)
    {
        click(at);
        click(at);
    }
    // A click of its own, not a further click of a double-click.
    void press(QPointF at)
    {
        m_time += 5000;
        click(at);
    }

private:
    void click(QPointF at)
    {
        send(QEvent::MouseButtonPress, Qt::LeftButton, at);
        send(QEvent::MouseButtonRelease, Qt::NoButton, at);
    }
    void send(QEvent::Type type, Qt::MouseButtons buttons, QPointF at)
    {
        QMouseEvent event(type, at, at, m_view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(m_time += 20);
        QApplication::sendEvent(m_view, &event);
    }

    QWidget* m_view;
    ulong m_time = 1000000;
};

} // namespace

class TestLyricPane : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lyricUnderTheTitleBoxAndScrolling();
    void timedLyricFollowsThePlayer();
    void wordLinkThroughThePaneSearchesTheLyric();
    void saveFromThePageWritesTheFile();
    void focusInThePaneHidesTheAddressBar();
    void collectedSongKeepsItsAddressAsWritten();
    void siteTextAndKeywordNeverRunAsScript_data();
    void siteTextAndKeywordNeverRunAsScript();

private:
    void showLyricOf(const QString& keyword);
    void searchLyricsOn(const TestHttpServer& server);

    TestService m_service;
    std::unique_ptr<LyricFixture> m_fx;
};

void TestLyricPane::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestLyricPane::init()
{
    m_fx = std::make_unique<LyricFixture>(m_service.serviceBase(), true);
    MainForm& f = m_fx->f;
    QVERIFY(f.load());
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    waitForReady(f.wbLyric);
}

void TestLyricPane::cleanup()
{
    m_fx.reset();
}

void TestLyricPane::showLyricOf(const QString& keyword)
{
    MainForm& f = m_fx->f;
    f.txtLyricKey->setCurrentText(keyword);
    m_fx->controls.cmdRefreshLyric_MouseDown(1, 0, 1, 1);
    QTRY_VERIFY_WITH_TIMEOUT(pageComplete(f.wbLyric), 15000);
}

void TestLyricPane::searchLyricsOn(const TestHttpServer& server)
{
    ServiceConfiguration& config = m_fx->f.state.config;
    config.strsearchlyric1 = server.url(u"/lyric?w="_s);
    config.strsearchlyric2.clear();
    config.strbeginflag = u"<div class=\"lrc\">"_s;
    config.strendflag = u"</div>"_s;
}

void TestLyricPane::lyricUnderTheTitleBoxAndScrolling()
{
    MainForm& f = m_fx->f;
    showLyricOf(u"林夏 雨后的街"_s);
    Browser& pane = f.wbLyric;

    // The title box holds the song's title; the lyric stands below it.
    QCOMPARE(evaluate(pane, u"document.querySelector('input[name=\"imgTtl<\"]').value"_s), u"雨后的街"_s);
    const double boxBottom = evaluate(pane, u"String(document.querySelector('input[name=\"imgTtl<\"]')"
                                            u".getBoundingClientRect().bottom + window.scrollY)"_s)
                                 .toDouble();
    const double lyricTop = evaluate(pane, textTop(u"雨停了"_s)).toDouble();
    QVERIFY2(lyricTop > boxBottom, qPrintable(u"%1 %2"_s.arg(lyricTop).arg(boxBottom)));
    // The written scripts and frames are in place.
    QCOMPARE(evaluate(pane, u"typeof DoScroll"_s), u"function"_s);
    QVERIFY(evaluate(pane, u"document.querySelector('iframe').src"_s).contains(u"includeAdv.asp?zm="_s));

    // A double-click starts the scrolling; a press stops it.
    PaneMouse mouse(pane);
    const QPointF at(100, 300);
    const QString scrollTop = u"String(document.body.scrollTop)"_s;
    QCOMPARE(evaluate(pane, scrollTop), u"0"_s);
    mouse.doubleClick(at);
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(pane, scrollTop).toInt() > 5, 10000);
    mouse.press(at);
    QTest::qWait(100);
    const QString stopped = evaluate(pane, scrollTop);
    QTest::qWait(300);
    QCOMPARE(evaluate(pane, scrollTop), stopped);

    // The context menu stays closed.
    QCOMPARE(evaluate(pane, u"(function(){var e=new MouseEvent('contextmenu',{bubbles:true,cancelable:true});"
                            u"document.body.dispatchEvent(e);return String(e.defaultPrevented);})()"_s),
             u"true"_s);
}

void TestLyricPane::timedLyricFollowsThePlayer()
{
    MainForm& f = m_fx->f;
    Browser& pane = f.wbLyric;
    LyricSync& sync = m_fx->page.sync();
    // An untagged lyric: nothing follows the player.
    showLyricOf(u"林夏 纸飞机"_s);
    QVERIFY(!sync.followsPlayer());

    // A lyric site's timed lyric, a line a second for two minutes, longer than the pane; the
    // chorus is sung twice.
    TestHttpServer server;
    QVERIFY(server.listen());
    QString lines = u"[ti:长歌]<br>[00:10.50][01:35.50]副歌"_s;
    for (int i = 0; i < 120; ++i)
        lines +=
            u"<br>[%1:%2.00]第%3行"_s.arg(i / 60, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0')).arg(i);
    server.page(u"/lyric"_s,
                u"<html><head><meta charset=utf-8></head><body><div class=\"lrc\"><b>长歌</b><p>"_s + lines +
                    u"</p></div></body></html>"_s);
    searchLyricsOn(server);
    showLyricOf(u"长歌"_s);
    QTRY_VERIFY(sync.followsPlayer());
    const QString text = evaluate(pane, u"document.body.innerText"_s);
    QVERIFY(text.contains(u"第119行"_s) && !text.contains(u"[00:"_s) && !text.contains(u"[ti:"_s));

    // The line sung, as its text and its time.
    const QString sung =
        u"(function(){var n=document.querySelectorAll('.tnk-now');"
        u"return n.length==1?n[0].textContent+'@'+n[0].getAttribute('data-t'):String(n.length);})()"_s;
    QCOMPARE(evaluate(pane, sung), u"0"_s);
    QCOMPARE(evaluate(pane, inView(u".tnk-line[data-t=\"100000\"]"_s)), u"false"_s);
    const struct
    {
        qint64 ms;
        QString line;
    } steps[] = {
        {100500, u"第100行@100000"_s}, {101000, u"第101行@101000"_s}, {95600, u"副歌@95500"_s},
        {2500, u"第2行@2000"_s},       {10400, u"第10行@10000"_s},    {10600, u"副歌@10500"_s},
    };
    for (const auto& step : steps) {
        sync.followPlayerPosition(step.ms);
        QTRY_COMPARE(evaluate(pane, sung), step.line);
        QCOMPARE(evaluate(pane, inView(u".tnk-now"_s)), u"true"_s);
    }
    QCOMPARE(evaluate(pane, inView(u".tnk-line[data-t=\"100000\"]"_s)), u"false"_s);

    // While the double-click scroll runs, the line sung is still marked but the view is the
    // scroll's; once a press has stopped it, the lines bring themselves into view again.
    const QStringList centre =
        evaluate(pane, u"(function(){var r=document.querySelector('.tnk-now').getBoundingClientRect();"
                       u"return (r.left+10)+' '+(r.top+r.height/2);})()"_s)
            .split(u' ');
    const QPointF at(centre.value(0).toDouble(), centre.value(1).toDouble());
    PaneMouse mouse(pane);
    const QString scrollY = u"String(window.scrollY)"_s;
    const int before = evaluate(pane, scrollY).toInt();
    mouse.doubleClick(at);
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(pane, scrollY).toInt() > before, 10000);
    sync.followPlayerPosition(100500);
    QTRY_COMPARE(evaluate(pane, sung), u"第100行@100000"_s);
    QTest::qWait(200);
    QCOMPARE(evaluate(pane, inView(u".tnk-now"_s)), u"false"_s);
    mouse.press(at);
    // The press reaches the page's handler on its own time: wait until the view stands still.
    const auto standsStill = [&] {
        const QString y = evaluate(pane, scrollY);
        QTest::qWait(150);
        return evaluate(pane, scrollY) == y;
    };
    QTRY_VERIFY_WITH_TIMEOUT(standsStill(), 10000);
    sync.followPlayerPosition(101500);
    QTRY_COMPARE(evaluate(pane, sung), u"第101行@101000"_s);
    QCOMPARE(evaluate(pane, inView(u".tnk-now"_s)), u"true"_s);

    // Another page in the pane: the player's position no longer reaches it.
    f.wbLyric.Navigate(f.addresses.lyricStart());
    waitForReady(pane);
    QVERIFY(!sync.followsPlayer());
}

void TestLyricPane::wordLinkThroughThePaneSearchesTheLyric()
{
    MainForm& f = m_fx->f;
    m_fx->songs.clear();
    showLyricOf(u"周小岚 月光河"_s);
    Browser& pane = f.wbLyric;
    QVERIFY(evaluate(pane, u"document.body.innerHTML"_s).contains(u"Tunoka提示:"_s));
    QCOMPARE(
        evaluate(pane, u"String(document.querySelectorAll('a[href*=\"flagonlysearchlyric\"]').length)"_s),
        u"2"_s);

    // A click on the singer's word: the pane stays, a lyric search for that word alone runs.
    const QString pageUrl = pane.LocationURL();
    evaluate(pane, u"document.querySelector('a[title=\"点击部分关键字[周小岚]分别搜索\"]').click()"_s);
    QTRY_COMPARE(f.txtLyricKey->currentText(), u"周小岚"_s);
    QTRY_VERIFY_WITH_TIMEOUT(LyricFixture::loaded(f.wbSong).endsWith(u"/lrc?word=周小岚&pn=0"_s), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(
        pageComplete(pane) && evaluate(pane, u"document.body.innerHTML"_s).contains(u"青石巷"_s), 15000);
    QCOMPARE(f.txtSN->currentText(), u"周小岚"_s);
    QCOMPARE(m_fx->songs.count(), 0); // no song search
    QCOMPARE(pane.LocationURL(), pageUrl);
}

void TestLyricPane::saveFromThePageWritesTheFile()
{
    MainForm& f = m_fx->f;
    showLyricOf(u"林夏 雨后的街"_s);
    Browser& pane = f.wbLyric;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"lyric.tnk"_s);
    // The print frame of the lyric page holds the service's save link.
    const QString saveLink = u"document.querySelector('iframe[src*=\"printLyric\"]').contentWindow.document"
                             u".querySelector('a[href*=\"ZQV_SAVE\"]')"_s;
    const QString toSave = saveLink + u".click()"_s;
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(pane, saveLink + u" !== null"_s), u"true"_s, 15000);

    // Cancelled: nothing written, no editor.
    evaluate(pane, toSave);
    QTRY_COMPARE(m_fx->h.dialogs.proposedNames, QStringList{u"雨后的街 林夏_歌词.tnk"_s});
    QVERIFY(QDir(dir.path()).isEmpty());
    QVERIFY(m_fx->editor.opened.isEmpty());

    m_fx->h.dialogs.fileNames.enqueue(path);
    // The frame went on to the save address; click again once that page is in.
    const QString frame = u"document.querySelector('iframe[src*=\"printLyric\"]').contentWindow"_s;
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(pane, u"String("_s + frame + u".location.href.indexOf('ZQV_SAVE') >= 0 && "_s + frame +
                           u".document.readyState == 'complete' && "_s + saveLink + u" !== null)"_s),
        u"true"_s, 15000);
    evaluate(pane, toSave);
    QTRY_COMPARE(m_fx->editor.opened, QStringList{path});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    // The library's lyric is time-tagged: the file is a timed lyric file with the tags it had.
    const QStringList lines = fromGbkFileBytes(bytes).split(u"\r\n"_s);
    const QStringList expected = {u"[ti:雨后的街]"_s,
                                  u"[re:Corvane Tunoka]"_s,
                                  u"[00:00.20]雨停了 街灯一盏一盏亮"_s,
                                  u"[00:01.40]积水里住着另一座城"_s,
                                  u"[00:02.60]你的伞还靠在我门旁"_s,
                                  u"[00:03.80]我替它等一个晴天"_s,
                                  u"[00:05.00]雨后的街 慢慢走回家"_s,
                                  QString()};
    QCOMPARE(lines, expected);
    // The lyric page stays.
    QVERIFY(pageComplete(pane));
}

void TestLyricPane::focusInThePaneHidesTheAddressBar()
{
    MainForm& f = m_fx->f;
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.Frame2->show();
    f.txtSN->setFocus();
    f.wbLyric.SetFocus();
    QTRY_VERIFY(f.Frame2->isHidden());
}

void TestLyricPane::collectedSongKeepsItsAddressAsWritten()
{
    MainForm& f = m_fx->f;
    TestHttpServer server;
    QVERIFY(server.listen());
    // Row addresses keep the escapes as the engine wrote them, lower case included.
    const QString song = server.url(u"/media/%e5%91%a8%20x.mp3"_s);
    server.page(u"/fav"_s,
                u"<html><head><meta charset=utf-8></head><body><a id=song href=\"adv.asp?ZQV_SN=周%20x"
                u"&amp;ZQV_URL="_s +
                    song + u"\">周 x</a></body></html>"_s);
    m_fx->songs.clear();
    QVERIFY(m_fx->songs.AppendRow(u"1.周 x"_s, song));
    f.wbLyric.Navigate(server.url(u"/fav"_s));
    waitForReady(f.wbLyric);

    evaluate(f.wbLyric, u"document.getElementById('song').click(); ''"_s);
    QTRY_COMPARE(f.lblPlaying->text(), m_fx->songs.url(0));
    QCOMPARE(m_fx->links.checked, QStringList{song});
    QCOMPARE(f.txtSN->currentText(), u"周 x"_s); // the name is read as text
    QCOMPARE(f.wbLyric.LocationURL(), server.url(u"/fav"_s));
}

void TestLyricPane::siteTextAndKeywordNeverRunAsScript_data()
{
    // "%1" stands for the port of the test server that a running script would call.
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("site");
    // The end marker inside an attribute value: the cut leaves the picture's tag open.
    QTest::newRow("tag left open by the cut")
        << u"雨后的街"_s
        << u"<html><body><div class=\"lrc\">雨停了<br><img src=\"x\" "
           u"onerror=\"fetch('http://127.0.0.1:%1/ran')\" title=\"</div>\"></div></body></html>"_s;
    // A double quote in the keyword, written into the not-found notice's link.
    QTest::newRow("quote in the keyword") << u"x=q\"onmouseover=\"fetch('//127.0.0.1\\x3a%1/ran');//"_s
                                          << u"<html><body>建议您检查输入文字有无错误</body></html>"_s;
}

void TestLyricPane::siteTextAndKeywordNeverRunAsScript()
{
    QFETCH(QString, keyword);
    QFETCH(QString, site);
    TestHttpServer server;
    QVERIFY(server.listen());
    const QString port = QString::number(server.port());
    keyword.replace(u"%1"_s, port);
    server.page(u"/lyric"_s, site.replace(u"%1"_s, port));
    MainForm& f = m_fx->f;
    searchLyricsOn(server);

    f.txtLyricKey->setCurrentText(keyword);
    m_fx->controls.cmdRefreshLyric_MouseDown(1, 0, 1, 1);
    Browser& pane = f.wbLyric;
    QTRY_VERIFY_WITH_TIMEOUT(pageComplete(pane), 15000);
    QVERIFY(server.requests().first().startsWith(u"/lyric?w="_s));
    // Pointing at every link, as a reader would; the picture has failed to load by the time the
    // page's own request below has come in.
    evaluate(pane, u"document.querySelectorAll('a').forEach(function(a){"
                   u"a.dispatchEvent(new MouseEvent('mouseover',{bubbles:true}));});'';"_s);
    QTest::qWait(500);
    evaluate(pane, u"fetch('%1');''"_s.arg(server.url(u"/page"_s)));
    QTRY_VERIFY_WITH_TIMEOUT(server.requests().contains(u"/page"_s), 10000);
    QVERIFY2(!server.requests().contains(u"/ran"_s), qPrintable(server.requests().join(u' ')));
}

TNK_WEBENGINE_TEST_MAIN(TestLyricPane)
#include "tst_lyricpane.moc"
