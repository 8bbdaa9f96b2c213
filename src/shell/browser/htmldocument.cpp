/*
 * Parses HTML with gumbo and flattens the tree into one serialized UTF-8 string plus a list of
 * elements, each holding its tag name index and the byte range of its content in that string.
 * parseUtf8 first rewrites every <noscript> as <noframes>, re-parsing up to eight times, because
 * gumbo reads a <noscript> as markup rather than raw text. HtmlSerializer then walks the final
 * tree with an explicit stack, writing start tags, escaped text and end tags. It records each
 * listed element's range as it goes, and gives a renamed tag back its name by looking up its
 * offset in the sorted list of renamed offsets. innerHTML and tagName only slice and index what
 * the serializer left behind.
 */
#include "htmldocument.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace tnk {

namespace {

// Frees a gumbo output tree with the same default options it was parsed with, so a GumboOutputPtr
// releases the tree when it goes out of scope.
struct GumboOutputDeleter
{
    void operator()(GumboOutput* out) const { gumbo_destroy_output(&kGumboDefaultOptions, out); }
};
using GumboOutputPtr = std::unique_ptr<GumboOutput, GumboOutputDeleter>;

GumboOutputPtr gumboParse(const QByteArray& utf8)
{
    // The options are copied so the shared defaults stay unchanged.
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0; // parse errors are of no use here; do not collect them
    return GumboOutputPtr(gumbo_parse_with_options(&options, utf8.constData(), utf8.size()));
}

bool isHtml(const GumboElement& e) { return e.tag_namespace == GUMBO_NAMESPACE_HTML; }

// Bytes that may follow a tag name: ASCII whitespace, '/' or '>'. "</noscriptx" therefore does not
// end a noscript.
bool isAsciiSpaceOrTagEnd(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

// ASCII-only case-insensitive compare of the first n bytes of `s` with `lower`, which must already
// be lower case. The caller must make sure n bytes are readable at `s`.
bool equalsLowerAscii(const char* s, const char* lower, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

// Offset in `buf` of the raw-text end tag "</noscript" that ends a <noscript> whose start tag
// ends at `from`, or -1 when the content runs to the end of the input.
qsizetype findNoscriptEnd(const QByteArray& buf, qsizetype from)
{
    static const char kName[] = "noscript";
    const qsizetype n = buf.size();
    const char* d = buf.constData();
    // A match needs ten bytes, "</" plus eight letters. For "...</NoScript>" the name compares
    // equal and '>' follows, so the offset of '<' is returned. A match that ends exactly at the
    // end of the input is accepted too.
    for (qsizetype i = buf.indexOf("</", from); i >= 0 && i + 10 <= n; i = buf.indexOf("</", i + 2)) {
        if (equalsLowerAscii(d + i + 2, kName, 8) && (i + 10 == n || isAsciiSpaceOrTagEnd(d[i + 10])))
            return i;
    }
    return -1;
}

// Where one <noscript> start tag sits in the parsed buffer, taken from gumbo's original_tag, which
// points at its '<'.
struct NoscriptFound
{
    qsizetype nameOffset; // offset of the tag name after "<"
    qsizetype tagEnd;     // offset just past the start tag
    bool insertBody;      // the element sits first in a body the parser implied
};

// Depth-first walk with its own stack. Children are pushed in reverse, so they pop in document
// order. A tag with original_tag.length 0 was implied by the parser and has no source text, so it
// is skipped.
void collectNoscripts(const GumboNode* root, const char* base, std::vector<NoscriptFound>& found)
{
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement& e = node->v.element;
            if (isHtml(e) && e.tag == GUMBO_TAG_NOSCRIPT && e.original_tag.length > 1) {
                const GumboNode* parent = node->parent;
                // A body with no original text has no <body> tag in the source, so gumbo created
                // it when it met this noscript.
                const bool impliedBody = parent && parent->type == GUMBO_NODE_ELEMENT &&
                                         parent->v.element.tag == GUMBO_TAG_BODY &&
                                         parent->v.element.original_tag.length == 0;
                found.push_back({e.original_tag.data - base + 1,
                                 e.original_tag.data - base + static_cast<qsizetype>(e.original_tag.length),
                                 impliedBody});
            }
            children = &e.children;
        }
        if (children) {
            for (unsigned i = children->length; i-- > 0;)
                stack.push_back(static_cast<const GumboNode*>(children->data[i]));
        }
    }
}

// Both names are eight letters, so renaming keeps every offset in the buffer.
constexpr char kRawStandIn[] = "noframes";

} // namespace

