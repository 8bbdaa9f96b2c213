// The lyric subsystem's text functions: the keyword, the cut and its conversion, the plain text
// and its formatting for a lyric file, the page head, the not-found notice, the lyric pane's
// addresses, and time-tagged lyrics in the pane and in the lyric file.
#include "lyrics/englishkey.h"
#include "lyrics/formatlyric.h"
#include "lyrics/lyrickeyword.h"
#include "lyrics/lyriclink.h"
#include "lyrics/lyricnavigation.h"
#include "lyrics/lyricpage.h"
#include "lyrics/lyrictext.h"
#include "lyrics/timedlyric.h"
#include "platform/gbktext.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;

namespace {

// Every conversion, page and link call gets this site address, and the expected strings are built
// by appending page names such as adv.asp or tnkaimg/1616GeZi.gif to it.
const QString Base = u"http://svc.test/tnka/"_s;
// This home address is passed next to Base. It shows up in the credit link's href, in the lyric
// file's greeting, and (with index.htm added) in its download line.
const QString Home = u"http://svc.test/corvane/"_s;
// What the engine's page gives in front of the lyric: the character before the begin marker and
// the marker's tag (the cut starts one character before the marker).
const QString Lead = u"\n<div class=\"lrc\">"_s;

// The rule is 40 copies of the box-drawing horizontal line U+2500. formatLyric puts it above and
// below a bracketed title, and lyricFileText puts it around the file's footer.
QString rule()
{
    return QString(40, QChar(0x2500));
}

} // namespace

// This is a Qt Test object. Each private slot is one test. Each name_data slot fills a table whose
// rows QTest feeds, one by one, to the slot of the same name, where QFETCH reads the columns by
// name.
class TestLyricText : public QObject
{
    Q_OBJECT
private slots:
    void englishKey_data();
    void englishKey();
    void keyword_data();
    void keyword();
    void cut_data();
    void cut();
    void replacementChain_data();
    void replacementChain();
    void conversion_data();
    void conversion();
    void titleBoxLeavesTheTitleInThePlainText();
    void paneGetsSiteTextAsText_data();
    void paneGetsSiteTextAsText();
    void formatLyricExample();
    void formatLyricRules_data();
    void formatLyricRules();
    void stamp_data();
    void stamp();
    void cssJsLines();
    void notFoundNotice();
    void paneAddresses_data();
    void paneAddresses();
    void lyricFile();
    void timeTags_data();
    void timeTags();
    void taggedLines_data();
    void taggedLines();
    void informationLines_data();
    void informationLines();
    void timedLyricInTimeOrder();
    void paneTimedLyric_data();
    void paneTimedLyric();
    void timedLyricFile_data();
    void timedLyricFile();
};

// IsEnglishKey is true unless a character takes two bytes in the double-byte code page. An empty
// string counts as English. A one-byte sign (the euro) and a character the code page can't encode
// (the emoji) also leave the key English.
void TestLyricText::englishKey_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("english");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("latin") << u"hello world 2"_s << true;
    QTest::newRow("chinese") << u"歌手"_s << false;
    QTest::newRow("one double-byte after latin") << u"abc歌"_s << false;
    QTest::newRow("full-width comma") << u"a，b"_s << false;
    QTest::newRow("euro sign is one byte") << u"a€"_s << true;
    QTest::newRow("not in the code page") << u"a😀"_s << true;
}

void TestLyricText::englishKey()
{
    QFETCH(QString, text);
    QFETCH(bool, english);
    QCOMPARE(IsEnglishKey(text), english);
}

// Traced rows: for "[12]. 歌手 歌名" the "[12]. " row title goes, and the two remaining words swap.
// For "  3[3.5M,mp3,有效].Blue SKY  " everything up to "]." goes, then the rest is trimmed and
// lower-cased to "blue sky". Only the text after '=' is kept. Swapping needs exactly two words and
// a non-English key: "hello world" stays put while "Jay 晴天" swaps, and three words never swap.
void TestLyricText::keyword_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("swapped");
    QTest::newRow("row title, two Chinese words swap") << u"[12]. 歌手 歌名"_s << u"歌名 歌手"_s << true;
    QTest::newRow("english keeps its order") << u"hello world"_s << u"hello world"_s << false;
    // The hyphen becomes a blank and its neighbours stay, so three blanks remain. Compare the "two
    // blanks become one" row, where a doubled blank is reduced.
    QTest::newRow("hyphen leaves three blanks") << u"a - b"_s << u"a   b"_s << false;
    QTest::newRow("after the equals sign") << u"x=歌手"_s << u"歌手"_s << false;
    QTest::newRow("trimmed and lower-cased") << u"  3[3.5M,mp3,有效].Blue SKY  "_s << u"blue sky"_s << false;
    QTest::newRow("prefix, then equals") << u"1[2M].a=b"_s << u"b"_s << false;
    QTest::newRow("full-width comma") << u"歌手，歌名"_s << u"歌名 歌手"_s << true;
    QTest::newRow("colon, plus, ampersand, star") << u"a:b+c&d*e"_s << u"a b c d e"_s << false;
    // Only the doubled comma turns into a blank; the single comma is kept as text.
    QTest::newRow("two commas, one stays") << u"a,,b,c"_s << u"a b,c"_s << false;
    QTest::newRow("two blanks become one, then swap") << u"歌手  歌名"_s << u"歌名 歌手"_s << true;
    QTest::newRow("three words keep their order") << u"歌手 歌名 版本"_s << u"歌手 歌名 版本"_s << false;
    QTest::newRow("one word") << u"歌名"_s << u"歌名"_s << false;
    QTest::newRow("mixed words swap") << u"Jay 晴天"_s << u"晴天 jay"_s << true;
}

