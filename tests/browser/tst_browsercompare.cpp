// The fetching browser must give the same element list as a real browser for the same page:
// the harvester and the lyric search read the hidden browser's list, and their markers are
// written against what a browser's DOM gives.

#include "browser/fetchbrowser.h"
#include "gbktext.h"
#include "panes/pagebrowser.h"
#include "support/testhttpserver.h"
#include "support/webenginetestmain.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using tnk::Browser;
using tnk::FetchBrowser;
using tnk::PageBrowser;
using tnk::test::TestHttpServer;
using tnk::test::toGbk;

namespace {

// Each entry holds one test page: its row name, the Content-Type header it is served with, and the
// raw body bytes.
struct Page
{
    const char* name;
    QByteArray contentType;
    QByteArray body;
};

QByteArray utf8(const QString& s)
{
    return s.toUtf8();
}

// Where two serializations part, with some text around it, short enough for a test message.
QString firstDifference(const QString& fetched, const QString& shown)
{
    // The scan stops at the first differing character. When one string is a prefix of the other,
    // it stops at the shorter one's length.
    qsizetype at = 0;
    while (at < fetched.size() && at < shown.size() && fetched[at] == shown[at])
        ++at;
    // The excerpt starts up to 60 characters before the difference and spans 160 characters. A
    // difference at 200 shows characters 140 to 299 of each string.
    const qsizetype from = std::max<qsizetype>(0, at - 60);
    return u"at %1 of %2/%3\n fetched: ...%4\n browser: ...%5"_s.arg(at)
        .arg(fetched.size())
        .arg(shown.size())
        .arg(fetched.mid(from, 160).replace(QChar(0), u"\\0"_s),
             shown.mid(from, 160).replace(QChar(0), u"\\0"_s));
}

// Each page exercises parsing rules where a simple parser would give a different tree from a
// browser: implied tags, entities, raw text elements, misnesting, foreign content, encodings and
// nesting depth.
QList<Page> pages()
{
    // A header with no charset leaves the encoding to a meta tag or, failing that, to each
    // browser's own guess.
    const QByteArray html = "text/html";
    const QByteArray htmlUtf8 = "text/html; charset=utf-8";
    QList<Page> list;

    list.append(
        {"nested tables", htmlUtf8,
         "<!DOCTYPE html><html><head><title>t</title></head><body>\n"
         "<table border=1 width=\"100%\"><tr><td>a<td>b\n"
         "<table><tr><th>inner</th></tr><tr><td><table><tr><td>deep</td></tr></table></td></tr></table>\n"
         "</td></tr><tr><td colspan=2>c</table>\n"
         "<table><thead><tr><td>h</thead><tr><td>implied tbody after thead</table>\n"
         "<table><caption>cap</caption><colgroup><col span=2></colgroup><tr><td>x</td></tr></table>\n"
         "</body></html>"});

    list.append(
        {"entities and nbsp", htmlUtf8,
         "<html><body><p>a &amp; b &lt;c&gt; &quot;d&quot; &#39;e&#39; &copy; &#x4e2d;&#25991; &nbsp;x&nbsp;"
         "&#160;</p><p>bare & amp, &ampx, &notit; &noti; &amp;amp; &#0; &#x110000; &#128; &unknown;</p>"
         "<div title=\"&lt;&gt;&amp;&nbsp;&quot;\" data-a=\"x&ampy=1\" data-b='&amp=' data-c=\"&notit;\">"
         "t</div><p>\xC2\xA0raw nbsp\xC2\xA0</p></body></html>"});

    // The header gives no charset, so only the meta tag says the bytes are UTF-8.
    list.append({"chinese utf-8 declared by meta", html,
                 utf8(u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                      u"<title>歌词搜索</title></head><body><div class=\"lrc\">月亮代表我的心<br>"
                      u"你问我爱你有多深，我爱你有几分<br>&nbsp;——邓丽君</div>"
                      u"<a href=\"/s?word=周杰伦&amp;pn=10\" title=\"“晴天”\">晴天</a></body></html>"_s)});

    list.append(
        {"script style comments", htmlUtf8,
         "<!-- before html --><html><!-- in html --><head>\n"
         "<style>p > b { content: \"&amp;<\"; } /* </p> */</style>\n"
         "<script>var s = \"<div>&amp;</div>\"; if (1 < 2 && 3 > 2) { s += '</scr' + 'ipt>'; }</script>\n"
         "<script type=\"text/template\"><p class=\"x\">&lt;tpl</p></script>\n"
         "</head><body><!--c1--><p>x<!-- c2 -- with dashes --->y</p><!---->"
         "<script>/* <!-- */ var t = 1; /* --> */</script>"
         "<xmp><b>&amp;</b></xmp><noembed><i>ne</i></noembed><iframe><p>fallback & text</p></iframe>"
         "<!-- after content --></body><!-- after body --></html><!-- after html -->\n"});

    list.append({"malformed markup", htmlUtf8,
                 "<html><body><div><p>one<p>two<div>three</p>four</div>"
                 "<b>bold<i>both</b>italic</i>plain"
                 "<a href=x>a1<a href=y>a2</a>"
                 "<table>stray text<tr><td>cell</td></tr>more<form><input name=q></form></table>"
                 "<ul><li>1<li>2</ul><li>loose"
                 "</span></br></p><p>after stray ends"
                 "<select><option>o1<option selected>o2<optgroup label=g><option>o3</select>"
                 "<dl><dt>t<dd>d<dt>t2</dl><h1>h<h2>h2</h1>"
                 "<font color=red><p>font across p</font>still font?</p>"
                 "<div><span>unclosed span<div>unclosed div"});

    list.append({"attributes and quotes", htmlUtf8,
                 "<html><body>"
                 "<a href='/s?a=1&b=2&amp;c=3' title='say \"hi\"' data-x=\"it's\" ID=Up CLASS=\"A b\">q</a>"
                 "<img src=\"a.png\" alt=\"<tag> & more\" width=10 height=10 /><br/>"
                 "<input type=checkbox checked disabled value=''>"
                 "<div a=1 a=2 b = spaced c=\"multi\nline\" d=\"tab\there\">dup</div>"
                 "<p onclick=\"alert('x')\" style='color:red;font-family:\"A\"'>s</p>"
                 "<td>td outside table</td></body></html>"});

    const QString gbkText =
        u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
        u"<title>百度MP3搜索_晴天</title></head><body>"
        u"<table><tr><td><a href=\"http://127.0.0.1/a.mp3\" title=\"晴天\">晴天</a></td><td>3.5 m</td>"
        u"<td>周杰伦&nbsp;叶惠美</td></tr></table><p>歌词：故事的小黄花，从出生那年就飘着</p></body></html>"_s;
    // The meta tag names gb2312 while the bytes are produced by the GBK converter; the text is
    // within what both read alike.
    list.append({"gbk declared by meta", html, toGbk(gbkText)});
    QString headerOnly = gbkText;
    headerOnly.remove(u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"_s);
    // These are the same GBK bytes without the meta tag, so the charset now comes only from the
    // header.
    list.append({"gbk declared by header", "text/html; charset=GBK", toGbk(headerOnly)});

    list.append({"noscript template pre textarea", htmlUtf8,
                 "<!DOCTYPE html><html><head><noscript><style>p{}</style><link rel=a></noscript></head>"
                 "<body><noscript><p>no <b>script</b> &amp; more</p></noscript>"
                 "<template><tr><td>in template</td></tr></template>"
                 "<pre>\nfirst newline dropped\n\nkept</pre><pre>\n\ntwo</pre>"
                 "<textarea>\n<b>not bold</b> &amp;</textarea><listing>\nlst</listing>"
                 "<table><noscript>n</noscript><tr><td>t</td></tr></table>"
                 "</body></html>"});

    list.append({"noscript right after head", htmlUtf8,
                 "<html><head><title>x</title></head>\n<noscript><img src=none.png></noscript>\n"
                 "<body><p>b</p></body></html>"});

    list.append(
        {"svg math void unknown", htmlUtf8,
         "<!DOCTYPE html><html><body>"
         "<svg viewBox=\"0 0 10 10\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"><foreignObject>"
         "<div>html in svg</div></foreignObject><linearGradient gradientUnits=x><stop/></linearGradient>"
         "<a xlink:href=\"#x\"><text>t</text></a><path d=\"M0 0\"/><![CDATA[cdata <x> & y]]></svg>"
         "<math><mi>x</mi><annotation-xml encoding=\"text/html\"><p>p</p></annotation-xml></math>"
         "<custom-el "
         "some-attr=1>custom</custom-el><Foo-Bar>mixed</Foo-Bar><x-a><x-b>u</x-a>after<x-c>c<span>s</"
         "x-z>still c</x-c><x-d><b><x-e>e</x-d>d</b>"
         "<area><base><basefont><bgsound><col><embed><hr><img><input><keygen><link><meta><param>"
         "<source><track><wbr><image src=i.png><frame>"
         "</body></html>"});

    list.append({"misnesting and implied ends", htmlUtf8,
                 "<html><body><p><b>1<p>2</b>3<table><tr><td><b>x</td></tr></table><a "
                 "href=a><div>blk</a>tail</div><i><u><s>deep</i>after</s></u><b><table><tr><td>t</td></tr></"
                 "table></b><ol><li>a<ul><li>b</ol>c<h1>d<h1>e</h1><p><h2>f</h2><address><p>g</"
                 "address><pre><p>h</pre></body></html>"});
    list.append({"repeated html and body tags", htmlUtf8,
                 "<html lang=zh><body class=a><p>x</p><body id=b class=c><html data-x=1></body></html>"});
    list.append({"escaped script and raw text", htmlUtf8,
                 "<html><body><script><!--<script>var "
                 "a='</script>';</script>--></script><p>after</p><title>&amp;t<b></title><textarea><table></"
                 "textarea><style><!--</style>-->x</body></html>"});
    // The length is given explicitly because the literal holds NUL bytes. Without it, the array
    // would end at the first one.
    list.append(
        {"nul and odd references", htmlUtf8,
         QByteArray("<html><body><p>a\0b</p><p id=\"x\0y\">c</p>&#0;&#x80;&#x9F;&#xD800;<x\0y>z</x\0y><p "
                    "a\0b=1 c=\"\0\">q</p></body></html>",
                    109)});
    list.append({"table repair", htmlUtf8,
                 "<html><body><table><tr><td>a<table><td>b</table>c<tr><td>d</td><th>e<tbody><tr><td>f</"
                 "table><table><input type=hidden><input "
                 "type=text><select><option>s</select><textarea>ta</textarea></table></body></html>"});
    list.append(
        {"foreign content", htmlUtf8,
         "<html><body><svg><p>breaks out</p><g><font "
         "color=red>f</font></g></svg><math><mtext><b>b</b></mtext><mglyph/><malignmark/></"
         "math><svg><desc><div>d</div></desc><title>t</title></svg><svg xml:lang=en xlink:href=a "
         "xmlns=\"http://www.w3.org/2000/svg\" definitionURL=x attributeName=y><use "
         "xlink:href=\"#i\"/></svg><math definitionurl=u><mi xlink:type=simple>m</mi></math></body></html>"});

    // Past 512 open elements the browser stops nesting (a limit of its own, not of the language).
    const QByteArray divs = "<html><body>" + QByteArray("<div>").repeated(600) + "<p>deep<b>x</b></p>" +
                            QByteArray("</div>").repeated(600) + "<p>tail</p></body></html>";
    list.append({"nesting past the browser's limit", htmlUtf8, divs});
    // This opens 515 spans, placing the text and comment beyond the limit, then closes 4 and later
    // 511, which is 515 in all.
    const QByteArray spans = "<html><body>" + QByteArray("<span>").repeated(515) + "a<!--c--><i>b</i>c" +
                             QByteArray("</span>").repeated(4) + "d<b>e</b>" +
                             QByteArray("</span>").repeated(511) + "tail</body></html>";
    list.append({"text and comments past the limit", htmlUtf8, spans});
    // Two elements dropped from the language long ago, which the parser still treats by the old
    // rules: <menuitem> as empty, <isindex> expanded into a form.
    list.append({"obsolete menuitem and isindex", htmlUtf8,
                 "<html><body><menuitem>m</menuitem><isindex prompt=p></body></html>"});

    // An ignored "</>" right before a tag, and end tags with blanks or a "/" after the name.
    list.append({"empty end tags before tags", htmlUtf8,
                 "<html><head></><noscript><link rel=a></noscript></head><body><x-p></><x-q>a</x-p>b"
                 "</><noscript><i>n</i></noscript><x-a>t</x-a  >u<x-b>v</x-b/>w<x-c>x</x-c/y>z"
                 "<span></></><x-d>d</x-d></span><p></><noframes>f</noframes>g</p></body></html>"});

    list.append({"crlf whitespace text after body", htmlUtf8,
                 "\r\n<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<title>\r\nT\r\n</title>\r\n</head>\r\n"
                 "<body>\r\n<p>line1\r\nline2\rline3</p>\r\n</body>\r\n</html>\r\ntext after html\r\n"});

    list.append({"quirks p table and more", htmlUtf8,
                 "<html><body><p>para<table><tr><td>in quirks mode p stays open</td></tr></table>"
                 "<center>c</center><marquee>m</marquee><nobr>a<nobr>b</nobr>"
                 "<ruby>漢<rp>(</rp><rt>kan</rt><rp>)</rp></ruby><button><button>b</button>"
                 "<form><form><input></form></form><isindexx>z</isindexx>"
                 "<plaintext><b>all the rest is text</b></body></html>"});

    // The form the harvester reads: a result table with links and sizes.
    QByteArray results = "<html><head><meta charset=\"gbk\"><style>.t{}</style></head><body><div id=\"r\">";
    // This builds 30 result rows numbered from 0, with sizes from 1.5 m. For example, i = 0 gives
    // "第0首歌" and "1.5 m". Each href holds a blank and a bare "&" in its query.
    for (int i = 0; i < 30; ++i) {
        // Only the rows go through the GBK converter. The surrounding markup is plain ASCII, which
        // GBK encodes byte for byte the same.
        results += toGbk(u"<table class=\"t\"><tr><td><a href=\"http://127.0.0.1:9/m/%1 歌.mp3?x=1&y=2\" "
                         u"target=\"_blank\">第%1首歌</a></td><td><font color=#999>%2 m</font></td>"
                         u"<td>mp3</td></tr></table>"_s.arg(i)
                             .arg(1.5 + i));
    }
    results += "</div></body></html>";
    list.append({"result page", html, results});
    // This edits the local bytes after the first entry was appended; that entry keeps its own copy
    // with the meta tag.
    results.replace("<meta charset=\"gbk\">", "");
    // With neither a header charset nor a meta tag, both browsers must guess GBK from the bytes
    // alone.
    list.append({"result page undeclared", html, results});
    return list;
}

} // namespace

class TestBrowserCompare : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sameElementList_data();
    void sameElementList();

private:
    // One server serves every row. All routes are added while the data rows are built, before any
    // row runs.
    TestHttpServer m_server;
    QWidget m_window;
    PageBrowser* m_page = nullptr;
};

