// The quick reading of plain pages gives the full parser's document, or declines.
#include "browser/htmldocument.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using tnk::HtmlDocument;

namespace {

// Where two documents differ, or empty when they are the same.
QString difference(const HtmlDocument& plain, const HtmlDocument& full)
{
    // Serializations are compared first, since one string difference says the most; element-level
    // checks only run when they already agree.
    if (plain.serialized() != full.serialized())
        return u"serialization:\n plain %1\n full  %2"_s.arg(plain.serialized(), full.serialized());
    // Counts must match before the loop, so every index below full's count is also valid for the
    // plain document.
    if (plain.elementCount() != full.elementCount())
        return u"element count %1, full %2"_s.arg(plain.elementCount()).arg(full.elementCount());
    // Elements are compared by index. The first pair whose tag name or inner HTML differs is
    // reported, with its index.
    for (int i = 0; i < full.elementCount(); ++i) {
        if (plain.tagName(i) != full.tagName(i) || plain.innerHTML(i) != full.innerHTML(i))
            return u"element %1: %2 [%3], full %4 [%5]"_s.arg(i).arg(plain.tagName(i), plain.innerHTML(i),
                                                                     full.tagName(i), full.innerHTML(i));
    }
    // An empty string means no difference. Callers test with isEmpty or compare against QString().
    return {};
}

// Checks one page; whether the quick reading took it.
bool checkPage(const QByteArray& page)
{
    // An empty optional means the quick reading declined the page.
    const std::optional<HtmlDocument> plain = HtmlDocument::parsePlainUtf8(page);
    // A declined page is never compared and counts as not taken, so it can never fail here.
    if (!plain)
        return false;
    // A taken page must equal what parseFullUtf8 builds. On a mismatch the page and its difference
    // are printed, and false is returned, just as for a declined page.
    const QString diff = difference(*plain, HtmlDocument::parseFullUtf8(page));
    if (!diff.isEmpty())
        qWarning().noquote() << "page:" << QString::fromUtf8(page) << "\n" << diff;
    return diff.isEmpty();
}

// By default the body and html are closed; tests pass another `after` to try other endings,
// including none.
QByteArray page(const QByteArray& head, const QByteArray& body, const QByteArray& after = "</body></html>")
{
    // For example, page("", "x") gives the doctype line, then <html lang="zh"><head></head>, a
    // newline, and <body>x</body></html>.
    return "<!DOCTYPE html>\n<html lang=\"zh\"><head>" + head + "</head>\n<body>" + body + after;
}

// Pieces a random page is made of: most of them plain, some that the parser repairs or moves.
QByteArray randomPage(QRandomGenerator& random)
{
    // The first 19 names, up to "em", are the plain ones; the other 16, including the uppercase
    // spellings "TD" and "Div", only come in the rarer picks.
    static const char* const kOpen[] = {
        "div",      "span",   "table",    "tbody",  "tr",       "td",        "th",   "a",      "b",
        "i",        "p",      "form",     "ul",     "li",       "h2",        "font", "center", "thead",
        "em",       "select", "option",   "pre",    "textarea", "nobr",      "dd",   "button", "caption",
        "colgroup", "xmp",    "noscript", "script", "svg",      "x-unknown", "TD",   "Div"};
    // The first five are bare void elements; the rest include meta, col and two self-closing
    // spellings.
    static const char* const kVoid[] = {"br", "img", "input", "hr", "wbr", "meta", "col", "br/", "img /"};
    // The first 17 entries are taken as plain text. The rest include &copy;, a reference without
    // its semicolon, \r\n, a comment, "< 3", "</>" and a few raw byte sequences.
    static const char* const kText[] = {
        "a",          " ",      "\n",       "周小岚",       "&amp;",    "&lt;x&gt;",
        "&quot;",     "&nbsp;", "&#27700;", "&#x41;",       "& ",       "x>y",
        "\"q\"",      "'",      "\t",       "\f",           "\xC2\xA0", "&copy;",
        "&amp",       "\r\n",   "\xC2\x85", "\xEF\xBF\xBF", "&#0;",     "&#128;",
        "<!-- c -->", "< 3",    "</>",      "\xFF"};
    // The first five (none, class, href, an unquoted value, a single-quoted title) are plain. The
    // rest add a bare name, repeated names differing in case, blanks around "=", no blank between
    // two attributes, and names with ":" or "-".
    static const char* const kAttributes[] = {"",
                                              " class=\"song\"",
                                              " href=\"http://h/m?a=1&amp;b=2\"",
                                              " width=100%",
                                              " title='it''s'",
                                              " Checked",
                                              " a=\"1\" A=\"2\"",
                                              " x = \"y\"",
                                              " v=\"&lt;&gt;&quot;&nbsp;\"",
                                              " u=a&b",
                                              " q=\"1\"r=\"2\"",
                                              " xml:lang=\"zh\"",
                                              " data-x=\"\xE6\x9C\x88\""};
    // The first `plain` entries of each list are plain; the rest come one time in twelve.
    auto pick = [&random](const auto& list, int plain) {
        // One time in twelve n is the whole list, otherwise only its plain part. For kOpen that is
        // 35 against 19.
        const int n = random.bounded(12) == 0 ? int(std::size(list)) : plain;
        // bounded(n) gives 0..n-1, so even a rare pick can land on a plain entry.
        return QByteArray(list[random.bounded(n)]);
    };
    QByteArray body;
    // A stack of the names opened and not yet closed, kept in the case they were written in.
    QList<QByteArray> open;
    // Between 4 and 39 steps, since the upper bound of bounded is excluded.
    const int steps = random.bounded(4, 40);
    for (int step = 0; step < steps; ++step) {
        // Five outcomes: open a tag, close the innermost, or write a void tag, each one time in
        // five, and text two times in five.
        switch (random.bounded(5)) {
        case 0: {
            const QByteArray name = pick(kOpen, 19);
            body += '<' + name + pick(kAttributes, 5) + '>';
            // The name is pushed as written, and closing lowercases it. So "TD" opens as <TD> and
            // closes as </td>.
            open << name;
            break;
        }
        // With nothing open this step writes nothing, so no stray end tag is produced here.
        case 1:
            if (!open.isEmpty())
                body += "</" + open.takeLast().toLower() + '>';
            break;
        case 2:
            // Void tags are never pushed, so they get no end tag.
            body += '<' + pick(kVoid, 5) + '>';
            break;
        default:
            body += pick(kText, 17);
            break;
        }
    }
    // Mostly closed in order; sometimes left open or closed out of order.
    if (random.bounded(4) == 0 && open.size() > 1)
        open.swapItemsAt(0, open.size() - 1);
    // A quarter of the time, with two or more open, the outermost and innermost names were swapped
    // just above, so the end tags come out of order. Each pass also stops with chance 1/12,
    // leaving the rest unclosed.
    while (!open.isEmpty() && random.bounded(12) != 0)
        body += "</" + open.takeLast().toLower() + '>';
    // The first four endings are plain, one in capitals. The rest leave out an end tag, leave out
    // both, or put text or a comment after the body.
    static const char* const kEnds[] = {"</body></html>",
                                        "</body></html>\n",
                                        "</body>\n</html>\n ",
                                        "</BODY></HTML>",
                                        "</body>",
                                        "</html>",
                                        "",
                                        "</body></html>x",
                                        "</body><!-- c -->"};
    // The first four heads are plain. A link, a script, an end tag with blanks, or bare text come
    // only in rare picks.
    static const char* const kHeads[] = {"<meta charset=\"utf-8\"><title>t &amp; &lt;b&gt;</title>",
                                         "<style>td{x:1}a>b{}</style>",
                                         "\n<title>a<b</title>\n",
                                         "<link rel=stylesheet href=x.css>",
                                         "<script>x</script>",
                                         "<title>x</title  >",
                                         "x"};
    // The head and ending each use the same 1-in-12 rule, with four plain entries.
    return page(pick(kHeads, 4), body, pick(kEnds, 4));
}

// A random tree of the elements a results page is made of, each child where its parent can hold
// it, but one time in fifteen anywhere.
QByteArray randomTree(QRandomGenerator& random, const QByteArray& parent, int depth)
{
    // For each parent, the children it may hold. "#text" and "#blank" stand for a piece of text or
    // of whitespace rather than an element.
    static const QHash<QByteArray, QList<QByteArray>> kChildren = {
        {"body", {"div", "table", "form", "p", "ul", "h2", "a", "b", "span", "br", "hr", "#text", "#blank"}},
        {"div", {"div", "table", "form", "p", "a", "b", "font", "span", "input", "img", "#text", "#blank"}},
        {"table", {"tbody", "thead", "#blank"}},
        {"tbody", {"tr", "#blank"}},
        {"thead", {"tr"}},
        {"tr", {"td", "th", "#blank"}},
        {"td", {"a", "b", "div", "table", "form", "font", "input", "br", "#text", "#blank"}},
        {"th", {"#text", "b"}},
        {"form", {"input", "a", "b", "div", "table", "#text", "#blank"}},
        {"p", {"a", "b", "i", "span", "br", "#text"}},
        {"ul", {"li", "#blank"}},
        {"li", {"a", "ul", "#text"}},
        {"h2", {"a", "#text"}},
        {"a", {"b", "font", "img", "#text"}},
        {"b", {"a", "i", "#text"}},
        {"i", {"#text"}},
        {"font", {"b", "#text"}},
        {"span", {"b", "#text"}},
    };
    // The names for the 1-in-15 misplaced child, such as tr or li straight inside a div,
    // regardless of the parent.
    static const QList<QByteArray> kAll = {"div", "table", "tbody", "tr", "td",    "form",
                                           "p",   "a",     "b",     "li", "#text", "h2"};
    static const char* const kTexts[] = {"月光河", "39 k", "&amp;", "[1]", "a&lt;b", "&nbsp;"};
    static const char* const kBlanks[] = {"\n", " ", "\n  ", "\t"};
    static const QSet<QByteArray> kVoid = {"br", "hr", "input", "img"};
    QByteArray out;
    // The body gets 2 to 4 children and other elements 0 to 4. Beyond depth 6 nothing more is
    // added, which ends the recursion.
    const int children = depth > 6 ? 0 : random.bounded(parent == "body" ? 2 : 0, 5);
    for (int c = 0; c < children; ++c) {
        // value() gives an empty list for a parent missing from the map; such a parent then takes
        // its children from kAll.
        const QList<QByteArray>& allowed = kChildren.value(parent);
        const QByteArray child = random.bounded(15) == 0 || allowed.isEmpty()
                                     ? kAll.at(random.bounded(kAll.size()))
                                     : allowed.at(random.bounded(allowed.size()));
        if (child == "#text")
            out += kTexts[random.bounded(int(std::size(kTexts)))];
        else if (child == "#blank")
            out += kBlanks[random.bounded(int(std::size(kBlanks)))];
        else if (kVoid.contains(child))
            out += '<' + child + (random.bounded(2) ? " name=\"x\"" : "") + '>';
        else
            out += '<' + child + (random.bounded(3) == 0 ? " class=\"c\"" : "") + '>' +
                   randomTree(random, child, depth + 1) + "</" + child + '>';
    }
    // Empty when no children were drawn.
    return out;
}

} // namespace

