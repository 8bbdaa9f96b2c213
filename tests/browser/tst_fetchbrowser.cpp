/*
 * Tests the fetching browser end to end against one local HTTP server. The server starts listening
 * in initTestCase, and each case gives it paths with a body, header, delay or redirect. A case
 * loads pages through FetchBrowser, lets the event loop run until the ready state reaches
 * complete, and then checks the element list, content slices, charset choice, failure flag and the
 * server's hit counts. Some cases call HtmlDocument directly to check its lower-cased reading. The
 * fetch-ahead cases use the hit counts to show whether a Navigate took over an answer held from
 * expectNavigations or sent a request of its own.
 */
#include "browser/browserwait.h"
#include "browser/fetchbrowser.h"
#include "browser/htmldocument.h"
#include "gbktext.h"
#include "support/rawserver.h"
#include "support/testhttpserver.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

using namespace Qt::StringLiterals;
using tnk::Browser;
using tnk::DecodedPage;
using tnk::FetchBrowser;
using tnk::test::TestHttpServer;
using tnk::test::toGbk;

namespace {

// Loads and waits with the client's own wait. The browser's own time limit bounds the wait.
bool loadAndWait(FetchBrowser& browser, const QString& url)
{
    // Caps the limit at 5000 ms so that a silent server cannot hold a case for long. A lower limit
    // set by the caller, such as the 600 ms of the silent-server case, is left alone.
    if (browser.loadTimeout() > 5000)
        browser.setLoadTimeout(5000);
    browser.Navigate(url);
    // Navigate must leave complete at once. If the browser still read complete here, the wait
    // could return the old page, so the helper reports failure instead.
    if (browser.ReadyState() == Browser::ReadyComplete)
        return false; // must fall below 4 at once
    // Success is judged only by the state after the wait. A load that ends failed but in complete,
    // as the failure cases below expect, still returns true.
    tnk::waitForReady(browser);
    return browser.ReadyState() == Browser::ReadyComplete;
}

// Returns the content of the first element tagged BODY. The text "<no body>" makes a missing body
// fail any comparison, even one that expects an empty string.
QString bodyOf(const Browser& b)
{
    for (int i = 0; i < b.elementCount(); ++i) {
        if (b.tagName(i) == u"BODY")
            return b.innerHTML(i);
    }
    return u"<no body>"_s;
}

// The browser layer's diagnostic lines written while it lives, with the given logging rules.
class BrowserLines
{
public:
    // Clears lines left by an earlier instance before the rules take effect. The previous handler
    // is kept so the destructor can put it back. Because s_lines is static, only one instance at a
    // time gives meaningful lines.
    explicit BrowserLines(const QString& rules)
    {
        s_lines.clear();
        QLoggingCategory::setFilterRules(rules);
        m_previous = qInstallMessageHandler(&BrowserLines::record);
    }
    // Puts the earlier handler back and resets the filter rules to an empty set, so the next case
    // starts quiet.
    ~BrowserLines()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    const QStringList& lines() const { return s_lines; }

private:
    // Keeps only messages whose category is exactly "tnk.browser". Messages with no category or
    // another one are dropped and are not handed on to the previous handler.
    static void record(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        if (context.category && QByteArrayView(context.category) == "tnk.browser")
            s_lines << message;
    }
    // Static so that the plain function pointer installed as handler can reach it without an
    // instance.
    static inline QStringList s_lines;
    QtMessageHandler m_previous;
};

} // namespace

// QtTest runs the private slots in declaration order, and the last case depends on running after
// all the others.
class TestFetchBrowser : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void charsetChoice_data();
    void charsetChoice();
    void elementListAndSlices();
    void lowerCasedReadingEqualsEachElementLowerCased_data();
    void lowerCasedReadingEqualsEachElementLowerCased();
    void cjkRangeHasNoCase();
    void lowerCasedContentOutlivesDocument();
    void contentOpeningWithByteOrderMark();
    void failedLoadsEndInComplete_data();
    void failedLoadsEndInComplete();
    void failedLoadWritesOneLineWhenTurnedOn_data();
    void failedLoadWritesOneLineWhenTurnedOn();
    void silentServerTimesOutWhileEventsRun();
    void overSizeAnswerIsCut_data();
    void overSizeAnswerIsCut();
    void navigateDuringLoadReadsNewPage();
    void writelnReplacesThenAppends();
    void writeDuringLoadWaitsForIt();
    void refreshReloadsCurrentAddress();
    void redirectsAndHook();
    void expectedNavigationIsFetchedAhead();
    void answersHeldAheadAreBounded();
    void answerFetchedAheadIsReadAsItsOwnLoad_data();
    void answerFetchedAheadIsReadAsItsOwnLoad();
    void answerAlreadyInEndsTheWaitWithoutOtherEvents();
    void pageReaderRunsWithTheParseAhead();
    void addressTextIsSentEncoded();
    void hostileNestingEndsInComplete();
    void waitEndsWhenBrowserGoesAway();
    void abandonedWaitsReturnAtOnce(); // last: the program-ending state stays

private:
    // Shared by every case. Each case adds the paths it needs under names of its own, such as /ah1
    // or /held2.
    TestHttpServer m_server;
};

// If listen fails here, QtTest skips every later case, since all of them load from this server.
void TestFetchBrowser::initTestCase()
{
    QVERIFY(m_server.listen());
}

