// The service's text helpers: UTF-8 repair, GB18030, case, trimming, replacing and escaping.
#include "service/text/text.h"

#include <QtTest>

using namespace Qt::StringLiterals;
using namespace tnk::service;

namespace {

// Results are compared as bytes: reading them into a QString would repair them on the way.
QByteArray bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

// QByteArray::toStdString keeps every byte, including embedded NULs, which the "nul byte" percent
// rows rely on.
std::string s(const QByteArray& text)
{
    return text.toStdString();
}

} // namespace

// Each _data slot fills rows, and the slot of the same name runs one or more text functions on
// each row.
class TestServiceText : public QObject
{
    Q_OBJECT
private slots:
    void validUtf8_data();
    void validUtf8();
    void cutUtf8KeepsCharacters_data();
    void cutUtf8KeepsCharacters();
    void textFromBytes_data();
    void textFromBytes();
    void caseFolding_data();
    void caseFolding();
    void asciiCase_data();
    void asciiCase();
    void trimming_data();
    void trimming();
    void replacing_data();
    void replacing();
    void controlCharactersBecomeBlanks();
    void percentDecoding_data();
    void percentDecoding();
    void percentEncoding_data();
    void percentEncoding();
    void htmlEscaping_data();
    void htmlEscaping();
};

// The expected text is given as a QString and compared as its UTF-8 bytes. A truncated but
// well-started sequence yields one U+FFFD, while bytes that can never continue give one each.
void TestServiceText::validUtf8_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("repaired"); // one U+FFFD per maximal ill-formed part
    QTest::newRow("valid mixed text") << QByteArray("林夏 a\xF0\x9F\x8E\xB5") << u"林夏 a🎵"_s;
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("cut sequence at the end") << QByteArray("\xE6\x9E") << u"\uFFFD"_s;
    QTest::newRow("cut sequence before text") << QByteArray("\xE6\x9Ex\xE6\x9E\x97") << u"\uFFFDx林"_s;
    QTest::newRow("cut four-byte sequence") << QByteArray("\xF0\x9F\x8E") << u"\uFFFD"_s;
    // Continuation bytes with no lead byte are each a separate ill-formed part, giving two
    // replacements.
    QTest::newRow("lone continuation bytes") << QByteArray("a\x80\xBF") << u"a\uFFFD\uFFFD"_s;
    QTest::newRow("gbk bytes") << QByteArray("\xC1\xD6\xCF\xC4") << u"\uFFFD\uFFFD\uFFFD\uFFFD"_s;
    // 0xC0 can never begin a valid sequence, so it and the following 0xAF are each replaced on
    // their own.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << u"\uFFFD\uFFFD"_s;
    // After 0xE0 the next byte must be at least 0xA0. So 0xE0 stands alone and 0x80 and 0xAF
    // follow as two more parts: three replacements.
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << u"\uFFFD\uFFFD\uFFFD"_s;
    // After 0xED the next byte must be at most 0x9F, which excludes surrogates, so all three bytes
    // are replaced one by one.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << u"\uFFFD\uFFFD\uFFFD"_s;
    // After 0xF4 the next byte must be at most 0x8F. With 0x90, each of the four bytes becomes its
    // own replacement.
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << u"\uFFFD\uFFFD\uFFFD\uFFFD"_s;
    // 0xF5 and 0xFF never appear in UTF-8, so each is replaced and the ASCII z survives.
    QTest::newRow("never a lead byte") << QByteArray("\xF5\xFFz") << u"\uFFFD\uFFFDz"_s;
}

void TestServiceText::validUtf8()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, repaired);
    QCOMPARE(bytes(toValidUtf8(s(input))), repaired.toUtf8());
    // Input counts as valid exactly when repairing it changes nothing: true only for the
    // mixed-text and empty rows.
    QCOMPARE(isValidUtf8(s(input)), input == repaired.toUtf8());
}