void TestLyricText::keyword()
{
    QFETCH(QString, input);
    QFETCH(QString, keyword);
    QFETCH(bool, swapped);
    // normaliseLyricKeyword returns the keyword text, the swapped flag, and the two words.
    const LyricKeyword result = normaliseLyricKeyword(input);
    QCOMPARE(result.text, keyword);
    QCOMPARE(result.swapped, swapped);
    // When swapped, firstWord and secondWord already hold the words in their new order: "歌名" then
    // "歌手" for the first row. Joined by one blank, they must rebuild the keyword exactly.
    if (swapped)
        QCOMPARE(result.firstWord + u' ' + result.secondWord, keyword);
}

// The cut starts one character before the first begin marker and stops just before the first end
// marker. This happens only when that end marker lies after the begin marker; otherwise the whole
// content comes back. Example: "ab<m>xyz</m>cd" has the begin at index 2 and the end at 8, so the
// cut is indices 1 to 7, "b<m>xyz".
void TestLyricText::cut_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("part");
    // Markers "<m>" and "</m>".
    QTest::newRow("both, in order: from the character before the begin marker")
        << u"ab<m>xyz</m>cd"_s << u"b<m>xyz"_s;
    // There is no character before index 0, so the cut starts at the marker itself.
    QTest::newRow("begin marker at the very start") << u"<m>xy</m>"_s << u"<m>xy"_s;
    QTest::newRow("end marker missing: the whole content") << u"ab<m>xyz"_s << u"ab<m>xyz"_s;
    QTest::newRow("end marker before the begin marker") << u"</m>ab<m>x"_s << u"</m>ab<m>x"_s;
    // Only the first end marker is compared with the begin marker. The later one after "<m>"
    // doesn't rescue the cut.
    QTest::newRow("first end marker before, another after") << u"</m>a<m>b</m>"_s << u"</m>a<m>b</m>"_s;
    QTest::newRow("markers touching") << u"a<m></m>"_s << u"a<m>"_s;
}

void TestLyricText::cut()
{
    QFETCH(QString, content);
    QFETCH(QString, part);
    QCOMPARE(cutLyricPart(content, u"<m>"_s, u"</m>"_s), part);
}

// replaceLyricMarkup turns &lt; and &gt; into the full-width brackets 《 and 》. It drops a leftover
// "lt;" or "gt;" after "&amp;", removes the phrase 手机铃声, empty quote pairs and "→下载", and rewrites
// lower-case b, p and br tags as brace tokens. Upper-case tags pass through untouched.
void TestLyricText::replacementChain_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("result");
    QTest::newRow("entities become brackets") << u"&lt;&lt;歌名&gt;&gt;"_s << u"《《歌名》》"_s;
    QTest::newRow("stray entity tails go") << u"a&amp;lt;b&amp;gt;"_s << u"a&amp;b&amp;"_s;
    QTest::newRow("ring tones, empty quotes, download") << u"手机铃声a\"\"b→下载"_s << u"ab"_s;
    QTest::newRow("kept tags become tokens") << u"<b>t</b><p>l<br>m</p>"_s << u"{b}t{/b}{p}l{br}m{/p}"_s;
    QTest::newRow("upper case tags are not kept") << u"<B>t</B>"_s << u"<B>t</B>"_s;
}

void TestLyricText::replacementChain()
{
    QFETCH(QString, part);
    QFETCH(QString, result);
    QCOMPARE(replaceLyricMarkup(part), result);
}

// Lead supplies what the page puts before the lyric, and "</div>" closes it. convertLyricPart then
// cuts, cleans and strips markup.
void TestLyricText::conversion_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("result");
    // Runs of line breaks: one stays, two and three vanish, four leave one.
    QTest::newRow("one br") << Lead + u"x<br>y</div>"_s << u"x<br>y"_s;
    QTest::newRow("two br") << Lead + u"x<br><br>y</div>"_s << u"xy"_s;
    QTest::newRow("three br") << Lead + u"x<br><br><br>y</div>"_s << u"xy"_s;
    QTest::newRow("four br") << Lead + u"x<br><br><br><br>y</div>"_s << u"x<br>y"_s;
    QTest::newRow("seven br") << Lead + u"x"_s + u"<br>"_s.repeated(7) + u"y</div>"_s << u"x<br>y"_s;
    QTest::newRow("other tags go") << Lead + u"x<i class=\"a\">y</i>z</div>"_s << u"xyz"_s;
    // One pass only: a tag that a deletion pulls in front of the scan position stays.
    QTest::newRow("one pass") << Lead + u"<i>x</i>y</div>"_s << u"<i>xy"_s;
    // The download hint goes from the arrow through the ".mp3" name, leaving the blank that
    // followed it.
    QTest::newRow("download hint") << Lead + u"a→ 歌.mp3 b</div>"_s << u"a b"_s;
    QTest::newRow("submitter note") << Lead + u"a(提交人:某)b</div>"_s << u"ab"_s;
    // Only with the collection credit phrase present does the search site's address get rewritten
    // to the home site's. The phrase itself is removed, which leaves the leading blank.
    QTest::newRow("collection credit rewritten")
        << Lead + u"百度mp3搜索小组整理 www.baidu.com</div>"_s << u" www.corvane.com"_s;
    QTest::newRow("without that credit nothing is rewritten")
        << Lead + u"百度 baidu</div>"_s << u"百度 baidu"_s;
    // Entity brackets come out as full-width characters, so a pair of them can never reopen as a
    // tag.
    QTest::newRow("brackets survive as text") << Lead + u"&lt;a&gt;</div>"_s << u"《a》"_s;
}

