// The lyric page in a real browser pane against the real companion service: the lyric under the
// title box, the page's scrolling and context menu, a not-found word link through the pane's
// navigation hook, saving from the page, the pane's focus, a collected song's link, and outside
// text that must stay text.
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

} // namespace

class TestLyricPane : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lyricUnderTheTitleBoxAndScrolling();
    void wordLinkThroughThePaneSearchesTheLyric();
    void saveFromThePageWritesTheFile();
    void focusInThePaneHidesTheAddressBar();
    void collectedSongKeepsItsAddressAsWritten();
    void siteTextAndKeywordNeverRunAsScript_data();
    void siteTextAndKeywordNeverRunAsScript();

private:
    void showLyricOf(const QString& keyword);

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

    // A double-click starts the scrolling; a press stops it. The events carry close times so that
    // the browser counts the second press as a double-click.
    QWidget* view = pane.widget()->focusProxy() ? pane.widget()->focusProxy() : pane.widget();
    const QPointF at(100, 300);
    ulong time = 1000000;
    auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(time += 20);
        QApplication::sendEvent(view, &event);
    };
    const QString scrollTop = u"String(document.body.scrollTop)"_s;
    QCOMPARE(evaluate(pane, scrollTop), u"0"_s);
    for (int click = 0; click < 2; ++click) {
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(pane, scrollTop).toInt() > 5, 10000);
    time += 5000; // a press of its own, not a third click
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    QTest::qWait(100);
    const QString stopped = evaluate(pane, scrollTop);
    QTest::qWait(300);
    QCOMPARE(evaluate(pane, scrollTop), stopped);

    // The context menu stays closed.
    QCOMPARE(evaluate(pane, u"(function(){var e=new MouseEvent('contextmenu',{bubbles:true,cancelable:true});"
                            u"document.body.dispatchEvent(e);return String(e.defaultPrevented);})()"_s),
             u"true"_s);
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
    const QStringList lines = fromGbkFileBytes(bytes).split(u"\r\n"_s);
    QCOMPARE(lines.at(1), u"    Corvane("_s + f.settings.homePageUrl + u") Tunoka 欢迎您"_s);
    QVERIFY(lines.contains(u"    雨后的街"_s));
    QVERIFY(lines.contains(u"    雨后的街 慢慢走回家"_s));
    QCOMPARE(lines.at(lines.size() - 4), u"    官方下载网址:"_s + f.settings.homePageUrl + u"index.htm"_s);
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
    f.state.config.strsearchlyric1 = server.url(u"/lyric?w="_s);
    f.state.config.strsearchlyric2.clear();
    f.state.config.strbeginflag = u"<div class=\"lrc\">"_s;
    f.state.config.strendflag = u"</div>"_s;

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