// Checks the quick reading against the full parser: fixed pages with the expected verdict, then
// thousands of random pages where every one taken must match.
class TestPlainPage : public QObject
{
    Q_OBJECT

private slots:
    void pages_data()
    {
        // Each row gives a page and whether the quick reading should take it.
        QTest::addColumn<QByteArray>("markup");
        QTest::addColumn<bool>("plain");
        // A results page as the engine writes it.
        QTest::newRow("results page")
            << page("<meta charset=\"utf-8\"><title>周小岚 - 音乐搜索</title><style>td{padding:4px}</style>",
                    "\n<table class=\"layout\" width=\"100%\"><tbody><tr><td class=\"frame\">\n"
                    "<form action=\"http://h/m\" method=\"get\"><input type=\"hidden\" name=\"lm\" "
                    "value=\"-1\">"
                    "<input type=\"text\" name=\"word\" size=\"36\" value=\"周小岚\"></form>\n"
                    "<table class=\"list\"><tbody><tr><th>歌曲</th><th>大小</th></tr>\n"
                    "<tr><td class=\"song\"><a href=\"http://h/media/a%20b.mp3\" "
                    "target=\"_blank\">月光河</a></td>"
                    "<td>39 k</td></tr>\n</tbody></table>\n<div class=\"pages\"><a "
                    "href=\"http://h/m?lm=-1&amp;"
                    "word=x&amp;pn=30\">[2]</a><b>[1]</b></div>\n</td></tr></tbody></table>\n",
                    "</body></html>\n")
            << true;
        // Leading blanks, a lowercase doctype and blank lines between head and body are still
        // expected to be taken.
        QTest::newRow("blanks around head and body")
            << QByteArray(
                   "  <!doctype HTML>\n <html>\n <head>\n<title>x</title>\n</head>\n\n<body> a </body>\n "
                   "</html>\n\n")
            << true;
        QTest::newRow("references")
            << page("<title>&lt;t&gt; &amp; &#x41;&nbsp;</title>",
                    "<p title=\"&quot;a&quot; &lt;b&gt; &amp; &nbsp;&#39;\">&lt;&amp;&gt; "
                    "&quot;&#27700;&#x6C34; & x&nbsp;\xC2\xA0</p>")
            << true;
        // The style text holds "&amp;" and "<i>", yet the page is expected to be taken.
        QTest::newRow("raw style") << page("<style>a > b { content: \"&amp;<i>\" }</style>", "x") << true;
        // Valueless, unquoted, spaced, empty and uppercase attributes, plus self-closing void
        // tags, are all expected to be taken.
        QTest::newRow("attribute forms")
            << page("", "<div a b=1 c = 'x' d=\"\" E=\"y\"><br/><img src=x /><hr></div>") << true;
        QTest::newRow("nested lists and formatting")
            << page("", "<ul><li><b><i>x</i></b><ul><li>y</li></ul></li></ul><div><b><div>z</div></b></div>")
            << true;
        // The parser builds another tree than the tags' nesting: not plain.
        QTest::newRow("no doctype") << QByteArray("<html><head></head><body>x</body></html>") << false;
        QTest::newRow("implied tbody") << page("", "<table><tr><td>x</td></tr></table>") << false;
        QTest::newRow("text in a table") << page("", "<table>x<tbody></tbody></table>") << false;
        QTest::newRow("misnested") << page("", "<b><i>x</b></i>") << false;
        QTest::newRow("unclosed cell") << page("", "<table><tbody><tr><td>x</tr></tbody></table>") << false;
        QTest::newRow("block in p") << page("", "<p>a<div>b</div></p>") << false;
        QTest::newRow("a in a") << page("", "<a href=x>1<a href=y>2</a></a>") << false;
        QTest::newRow("nested form") << page("", "<form><div><form></form></div></form>") << false;
        // From here the tags nest properly; the rows are declined for what the markup contains or
        // where it puts things.
        QTest::newRow("comment") << page("", "<!-- c -->x") << false;
        QTest::newRow("script") << page("<script>var a = '<b>';</script>", "x") << false;
        QTest::newRow("other reference") << page("", "&copy;") << false;
        QTest::newRow("reference without semicolon") << page("", "&amp x") << false;
        QTest::newRow("carriage return") << page("", "a\r\nb") << false;
        QTest::newRow("NUL") << page("", QByteArray("a\0b", 3)) << false;
        QTest::newRow("invalid UTF-8") << page("", "a\xFF") << false;
        QTest::newRow("C1 control") << page("", "a\xC2\x85") << false;
        // Names differing only in case count as repeated.
        QTest::newRow("repeated attribute") << page("", "<div a=1 A=2>x</div>") << false;
        QTest::newRow("no blank between attributes") << page("", "<div a=\"1\"b=\"2\">x</div>") << false;
        QTest::newRow("self-closing div") << page("", "<div/>x") << false;
        QTest::newRow("text after body") << page("", "x", "</body>y</html>") << false;
        QTest::newRow("no end of body") << page("", "x", "") << false;
        QTest::newRow("meta in body") << page("", "<meta charset=x>") << false;
        QTest::newRow("unknown element") << page("", "<x-song>a</x-song>") << false;
        QTest::newRow("text before body")
            << QByteArray("<!DOCTYPE html><html><head></head>x<body></body></html>") << false;
    }