// Each row gives the Content-Type header, the body bytes, the charset name the browser should
// report and the expected DecodedPage::Source as an int. The gbk and gb2312 labels are both
// expected to be reported as GB18030.
void TestFetchBrowser::charsetChoice_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<int>("source");

    const QString chinese = u"中文歌词：月亮代表我的心"_s;
    const QByteArray gbk = toGbk(chinese);
    const QByteArray utf8 = chinese.toUtf8();
    // Every row carries the same Chinese line in one encoding or the other. The body check in
    // charsetChoice passes only if the chosen charset decodes it back.
    const auto page = [](const QByteArray& head, const QByteArray& text) -> QByteArray {
        return "<html><head>" + head + "</head><body><p>" + text + "</p></body></html>";
    };
    const int header = int(DecodedPage::Source::HttpHeader);
    const int meta = int(DecodedPage::Source::Meta);
    const int detected = int(DecodedPage::Source::Detected);

    // The UTF-8 meta sits over a GBK body, so a browser that read the meta instead of the header
    // would garble the text.
    QTest::newRow("header beats meta")
        << QByteArray("text/html; charset=GBK") << page("<meta charset=\"utf-8\">", gbk)
        << QByteArray("GB18030") << header;
    QTest::newRow("header utf-8 beats meta gbk")
        << QByteArray("text/html;charset=\"utf-8\"") << page("<meta charset=gb2312>", utf8)
        << QByteArray("UTF-8") << header;
    QTest::newRow("meta charset") << QByteArray("text/html") << page("<meta charset='gbk'>", gbk)
                                  << QByteArray("GB18030") << meta;
    QTest::newRow("meta http-equiv")
        << QByteArray("text/html")
        << page("<title>x</title><META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=gb2312\">",
                gbk)
        << QByteArray("GB18030") << meta;
    // Without http-equiv, the content attribute gives no charset. Detection then decides, and it
    // finds GBK despite the windows-1252 label.
    QTest::newRow("meta content without http-equiv is ignored")
        << QByteArray("text/html") << page("<meta content=\"text/html; charset=windows-1252\">", gbk)
        << QByteArray("GB18030") << detected;
    // A decoy meta sits inside a script string and more than 3000 bytes of padding come first. The
    // real gbk meta after the script must still be found, and the decoy must not be taken.
    QTest::newRow("meta after a long head script")
        << QByteArray("text/html")
        << page("<script>var s = '" + QByteArray(3000, 'x') +
                    "<meta charset=utf-8>';</script><meta charset=gbk>",
                gbk)
        << QByteArray("GB18030") << meta;
    // A label the browser does not know is passed over, so the meta decides.
    QTest::newRow("unknown header label falls to meta")
        << QByteArray("text/html; charset=no-such-thing") << page("<meta charset=gbk>", gbk)
        << QByteArray("GB18030") << meta;
    QTest::newRow("detected gbk") << QByteArray("text/html") << page({}, gbk) << QByteArray("GB18030")
                                  << detected;
    // Repeats the GBK text 400 times so that detection runs over a long body as well as a short
    // one.
    QTest::newRow("detected gbk, long page")
        << QByteArray("text/html") << page({}, gbk.repeated(400)) << QByteArray("GB18030") << detected;
    QTest::newRow("detected utf-8") << QByteArray("text/html") << page({}, utf8) << QByteArray("UTF-8")
                                    << detected;
    // EF BB BF is the UTF-8 byte order mark. It outranks a header that says gbk.
    QTest::newRow("byte order mark beats header")
        << QByteArray("text/html; charset=gbk") << QByteArray("\xEF\xBB\xBF") + page({}, utf8)
        << QByteArray("UTF-8") << int(DecodedPage::Source::ByteOrderMark);
}

void TestFetchBrowser::charsetChoice()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, charset);
    QFETCH(int, source);

    // Each row gets its own path from its data tag, with spaces turned to hyphens. For example,
    // "meta charset" becomes /charset/meta-charset, so no two rows share a route.
    const QString path = u"/charset/"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    TestHttpServer::Response r;
    r.contentType = contentType;
    r.body = bytes;
    m_server.route(path, r);

    FetchBrowser browser;
    QVERIFY(loadAndWait(browser, m_server.url(path)));
    QCOMPARE(browser.documentCharset(), charset);
    QCOMPARE(int(browser.documentCharsetSource()), source);
    // QVERIFY2 prints the whole body when the decoded text is missing.
    QVERIFY2(bodyOf(browser).contains(u"中文歌词：月亮代表我的心"_s), qPrintable(bodyOf(browser)));
}

void TestFetchBrowser::elementListAndSlices()
{
    // Elements in document order with their content cut from one serialization; template content
    // is not part of the document's list, a <noscript> holds text as with scripting on.
    m_server.route(u"/slices"_s,
                   "<!DOCTYPE html><html><head><noscript><link rel=x></noscript></head><body>"
                   "<table><tr><td class=\"a\">1&nbsp;&amp;<br></td></tr></table>"
                   "<template><p>t</p></template><svg viewbox=\"0 0 1 1\"><foreignobject/></svg>"
                   "</body></html>",
                   "text/html; charset=utf-8");
    // Loads the page through the server, so the list comes from the same path a real page takes.
    FetchBrowser b;
    QVERIFY(loadAndWait(b, m_server.url(u"/slices"_s)));
    QStringList tags;
    for (int i = 0; i < b.elementCount(); ++i)
        tags << b.tagName(i);
    // HTML tags come back upper-cased, while SVG tags keep their case and foreignobject gets its
    // camel-cased name. TBODY is added by the parser, and the <p> inside TEMPLATE is absent from
    // the list.
    QCOMPARE(tags, QStringList({u"HTML"_s, u"HEAD"_s, u"NOSCRIPT"_s, u"BODY"_s, u"TABLE"_s, u"TBODY"_s,
                                u"TR"_s, u"TD"_s, u"BR"_s, u"TEMPLATE"_s, u"svg"_s, u"foreignObject"_s}));
    // Index 2 is NOSCRIPT. Its content is raw text, so the link comes back exactly as written,
    // with no quotes added.
    QCOMPARE(b.innerHTML(2), u"<link rel=x>"_s);
    // Index 7 is the TD. Its content serializes the non-breaking space and the ampersand as
    // character references.
    QCOMPARE(b.innerHTML(7), u"1&nbsp;&amp;<br>"_s);
    // BR at index 8 is a void element, so its content is empty.
    QCOMPARE(b.innerHTML(8), QString());
    QCOMPARE(b.innerHTML(9), u"<p>t</p>"_s);
    // Index 10 is svg. The self-closing foreignobject is serialized with an explicit end tag.
    QCOMPARE(b.innerHTML(10), u"<foreignObject></foreignObject>"_s);
    // The TABLE's content includes the TBODY the parser inserted.
    QCOMPARE(b.innerHTML(4), u"<tbody><tr><td class=\"a\">1&nbsp;&amp;<br></td></tr></tbody>"_s);
    // Indexes just outside the list at both ends give an empty string, not a failure.
    QCOMPARE(b.innerHTML(-1), QString());
    QCOMPARE(b.innerHTML(b.elementCount()), QString());
}