void TestLyricText::conversion()
{
    QFETCH(QString, part);
    QFETCH(QString, result);
    // The stamp "78.12" is fixed so that the credit line can be matched literally as "78.12歌词来自".
    QCOMPARE(convertLyricPart(part, Base, Home, u"78.12"_s), result);
}

// For ordinary text the pane part equals the converted part. When the cut leaves a tag open, or a
// title holds a quote, the pane writes '<' as &lt; and '"' as &quot;, so the site's text can't add
// attributes or tags.
void TestLyricText::paneGetsSiteTextAsText_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("shown"); // in the pane's part; empty: the same as the converted part
    QTest::newRow("ordinary lyric") << Lead + u"<b>hello</b><p>line one<br>line &amp; two&nbsp;》</p></div>"_s
                                    << QString();
    QTest::newRow("tag left open by the cut") << Lead + u"x<br><img src=x onerror=go() title=\""_s
                                              << u"x<br>&lt;img src=x onerror=go() title=&quot;"_s;
    QTest::newRow("quote in the title") << Lead + u"<b>a\" onfocus=\"go()</b></div>"_s
                                        << u"value=\"a&quot; onfocus=&quot;go()\" name=\"imgTtl<\""_s;
}

void TestLyricText::paneGetsSiteTextAsText()
{
    QFETCH(QString, part);
    QFETCH(QString, shown);
    // paneLyricPart takes the same four arguments as convertLyricPart, so the two outputs can be
    // compared directly.
    const QString pane = paneLyricPart(part, Base, Home, u"78.12"_s);
    if (shown.isEmpty())
        QCOMPARE(pane, convertLyricPart(part, Base, Home, u"78.12"_s));
    else
        QVERIFY2(pane.contains(shown), qPrintable(pane));
}

// This traces one lyric with a <b> title through the whole chain: convertLyricPart, then
// lyricPlainText, then formatLyric.
void TestLyricText::titleBoxLeavesTheTitleInThePlainText()
{
    const QString converted =
        convertLyricPart(Lead + u"<b>hello</b><p>line one<br>line two</p></div>"_s, Base, Home, u"78.12"_s);
    // The title becomes an input box whose double-click and Enter search the song.
    QVERIFY(converted.contains(u"<input type=text id=\">\" value=\"hello\" name=\"imgTtl<\""_s));
    // A double-click or Enter sends the box's current value to adv.asp as ZQV_SN, so an edited
    // title searches the edited text.
    QVERIFY(converted.contains(u"window.location='"_s + Base + u"adv.asp?ZQV_SN='+this.value;"_s));
    QVERIFY(converted.contains(u"src="_s + Base + u"tnkaimg/1616GeZi.gif>"_s));
    // The credit links to Home in a new window and begins with the stamp passed in.
    QVERIFY(converted.contains(u"78.12歌词来自<a class=koreandefault href="_s + Home + u" target=_blank"_s));
    QVERIFY(converted.indexOf(u"hello"_s) < converted.indexOf(u"line one<br>line two"_s));

    // The input tag is cut in two, so the title survives in the plain text. The picture's tag
    // before the box stands where the tag loop's scan has already passed, and stays.
    const QString picture =
        u"<img alt=点击右边歌名搜索播放该歌曲  src="_s + Base + u"tnkaimg/1616gezi.gif>"_s;
    // lyricPlainText lower-cases the whole text: "1616GeZi" becomes "1616gezi" and "imgTtl"
    // becomes "imgttl". It turns br into CRLF. What survives of the input tag is the text between
    // the '>' of id=">" and the '<' of name="imgTtl<", enclosed in brackets.
    const QString plain = lyricPlainText(converted);
    QCOMPARE(plain, picture +
                        u"[&nbsp;\" value=\"hello\" name=\"imgttl]\r\n"
                        u"&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;78.12歌词来自 tunoka lumo软件line one\r\nline two"_s);

    // A saved lyric shows the title between rules, the credit line, and the lines.
    const QStringList lines = formatLyric(plain).split(u"\r\n"_s);
    // formatLyric splits on blanks and capitalises each word, so "alt=" becomes "Alt=" and "src="
    // becomes "Src=". The bracketed residue comes out as the title "Hello" inside a rule block
    // with a blank line on each side. The first line is indented one blank and later lines four.
    const QStringList expected = {u" <img Alt=点击右边歌名搜索播放该歌曲 Src="_s + Base +
                                      u"tnkaimg/1616gezi.gif>"_s,
                                  QString(),
                                  u"    "_s + rule(),
                                  u"    Hello"_s,
                                  u"    "_s + rule(),
                                  QString(),
                                  u"    78.12歌词来自 Tunoka Lumo软件"_s,
                                  QString(),
                                  u"    Line One"_s,
                                  u"    Line Two"_s};
    QCOMPARE(lines, expected);
}

// The same residue as above, given directly. One empty line between "line one" and "line two"
// survives as an indented blank line.
void TestLyricText::formatLyricExample()
{
    const QString residue = u"\" value=\"hello\" name=\"imgttl"_s;
    const QString text = u"[&nbsp;"_s + residue +
                         u"]\r\n&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;78.12歌词来自 tunoka lumo软件\r\n"
                         u"line one\r\n\r\nline two"_s;
    const QStringList lines = formatLyric(text).split(u"\r\n"_s);
    // Nothing precedes the "[", so the first line is the lone leading blank.
    const QStringList expected = {u" "_s,
                                  QString(),
                                  u"    "_s + rule(),
                                  u"    Hello"_s,
                                  u"    "_s + rule(),
                                  QString(),
                                  u"    78.12歌词来自 Tunoka Lumo软件"_s,
                                  QString(),
                                  u"    "_s,
                                  u"    Line One"_s,
                                  u"    Line Two"_s};
    QCOMPARE(lines, expected);
    // Lines are joined with CRLF and no line end follows the last line. An empty input yields an
    // empty result.
    QVERIFY(!formatLyric(text).endsWith(u"\n"_s));
    QCOMPARE(formatLyric(QString()), QString());
}