    // Three checks per row: the verdict, agreement with the full parser when taken, and parseUtf8
    // matching the full parser either way.
    void pages()
    {
        QFETCH(QByteArray, markup);
        QFETCH(bool, plain);
        QCOMPARE(HtmlDocument::parsePlainUtf8(markup).has_value(), plain);
        // checkPage is true only when the page is taken and equal to the full document. So a plain
        // row must also match, and a declined row must yield false.
        QVERIFY(checkPage(markup) == plain);
        // parseUtf8 gives the full parser's document either way.
        QCOMPARE(difference(HtmlDocument::parseUtf8(markup), HtmlDocument::parseFullUtf8(markup)), QString());
    }

    // Random pages from plain and unusual pieces: each one the quick reading takes is the full
    // parser's document.
    void randomPages()
    {
        // An unset variable reads as 0, giving a fixed seed so failures repeat. Setting
        // PLAINPAGE_SEED explores other pages.
        QRandomGenerator random(qEnvironmentVariableIntValue("PLAINPAGE_SEED") + 20261214);
        int taken = 0;
        const int count = qEnvironmentVariableIsSet("PLAINPAGE_COUNT")
                              ? qEnvironmentVariableIntValue("PLAINPAGE_COUNT")
                              : 4000;
        for (int i = 0; i < count; ++i) {
            // Odd iterations use randomPage and even ones a randomTree body in a plain frame; with
            // 4000 pages that is 2000 of each.
            const QByteArray markup =
                i % 2 ? randomPage(random)
                      : page("<title>t</title>", randomTree(random, "body", 0), "</body></html>\n");
            const std::optional<HtmlDocument> plain = HtmlDocument::parsePlainUtf8(markup);
            // Declined pages are skipped and not counted as taken.
            if (!plain)
                continue;
            ++taken;
            // The first taken page that differs fails the test, printing that page.
            const QString diff = difference(*plain, HtmlDocument::parseFullUtf8(markup));
            if (!diff.isEmpty())
                QFAIL(qPrintable(u"page %1\n%2"_s.arg(QString::fromUtf8(markup), diff)));
        }
        // Enough of them are plain for the comparison to mean something.
        qInfo("%d of %d pages plain", taken, count);
        // With the default 4000 pages, more than 400 must be taken.
        QVERIFY2(taken > count / 10, qPrintable(QString::number(taken)));
    }
};

// Runs the test object without creating an application object.
QTEST_APPLESS_MAIN(TestPlainPage)
#include "tst_plainpage.moc"
