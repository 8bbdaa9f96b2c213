// The markup text functions against a literal reference that follows the algorithm word by word:
// the worked examples for both, then the product and the reference held equal on generated texts.
#include "markupreference.h"
#include "search/markup.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace Qt::StringLiterals;

using Function = QString (*)(const QString&, const QString&, const QString&);

class TestMarkup : public QObject
{
    Q_OBJECT
private slots:
    void examples_data();
    void examples();
    void productMatchesReference_data();
    void productMatchesReference();
    void resultTableBecomesPlainText();
};

// Each row names the function under test, and both the reference and the product must give the
// expected text.
void TestMarkup::examples_data()
{
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("close");
    QTest::addColumn<QString>("expected");

    const QString lt = u"<"_s;
    const QString gt = u">"_s;
    auto row = [](const char* name, const char* function, const QString& text, const QString& open,
                  const QString& close, const QString& expected) {
        QTest::newRow(name) << QString::fromLatin1(function) << text << open << close << expected;
    };
    // After "<a>" goes, "<b>" moves to position 1, which the pass has already left behind, so it
    // stays.
    row("one pass leaves the next tag", "delSpans", u"<a><b>x"_s, lt, gt, u"<b>x"_s);
    row("passes remove both tags", "delAllSpans", u"<a><b>x"_s, lt, gt, u"x"_s);
    // Replace drops every copy of a span at once: removing "<b>" at i=1 also removes the second
    // one, and i=2 finds "</b>" twice.
    row("each tag goes everywhere at once", "delSpans", u"<b>x</b><b>y</b>"_s, lt, gt, u"xy"_s);
    // From i=2 the first ">" lies at 3, before the "<" of "</a>" at 5, so that span waits until i
    // reaches 4.
    row("shifted spans wait", "delSpans", u"<p><a>x</a></p><p><a>y</a></p>"_s, lt, gt, u"<a>x<a>y"_s);
    row("shifted spans go in later passes", "delAllSpans", u"<p><a>x</a></p><p><a>y</a></p>"_s, lt, gt,
        u"xy"_s);
    // Two passes leave "<d>x", and the test before pass 3 searches from position 2, so it misses
    // the "<d>" at 1 and returns.
    row("span at the start outlives the test position", "delAllSpans", u"<a><b><c><d>x"_s, lt, gt, u"<d>x"_s);
    row("bold title", "delAllSpans", u"<b>title</b>"_s, lt, gt, u"title"_s);
    // The only ">" lies before the "<", so closeAt never exceeds openAt and no pass removes
    // anything.
    row("closing before opening: one pass", "delSpans", u"a>b<c"_s, lt, gt, u"a>b<c"_s);
    row("closing before opening: passes", "delAllSpans", u"a>b<c"_s, lt, gt, u"a>b<c"_s);
    row("unclosed opening marker", "delAllSpans", u"abc<d"_s, lt, gt, u"abc<d"_s);
    row("empty text", "delAllSpans", QString(), lt, gt, QString());
    row("empty text, one pass", "delSpans", QString(), lt, gt, QString());
    // The span runs from position 1 to the first ">" at 4, so "<<a>" goes and one ">" stays.
    row("span from the first opening to the first closing", "delSpans", u"<<a>>b"_s, lt, gt, u">b"_s);
    // Markers are compared character by character with case kept, so "<B>" is not "<b>".
    row("markers differ in case", "delAllSpans", u"<B>x"_s, u"<b>"_s, u"</b>"_s, u"<B>x"_s);
    // The ">" at 2 blocks pairing until i passes it, and from i=3 the pair runs from 4 to 6.
    row("stray closing marker is passed", "delSpans", u"x>y<a>z"_s, lt, gt, u"x>yz"_s);
    row("Chinese cell", "delAllSpans", u"<td><a href=\"x\">歌手甲</a></td>"_s, lt, gt, u"歌手甲"_s);

    const QString po = u"("_s;
    const QString pc = u")"_s;
    // Each start position overwrites the result with its own pair: i=4 and 5 give "b", and from
    // i=8 no closing follows the last opening.
    row("last opening has no closing", "getLastBetween", u"(a) (b) (c"_s, po, pc, u"b"_s);
    // From i=1 the pair gives "a(b", but starts 2 and 3 reach the inner opening at 3 and give "b".
    row("inner pair wins", "getLastBetween", u"(a(b)"_s, po, pc, u"b"_s);
    row("closing before the opening is passed over", "getLastBetween", u"x) (a)"_s, po, pc, u"a"_s);
    row("no closing", "getLastBetween", u"(b"_s, po, pc, QString());
    row("nothing between", "getLastBetween", u"()"_s, po, pc, QString());
    row("no markers", "getLastBetween", u"abc"_s, po, pc, QString());
    row("media link", "getLastBetween", u"<a href=\"http://h/a.mp3\">x</a> http://h/b.mp3 http://h/c"_s,
        u"http://"_s, u".mp3"_s, u"h/b"_s);
    // "ba" is found at 2, after "ab" at 1, but the length is 2 - 1 - 2 = -1, so nothing is
    // returned.
    row("closing inside the opening marker", "getLastBetween", u"aba"_s, u"ab"_s, u"ba"_s, QString());
}