// The limit is in bytes. A CJK character here takes 3 bytes and the note symbol takes 4.
void TestServiceText::cutUtf8KeepsCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("cut");
    QTest::newRow("short enough") << u"林夏"_s << 6 << u"林夏"_s;
    // The text is 6 bytes; a limit of 5 falls inside the second character, so only the first 3
    // bytes remain.
    QTest::newRow("inside the second character") << u"林夏"_s << 5 << u"林"_s;
    QTest::newRow("inside the first character") << u"林夏"_s << 2 << QString();
    // "a" plus the 4-byte symbol is 5 bytes; a limit of 4 cuts inside the symbol, leaving "a".
    QTest::newRow("inside a four-byte character") << u"a🎵"_s << 4 << u"a"_s;
    QTest::newRow("ascii") << u"abc"_s << 2 << u"ab"_s;
}

void TestServiceText::cutUtf8KeepsCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    // The cut must end on a character boundary, or fromStdString would not give back the expected
    // whole characters.
    QTEST(QString::fromStdString(cutUtf8(s(text.toUtf8()), static_cast<size_t>(limit))), "cut");
}

// Input that is already valid UTF-8 is kept as is; any other input is read as GB18030, ASCII
// included.
void TestServiceText::textFromBytes_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf-8 stays") << QByteArray("\xE6\x9E\x97\xE5\xA4\x8F") << u"林夏"_s;
    QTest::newRow("gbk") << QByteArray("a\xC1\xD6\xCF\xC4 b") << u"a林夏 b"_s;
    // GB18030's four-byte form reaches characters outside the BMP, which GBK alone cannot.
    QTest::newRow("gb18030 four-byte form") << QByteArray("\x94\x39\xC1\x39") << u"🎵"_s;
    // A trail-less lead byte at the end becomes one U+FFFD after the decoded character.
    QTest::newRow("gbk cut at the end") << QByteArray("\xC1\xD6\xCF") << u"林\uFFFD"_s;
    // Each byte that GB18030 cannot map gets its own replacement, and the ASCII before it is kept.
    QTest::newRow("unmapped bytes") << QByteArray("a\x80\xFF") << u"a\uFFFD\uFFFD"_s;
}

void TestServiceText::textFromBytes()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, text);
    QCOMPARE(bytes(tnk::service::textFromBytes(s(input))), text.toUtf8());
}

// Folding is full Unicode case folding, not just lowering: it can lengthen text, as ß becomes
// "ss", and it turns final sigma into σ.
void TestServiceText::caseFolding_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("ascii") << QByteArray("Lantern RAIN") << u"lantern rain"_s;
    QTest::newRow("latin letters") << u"ÄÖÜ Éé"_s.toUtf8() << u"äöü éé"_s;
    QTest::newRow("sharp s unfolds") << u"Straße"_s.toUtf8() << u"strasse"_s;
    QTest::newRow("final sigma") << u"ΣΊΣΥΦΟΣ σίσυφος"_s.toUtf8() << u"σίσυφοσ σίσυφοσ"_s;
    QTest::newRow("full-width letters") << u"ＡＢＣ"_s.toUtf8() << u"ａｂｃ"_s;
    QTest::newRow("chinese unchanged") << u"林夏的歌"_s.toUtf8() << u"林夏的歌"_s;
    // Invalid input is repaired before folding: 0xFF gives one U+FFFD and the cut two-byte prefix
    // gives another.
    QTest::newRow("invalid bytes") << QByteArray("A\xFF\xE6\x9E") << u"a\uFFFD\uFFFD"_s;
}

void TestServiceText::caseFolding()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, folded);
    QCOMPARE(bytes(foldCase(s(text))), folded.toUtf8());
}