// Words are capitalised and the rest lower-cased ("LOVE" becomes "Love"). Double blanks shrink to
// one. A tab is kept, and the word after it isn't capitalised, so only blanks split words. A lone
// CR counts as a line end and is written as CRLF.
void TestLyricText::formatLyricRules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("formatted");
    QTest::newRow("capitalised words, single blanks") << u"LOVE  love\tLove"_s << u" Love Love\tlove"_s;
    QTest::newRow("no brackets, no rules") << u"a\r\nb"_s << u" A\r\n    B"_s;
    QTest::newRow("lone CR is a line end") << u"a\rb"_s << u" A\r\n    B"_s;
    QTest::newRow("a line's leading blanks go, one trailing blank stays")
        << u"a   \r\n  b"_s << u" A \r\n    B"_s;
    // Ten line ends give one; eleven give one line end plus an indented empty line.
    QTest::newRow("ten line ends collapse to one")
        << u"a"_s + u"\r\n"_s.repeated(10) + u"b"_s << u" A\r\n    B"_s;
    QTest::newRow("eleven leave two") << u"a"_s + u"\r\n"_s.repeated(11) + u"b"_s << u" A\r\n    \r\n    B"_s;
    // After the closing rule, "Z" starts its line without the usual four-blank indent.
    QTest::newRow("every bracket starts and ends a rule block")
        << u"x [y] z"_s << u" X \r\n\r\n    "_s + rule() + u"\r\n    Y\r\n    "_s + rule() + u"\r\nZ"_s;
}

void TestLyricText::formatLyricRules()
{
    QFETCH(QString, text);
    QFETCH(QString, formatted);
    QCOMPARE(formatLyric(text), formatted);
}

// 12:41:18.910 is 43200 + 2460 + 18 = 45678 s plus 0.91 s. Every row fits keeping the last five
// characters of the seconds count, written with at most two truncated decimals and no trailing
// zero: "45678.91" gives "78.91", "45678" stays whole, and 9.5 s gives "9.5".
void TestLyricText::stamp_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("stamp");
    QTest::newRow("hundredths") << QTime(12, 41, 18, 910) << u"78.91"_s; // 45678.91
    QTest::newRow("whole seconds") << QTime(12, 41, 18) << u"45678"_s;
    QTest::newRow("seven digits at most") << QTime(12, 41, 18, 914) << u"78.91"_s;
    QTest::newRow("shorter than five") << QTime(0, 0, 9, 500) << u"9.5"_s;
}

void TestLyricText::stamp()
{
    QFETCH(QTime, time);
    QFETCH(QString, stamp);
    QCOMPARE(lyricStamp(time), stamp);
}

// cssJsLines returns the page head as a list of 87 strings. zm goes into the side frame's query,
// and albumMode -1 swaps that frame for the album photo frame, ignoring zm.
void TestLyricText::cssJsLines()
{
    const QString side =
        u"<td><iframe height=244 border=0 src='"_s + Base + u"includeAdv.asp?zm='></iframe>"_s;
    const QString album =
        u"<td><iframe height=244 border=0 src='"_s + Base + u"tnkatopLocalPhoto.asp'></iframe>"_s;
    // Each case pairs a zm and albumMode with the frame entry expected in the table.
    struct Case
    {
        QString zm;
        qint16 albumMode;
        QString frame;
    };
    const Case cases[] = {
        {QString(), 0, side},
        {u"7"_s, 0, u"<td><iframe height=244 border=0 src='"_s + Base + u"includeAdv.asp?zm=7'></iframe>"_s},
        // A quote from an address stays inside the frame's address.
        {u"a'b"_s, 0,
         u"<td><iframe height=244 border=0 src='"_s + Base + u"includeAdv.asp?zm=a&#39;b'></iframe>"_s},
        {u"7"_s, -1, album},
    };
    for (const Case& c : cases) {
        const QStringList lines = LyricPage::cssJsLines(Base, c.zm, c.albumMode);
        // 81 lines of head and scripts, the body, five lines of table.
        QCOMPARE(lines.size(), 87);
        QCOMPARE(lines.at(0), u"<html>"_s);
        QCOMPARE(lines.at(80), u"</script>"_s);
        QCOMPARE(lines.at(81), u"<body background="_s + Base + u"../mainimg/crvbg.gif>"_s);
        QCOMPARE(lines.at(84), c.frame);
        QCOMPARE(lines.at(86), u"</table>"_s);
    }
    // Lines whose blanks matter.
    const QStringList lines = LyricPage::cssJsLines(Base, QString(), 0);
    // These entries are compared with their exact blanks and empty strings, because the page text
    // is checked literally.
    QCOMPARE(lines.at(25), u"}    "_s);
    QCOMPARE(lines.at(33), u" "_s);
    QCOMPARE(lines.at(48), QString());
    QCOMPARE(lines.at(47), u" document.ondblclick=DoScroll;"_s);
    QCOMPARE(lines.at(79), u" document.oncontextmenu=new Function(\"return false\");"_s);
}