// Writes a gumbo tree into an HtmlDocument's markup and fills its element and tag-name lists. It
// is friend of HtmlDocument, so it writes the private fields directly.
class HtmlSerializer
{
public:
    // noscriptOffsets must be sorted, because nameOf looks offsets up with binary_search. In
    // m_knownTags, -1 marks a gumbo tag that has not been interned yet.
    explicit HtmlSerializer(HtmlDocument& doc, const char* base, std::vector<qsizetype> noscriptOffsets)
        : m_doc(doc), m_base(base), m_noscriptOffsets(std::move(noscriptOffsets))
    {
        m_knownTags.fill(-1);
    }

    void serializeDocument(const GumboNode* document, qsizetype sizeHint)
    {
        // Leaves room for escaping to grow the text: a 1000-byte input reserves 1000 + 250 + 64 =
        // 1314 bytes.
        m_doc.m_markup.reserve(sizeHint + sizeHint / 4 + 64);
        const GumboVector& children = document->v.document.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            // Only element children of the document are written. A doctype or a comment at
            // document level is dropped.
            if (child->type == GUMBO_NODE_ELEMENT)
                serializeElementTree(child);
        }
    }

private:
    // One open element. `next` is the index of its next child to write, and `name` indexes
    // m_names.
    struct Frame
    {
        const GumboNode* node;
        unsigned next;
        int element;      // index in the element list, or -1 when not listed
        bool listedBelow; // descendants belong to document.all (not inside <template> content)
        bool rawText;
        int name;
    };

    // Each step either writes the next child or, when all children are done, closes the top
    // element. Nesting depth therefore grows a vector on the heap, not the call stack.
    void serializeElementTree(const GumboNode* root)
    {
        std::vector<Frame> stack;
        openElement(root, true, stack);
        while (!stack.empty()) {
            Frame& top = stack.back();
            const GumboVector& children = top.node->v.element.children;
            if (top.next < children.length) {
                const auto* child = static_cast<const GumboNode*>(children.data[top.next++]);
                const bool raw = top.rawText;
                const bool listed = top.listedBelow;
                switch (child->type) {
                case GUMBO_NODE_ELEMENT:
                case GUMBO_NODE_TEMPLATE:
                    openElement(child, listed, stack); // may reallocate: `top` is not used after
                    break;
                case GUMBO_NODE_TEXT:
                case GUMBO_NODE_WHITESPACE:
                case GUMBO_NODE_CDATA:
                    // Children of script, style and the other raw-text elements go out unescaped,
                    // as the serialization rules require.
                    if (raw)
                        m_doc.m_markup.append(child->v.text.text);
                    else
                        appendEscaped(child->v.text.text, false);
                    break;
                case GUMBO_NODE_COMMENT:
                    m_doc.m_markup.append("<!--").append(child->v.text.text).append("-->");
                    break;
                case GUMBO_NODE_DOCUMENT:
                    break;
                }
                continue;
            }
            // Copied out because pop_back invalidates `top`. The element's end is stored before
            // its end tag is appended, so its content range leaves the tag out.
            const Frame done = top;
            stack.pop_back();
            if (done.element >= 0)
                m_doc.m_elements[static_cast<size_t>(done.element)].end = m_doc.m_markup.size();
            m_doc.m_markup.append("</").append(m_names[static_cast<size_t>(done.name)].local).append('>');
        }
    }

    // Writes the start tag with its attributes, each prefixed by its namespace. An attribute named
    // plainly "xmlns" gets no "xmlns:" prefix. A listed element starts with begin == end just past
    // '>'. A void element stops here: it gets no frame and no end tag, so its innerHTML stays
    // empty.
    void openElement(const GumboNode* node, bool listed, std::vector<Frame>& stack)
    {
        const GumboElement& e = node->v.element;
        const int name = nameOf(node);
        const NameInfo& info = m_names[static_cast<size_t>(name)];
        QByteArray& out = m_doc.m_markup;
        out.append('<').append(info.local);
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const auto* attr = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            out.append(' ');
            switch (attr->attr_namespace) {
            case GUMBO_ATTR_NAMESPACE_XLINK:
                out.append("xlink:");
                break;
            case GUMBO_ATTR_NAMESPACE_XML:
                out.append("xml:");
                break;
            case GUMBO_ATTR_NAMESPACE_XMLNS:
                if (std::strcmp(attr->name, "xmlns") != 0)
                    out.append("xmlns:");
                break;
            case GUMBO_ATTR_NAMESPACE_NONE:
                break;
            }
            out.append(attr->name).append("=\"");
            appendEscaped(attr->value, true);
            out.append('"');
        }
        out.append('>');
        int index = -1;
        if (listed) {
            index = static_cast<int>(m_doc.m_elements.size());
            m_doc.m_elements.push_back({info.tagName, out.size(), out.size()});
        }
        if (info.isVoid)
            return;
        // The content of a <template> is a fragment of its own, outside document.all.
        const bool listedBelow = listed && node->type != GUMBO_NODE_TEMPLATE;
        stack.push_back({node, 0, index, listedBelow, info.rawText, name});
    }

    struct NameInfo
    {
        QByteArray local;
        int tagName;
        bool isVoid;
        bool rawText;
    };

    // Returns the m_names index for the element's name. Known HTML tags are cached per gumbo tag
    // enum. NOFRAMES is not cached, because the same enum covers real noframes and renamed
    // noscripts.
    int nameOf(const GumboNode* node)
    {
        const GumboElement& e = node->v.element;
        const bool html = isHtml(e);
        if (html && e.tag != GUMBO_TAG_UNKNOWN && e.tag != GUMBO_TAG_NOFRAMES) {
            int& cached = m_knownTags[static_cast<size_t>(e.tag)];
            if (cached < 0)
                cached = intern(e.tag_namespace, QByteArray(gumbo_normalized_tagname(e.tag)));
            return cached;
        }
        QByteArray local;
        if (html && e.tag == GUMBO_TAG_NOFRAMES) {
            // The same offset of the name after '<' that parseUtf8 recorded in `renamed`, so a
            // renamed tag is found and written back as "noscript".
            const qsizetype offset = e.original_tag.data ? e.original_tag.data - m_base + 1 : -1;
            local = std::binary_search(m_noscriptOffsets.begin(), m_noscriptOffsets.end(), offset)
                        ? QByteArray("noscript")
                        : QByteArray("noframes");
        } else if (e.tag != GUMBO_TAG_UNKNOWN) {
            local = gumbo_normalized_tagname(e.tag);
        } else {
            GumboStringPiece piece = e.original_tag;
            gumbo_tag_from_original_text(&piece);
            local = QByteArray(piece.data, static_cast<qsizetype>(piece.length));
        }
        // Unknown and SVG names are lower-cased first. An SVG name that gumbo knows in mixed case,
        // such as clipPath, then gets that spelling back.
        if (e.tag == GUMBO_TAG_UNKNOWN || e.tag_namespace == GUMBO_NAMESPACE_SVG) {
            // The tokenizer lower-cases tag names (ASCII only); SVG then restores its mixed-case names.
            for (char& c : local) {
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            }
            if (e.tag_namespace == GUMBO_NAMESPACE_SVG && e.original_tag.length > 0) {
                GumboStringPiece piece = e.original_tag;
                gumbo_tag_from_original_text(&piece);
                if (const char* fixed = gumbo_normalize_svg_tagname(&piece))
                    local = fixed;
            }
        }
        return intern(e.tag_namespace, local);
    }

    // The key is the namespace as one character followed by the local name. An HTML "a" and an SVG
    // "a" therefore get separate entries with separate void and raw-text flags.
    int intern(GumboNamespaceEnum ns, const QByteArray& local)
    {
        std::string key(1, static_cast<char>('0' + ns));
        key.append(local.constData(), static_cast<size_t>(local.size()));
        auto it = m_nameIndex.find(key);
        if (it != m_nameIndex.end())
            return it->second;

        const bool html = ns == GUMBO_NAMESPACE_HTML;
        QString domName = QString::fromUtf8(local);
        // Only HTML names are upper-cased, ASCII letters only: "div" becomes "DIV". SVG and MathML
        // keep their local names.
        if (html) {
            for (QChar& c : domName) {
                if (c >= u'a' && c <= u'z')
                    c = QChar(c.unicode() - u'a' + u'A');
            }
        }
        // Share one QString per distinct name across all elements.
        auto found = std::find(m_doc.m_tagNames.begin(), m_doc.m_tagNames.end(), domName);
        // Linear search over distinct names, which reuses an index when another key gives the same
        // DOM name.
        int tagIndex = static_cast<int>(found - m_doc.m_tagNames.begin());
        if (found == m_doc.m_tagNames.end())
            m_doc.m_tagNames.push_back(domName);

        // Void elements get no children and no end tag. Raw-text elements get their text
        // unescaped. Both apply only in the HTML namespace.
        static const char* const kVoid[] = {"area", "base",  "basefont", "bgsound", "br",    "col",
                                            "embed", "frame", "hr",       "img",     "input", "keygen",
                                            "link", "meta",  "param",    "source",  "track", "wbr"};
        static const char* const kRaw[] = {"style",   "script",   "xmp",       "iframe",
                                           "noembed", "noframes", "plaintext", "noscript"};
        auto inList = [&](const auto& list) {
            return html && std::any_of(std::begin(list), std::end(list),
                                       [&](const char* n) { return local == n; });
        };
        m_names.push_back({local, tagIndex, inList(kVoid), inList(kRaw)});
        const int index = static_cast<int>(m_names.size() - 1);
        m_nameIndex.emplace(std::move(key), index);
        return index;
    }

    // Escapes by the fragment serialization rules. '&' is always escaped, '"' only in attributes,
    // and '<' and '>' only in text. The UTF-8 pair C2 A0 (U+00A0) becomes "&nbsp;". Unchanged runs
    // are copied in bulk, so text "a<b" becomes "a", "&lt;", "b".
    void appendEscaped(const char* text, bool attribute)
    {
        QByteArray& out = m_doc.m_markup;
        const char* run = text;
        for (const char* p = text; *p; ++p) {
            const char* replacement = nullptr;
            int length = 1;
            switch (*p) {
            case '&':
                replacement = "&amp;";
                break;
            case '"':
                if (attribute)
                    replacement = "&quot;";
                break;
            case '<':
                if (!attribute)
                    replacement = "&lt;";
                break;
            case '>':
                if (!attribute)
                    replacement = "&gt;";
                break;
            case '\xC2':
                // p[1] can always be read, because the string is NUL-terminated; after a lone C2
                // it is the terminator.
                if (p[1] == '\xA0') {
                    replacement = "&nbsp;";
                    length = 2;
                }
                break;
            default:
                break;
            }
            if (!replacement)
                continue;
            out.append(run, p - run).append(replacement);
            // Steps over the second byte of a two-byte match. The loop's ++p then moves past the
            // match.
            p += length - 1;
            run = p + 1;
        }
        out.append(run);
    }

    HtmlDocument& m_doc;
    const char* m_base;
    std::vector<qsizetype> m_noscriptOffsets;
    std::array<int, GUMBO_TAG_LAST + 1> m_knownTags;
    std::vector<NameInfo> m_names;
    std::unordered_map<std::string, int> m_nameIndex;
};