void TestFetchBrowser::lowerCasedReadingEqualsEachElementLowerCased_data()
{
    QTest::addColumn<QString>("page");
    // Multi-byte characters land on both sides of the offset table's steps.
    QString chinese;
    QString cased;
    // Forty repetitions put many multi-byte characters at varied offsets in the content.
    for (int i = 0; i < 40; ++i) {
        chinese += u"<P Class=X>Ab 林夏<B> Song%1 </B></P>"_s.arg(i);
        cased += u"<P>\U0001F3B5 É<B> Song%1 </B></P>"_s.arg(i);
    }
    QTest::newRow("ascii")
        << u"<TABLE><TR><TD> <A HREF=\"HTTP://X/A.MP3\">Song</A> </TD><TD>3.5 M</TD></TR></TABLE>"_s;
    QTest::newRow("caseless characters") << chinese;
    QTest::newRow("four-byte and cased characters") << cased;
    // U+0130 lower-cases to two units: the lower-cased document no longer lines up.
    QTest::newRow("longer lower case") << u"<DIV>\u0130STANBUL <SPAN>AB</SPAN></DIV><P>aB ab</P>"_s;
    // The elements here have no content, content of blanks only, or are void, so the readings are
    // empty or blank.
    QTest::newRow("empty elements") << u"<BR><P></P><P>   </P><IMG SRC=a>"_s;
    // Pages of more than 64 KB, one after the other: large contents share the lower-cased document,
    // whose buffer the next large page reuses; a shorter page leaves the longer one's text behind
    // it, and a cased one gives up on the reused buffer half-way.
    QString table;
    // Each row is about 75 characters, so 1500 rows give well over 100,000 characters of table.
    for (int i = 0; i < 1500; ++i)
        table += u"<TR><TD>%1</TD><TD><A HREF=\"HTTP://H/%1.MP3\">Song %1 林夏</A></TD></TR>"_s.arg(i);
    QTest::newRow("large") << u"<TABLE><TR><TD><TABLE>"_s + table + u"</TABLE></TD></TR></TABLE>"_s;
    // Two thirds of the table, shorter than the page before it, so the reused buffer still holds
    // the longer page's tail beyond this one's end.
    QTest::newRow("large, shorter") << u"<DIV>"_s + table.left(table.size() * 2 / 3) + u"</DIV>"_s;
    // The É and the emoji come only at the very end, so the page turns out cased after most of it
    // has been lowered.
    QTest::newRow("large, cased") << u"<DIV>"_s + table + u"<P>\u00C9 \U0001F3B5</P></DIV>"_s;
}

// For every index from -1 to elementCount inclusive, the lower-cased reading must equal the plain
// content passed through QString::toLower. lowerInnerHTMLContains must also agree with
// containsBetweenBlanks run on that expected text.
void TestFetchBrowser::lowerCasedReadingEqualsEachElementLowerCased()
{
    QFETCH(QString, page);
    // Parses directly, without the browser or the server.
    const tnk::HtmlDocument document = tnk::HtmlDocument::parse(page);
    // Texts inside one element, across element boundaries, overlapping themselves, with blanks.
    const QStringList texts = {u"ab"_s, u"<b>"_s,   u"song1"_s,      u"</td><td>"_s,      u" song"_s,
                               u"aa"_s, u"林夏 "_s, u"\U0001F3B5"_s, u"i\u0307stanbul"_s, u"</span></div>"_s,
                               u" "_s,  QString()};
    for (int i = -1; i <= document.elementCount(); ++i) {
        const QString expected = document.innerHTML(i).toLower();
        QString lower = document.lowerInnerHTML(i);
        QCOMPARE(lower, expected);
        // Writing into what was handed out leaves the document as it was.
        if (!lower.isEmpty()) {
            lower[0] = u'#';
            lower += u'#';
            QCOMPARE(document.lowerInnerHTML(i), expected);
        }
        for (const QString& text : texts) {
            if (document.lowerInnerHTMLContains(i, text) != tnk::containsBetweenBlanks(expected, text))
                QFAIL(qPrintable(u"element %1, text \"%2\""_s.arg(i).arg(text)));
        }
    }
}

// Checks all 28,672 code points from 0x3000 to 0x9FFF. Any one with a lower case would make the
// document's shortcut for this range give a wrong reading.
void TestFetchBrowser::cjkRangeHasNoCase()
{
    // The lower-casing of a document takes U+3000 to U+9FFF as it is without asking.
    for (char32_t c = 0x3000; c <= 0x9FFF; ++c) {
        if (QChar::toLower(c) != c)
            QFAIL(qPrintable(u"U+%1 has a lower case"_s.arg(uint(c), 4, 16)));
    }
}

void TestFetchBrowser::lowerCasedContentOutlivesDocument()
{
    QString rows;
    // Six hundred rows of about 16 lower-cased characters each give a DIV content of roughly
    // 10,000 characters.
    for (int i = 0; i < 600; ++i)
        rows += u"<P>Row %1 林夏</P>"_s.arg(i);
    QString kept;
    QString expected;
    {
        const tnk::HtmlDocument document = tnk::HtmlDocument::parse(u"<DIV>"_s + rows + u"</DIV>"_s);
        // Index 3 is the DIV, since HTML, HEAD and BODY take indexes 0 to 2.
        QCOMPARE(document.tagName(3), u"DIV"_s);
        // The reading is taken inside the block and used after the document is destroyed at the
        // closing brace, so it must not depend on the document's storage.
        kept = document.lowerInnerHTML(3);
        expected = document.innerHTML(3).toLower();
    }
    // Makes sure the content is really over 8192 characters, the size this case depends on.
    QVERIFY(expected.size() > 8192);
    QCOMPARE(kept, expected);
    // Appending to the kept string must work like appending to any independent QString.
    kept += u"end"_s;
    QCOMPARE(kept, expected + u"end"_s);
}

