// Outside text written into the client's markup so that it reads as text only.
#include "lyrics/markuptext.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk;

// Data-driven checks for two escapers: markupText escapes plain text fully, while
// strippedMarkupAsText only rewrites what could open a tag or end a quoted value in text already
// marked up.
class TestMarkupText : public QObject
{
    Q_OBJECT
private slots:
    void markupText_data();
    void markupText();
    void strippedMarkup_data();
    void strippedMarkup();
};

void TestMarkupText::markupText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("markup");
    QTest::newRow("plain text stays") << u"周小岚x2"_s << u"周小岚x2"_s;
    QTest::newRow("empty") << QString() << QString();
    // Only markup-significant characters change: "<img src=x>" becomes "&lt;img&#32;src=x&gt;",
    // with the blank written as a numeric reference and "src=x" kept.
    QTest::newRow("tag") << u"<img src=x>"_s << u"&lt;img&#32;src=x&gt;"_s;
    QTest::newRow("quotes end no value") << u"q\"on='1'"_s << u"q&quot;on=&#39;1&#39;"_s;
    // An existing entity is escaped again at its ampersand, so "&amp;" reads back as that literal
    // text.
    QTest::newRow("ampersand before an entity name") << u"&amp;"_s << u"&amp;amp;"_s;
    QTest::newRow("blanks that end an unquoted value")
        << u"a b\tc\nd\re\ff"_s << u"a&#32;b&#9;c&#10;d&#13;e&#12;f"_s;
}

void TestMarkupText::markupText()
{
    QFETCH(QString, text);
    QFETCH(QString, markup);
    QCOMPARE(tnk::markupText(text), markup);
}

void TestMarkupText::strippedMarkup_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("text");
    // Entities and non-ASCII text pass through unchanged; "&amp;" and "&nbsp;" stay as written.
    QTest::newRow("lyric text stays") << u"雨停了 &amp; 街灯&nbsp;亮》"_s << u"雨停了 &amp; 街灯&nbsp;亮》"_s;
    QTest::newRow("tag left open") << u"x<img src=x onerror=go() title="_s
                                   << u"x&lt;img src=x onerror=go() title="_s;
    QTest::newRow("double quotes") << u"a\" onfocus=\"go()"_s << u"a&quot; onfocus=&quot;go()"_s;
    // With no "<" before it, a ">" cannot close a tag, so it is left as it is.
    QTest::newRow("a lone > is text already") << u"a>b"_s << u"a>b"_s;
}

void TestMarkupText::strippedMarkup()
{
    QFETCH(QString, markup);
    QFETCH(QString, text);
    QCOMPARE(strippedMarkupAsText(markup), text);
}

QTEST_MAIN(TestMarkupText)
#include "tst_markuptext.moc"