static Function productFunction(const QString& name)
{
    if (name == u"delSpans"_s)
        return tnk::delSpans;
    if (name == u"delAllSpans"_s)
        return tnk::delAllSpans;
    return tnk::getLastBetween;
}

// The reference span functions take the text by value, so their type is not Function. Capture-free
// lambdas wrap them and convert to the pointer, while the reference getLastBetween already
// matches.
static Function referenceFunction(const QString& name)
{
    if (name == u"delSpans"_s)
        return [](const QString& t, const QString& o, const QString& c) {
            return reference::delSpans(t, o, c);
        };
    if (name == u"delAllSpans"_s)
        return [](const QString& t, const QString& o, const QString& c) {
            return reference::delAllSpans(t, o, c);
        };
    return reference::getLastBetween;
}

void TestMarkup::examples()
{
    QFETCH(QString, function);
    QFETCH(QString, text);
    QFETCH(QString, open);
    QFETCH(QString, close);
    QFETCH(QString, expected);
    QCOMPARE(referenceFunction(function)(text, open, close), expected);
    QCOMPARE(productFunction(function)(text, open, close), expected);
}

void TestMarkup::productMatchesReference_data()
{
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("close");
    QTest::addColumn<QStringList>("pieces");

    // Single-character pieces let the markers land in any order, closing before opening included.
    QTest::newRow("tags") << u"<"_s << u">"_s
                          << QStringList{u"<"_s, u">"_s, u"a"_s, u"b"_s, u"x"_s, u"中"_s, u" "_s};
    // Whole tags only: the markers alternate, as in serialized markup.
    QTest::newRow("whole tags") << u"<"_s << u">"_s << QStringList{u"<a>"_s, u"<b>"_s, u"</b>"_s, u"<>"_s,
                                                                   u"x"_s,   u"中"_s,  u" "_s};
    // Pieces can join into markers across their seams, and "<B>" differs from the opening marker
    // only in case.
    QTest::newRow("bold markers") << u"<b>"_s << u"</b>"_s
                                  << QStringList{u"<b>"_s, u"</b>"_s, u"<"_s, u">"_s,
                                                 u"b"_s,   u"/"_s,    u"x"_s, u"<B>"_s};
    QTest::newRow("media links") << u"http://"_s << u".mp3"_s
                                 << QStringList{u"http://"_s, u".mp3"_s, u"h"_s,     u"/"_s,
                                                u"."_s,       u"mp3"_s,  u"http:"_s, u"歌"_s};
    // A closing marker that can begin inside the opening marker.
    QTest::newRow("overlapping markers") << u"ab"_s << u"ba"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    // With equal markers both searches start at i and find the same position, so closeAt never
    // exceeds openAt and nothing is removed or returned.
    QTest::newRow("same marker twice") << u"|"_s << u"|"_s << QStringList{u"|"_s, u"x"_s, u"y"_s};
}

void TestMarkup::productMatchesReference()
{
    QFETCH(QString, open);
    QFETCH(QString, close);
    QFETCH(QStringList, pieces);

    QRandomGenerator random(20050312); // fixed seed: a failure repeats
    for (int round = 0; round < 3000; ++round) {
        QString text;
        // Each text has zero to 39 pieces, so the empty text is among the cases.
        const int count = int(random.bounded(0, 40));
        for (int k = 0; k < count; ++k)
            text += pieces.at(int(random.bounded(pieces.size())));

        const QString context = u" on \""_s + text + u'"';
        QCOMPARE(tnk::delSpans(text, open, close), reference::delSpans(text, open, close));
        QVERIFY2(tnk::delAllSpans(text, open, close) == reference::delAllSpans(text, open, close),
                 qPrintable(u"delAllSpans"_s + context));
        QVERIFY2(tnk::getLastBetween(text, open, close) == reference::getLastBetween(text, open, close),
                 qPrintable(u"getLastBetween"_s + context));
    }
}

void TestMarkup::resultTableBecomesPlainText()
{
    // The outer layout cell of a result page holds the whole results table, tags nested in tags.
    QString cell;
    // Each row's link tag holds its own number, so each one is a distinct span to remove.
    for (int k = 0; k < 300; ++k)
        cell += u"<tr><td><a href=\"http://h/%1.mp3\">歌%1</a></td></tr>"_s.arg(k);
    const QString plain = tnk::delAllSpans(cell, u"<"_s, u">"_s);
    QVERIFY(!plain.contains(u'<'));
    QVERIFY(plain.startsWith(u"歌0歌1歌2"_s));
    QCOMPARE(tnk::getLastBetween(cell, u"http://"_s, u".mp3"_s), u"h/299"_s);
    // An opening marker with no closing one stays, whatever the number of passes.
    QCOMPARE(tnk::delAllSpans(plain + u"<"_s, u"<"_s, u">"_s), plain + u"<"_s);
}

QTEST_APPLESS_MAIN(TestMarkup)
#include "tst_markup.moc"
