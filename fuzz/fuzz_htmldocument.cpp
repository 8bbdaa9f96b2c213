// The fetching browser's document build: an answer's bytes decoded by its Content-Type and the
// page's own declarations, parsed, and every element's tag name and innerHTML read, as the
// harvester, the lyric search and the configuration reader read them.
//
// Input: the Content-Type value on the first line, the answer's body after it.
#include "harness/fuzzinput.h"
#include "browser/htmldocument.h"
#include "browser/pagedecoding.h"

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;
using namespace tnk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::HeadedInput input = fuzz::splitHeadLines(data, size, 1);
    const DecodedPage page = decodePage(input.body, input.lines.at(0));
    if (page.charset.isEmpty())
        fuzz::fail("a decoded page names no converter");

    const HtmlDocument document = HtmlDocument::parse(page.text);
    const int count = document.elementCount();
    // Valid UTF-8 passed on as bytes gives the same document as the decoded text.
    const DecodedPage bytes = decodePage(input.body, input.lines.at(0), true);
    if (!bytes.utf8.isNull() && (bytes.utf8 != page.text.toUtf8() ||
                                 HtmlDocument::parseUtf8(bytes.utf8).serialized() != document.serialized()))
        fuzz::fail("a UTF-8 page kept as bytes gives another document than its decoded text");
    // A page the one-pass reading takes gives the full parser's document.
    if (!bytes.utf8.isNull()) {
        if (const std::optional<HtmlDocument> plain = HtmlDocument::parsePlainUtf8(bytes.utf8)) {
            const HtmlDocument full = HtmlDocument::parseFullUtf8(bytes.utf8);
            if (plain->serialized() != full.serialized() || plain->elementCount() != full.elementCount())
                fuzz::fail("a plain page read in one pass gives another document than the full parser");
            for (int i = 0; i < full.elementCount(); ++i) {
                if (plain->tagName(i) != full.tagName(i) || plain->innerHTML(i) != full.innerHTML(i))
                    fuzz::fail("a plain page read in one pass gives another element than the full parser");
            }
        }
    }
    // Every document has its root, head and body (or frameset), the empty one a failed parse gives too.
    if (count < 3 || document.tagName(0) != u"HTML"_s)
        fuzz::fail("the document lacks its root element");
    qsizetype total = 0;
    for (int i = 0; i < count; ++i) {
        // The tokenizer ends a name at a blank, "/" or ">".
        const QString name = document.tagName(i);
        if (name.isEmpty())
            fuzz::fail("an element without a tag name");
        for (const QChar c : name) {
            if (c == u'>' || c == u'/' || c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f')
                fuzz::fail("a tag name with a character the tokenizer ends names at");
        }
        total += document.innerHTML(i).size();
    }
    // The root's content is the serialization inside its start and end tags.
    const QString serialized = document.serialized();
    if (!serialized.endsWith(document.innerHTML(0) + u"</html>"_s))
        fuzz::fail("the root's innerHTML is not the inside of the serialization");
    if (total < 0 || !document.tagName(count).isEmpty() || !document.innerHTML(-1).isEmpty())
        fuzz::fail("reading outside the element list gave something");

    // The lower-cased reading equals each element lower-cased on its own, and its `contains`
    // equals a search of that text, for texts taken from the page itself.
    const QString lowerRoot = document.innerHTML(0).toLower();
    const QString texts[] = {lowerRoot.left(3), lowerRoot.mid(lowerRoot.size() / 2, 5), u"<td"_s, u"a"_s};
    for (int i = 0; i < count && i < 64; ++i) {
        const QString expected = document.innerHTML(i).toLower();
        if (document.lowerInnerHTML(i) != expected)
            fuzz::fail("an element's lower-cased content differs from its content lower-cased");
        for (const QString& text : texts) {
            if (document.lowerInnerHTMLContains(i, text) != tnk::containsBetweenBlanks(expected, text))
                fuzz::fail("the lower-cased search differs from a search of the element's content");
        }
    }
    return 0;
}