void TestFetchBrowser::contentOpeningWithByteOrderMark()
{
    // A U+FEFF that opens an element's content belongs to it, lower-cased or not.
    const tnk::HtmlDocument document = tnk::HtmlDocument::parse(u"<DIV>\uFEFF<P>A</P></DIV>"_s);
    // Index 3 is the DIV after HTML, HEAD and BODY.
    QCOMPARE(document.tagName(3), u"DIV"_s);
    // The U+FEFF stays the first character of the DIV's content. Only the A is changed by
    // lower-casing.
    QCOMPARE(document.innerHTML(3), u"\uFEFF<p>A</p>"_s);
    QCOMPARE(document.lowerInnerHTML(3), u"\uFEFF<p>a</p>"_s);
}

void TestFetchBrowser::failedLoadsEndInComplete_data()
{
    // Rows give an address, whether the load should count as failed, and the body expected
    // afterwards.
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("body");

    QTest::newRow("refused port") << u"http://127.0.0.1:%1/x"_s.arg(tnk::test::RefusedPort().port()) << true
                                  << QString();
    QTest::newRow("unknown scheme") << u"nosuch://x/y"_s << true << QString();
    // An HTTP error status is not a failed load, so the server's error page is kept as the
    // document.
    QTest::newRow("http error page keeps its body")
        << m_server.url(u"/missing"_s) << false << u"<h1>Not Found</h1>"_s;
}

void TestFetchBrowser::failedLoadsEndInComplete()
{
    QFETCH(QString, url);
    QFETCH(bool, failed);
    QFETCH(QString, body);

    FetchBrowser b;
    // Sets the limit explicitly, and loadAndWait leaves 5000 as it is.
    b.setLoadTimeout(5000);
    // A page from before must not survive a failed load.
    m_server.route(u"/before"_s, "<p>before</p>");
    // Loads a real page first, so that a body surviving the failed load would show.
    QVERIFY(loadAndWait(b, m_server.url(u"/before"_s)));
    // The spy is created after the first load, so its count covers only the second.
    QSignalSpy finished(&b, &Browser::loadFinished);
    QVERIFY(loadAndWait(b, url));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(b.lastLoadFailed(), failed);
    QCOMPARE(bodyOf(b), body);
    // A failed load leaves an empty document of three elements.
    if (failed)
        QCOMPARE(b.elementCount(), 3); // html, head, body
}

void TestFetchBrowser::failedLoadWritesOneLineWhenTurnedOn_data()
{
    // Pairs logging rules with whether a line should appear. The rows show that the browser writes
    // its failure line in tnk.browser at info level and is silent with no rules.
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("written");
    QTest::newRow("quiet by default") << QString() << false;
    QTest::newRow("the whole category") << u"tnk.*=true"_s << true;
    QTest::newRow("its info lines") << u"tnk.*.info=true"_s << true;
    QTest::newRow("another category") << u"tnk.search.info=true"_s << false;
}

void TestFetchBrowser::failedLoadWritesOneLineWhenTurnedOn()
{
    QFETCH(QString, rules);
    QFETCH(bool, written);
    FetchBrowser b;
    m_server.route(u"/fine"_s, "<p>fine</p>");
    // Port 1 on the loopback address is used as an address that refuses the connection.
    const QString refused = u"http://127.0.0.1:1/gone"_s;

    // The log is installed before both loads, so lines from the successful load would be caught
    // too.
    const BrowserLines log(rules);
    QVERIFY(loadAndWait(b, m_server.url(u"/fine"_s)));
    QVERIFY(log.lines().isEmpty()); // nothing on the normal path
    QVERIFY(loadAndWait(b, refused));
    QVERIFY(b.lastLoadFailed());
    if (!written) {
        QVERIFY2(log.lines().isEmpty(), qPrintable(log.lines().join(u'\n')));
        return;
    }
    // Exactly one line, and it names the refused address.
    QCOMPARE(log.lines().size(), 1);
    QVERIFY2(log.lines().at(0).contains(refused), qPrintable(log.lines().at(0)));
}

void TestFetchBrowser::silentServerTimesOutWhileEventsRun()
{
    TestHttpServer::Response silent;
    silent.neverAnswer = true;
    m_server.route(u"/silent"_s, silent);

    FetchBrowser b;
    // With a 600 ms limit, loadAndWait keeps it because it is under 5000.
    b.setLoadTimeout(600);
    int ticks = 0;
    // Ticks every 20 ms, so a 600 ms wait gives about 30 ticks. Asking for only 10 leaves room for
    // a busy machine.
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(20);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(loadAndWait(b, m_server.url(u"/silent"_s)));
    const qint64 took = clock.elapsed();
    // The 550 ms floor allows for timer coarseness below the 600 ms limit. The 5000 ms ceiling
    // shows that the browser's limit ended the load.
    QVERIFY2(took >= 550 && took < 5000, qPrintable(QString::number(took)));
    QVERIFY2(ticks >= 10, "other handlers must run while the page is awaited");
    // A timed-out load counts as failed and leaves an empty body.
    QVERIFY(b.lastLoadFailed());
    QCOMPARE(bodyOf(b), QString());
}

void TestFetchBrowser::overSizeAnswerIsCut_data()
{
    // Covers an answer that declares its length up front and one whose length is only known as it
    // streams to close.
    QTest::addColumn<bool>("withLength");
    QTest::newRow("declared length") << true;
    QTest::newRow("streamed to close") << false;
}

void TestFetchBrowser::overSizeAnswerIsCut()
{
    QFETCH(bool, withLength);
    TestHttpServer::Response big;
    // Two MiB of x between <p> and </p> makes 2,097,159 bytes, far over the 64 KiB limit set
    // below.
    big.body = "<p>" + QByteArray(2 * 1024 * 1024, 'x') + "</p>";
    big.sendContentLength = withLength;
    const QString path = withLength ? u"/big1"_s : u"/big2"_s;
    m_server.route(path, big);

    FetchBrowser b;
    b.setMaxPageBytes(64 * 1024);
    QVERIFY(loadAndWait(b, m_server.url(path)));
    QVERIFY(b.lastLoadFailed());
    QCOMPARE(bodyOf(b), QString());

    // Under the limit the same answer loads.
    b.setMaxPageBytes(FetchBrowser::DefaultMaxPageBytes);
    QVERIFY(loadAndWait(b, m_server.url(path)));
    QVERIFY(!b.lastLoadFailed());
    // The body content is "<p>", 2,097,152 x's and "</p>". All of it is ASCII, so that is
    // 2,097,152 + 7 characters.
    QCOMPARE(bodyOf(b).size(), 2 * 1024 * 1024 + 7);
}