// The keyword is split on runs of blanks, and each word gets its own search link ending in
// flagonlysearchlyric. With several words the href is unquoted; with one word it is double-quoted.
void TestLyricText::notFoundNotice()
{
    // Several words: one unquoted link per word, each a lyric search for that word alone.
    const QString two = tnk::notFoundNotice(u"歌名  歌手 x"_s, Base);
    for (const QString& word : {u"歌名"_s, u"歌手"_s, u"x"_s}) {
        QVERIFY2(two.contains(u"<a title=点击部分关键字["_s + word + u"]分别搜索 href="_s + Base +
                              u"adv.asp?ZQV_SN="_s + word + u"flagonlysearchlyric><font color=green>"_s +
                              word + u"</font></a>&nbsp;"_s),
                 qPrintable(word));
    }
    QCOMPARE(two.count(u"<a title="_s), 3);
    QVERIFY(two.contains(u"抱歉，[<b><a title"_s));
    QVERIFY(two.contains(u"</a>&nbsp;</b>]歌词未找到！"_s));

    // One word: its address in quotes.
    const QString one = tnk::notFoundNotice(u"歌名"_s, Base);
    QVERIFY(
        one.contains(u"href=\""_s + Base + u"adv.asp?ZQV_SN=歌名flagonlysearchlyric\"><font color=green>"_s));
    QCOMPARE(one.count(u"<a title="_s), 1);

    // A keyword's quotes and brackets stay text: in the title, the address and the link's text.
    const QString quoted = tnk::notFoundNotice(u"q\"onmouseover=\"go()>"_s, Base);
    const QString asText = u"q&quot;onmouseover=&quot;go()&gt;"_s;
    QVERIFY2(quoted.contains(u"<a title=点击部分关键字["_s + asText + u"]分别搜索 href=\""_s + Base +
                             u"adv.asp?ZQV_SN="_s + asText + u"flagonlysearchlyric\"><font color=green>"_s +
                             asText + u"</font></a>"_s),
             qPrintable(quoted));
    // A tab doesn't split words: "a\tb" stays one word and is written as &#9; even in the unquoted
    // href.
    const QString words = tnk::notFoundNotice(u"a\tb c"_s, Base);
    QVERIFY2(
        words.contains(u"[a&#9;b]分别搜索 href="_s + Base + u"adv.asp?ZQV_SN=a&#9;bflagonlysearchlyric>"_s),
        qPrintable(words));
}

// zm uses "-" for no zm, so a row can tell hasZm false apart from a zm value it does check.
void TestLyricText::paneAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("lyricKey");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("songUrl");
    QTest::addColumn<QString>("zm"); // "-" when none is given
    // The kinds are stored as int, so the column needs only a built-in type and the comparison
    // casts link.kind back to int.
    const int none = int(LyricLink::Kind::None);
    const int save = int(LyricLink::Kind::Save);
    const int command = int(LyricLink::Kind::Command);

    // With no '&' after it, the name runs to the end of the address, so the notice link's
    // "flagonlysearchlyric" suffix stays in the name.
    QTest::newRow("not-found notice link") << Base + u"adv.asp?ZQV_SN=歌名flagonlysearchlyric"_s << u"k"_s
                                           << command << u"歌名flagonlysearchlyric"_s << QString() << u"-"_s;
    QTest::newRow("%20 is a blank") << Base + u"adv.asp?ZQV_SN=歌%20名"_s << u"k"_s << command << u"歌 名"_s
                                    << QString() << u"-"_s;
    // %20 and literal blanks alike turn into blanks, and any run of them collapses to one.
    QTest::newRow("runs of blanks") << Base + u"adv.asp?ZQV_SN=a%20%20%20b  c"_s << u"k"_s << command
                                    << u"a b c"_s << QString() << u"-"_s;
    // As the browser hands it: the name's escapes decoded, the song address's kept as written.
    QTest::newRow("encoded name and song address")
        << Base + u"adv.asp?ZQV_SN=%E5%91%A8%20x%22%zz&ZQV_URL=http://m.test/%e5%91%a8%20x.mp3"_s << u"k"_s
        << command << u"周 x\"%zz"_s << u"http://m.test/%e5%91%a8%20x.mp3"_s << u"-"_s;
    // ZQV_URL takes everything after it, including "&curPg=2&ZQV_ZM=7", yet zm is still read as
    // "7" from ZQV_ZM.
    QTest::newRow("collected song with page")
        << Base + u"adv.asp?ZQV_SN=歌名&ZQV_URL=http://m.test/a.mp3&curPg=2&ZQV_ZM=7"_s << u"k"_s << command
        << u"歌名"_s << u"http://m.test/a.mp3&curPg=2&ZQV_ZM=7"_s << u"7"_s;
    QTest::newRow("song address keeps its own query")
        << Base + u"adv.asp?ZQV_SN=n&ZQV_URL=http://m.test/a.mp3?x=1&y=2"_s << u"k"_s << command << u"n"_s
        << u"http://m.test/a.mp3?x=1&y=2"_s << u"-"_s;
    // A second "?ZQV_SN=" ends the name, and the name is trimmed to "n".
    QTest::newRow("second parameter start ends the parameters")
        << u"x?ZQV_SN= n ?ZQV_SN=other"_s << u"k"_s << command << u"n"_s << QString() << u"-"_s;
    QTest::newRow("zm up to the next ampersand")
        << u"x?ZQV_SN=n&ZQV_ZM=3&q=1"_s << u"k"_s << command << u"n"_s << QString() << u"3"_s;
    QTest::newRow("empty name") << Base + u"adv.asp?ZQV_SN=&x=1"_s << u"k"_s << command << QString()
                                << QString() << u"-"_s;
    // ZQV_SAVE gives Save only when lyricKey has non-blank text. A blank-only key gives None, and
    // an address with ZQV_SN is read as a Command instead.
    QTest::newRow("save request") << Base + u"printLyric.asp?ZQV_SAVE=1"_s << u"歌名"_s << save << QString()
                                  << QString() << u"-"_s;
    QTest::newRow("save request needs a lyric keyword")
        << Base + u"printLyric.asp?ZQV_SAVE=1"_s << u"   "_s << none << QString() << QString() << u"-"_s;
    QTest::newRow("save without keyword read as a command")
        << u"x?ZQV_SN=n&ZQV_SAVE"_s << QString() << command << u"n"_s << QString() << u"-"_s;
    // There must be a '?' before the keys, and the keys match case-sensitively; anything else is
    // None.
    QTest::newRow("no question mark: not ours")
        << Base + u"adv.asp&ZQV_SN=x"_s << u"k"_s << none << QString() << QString() << u"-"_s;
    QTest::newRow("keys are case-sensitive")
        << Base + u"adv.asp?zqv_sn=x"_s << u"k"_s << none << QString() << QString() << u"-"_s;
    QTest::newRow("any other page") << Base + u"includeAdv.asp?zm="_s << u"k"_s << none << QString()
                                    << QString() << u"-"_s;
    QTest::newRow("empty address") << QString() << u"k"_s << none << QString() << QString() << u"-"_s;
}