// One row drives three ASCII-only functions: equality, prefix test and lowering.
void TestServiceText::asciiCase_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("other");
    QTest::addColumn<bool>("equal");
    QTest::addColumn<bool>("prefix");      // `text` starts with `other`
    QTest::addColumn<QByteArray>("lower"); // asciiLower(text)
    QTest::newRow("header names") << QByteArray("Content-Type") << QByteArray("content-TYPE") << true << true
                                  << QByteArray("content-type");
    QTest::newRow("prefix") << QByteArray("HTTP://h/A") << QByteArray("http://") << false << true
                            << QByteArray("http://h/a");
    // A prefix longer than the text is neither equal nor a prefix, and nothing is read past the
    // text's end.
    QTest::newRow("longer than the text")
        << QByteArray("htt") << QByteArray("http") << false << false << QByteArray("htt");
    // Only A to Z change: UTF-8 bytes and the signs next to the letters stay.
    QTest::newRow("non-ascii letters")
        << QByteArray("\xC3\x84") << QByteArray("\xC3\xA4") << false << false << QByteArray("\xC3\x84");
    // "[" differs from "{" and "@" from "`" by 0x20, just as upper and lower case letters do. The
    // row expects neither a match nor a change, so only A to Z are treated as letters.
    QTest::newRow("signs next to letters")
        << QByteArray("[@Z") << QByteArray("{`z") << false << false << QByteArray("[@z");
    // Every text starts with the empty string, but "a" is not equal to it.
    QTest::newRow("empty prefix") << QByteArray("a") << QByteArray() << false << true << QByteArray("a");
}

void TestServiceText::asciiCase()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, other);
    QTEST(equalsIgnoringCase(s(text), s(other)), "equal");
    QTEST(startsWithIgnoringCase(s(text), s(other)), "prefix");
    QTEST(bytes(asciiLower(s(text))), "lower");
}

void TestServiceText::trimming_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("chars"); // empty: all white space
    QTest::addColumn<QByteArray>("trimmed");
    // The default set is the six ASCII white-space characters: blank, tab, CR, LF, form feed and
    // vertical tab.
    QTest::newRow("white space") << QByteArray(" \t\r\n\f\va b\v\f\n\r\t ") << QByteArray()
                                 << QByteArray("a b");
    QTest::newRow("only white space") << QByteArray(" \n ") << QByteArray() << QByteArray();
    // With the set " \t" given, CR and LF count as text and stay at both ends.
    QTest::newRow("blanks and tabs only")
        << QByteArray("\t \r\na\r\n \t") << QByteArray(" \t") << QByteArray("\r\na\r\n");
    QTest::newRow("blanks only") << QByteArray(" \ta b\t ") << QByteArray(" ") << QByteArray("\ta b\t");
    // U+3000 arrives as three UTF-8 bytes that are not ASCII white space, so nothing is trimmed.
    QTest::newRow("ideographic space is not white space")
        << QByteArray("\xE3\x80\x80x") << QByteArray() << QByteArray("\xE3\x80\x80x");
}

void TestServiceText::trimming()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, chars);
    // An empty set picks the one-argument overload, so the two-argument one is never called with
    // an empty set.
    const std::string result = chars.isEmpty() ? trimmed(s(text)) : trimmed(s(text), s(chars));
    QTEST(bytes(result), "trimmed");
}

// An empty replacement routes to removeAll, which returns a new string. Otherwise replaceAll edits
// the text in place.
void TestServiceText::replacing_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<QByteArray>("with");
    QTest::addColumn<QByteArray>("replaced");
    // The search resumes after each inserted replacement, so the "&" inside "&amp;" is not
    // replaced again.
    QTest::newRow("replacement holds the pattern")
        << QByteArray("a&b&") << QByteArray("&") << QByteArray("&amp;") << QByteArray("a&amp;b&amp;");
    // Each original "a" is replaced once, giving 2 × 2 = 4 letters, even though the replacement
    // holds the pattern.
    QTest::newRow("pattern grows") << QByteArray("aa") << QByteArray("a") << QByteArray("aa")
                                   << QByteArray("aaaa");
    // "%2520" holds no "%20" as written, so it stays. Replacing is one literal pass that decodes
    // nothing.
    QTest::newRow("blanks of a path") << QByteArray("My%20Pictures/a%2520b.jpg") << QByteArray("%20")
                                      << QByteArray(" ") << QByteArray("My Pictures/a%2520b.jpg");
    QTest::newRow("removing") << QByteArray("a|@|b|@|") << QByteArray("|@|") << QByteArray()
                              << QByteArray("ab");
    // With an empty pattern replaceAll is still called, since "x" is not empty, and the text must
    // come back unchanged.
    QTest::newRow("empty pattern") << QByteArray("abc") << QByteArray() << QByteArray("x")
                                   << QByteArray("abc");
}