HtmlDocument::HtmlDocument()
{
    // Offsets into this markup: html content runs 6..32, between "<html>" and "</html>". Head is
    // empty at 12 and body is empty at 25.
    m_markup = "<html><head></head><body></body></html>";
    m_tagNames = {QStringLiteral("HTML"), QStringLiteral("HEAD"), QStringLiteral("BODY")};
    m_elements = {{0, 6, 32}, {1, 12, 12}, {2, 25, 25}};
}

HtmlDocument HtmlDocument::parse(const QString& markup) { return parseUtf8(markup.toUtf8()); }

HtmlDocument HtmlDocument::parseUtf8(const QByteArray& utf8)
{
    // The parser implements the tree construction rules with scripting disabled, where a
    // <noscript> holds markup. A browser runs with scripting enabled and reads its content as raw
    // text, exactly as it reads a <noframes> in every place a <noscript> can stand, so each
    // <noscript> start tag and its end tag are renamed to <noframes> and the names are restored
    // when serializing. A <noscript> right after </head> would then go into the head: an explicit
    // <body> in front of it keeps it in the body, where a browser puts it.
    QByteArray buf = utf8;
    std::vector<qsizetype> renamed;
    GumboOutputPtr out = gumboParse(buf);
    // Each round renames the noscripts gumbo found, then re-parses. A round that finds none ends
    // the loop.
    constexpr int kMaxRounds = 8; // content that hides a later <noscript> needs another pass
    for (int round = 0; round < kMaxRounds; ++round) {
        std::vector<NoscriptFound> found;
        collectNoscripts(out->document, buf.constData(), found);
        if (found.empty())
            break;
        std::sort(found.begin(), found.end(),
                  [](const NoscriptFound& a, const NoscriptFound& b) { return a.nameOffset < b.nameOffset; });
        std::vector<qsizetype> bodyInserts;
        qsizetype rawUntil = -1;
        for (const NoscriptFound& f : found) {
            // A noscript that lies in the raw text of an earlier renamed one will be text after
            // renaming, so it is left alone.
            if (f.nameOffset < rawUntil)
                continue; // inside the raw text of the one before
            // The rename keeps the same length, so the offsets of the other entries in `found`
            // stay valid within this round.
            std::memcpy(buf.data() + f.nameOffset, kRawStandIn, 8);
            renamed.push_back(f.nameOffset);
            const qsizetype end = findNoscriptEnd(buf, f.tagEnd);
            if (end >= 0)
                std::memcpy(buf.data() + end + 2, kRawStandIn, 8);
            // With no end tag the raw text runs to the end of the input, and every later entry is
            // skipped.
            rawUntil = end >= 0 ? end + 10 : buf.size();
            if (f.insertBody)
                bodyInserts.push_back(f.nameOffset - 1);
        }
        // Inserted back to front, so the earlier insert positions still hold. Each insert moves
        // every renamed name offset past it by the six bytes of "<body>".
        for (auto it = bodyInserts.rbegin(); it != bodyInserts.rend(); ++it) {
            buf.insert(*it, "<body>");
            for (qsizetype& r : renamed) {
                if (r > *it)
                    r += 6;
            }
        }
        // Renamed elements now parse as noframes, so the next round only finds noscripts that the
        // last tree had hidden.
        out = gumboParse(buf);
    }
    // Sorted for the binary_search in nameOf. Offsets from different rounds arrive out of order.
    std::sort(renamed.begin(), renamed.end());

    // The default constructor fills in the empty document, which is cleared so the serializer
    // starts from nothing.
    HtmlDocument doc;
    doc.m_markup.clear();
    doc.m_elements.clear();
    doc.m_tagNames.clear();
    // buf must be the exact buffer the final tree was parsed from, because names are located by
    // pointer offsets against it.
    HtmlSerializer serializer(doc, buf.constData(), std::move(renamed));
    serializer.serializeDocument(out->document, buf.size());
    return doc;
}

QString HtmlDocument::tagName(int index) const
{
    // An index out of range gives an empty string.
    if (index < 0 || index >= elementCount())
        return {};
    return m_tagNames[static_cast<size_t>(m_elements[static_cast<size_t>(index)].tag)];
}

QString HtmlDocument::innerHTML(int index) const
{
    if (index < 0 || index >= elementCount())
        return {};
    const Element& e = m_elements[static_cast<size_t>(index)];
    // The element's content is the slice between its recorded byte offsets, decoded from UTF-8.
    return QString::fromUtf8(m_markup.constData() + e.begin, e.end - e.begin);
}

} // namespace tnk