void TestLyricText::paneAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, lyricKey);
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QString, songUrl);
    QFETCH(QString, zm);
    // parseLyricLink reads the pane's address together with the current lyric keyword.
    const LyricLink link = parseLyricLink(address, lyricKey);
    QCOMPARE(int(link.kind), kind);
    QCOMPARE(link.name, name);
    QCOMPARE(link.songUrl, songUrl);
    QCOMPARE(link.hasZm, zm != u"-"_s);
    if (link.hasZm)
        QCOMPARE(link.zm, zm);
}

// songCheckAddress drops everything from the first '&', and leaves an address without one as it
// is.
void TestLyricText::lyricFile()
{
    QCOMPARE(songCheckAddress(u"http://m.test/a.mp3&curPg=2&ZQV_ZM=7"_s), u"http://m.test/a.mp3"_s);
    QCOMPARE(songCheckAddress(u"http://m.test/a.mp3"_s), u"http://m.test/a.mp3"_s);

    LyricPageTexts texts;
    texts.homePageUrl = Home;
    texts.announcementUrl = Home + u"index.htm"_s;
    const QDateTime savedAt(QDate(2005, 3, 12), QTime(12, 41, 18));
    const QString text = lyricFileText(u"a\r\nb"_s, texts, savedAt);
    // Every '\n' is part of a CRLF and the text ends with one, so splitting on CRLF leaves an
    // empty last element.
    QVERIFY(text.endsWith(u"\r\n"_s));
    QCOMPARE(text.count(u'\n'), text.count(u"\r\n"_s));
    QStringList lines = text.split(u"\r\n"_s);
    QCOMPARE(lines.takeLast(), QString()); // after the last line end
    // The greeting head of four lines comes first, then the formatted lyric (" A", "    B"), then
    // the footer.
    const QStringList head = {
        QString(),
        u"    Corvane("_s + Home + u") Tunoka 欢迎您"_s,
        QString(),
        u"    提示：您可以将下面的歌词编辑成您的MP3机所需的同步歌词格式，以供您的MP3机同步显示歌词时使用。"_s,
        u" A"_s,
        u"    B"_s};
    QCOMPARE(lines.mid(0, 6), head);
    QCOMPARE(lines.at(6), u"    "_s + rule());
    QCOMPARE(lines.at(7), u"    歌词输出自:Corvane Tunoka "_s);
    QCOMPARE(lines.at(8), u"    官方下载网址:"_s + Home + u"index.htm"_s);
    // Only the label and the time of day are checked, so the date part's format isn't pinned here.
    QVERIFY(lines.at(9).startsWith(u"    存储时间:"_s));
    QVERIFY(lines.at(9).endsWith(u"12:41:18"_s));
    QCOMPARE(lines.at(10), u"    "_s + rule());
    QCOMPARE(lines.size(), 11);
}

// A valid tag has minutes of one to three digits, two-digit seconds from 00 to 59, and an optional
// fraction of one to three digits after '.' or ':'. The fraction is scaled by its length: ".5" is
// 500 ms, ".50" is 500, ".005" is 5. Everything else, full-width digits included, gives -1.
void TestLyricText::timeTags_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<qint64>("ms"); // -1: no time tag
    QTest::newRow("mm:ss") << u"01:02"_s << qint64(62000);
    QTest::newRow("mm:ss.x") << u"00:02.5"_s << qint64(2500);
    QTest::newRow("mm:ss.xx") << u"01:02.50"_s << qint64(62500);
    QTest::newRow("mm:ss.xxx") << u"00:02.005"_s << qint64(2005);
    QTest::newRow("colon before the fraction") << u"00:02:50"_s << qint64(2500);
    QTest::newRow("one-digit minutes") << u"1:02"_s << qint64(62000);
    QTest::newRow("three-digit minutes") << u"100:00"_s << qint64(6000000);
    QTest::newRow("empty") << QString() << qint64(-1);
    QTest::newRow("information tag") << u"ti:x"_s << qint64(-1);
    QTest::newRow("seconds past 59") << u"00:60"_s << qint64(-1);
    QTest::newRow("three-digit seconds") << u"00:100"_s << qint64(-1);
    QTest::newRow("four-digit minutes") << u"0001:00"_s << qint64(-1);
    QTest::newRow("four-digit fraction") << u"00:02.1234"_s << qint64(-1);
    QTest::newRow("point without digits") << u"00:02."_s << qint64(-1);
    QTest::newRow("text after the time") << u"00:02a"_s << qint64(-1);
    QTest::newRow("negative") << u"-00:01"_s << qint64(-1);
    QTest::newRow("blank inside") << u"00 :01"_s << qint64(-1);
    QTest::newRow("full-width digits") << u"０1:02"_s << qint64(-1);
}