void TestFetchBrowser::navigateDuringLoadReadsNewPage()
{
    TestHttpServer::Response slow;
    slow.body = "<p>old</p>";
    // The 400 ms delay keeps the first load in flight when the second Navigate starts.
    slow.delayMs = 400;
    m_server.route(u"/slow-old"_s, slow);
    m_server.route(u"/fresh"_s, "<p>new</p>");

    FetchBrowser b;
    QSignalSpy finished(&b, &Browser::loadFinished);
    b.Navigate(m_server.url(u"/slow-old"_s));
    // Navigate returns at once, with the browser loading.
    QCOMPARE(b.ReadyState(), int(Browser::ReadyLoading));
    // Waits 50 ms so the old request has gone out before the new one replaces it.
    QTest::qWait(50);
    QVERIFY(loadAndWait(b, m_server.url(u"/fresh"_s)));
    QCOMPARE(bodyOf(b), u"<p>new</p>"_s);
    QCOMPARE(b.LocationURL(), m_server.url(u"/fresh"_s));
    // The abandoned answer, arriving later, changes nothing.
    QTest::qWait(600);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(bodyOf(b), u"<p>new</p>"_s);
}

void TestFetchBrowser::writelnReplacesThenAppends()
{
    m_server.route(u"/page"_s, "<p>page</p>");
    FetchBrowser b;
    QVERIFY(loadAndWait(b, m_server.url(u"/page"_s)));

    // The first writeln after a load replaces the document and stays complete. The line's newline
    // lands inside the div, which serialization closes.
    b.writeln(u"<div id=a>one"_s);
    QCOMPARE(b.ReadyState(), int(Browser::ReadyComplete));
    QCOMPARE(bodyOf(b), u"<div id=\"a\">one\n</div>"_s);
    // Later writes append to the same open document. The text becomes "one\n" + "two</div>\n",
    // then the empty write adds "\n", so two newlines follow the div.
    b.writeln(u"two</div>"_s);
    b.writeln(QString());
    QCOMPARE(bodyOf(b), u"<div id=\"a\">one\ntwo</div>\n\n"_s);
    QCOMPARE(b.LocationURL(), m_server.url(u"/page"_s));

    // A new load ends the written document; the next write starts another.
    QVERIFY(loadAndWait(b, m_server.url(u"/page"_s)));
    QCOMPARE(bodyOf(b), u"<p>page</p>"_s);
    // This writeln starts a new document that holds only this line.
    b.writeln(u"<b>x</b>"_s);
    QCOMPARE(bodyOf(b), u"<b>x</b>\n"_s);

    // A browser that never loaded writes into a document of its own.
    FetchBrowser fresh;
    // A fresh browser starts uninitialized. A single writeln takes it straight to complete.
    QCOMPARE(fresh.ReadyState(), int(Browser::ReadyUninitialized));
    fresh.writeln(u"hi"_s);
    QCOMPARE(fresh.ReadyState(), int(Browser::ReadyComplete));
    QCOMPARE(bodyOf(fresh), u"hi\n"_s);
}

void TestFetchBrowser::writeDuringLoadWaitsForIt()
{
    TestHttpServer::Response slow;
    slow.body = "<p>loaded</p>";
    // The 200 ms delay keeps the load running while both lines are written.
    slow.delayMs = 200;
    m_server.route(u"/slow-w"_s, slow);
    FetchBrowser b;
    b.Navigate(m_server.url(u"/slow-w"_s));
    b.writeln(u"<i>1</i>"_s);
    b.writeln(u"<i>2</i>"_s);
    // Writing does not end or cancel the load.
    QCOMPARE(b.ReadyState(), int(Browser::ReadyLoading));
    QSignalSpy finished(&b, &Browser::loadFinished);
    QVERIFY(finished.wait(5000));
    // Once the load finishes, the document is the two written lines and the loaded page's <p> is
    // gone.
    QCOMPARE(bodyOf(b), u"<i>1</i>\n<i>2</i>\n"_s);
}

void TestFetchBrowser::refreshReloadsCurrentAddress()
{
    FetchBrowser b;
    // Refresh before any load does nothing and leaves the state uninitialized.
    b.Refresh(); // nothing loaded yet: nothing happens
    QCOMPARE(b.ReadyState(), int(Browser::ReadyUninitialized));

    m_server.route(u"/counted"_s, "<p>v1</p>");
    QVERIFY(loadAndWait(b, m_server.url(u"/counted"_s) + u"?q=1"_s));
    // Writes over the loaded page, so the refresh must fetch the address again rather than keep
    // the written document.
    b.writeln(u"written"_s);
    // Changes the route's body so that a real second fetch shows v2.
    m_server.route(u"/counted"_s, "<p>v2</p>");
    const int before = m_server.hits(u"/counted"_s);
    b.Refresh();
    QCOMPARE(b.ReadyState(), int(Browser::ReadyLoading));
    QSignalSpy finished(&b, &Browser::loadFinished);
    QVERIFY(finished.wait(5000));
    QCOMPARE(m_server.hits(u"/counted"_s), before + 1);
    // The query part of the address is sent again unchanged.
    QCOMPARE(m_server.requests().last(), u"/counted?q=1"_s);
    QCOMPARE(bodyOf(b), u"<p>v2</p>"_s);
}