// The page browser fills an 800 by 600 window that is shown, so it loads and lays out pages like a
// visible pane.
void TestBrowserCompare::initTestCase()
{
    QVERIFY(m_server.listen());
    m_window.resize(800, 600);
    m_page = new PageBrowser(&m_window);
    m_page->setLeft(0);
    m_page->setTop(0);
    m_page->setWidth(800);
    m_page->setHeight(600);
    m_window.show();
}

void TestBrowserCompare::sameElementList_data()
{
    QTest::addColumn<QString>("path");
    int n = 0;
    for (const Page& p : pages()) {
        // Paths follow the order of pages(), from /page0.html upward, and each row is named after
        // its page.
        const QString path = u"/page%1.html"_s.arg(n++);
        TestHttpServer::Response r;
        r.contentType = p.contentType;
        r.body = p.body;
        m_server.route(path, r);
        QTest::newRow(p.name) << path;
    }
}

// Each page is loaded by the fetching browser first and then by the shown page browser. The
// element lists are then compared index by index, on tag name and inner HTML.
void TestBrowserCompare::sameElementList()
{
    QFETCH(QString, path);
    const QString url = m_server.url(path);

    FetchBrowser fetch;
    QSignalSpy fetched(&fetch, &Browser::loadFinished);
    fetch.Navigate(url);
    QVERIFY(fetched.wait(10000));

    QSignalSpy shown(m_page, &Browser::loadFinished);
    m_page->Navigate(url);
    // The state must already read loading right after Navigate returns, before any event has run.
    QCOMPARE(m_page->ReadyState(), int(Browser::ReadyLoading));
    QVERIFY(shown.wait(20000));
    QCOMPARE(m_page->ReadyState(), int(Browser::ReadyComplete));
    // This check is needed because two empty lists would match and the row would pass without a
    // page ever loading.
    QVERIFY(m_page->elementCount() > 0);

    // The first element where the lists part, if any.
    QString mismatch;
    const int n = std::min(fetch.elementCount(), m_page->elementCount());
    // The loop ends at the first mismatch, so the message reports only the earliest difference.
    for (int i = 0; i < n && mismatch.isEmpty(); ++i) {
        const QString where = u"element %1 (%2): "_s.arg(i).arg(m_page->tagName(i));
        if (fetch.tagName(i) != m_page->tagName(i))
            mismatch = where + u"fetched tag "_s + fetch.tagName(i);
        else if (fetch.innerHTML(i) != m_page->innerHTML(i))
            mismatch = where + firstDifference(fetch.innerHTML(i), m_page->innerHTML(i));
    }
    // Counts are compared only when the common part matched, so a count message never hides an
    // earlier content difference.
    if (mismatch.isEmpty() && fetch.elementCount() != m_page->elementCount())
        mismatch =
            u"%1 elements fetched, %2 in the browser"_s.arg(fetch.elementCount()).arg(m_page->elementCount());

    // For this one row a failure of the next check is expected, and the row stops there. If the
    // check passes, QtTest reports an unexpected pass.
    QEXPECT_FAIL("obsolete menuitem and isindex", "the HTML parser library follows older rules for these two",
                 Abort);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

TNK_WEBENGINE_TEST_MAIN(TestBrowserCompare)
#include "tst_browsercompare.moc"