void TestLyricText::timeTags()
{
    QFETCH(QString, tag);
    QFETCH(qint64, ms);
    QCOMPARE(timeTagMs(tag), ms);
}

// A line must start, after blanks, with a time tag. Blanks may sit between tags. Bracketed text
// after the first text character stays text. A new tag run after text starts another tagged line.
// The tags column keeps the tags as written, inner blank included, and the text is trimmed.
void TestLyricText::taggedLines_data()
{
    QTest::addColumn<QString>("line");
    // Each tagged line as "tags|times|text".
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one tag") << u"[00:01.00]first line"_s << QStringList{u"[00:01.00]|1000|first line"_s};
    QTest::newRow("several tags") << u"[00:12.00][01:30.00]chorus"_s
                                  << QStringList{u"[00:12.00][01:30.00]|12000,90000|chorus"_s};
    QTest::newRow("blanks around and between")
        << u"  [00:01.00] [00:02.00]  x y  "_s << QStringList{u"[00:01.00] [00:02.00]|1000,2000|x y"_s};
    QTest::newRow("bracketed text stays text")
        << u"[00:01.00][Chorus] la [2]"_s << QStringList{u"[00:01.00]|1000|[Chorus] la [2]"_s};
    QTest::newRow("lines a page ran together")
        << u"[00:01.00]a[00:02.00][00:03.00] b"_s
        << QStringList{u"[00:01.00]|1000|a"_s, u"[00:02.00][00:03.00]|2000,3000|b"_s};
    QTest::newRow("tags alone") << u"[00:05.00]"_s << QStringList{u"[00:05.00]|5000|"_s};
    QTest::newRow("text before the tag") << u"hello [00:01]x"_s << QStringList();
    QTest::newRow("information tag") << u"[ti:x]"_s << QStringList();
    QTest::newRow("information tag first") << u"[ar:x][00:01]y"_s << QStringList();
    QTest::newRow("no tag") << u"just text"_s << QStringList();
    QTest::newRow("unclosed") << u"[00:01.00"_s << QStringList();
}

void TestLyricText::taggedLines()
{
    QFETCH(QString, line);
    QFETCH(QStringList, lines);
    // Each TaggedLine is flattened to "tags|times|text" so that the whole list compares in one
    // QCOMPARE.
    QStringList result;
    for (const TaggedLine& tagged : tnk::taggedLines(line)) {
        QStringList times;
        for (const qint64 ms : tagged.timesMs)
            times << QString::number(ms);
        result << tagged.tags + u'|' + times.join(u',') + u'|' + tagged.text;
    }
    QCOMPARE(result, lines);
}

// An information line is a whole line (blanks around allowed) holding one bracketed key:value that
// isn't a time tag; "[Chorus]" has no colon. readOffsetLine succeeds only for the offset key, in
// any case, with a signed integer; blanks inside are ignored.
void TestLyricText::informationLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("info");
    QTest::addColumn<bool>("isOffset");
    QTest::addColumn<qint64>("offset");
    QTest::newRow("title") << u"[ti:雨后的街]"_s << true << false << qint64(0);
    QTest::newRow("empty value, blanks around") << u" [ar:] "_s << true << false << qint64(0);
    QTest::newRow("offset") << u"[offset:+500]"_s << true << true << qint64(500);
    QTest::newRow("negative offset") << u"[offset:-200]"_s << true << true << qint64(-200);
    QTest::newRow("offset in capitals, blanks inside") << u"[OFFSET: 300 ]"_s << true << true << qint64(300);
    QTest::newRow("offset without a number") << u"[offset:]"_s << true << false << qint64(0);
    QTest::newRow("offset not a number") << u"[offset:1a]"_s << true << false << qint64(0);
    QTest::newRow("text after the tag") << u"[ti:x]y"_s << false << false << qint64(0);
    QTest::newRow("time tag") << u"[00:01]"_s << false << false << qint64(0);
    QTest::newRow("bracketed text") << u"[Chorus]"_s << false << false << qint64(0);
}

void TestLyricText::informationLines()
{
    QFETCH(QString, line);
    QFETCH(bool, info);
    QFETCH(bool, isOffset);
    QFETCH(qint64, offset);
    QCOMPARE(isLyricInfoLine(line), info);
    // read starts at 0, and the failing rows expect it still to be 0 afterwards.
    qint64 read = 0;
    QCOMPARE(readOffsetLine(line, &read), isOffset);
    QCOMPARE(read, offset);
}

// readTimedLyric takes the lines in order. Only the first offset line counts, and +500 moves each
// time 500 ms earlier, clamped at 0: 200 - 500 gives 0, 3000 - 500 gives 2500. lines holds one
// entry per tagged source line (four); the untagged line isn't among them.
void TestLyricText::timedLyricInTimeOrder()
{
    const TimedLyric lyric =
        readTimedLyric({u"[ti:t]"_s, u"[offset:+500]"_s, u"[00:03.00][00:01.00]a"_s, u"untagged"_s,
                        u"[00:02.00]b"_s, u"[offset:+900]"_s, u"[00:01.00]c"_s, u"[00:00.20]early"_s});
    QVERIFY(lyric.isTimed());
    QCOMPARE(lyric.offsetTag, u"[offset:+500]"_s); // the first one counts
    QCOMPARE(lyric.lines.size(), 4);
    // Once per tag, 500 ms earlier, never before the start; ties in the order written.
    const QList<TimedLine> expected = {
        {0, u"early"_s}, {500, u"a"_s}, {500, u"c"_s}, {1500, u"b"_s}, {2500, u"a"_s}};
    // inTimeOrder gives one entry per tag. At 500 ms "a" comes before "c" because it was written
    // first.
    QCOMPARE(lyric.inTimeOrder(), expected);

    // The only time tag here follows text, so no line counts as timed.
    QVERIFY(!readTimedLyric({u"[ti:t]"_s, u"[offset:100]"_s, u"line [00:01]"_s}).isTimed());
}