void TestFetchBrowser::redirectsAndHook()
{
    m_server.redirect(u"/moved"_s, m_server.url(u"/target"_s));
    m_server.route(u"/target"_s, "<p>target</p>");
    m_server.redirect(u"/hop"_s, m_server.url(u"/blocked"_s));
    m_server.route(u"/blocked"_s, "<p>blocked</p>");
    m_server.route(u"/start"_s, "<p>start</p>");

    FetchBrowser b;
    QStringList seen;
    // navigationRequested is emitted with a pointer to a flag the handler can set to stop the
    // navigation. Here any address containing "blocked" is stopped.
    QObject::connect(&b, &Browser::navigationRequested, [&seen](const QString& url, bool* cancel) {
        seen << url;
        *cancel = url.contains(u"blocked"_s);
    });
    QVERIFY(loadAndWait(b, m_server.url(u"/moved"_s)));
    QCOMPARE(bodyOf(b), u"<p>target</p>"_s);
    QCOMPARE(b.LocationURL(), m_server.url(u"/target"_s));
    // The hook sees the first address and then the redirect target, so redirects go through the
    // filter too.
    QCOMPARE(seen, QStringList({m_server.url(u"/moved"_s), m_server.url(u"/target"_s)}));

    // Cancelled on the first address: nothing starts, the page stays.
    QVERIFY(loadAndWait(b, m_server.url(u"/start"_s)));
    b.Navigate(m_server.url(u"/blocked"_s));
    // Cancelled before any request, the browser stays complete on the old page.
    QCOMPARE(b.ReadyState(), int(Browser::ReadyComplete));
    QCOMPARE(bodyOf(b), u"<p>start</p>"_s);
    // Cancelled on a redirect: the load ends and the page stays.
    b.Navigate(m_server.url(u"/hop"_s));
    // /hop itself is requested. Only its redirect to /blocked is cancelled, after which the load
    // ends and the old page stays.
    QCOMPARE(b.ReadyState(), int(Browser::ReadyLoading));
    QTRY_COMPARE_WITH_TIMEOUT(b.ReadyState(), int(Browser::ReadyComplete), 5000);
    QCOMPARE(bodyOf(b), u"<p>start</p>"_s);
    // The cancelled redirect target is never requested.
    QCOMPARE(m_server.hits(u"/blocked"_s), 0);
}

void TestFetchBrowser::expectedNavigationIsFetchedAhead()
{
    QStringList urls;
    for (int n = 1; n <= 6; ++n) {
        const QString path = u"/ah%1"_s.arg(n);
        m_server.route(path, "<p>" + path.mid(1).toLatin1() + "</p>");
        urls << m_server.url(path);
    }
    FetchBrowser b;
    b.setLoadTimeout(5000);
    // With an ahead limit of 2, at most two requests made ahead are in flight at once.
    b.setAheadLimit(2);

    // The first two expected pages are asked for at once, while the current one still loads;
    // no more go out while they travel.
    TestHttpServer::Response slow;
    slow.body = "<p>slow</p>";
    // The current page takes 3000 ms, longer than the 1200 ms ah2 and ah3 take, so the fetches
    // ahead run while it loads.
    slow.delayMs = 3000;
    m_server.route(u"/ah-slow"_s, slow);
    for (const int n : {2, 3}) {
        TestHttpServer::Response travelling;
        travelling.body = "<p>ah" + QByteArray::number(n) + "</p>";
        travelling.delayMs = 1200;
        m_server.route(u"/ah%1"_s.arg(n), travelling);
    }
    b.Navigate(m_server.url(u"/ah-slow"_s));
    // urls.mid(1, 4) takes indexes 1 to 4, which are ah2, ah3, ah4 and ah5.
    b.expectNavigations(urls.mid(1, 4), {}); // ah2 to ah5
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hits(u"/ah3"_s), 1, 1000);
    QCOMPARE(m_server.hits(u"/ah2"_s), 1);
    // ah4 waits because ah2 and ah3 fill the limit of 2.
    QCOMPARE(m_server.hits(u"/ah4"_s), 0);
    // As they are answered, the next ones go out, before any Navigate takes an answer over.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hits(u"/ah5"_s), 1, 2500);
    QCOMPARE(m_server.hits(u"/ah4"_s), 1);
    QCOMPARE(b.ReadyState(), int(Browser::ReadyLoading));
    tnk::waitForReady(b);
    QCOMPARE(bodyOf(b), u"<p>slow</p>"_s);

    // Each Navigate takes its answer over.
    QVERIFY(loadAndWait(b, urls[1]));
    QCOMPARE(bodyOf(b), u"<p>ah2</p>"_s);
    QCOMPARE(b.LocationURL(), urls[1]);
    // A new list keeps the requests it starts with and drops the others.
    b.expectNavigations({urls[2], urls[5]}, {}); // ah3, ah6: ah4 dropped
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hits(u"/ah6"_s), 1, 5000);
    QVERIFY(loadAndWait(b, urls[2]));
    QCOMPARE(bodyOf(b), u"<p>ah3</p>"_s);
    QVERIFY(loadAndWait(b, urls[5]));
    QCOMPARE(bodyOf(b), u"<p>ah6</p>"_s);
    // Every path was requested exactly once, so each Navigate used its held answer.
    for (const char* path : {"/ah2", "/ah3", "/ah4", "/ah5", "/ah6"})
        QCOMPARE(m_server.hits(QString::fromLatin1(path)), 1);

    // A Navigate elsewhere drops them.
    b.expectNavigations({urls[0]}, {});
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hits(u"/ah1"_s), 1, 5000);
    QVERIFY(loadAndWait(b, urls[4]));
    QCOMPARE(bodyOf(b), u"<p>ah5</p>"_s);
    QVERIFY(loadAndWait(b, urls[0]));
    // The second hit on ah1 shows the dropped answer was not reused.
    QCOMPARE(m_server.hits(u"/ah1"_s), 2);

    // Not while the caller no longer wants them, nor after the expectation is withdrawn.
    bool wanted = false;
    b.Navigate(urls[0]);
    // The predicate returns false, so nothing is fetched ahead. It turns true only after the
    // expectation is withdrawn by the empty list.
    b.expectNavigations({urls[4]}, [&wanted] { return wanted; });
    tnk::waitForReady(b);
    wanted = true;
    b.expectNavigations({}, {});
    QTest::qWait(100);
    // ah5 is still at the two hits from earlier.
    QCOMPARE(m_server.hits(u"/ah5"_s), 2);

    // Nor while a navigation filter is connected: it sees a navigation before its request.
    QStringList seen;
    QObject::connect(&b, &Browser::navigationRequested, [&seen](const QString& url, bool* cancel) {
        seen << url;
        *cancel = false;
    });
    // With a navigationRequested handler connected, nothing is fetched ahead. The handler must see
    // the navigation before its request goes out.
    b.expectNavigations({urls[4]}, {});
    QTest::qWait(100);
    QCOMPARE(m_server.hits(u"/ah5"_s), 2);
    QVERIFY(loadAndWait(b, urls[4]));
    QCOMPARE(seen, QStringList({urls[4]}));
    // The navigation fetches ah5 itself, its third hit, and the handler saw exactly that one
    // address.
    QCOMPARE(m_server.hits(u"/ah5"_s), 3);
}