void TestServiceText::replacing()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, what);
    QFETCH(QByteArray, with);
    std::string result = s(text);
    if (with.isEmpty())
        result = removeAll(result, s(what));
    else
        replaceAll(result, s(what), s(with));
    QTEST(bytes(result), "replaced");
}

// Bytes below 0x20 and 0x7F each become one blank: after "b", five controls plus the original
// blank make six. UTF-8 bytes and "~" stay.
void TestServiceText::controlCharactersBecomeBlanks()
{
    QCOMPARE(bytes(controlsBlanked("a\tb\x01\x1F\x7F\r\n \xE6\x9E\x97~")),
             QByteArray("a b      \xE6\x9E\x97~"));
}

// Three calls on one input: raw byte decoding, byte decoding with form rules, and decoding
// repaired into valid UTF-8.
void TestServiceText::percentDecoding_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("rawBytes");  // percentDecodeBytes, "+" kept
    QTest::addColumn<QByteArray>("formBytes"); // percentDecodeBytes, "+" a blank as HTML forms send it
    QTest::addColumn<QString>("decoded");      // percentDecode: "+" kept, valid UTF-8
    QTest::newRow("utf-8") << QByteArray("%E6%9E%97%20x") << QByteArray("\xE6\x9E\x97 x")
                           << QByteArray("\xE6\x9E\x97 x") << u"林 x"_s;
    QTest::newRow("lower-case hex") << QByteArray("%e6%9e%97") << QByteArray("\xE6\x9E\x97")
                                    << QByteArray("\xE6\x9E\x97") << u"林"_s;
    // A literal "+" becomes a blank only under form rules, while "%2B" always decodes to "+": "C
    // +" against "C+++".
    QTest::newRow("plus and encoded plus")
        << QByteArray("C++%2B") << QByteArray("C+++") << QByteArray("C  +") << u"C+++"_s;
    // A "%" not followed by two hex digits stays literal: before "+", before "zz", and before a
    // single digit at the end.
    QTest::newRow("broken escapes kept")
        << QByteArray("50%+%zz%4") << QByteArray("50%+%zz%4") << QByteArray("50% %zz%4") << u"50%+%zz%4"_s;
    // The first "%" is followed by "%4", which is not hex, so it stays. "%41" then decodes to "A",
    // and the lone trailing "%" is kept.
    QTest::newRow("percent before an escape")
        << QByteArray("%%41%") << QByteArray("%A%") << QByteArray("%A%") << u"%A%"_s;
    // The byte variants return the raw non-UTF-8 bytes. percentDecode repairs them, giving one
    // replacement per byte.
    QTest::newRow("gbk bytes") << QByteArray("%C1%D6a")
                               << QByteArray("\xC1\xD6"
                                             "a")
                               << QByteArray("\xC1\xD6"
                                             "a")
                               << u"\uFFFD\uFFFDa"_s;
    QTest::newRow("overlong slash") << QByteArray("%C0%AF") << QByteArray("\xC0\xAF")
                                    << QByteArray("\xC0\xAF") << u"\uFFFD\uFFFD"_s;
    QTest::newRow("surrogate") << QByteArray("%ED%A0%80") << QByteArray("\xED\xA0\x80")
                               << QByteArray("\xED\xA0\x80") << u"\uFFFD\uFFFD\uFFFD"_s;
    // One replacement for the whole cut sequence, as browsers decode it.
    QTest::newRow("cut sequence") << QByteArray("%E6%9E") << QByteArray("\xE6\x9E") << QByteArray("\xE6\x9E")
                                  << u"\uFFFD"_s;
    // The length argument is needed because a C string literal would stop at the NUL; the NUL must
    // survive every decoder.
    QTest::newRow("nul byte") << QByteArray("a%00b") << QByteArray("a\0b", 3) << QByteArray("a\0b", 3)
                              << u"a\0b"_s;
}