// Each timed line becomes a div carrying its time in ms as data-t, kept in its escaped form. A
// tag-only line shows &nbsp;. Untagged text follows the timed lines, and all of it sits inside one
// grey font tag.
void TestLyricText::paneTimedLyric_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("shown"); // in the pane's part; empty: not a timed lyric
    const QString line = u"<div class=tnk-line data-t=%1>%2</div>"_s;
    // Information lines and the breaks beside the lines that went are gone; the untagged line
    // stays, after the timed lines.
    QTest::newRow("lines in time order, in the paragraph")
        << Lead + u"<b>hello</b><p>[ti:hello]<br>[00:02.00]two<br>[00:01.00][00:03.00]one &amp; 1"
                  u"<br>untagged<br>[00:04.00]</p></div>"_s
        << u"<font color=#666666>"_s + line.arg(1000).arg(u"one &amp; 1"_s) + line.arg(2000).arg(u"two"_s) +
               line.arg(3000).arg(u"one &amp; 1"_s) + line.arg(4000).arg(u"&nbsp;"_s) + u"untagged</font>"_s;
    QTest::newRow("offset applied") << Lead + u"<p>[offset:+500]<br>[00:01.00]a</p></div>"_s
                                    << u"<font color=#666666>"_s + line.arg(500).arg(u"a"_s) + u"</font>"_s;
    QTest::newRow("lines the break runs joined")
        << Lead + u"<p>[00:01.00]a<br><br>[00:02.00]b</p></div>"_s
        << line.arg(1000).arg(u"a"_s) + line.arg(2000).arg(u"b"_s) + u"</font>"_s;
    // After the cut leaves a tag open, the site's '<' and '"' come out as &lt; and &quot; inside
    // the line's div.
    QTest::newRow("site markup stays text")
        << Lead + u"<p>[00:01.00]x<img src=x onerror=go() title=\""_s
        << line.arg(1000).arg(u"x&lt;img src=x onerror=go() title=&quot;"_s);
    QTest::newRow("untagged lyric") << Lead + u"<b>hello</b><p>line one<br>line two</p></div>"_s << QString();
    // With no line starting with a time tag, paneTimedLyricPart returns an empty string.
    QTest::newRow("bracketed text only")
        << Lead + u"<p>[ti:x]<br>[chorus] la<br>la [00:01]</p></div>"_s << QString();
}

void TestLyricText::paneTimedLyric()
{
    QFETCH(QString, part);
    QFETCH(QString, shown);
    const QString pane = paneTimedLyricPart(part, Base, Home, u"78.12"_s);
    if (shown.isEmpty()) {
        QCOMPARE(pane, QString());
        return;
    }
    QVERIFY2(pane.contains(shown), qPrintable(pane));
    // The rest is the untagged conversion: the title box and the credit line stay.
    QVERIFY(pane.contains(u"78.12歌词来自"_s));
    QVERIFY2(!pane.contains(u"[ti:"_s) && !pane.contains(u"[offset:"_s) && !pane.contains(u"[00:"_s),
             qPrintable(pane));
}

// For a timed lyric, lyricFileText writes a [ti:...] line from the page's own <b> title,
// lower-cased by the plain-text step, in place of the site's [ti:other]. It adds a fixed [re:...]
// line and keeps the offset line and the tags as the site wrote them ("[00:02.0]"). It decodes
// &amp;, drops &nbsp;, and leaves out untagged lines.
void TestLyricText::timedLyricFile_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QStringList>("lines");
    // Tags as the site wrote them, in its order; the offset line kept; the untagged line left out.
    QTest::newRow("title, offset, lines")
        << Lead + u"<b>Hello</b><p>[ti:other]<br>[offset:-200]<br>[00:01.00][00:03.00]One &amp; two"
                  u"<br>untagged<br>[00:02.0]two&nbsp;</p></div>"_s
        << QStringList{u"[ti:hello]"_s, u"[re:Corvane Tunoka]"_s, u"[offset:-200]"_s,
                       u"[00:01.00][00:03.00]one & two"_s, u"[00:02.0]two"_s};
    // Without a <b> title, no [ti:...] line is written.
    QTest::newRow("without a title, lines the break runs joined")
        << Lead + u"<p>[00:01.00]a<br><br>[00:02.00]b</p></div>"_s
        << QStringList{u"[re:Corvane Tunoka]"_s, u"[00:01.00]a"_s, u"[00:02.00]b"_s};
}

void TestLyricText::timedLyricFile()
{
    QFETCH(QString, part);
    QFETCH(QStringList, lines);
    // The plain text the lyric search keeps, as the save reads it.
    const QString plain = lyricPlainText(convertLyricPart(part, Base, Home, u"78.12"_s));
    LyricPageTexts texts;
    texts.homePageUrl = Home;
    const QString text = lyricFileText(plain, texts, QDateTime(QDate(2005, 3, 12), QTime(12, 41, 18)));
    QVERIFY(text.endsWith(u"\r\n"_s));
    QCOMPARE(text.count(u'\n'), text.count(u"\r\n"_s));
    QStringList written = text.split(u"\r\n"_s);
    // This drops the empty element that follows the final CRLF.
    written.removeLast();
    QCOMPARE(written, lines);

    // Brackets without a time tag keep today's file.
    QVERIFY(formatTimedLyric(u"[chorus] la\r\nla [00:01]"_s).isEmpty());
}

// QTEST_GUILESS_MAIN builds a main() around a QCoreApplication. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestLyricText)
#include "tst_lyrictext.moc"