void TestFetchBrowser::answersHeldAheadAreBounded()
{
    // Two answers of 9 MiB held for their Navigates are over the bound: the third page waits.
    const QByteArray big = "<p>" + QByteArray(9 * 1024 * 1024, 'x') + "</p>";
    QStringList urls;
    for (const QString& path : {u"/held1"_s, u"/held2"_s, u"/held3"_s}) {
        m_server.route(path, path == u"/held3" ? QByteArray("<p>3</p>") : big);
        urls << m_server.url(path);
    }
    FetchBrowser b;
    b.setLoadTimeout(5000);
    // With an ahead limit of 1, one request travels at a time, so held2 going out means held1 has
    // been answered.
    b.setAheadLimit(1);
    m_server.route(u"/held0"_s, "<p>0</p>");
    QVERIFY(loadAndWait(b, m_server.url(u"/held0"_s)));
    b.expectNavigations(urls, {});
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hits(u"/held2"_s), 1, 5000);
    // Another 300 ms without held3 shows the held bytes hold it back, not the ahead limit.
    QTest::qWait(300);
    QCOMPARE(m_server.hits(u"/held3"_s), 0);
    // Taking one over frees its share.
    QVERIFY(loadAndWait(b, urls[0]));
    // Taking held1 over frees its share, so held3 is requested.
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hits(u"/held3"_s), 1, 5000);
    QVERIFY(loadAndWait(b, urls[1]));
    QVERIFY(loadAndWait(b, urls[2]));
    QCOMPARE(bodyOf(b), u"<p>3</p>"_s);
}

void TestFetchBrowser::answerFetchedAheadIsReadAsItsOwnLoad_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("failed");
    // The answer is complete, still coming, redirected, an error page, or over the size limit
    // when the navigation takes it over.
    QTest::newRow("complete") << u"/ahead-done"_s << u"<p>done</p>"_s << u"/ahead-done"_s << false;
    QTest::newRow("still coming") << u"/ahead-slow"_s << u"<p>slow</p>"_s << u"/ahead-slow"_s << false;
    QTest::newRow("redirected") << u"/ahead-moved"_s << u"<p>done</p>"_s << u"/ahead-done"_s << false;
    QTest::newRow("error page") << u"/ahead-missing"_s << u"<h1>Not Found</h1>"_s << u"/ahead-missing"_s
                                << false;
    // The body is 64 KiB against the 16 KiB limit the case sets, so the held answer turns into a
    // failed load and an empty document.
    QTest::newRow("over the limit") << u"/ahead-big"_s << QString() << u"/ahead-big"_s
                                    << true; // empty document
    QTest::newRow("gbk") << u"/ahead-gbk"_s << u"<p>中文歌词</p>"_s << u"/ahead-gbk"_s << false;
}

void TestFetchBrowser::answerFetchedAheadIsReadAsItsOwnLoad()
{
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(QString, location);
    QFETCH(bool, failed);
    m_server.route(u"/ahead-start"_s, "<p>start</p>");
    m_server.route(u"/ahead-done"_s, "<p>done</p>");
    TestHttpServer::Response slow;
    slow.body = "<p>slow</p>";
    slow.delayMs = 300;
    m_server.route(u"/ahead-slow"_s, slow);
    m_server.redirect(u"/ahead-moved"_s, m_server.url(u"/ahead-done"_s));
    m_server.route(u"/ahead-big"_s, "<p>" + QByteArray(64 * 1024, 'x') + "</p>");
    // The GBK body is declared only in the header, so the held answer must keep its Content-Type
    // for decoding.
    m_server.route(u"/ahead-gbk"_s, "<p>" + toGbk(u"中文歌词"_s) + "</p>", "text/html; charset=GBK");

    FetchBrowser b;
    b.setLoadTimeout(5000);
    // The 16 KiB limit applies to answers fetched ahead as well.
    b.setMaxPageBytes(16 * 1024);
    b.Navigate(m_server.url(u"/ahead-start"_s));
    // The expectation is set while the start page is still loading.
    b.expectNavigations({m_server.url(path)}, {});
    tnk::waitForReady(b);
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hits(path), 1, 5000);
    // For the slow row, the navigation takes the answer over while it is still arriving, since the
    // server waits 300 ms.
    if (path != u"/ahead-slow")
        QTest::qWait(100); // the whole answer is in before the navigation

    QSignalSpy finished(&b, &Browser::loadFinished);
    QVERIFY(loadAndWait(b, m_server.url(path)));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(b.LocationURL(), m_server.url(location));
    QCOMPARE(b.lastLoadFailed(), failed);
    QCOMPARE(bodyOf(b), body);
    // One hit shows the navigation used the answer fetched ahead. For the redirect row, the
    // location is still the target.
    QCOMPARE(m_server.hits(path), 1);
    if (path == u"/ahead-gbk")
        QCOMPARE(b.documentCharset(), QByteArray("GB18030"));
}

void TestFetchBrowser::answerAlreadyInEndsTheWaitWithoutOtherEvents()
{
    // A harvest reads pages that came in ahead one after another; the wait for each then takes the
    // page at once, and what else is queued (the list's relayout, a repaint) runs once, later.
    m_server.route(u"/in1"_s, "<p>one</p>");
    m_server.route(u"/in2"_s, "<p>two</p>");
    FetchBrowser b;
    b.setLoadTimeout(5000);
    QVERIFY(loadAndWait(b, m_server.url(u"/in1"_s)));
    b.expectNavigations({m_server.url(u"/in2"_s)}, {});
    QTRY_COMPARE_WITH_TIMEOUT(m_server.hits(u"/in2"_s), 1, 5000);
    // The pause lets the held answer and its parse finish before the navigation.
    QTest::qWait(100); // the answer and its parse are in

    bool otherEventRan = false;
    // Queued before the load. If the wait handed control to the event loop, this would run and the
    // check below would fail.
    QTimer::singleShot(0, [&otherEventRan] { otherEventRan = true; });
    QSignalSpy finished(&b, &Browser::loadFinished);
    QVERIFY(loadAndWait(b, m_server.url(u"/in2"_s)));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(bodyOf(b), u"<p>two</p>"_s);
    QVERIFY(!otherEventRan);
    // The queued event still runs once control returns to the event loop.
    QTRY_VERIFY(otherEventRan);
}