void TestServiceText::percentDecoding()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QString, decoded);
    QTEST(bytes(percentDecodeBytes(s(encoded), false)), "rawBytes");
    QTEST(bytes(percentDecodeBytes(s(encoded), true)), "formBytes");
    QCOMPARE(bytes(percentDecode(s(encoded))), decoded.toUtf8());
}

// By default only letters, digits, "-", "_" and "~" stay unencoded; alsoKeep adds more characters
// to that set.
void TestServiceText::percentEncoding_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("alsoKeep");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("unreserved kept") << QByteArray("Az09-_~") << QByteArray() << QByteArray("Az09-_~");
    QTest::newRow("dot encoded") << QByteArray("a.b") << QByteArray() << QByteArray("a%2Eb");
    QTest::newRow("dot kept") << QByteArray("a.b c") << QByteArray(".") << QByteArray("a.b%20c");
    QTest::newRow("utf-8 in upper-case hex") << QByteArray("林") << QByteArray() << QByteArray("%E6%9E%97");
    // "%" itself is encoded, so decoding cannot mistake it for an escape; "/" is kept only because
    // alsoKeep names it.
    QTest::newRow("signs of queries")
        << QByteArray("%+&=?#/") << QByteArray("/") << QByteArray("%25%2B%26%3D%3F%23/");
    QTest::newRow("control bytes") << QByteArray("\x00\x7F\xFF", 3) << QByteArray()
                                   << QByteArray("%00%7F%FF");
}

void TestServiceText::percentEncoding()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, alsoKeep);
    const std::string encoded = percentEncode(s(text), s(alsoKeep));
    QTEST(bytes(encoded), "encoded");
    // The round trip holds even under form rules, because encoding never emits a literal "+": it
    // writes %2B, and blanks become %20.
    QCOMPARE(bytes(percentDecodeBytes(encoded, true)), text);
}

// htmlEscape escapes all five markup signs. The two serializers follow HTML serialization: text
// escapes & < > and no-break space, attributes escape & " and no-break space.
void TestServiceText::htmlEscaping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");        // htmlEscape
    QTest::addColumn<QString>("serializedText"); // as innerHTML gives text back
    QTest::addColumn<QString>("serializedAttribute");
    QTest::newRow("markup signs") << u"<a href=\"x\">'&'</a>"_s
                                  << u"&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;"_s
                                  << u"&lt;a href=\"x\"&gt;'&amp;'&lt;/a&gt;"_s
                                  << u"<a href=&quot;x&quot;>'&amp;'</a>"_s;
    // htmlEscape leaves U+00A0 as it is, but both serializers write it as &nbsp;, as innerHTML
    // does.
    QTest::newRow("no-break space") << u"a\u00A0b\u00A0"_s << u"a\u00A0b\u00A0"_s << u"a&nbsp;b&nbsp;"_s
                                    << u"a&nbsp;b&nbsp;"_s;
    // Text that already looks like an entity is escaped again, since every "&" becomes "&amp;".
    QTest::newRow("entities are escaped again") << u"&amp;&nbsp;"_s << u"&amp;amp;&amp;nbsp;"_s
                                                << u"&amp;amp;&amp;nbsp;"_s << u"&amp;amp;&amp;nbsp;"_s;
    QTest::newRow("other text untouched") << u"林夏 ©"_s << u"林夏 ©"_s << u"林夏 ©"_s << u"林夏 ©"_s;
}

void TestServiceText::htmlEscaping()
{
    QFETCH(QString, text);
    const std::string utf8 = s(text.toUtf8());
    QTEST(QString::fromStdString(htmlEscape(utf8)), "escaped");
    QTEST(QString::fromStdString(htmlSerializedText(utf8)), "serializedText");
    QTEST(QString::fromStdString(htmlSerializedAttribute(utf8)), "serializedAttribute");
}

QTEST_APPLESS_MAIN(TestServiceText)
#include "tst_service_text.moc"