void TestFetchBrowser::pageReaderRunsWithTheParseAhead()
{
    m_server.route(u"/read1"_s, "<p>one</p>");
    m_server.route(u"/read2"_s, "<p>two</p><p>three</p>");
    FetchBrowser b;
    QThread* const mainThread = QThread::currentThread();
    // Atomic because the reader may run on a thread other than the one the test checks from.
    std::atomic<bool> offMainThread{true};
    b.setPageReader([&offMainThread, mainThread](const tnk::HtmlDocument& page) {
        if (QThread::currentThread() == mainThread)
            offMainThread = false;
        // The reading stored for a page is whatever the reader returns, here the page's element
        // count.
        return std::any(page.elementCount());
    });
    // A page loaded at its Navigate is parsed here, and not read.
    b.Navigate(m_server.url(u"/read1"_s));
    b.expectNavigations({m_server.url(u"/read2"_s)}, {});
    tnk::waitForReady(b);
    // A page loaded at its own Navigate has no reading.
    QVERIFY(!b.pageReading().has_value());
    // One that came in ahead is read on a worker thread with its parse, and its reading can be
    // looked at before its Navigate; a page not expected has none.
    QTest::qWait(200);
    // read2 has five elements: HTML, HEAD, BODY and two P.
    QCOMPARE(std::any_cast<int>(b.pageReadingAhead(m_server.url(u"/read2"_s))), 5);
    // read1 was never expected ahead, so no reading is held for it.
    QVERIFY(!b.pageReadingAhead(m_server.url(u"/read1"_s)).has_value());
    QVERIFY(loadAndWait(b, m_server.url(u"/read2"_s)));
    // The reading taken ahead travels with the page into the document its Navigate opens.
    QCOMPARE(std::any_cast<int>(b.pageReading()), b.elementCount());
    QVERIFY(offMainThread);
    // A written document is another page.
    b.writeln(u"<p>written</p>"_s);
    // A written document replaces the page, so the reading is cleared.
    QVERIFY(!b.pageReading().has_value());
}

void TestFetchBrowser::addressTextIsSentEncoded()
{
    m_server.route(u"/s"_s, "<p>ok</p>");
    FetchBrowser b;
    // The address holds raw Chinese text and a space.
    QVERIFY(loadAndWait(b, m_server.url(u"/s?word=周杰伦 晴天&lm=-1&pn=30"_s)));
    // The Chinese text is sent as percent-encoded UTF-8 and the space as %20, while "=", "&" and
    // "-1" go out as they are.
    QCOMPARE(m_server.requests().last(),
             u"/s?word=%E5%91%A8%E6%9D%B0%E4%BC%A6%20%E6%99%B4%E5%A4%A9&lm=-1&pn=30"_s);
    QCOMPARE(bodyOf(b), u"<p>ok</p>"_s);
    // A scheme-less address is a web address.
    QCOMPARE(tnk::urlFromAddress(u"127.0.0.1:8080/a b"_s).toEncoded(),
             QByteArray("http://127.0.0.1:8080/a%20b"));
}

void TestFetchBrowser::hostileNestingEndsInComplete()
{
    // A million nested elements: the parser's tree is never freed node by node (that recursion
    // overflows the stack), and the browser's nesting limit flattens it.
    m_server.route(u"/spans"_s, "<html><body>" + QByteArray("<span>").repeated(1000000) + "x</body></html>",
                   "text/html; charset=utf-8");
    FetchBrowser b;
    // Raises the parse budget to 60000 ms for the span page only.
    b.setParseBudget(60000); // the parser alone takes seconds over this page on a busy machine
    QVERIFY(loadAndWait(b, m_server.url(u"/spans"_s)));
    QVERIFY(!b.lastLoadFailed());
    // One million spans plus HTML, HEAD and BODY give 1,000,003 elements.
    QCOMPARE(b.elementCount(), 1000003);
    // Puts the default budget back, so the next page is held to it.
    b.setParseBudget(tnk::HtmlDocument::DefaultParseBudgetMs);

    // Nested blocks take the parser quadratic time: past its time budget the page fails.
    m_server.route(u"/divs"_s, "<html><body>" + QByteArray("<div>").repeated(100000) + "</body></html>",
                   "text/html; charset=utf-8");
    // One hundred thousand nested divs run past the default budget, and the load fails with the
    // usual three-element empty document.
    QVERIFY(loadAndWait(b, m_server.url(u"/divs"_s)));
    QVERIFY(b.lastLoadFailed());
    QCOMPARE(b.elementCount(), 3);
}

void TestFetchBrowser::waitEndsWhenBrowserGoesAway()
{
    TestHttpServer::Response silent;
    silent.neverAnswer = true;
    m_server.route(u"/silent2"_s, silent);
    // Created on the heap so the timer can delete it while the wait runs.
    auto* b = new FetchBrowser;
    b->Navigate(m_server.url(u"/silent2"_s));
    // Deletes the browser 100 ms into a wait for a server that never answers. The wait must notice
    // and return.
    QTimer::singleShot(100, b, [b] { delete b; });
    QElapsedTimer clock;
    clock.start();
    tnk::waitForReady(*b);
    // Returning well under 5000 ms shows the deletion ended the wait.
    QVERIFY(clock.elapsed() < 5000);
}

void TestFetchBrowser::abandonedWaitsReturnAtOnce()
{
    TestHttpServer::Response silent;
    silent.neverAnswer = true;
    m_server.route(u"/silent3"_s, silent);
    FetchBrowser b;
    b.Navigate(m_server.url(u"/silent3"_s));
    // Abandons all waits 100 ms in. The flag stays set for the rest of the program, so this case
    // runs last.
    QTimer::singleShot(100, this, [] { tnk::abandonWaits(); });
    QElapsedTimer clock;
    clock.start();
    tnk::waitForReady(b);
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(tnk::waitsAbandoned());
    // Abandoning the waits does not stop the load, and the browser is still loading.
    QCOMPARE(b.ReadyState(), int(Browser::ReadyLoading));
}

// Runs the cases with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestFetchBrowser)
#include "tst_fetchbrowser.moc"
