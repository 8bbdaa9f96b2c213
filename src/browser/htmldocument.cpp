#include "htmldocument.h"

#include "htmlescape.h"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <chrono>
#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <deque>
#include <gumbo.h>
#include <memory>
#include <string>
#include <unordered_map>

namespace tnk {

namespace {

// The parser's memory comes from an arena that is dropped as a whole: freeing a deep tree node
// by node would recurse once per level, and a page of nested tags is enough to overflow the
// stack. The arena also bounds the parse in time, since some inputs take the parser quadratic
// time (thousands of nested blocks): past the deadline the parse is abandoned from inside the
// allocator, which the parser calls all the time.
class GumboArena
{
public:
    explicit GumboArena(std::chrono::steady_clock::time_point deadline) : m_deadline(deadline) {}
    GumboArena(const GumboArena&) = delete;
    GumboArena& operator=(const GumboArena&) = delete;
    ~GumboArena()
    {
        // Whole blocks are kept for the next parse: fresh ones would come from the system page by
        // page, a fault for each.
        std::vector<Block>& spare = spareBlocks();
        for (Block& block : m_blocks) {
            if (block.size == BlockSize && spare.size() < MaxSpareBlocks)
                spare.push_back(std::move(block));
        }
    }

    // Null when the deadline passed.
    GumboOutput* parse(const QByteArray& utf8)
    {
        GumboOptions options = kGumboDefaultOptions;
        options.allocator = &GumboArena::allocate;
        options.deallocator = &GumboArena::deallocate;
        options.userdata = this;
        options.max_errors = 0; // parse errors are of no use here; do not collect them
        if (setjmp(m_escape) != 0)
            return nullptr;
        return gumbo_parse_with_options(&options, utf8.constData(), static_cast<size_t>(utf8.size()));
    }

private:
    static void* allocate(void* userdata, size_t size)
    {
        auto* arena = static_cast<GumboArena*>(userdata);
        if ((++arena->m_calls & 0x3FF) == 0 && std::chrono::steady_clock::now() > arena->m_deadline)
            std::longjmp(arena->m_escape, 1); // only C frames of the parser lie in between
        size = (size + 15) & ~size_t(15);
        if (size > arena->m_left) {
            std::vector<Block>& spare = spareBlocks();
            if (size <= BlockSize && !spare.empty()) {
                arena->m_blocks.push_back(std::move(spare.back()));
                spare.pop_back();
            } else {
                const size_t blockSize = std::max(size, BlockSize);
                // Left uninitialised: the parser writes what it reads.
                arena->m_blocks.push_back(
                    {std::unique_ptr<std::max_align_t[]>(
                         new std::max_align_t[blockSize / sizeof(std::max_align_t) + 1]),
                     blockSize});
            }
            arena->m_next = reinterpret_cast<char*>(arena->m_blocks.back().memory.get());
            arena->m_left = arena->m_blocks.back().size;
        }
        void* p = arena->m_next;
        arena->m_next += size;
        arena->m_left -= size;
        return p;
    }
    static void deallocate(void*, void*) {}

    std::chrono::steady_clock::time_point m_deadline;
    std::jmp_buf m_escape;
    unsigned m_calls = 0;
    struct Block
    {
        std::unique_ptr<std::max_align_t[]> memory;
        size_t size;
    };
    static constexpr size_t BlockSize = 256 * 1024;
    static constexpr size_t MaxSpareBlocks = 64; // 16 MiB
    static std::vector<Block>& spareBlocks()
    {
        static thread_local std::vector<Block> blocks;
        return blocks;
    }

    std::vector<Block> m_blocks;
    char* m_next = nullptr;
    size_t m_left = 0;
};

bool isHtml(const GumboElement& e)
{
    return e.tag_namespace == GUMBO_NAMESPACE_HTML;
}

bool isAsciiSpaceOrTagEnd(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '/' || c == '>';
}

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

// The tag name in a tag's source text, where the tokenizer reads it: after "<" or "</", up to a
// blank, "/" or ">". The parser's source text of a tag can begin with an ignored "</>" that
// stood right before it, so the name is not always one character in.
GumboStringPiece tagNameInSource(GumboStringPiece tag)
{
    if (!tag.data)
        return tag;
    const char* p = tag.data;
    const char* end = p + tag.length;
    while (end - p >= 3 && p[0] == '<' && p[1] == '/' && p[2] == '>')
        p += 3;
    if (p < end && *p == '<')
        ++p;
    if (p < end && *p == '/')
        ++p;
    const char* name = p;
    while (p < end && !isAsciiSpaceOrTagEnd(*p))
        ++p;
    return {name, static_cast<size_t>(p - name)};
}

// Offset in `buf` of the raw-text end tag "</noscript" that ends a <noscript> whose start tag
// ends at `from`, or -1 when the content runs to the end of the input.
qsizetype findNoscriptEnd(const QByteArray& buf, qsizetype from)
{
    static const char kName[] = "noscript";
    const qsizetype n = buf.size();
    const char* d = buf.constData();
    for (qsizetype i = buf.indexOf("</", from); i >= 0 && i + 10 <= n; i = buf.indexOf("</", i + 2)) {
        if (equalsLowerAscii(d + i + 2, kName, 8) && (i + 10 == n || isAsciiSpaceOrTagEnd(d[i + 10])))
            return i;
    }
    return -1;
}

struct NoscriptFound
{
    qsizetype nameOffset; // offset of the tag name after "<"
    qsizetype tagEnd;     // offset just past the start tag
    bool insertBody;      // its parent is a body the parser implied
};

QByteArray lowerTagName(GumboStringPiece tag);

// One walk over the tree for what the parser's rules leave to correct: every <noscript>, and the
// first element (in the order of the input) that the parser closed with an end tag of another
// name, both unknown to it, in `mismatchedEnd`.
void findCorrections(const GumboNode* root, const char* base, std::vector<NoscriptFound>& found,
                     const GumboNode*& mismatchedEnd)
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
            const GumboStringPiece name = tagNameInSource(e.original_tag);
            if (isHtml(e) && e.tag == GUMBO_TAG_NOSCRIPT && name.length == 8) {
                const GumboNode* parent = node->parent;
                const bool impliedBody = parent && parent->type == GUMBO_NODE_ELEMENT &&
                                         parent->v.element.tag == GUMBO_TAG_BODY &&
                                         parent->v.element.original_tag.length == 0;
                found.push_back({name.data - base,
                                 e.original_tag.data - base + static_cast<qsizetype>(e.original_tag.length),
                                 impliedBody});
            }
            if (isHtml(e) && e.tag == GUMBO_TAG_UNKNOWN && e.original_end_tag.length > 0 &&
                e.original_tag.length > 0 &&
                (!mismatchedEnd ||
                 e.original_end_tag.data < mismatchedEnd->v.element.original_end_tag.data) &&
                lowerTagName(e.original_tag) != lowerTagName(e.original_end_tag)) {
                mismatchedEnd = node;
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

// The parser's input with the changes made to it, and where the renamed <noscript>s are.
struct SourceEdits
{
    QByteArray buf;
    std::vector<qsizetype> renamed; // offsets of the tag names of renamed <noscript> start tags

    void insert(qsizetype at, const QByteArray& text)
    {
        buf.insert(at, text);
        for (qsizetype& r : renamed) {
            if (r > at)
                r += text.size();
        }
    }
    void remove(qsizetype at, qsizetype length)
    {
        buf.remove(at, length);
        for (qsizetype& r : renamed) {
            if (r > at)
                r -= length;
        }
    }
};

void renameNoscripts(SourceEdits& edits, std::vector<NoscriptFound>& found)
{
    std::sort(found.begin(), found.end(),
              [](const NoscriptFound& a, const NoscriptFound& b) { return a.nameOffset < b.nameOffset; });
    std::vector<qsizetype> bodyInserts;
    qsizetype rawUntil = -1;
    for (const NoscriptFound& f : found) {
        if (f.nameOffset < rawUntil)
            continue; // inside the raw text of the one before
        std::memcpy(edits.buf.data() + f.nameOffset, kRawStandIn, 8);
        edits.renamed.push_back(f.nameOffset);
        const qsizetype end = findNoscriptEnd(edits.buf, f.tagEnd);
        if (end >= 0)
            std::memcpy(edits.buf.data() + end + 2, kRawStandIn, 8);
        rawUntil = end >= 0 ? end + 10 : edits.buf.size();
        if (f.insertBody)
            bodyInserts.push_back(f.nameOffset - 1);
    }
    for (auto it = bodyInserts.rbegin(); it != bodyInserts.rend(); ++it)
        edits.insert(*it, "<body>");
}

QByteArray lowerTagName(GumboStringPiece tag)
{
    const GumboStringPiece piece = tagNameInSource(tag);
    QByteArray name(piece.data, static_cast<qsizetype>(piece.length));
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// Elements that stop the search for the element an end tag closes.
bool isSpecial(const GumboElement& e)
{
    if (e.tag_namespace == GUMBO_NAMESPACE_MATHML)
        return e.tag == GUMBO_TAG_MI || e.tag == GUMBO_TAG_MO || e.tag == GUMBO_TAG_MN ||
               e.tag == GUMBO_TAG_MS || e.tag == GUMBO_TAG_MTEXT || e.tag == GUMBO_TAG_ANNOTATION_XML;
    if (e.tag_namespace == GUMBO_NAMESPACE_SVG)
        return e.tag == GUMBO_TAG_FOREIGNOBJECT || e.tag == GUMBO_TAG_DESC || e.tag == GUMBO_TAG_TITLE;
    static const GumboTag kSpecial[] = {
        GUMBO_TAG_ADDRESS,    GUMBO_TAG_APPLET,   GUMBO_TAG_AREA,     GUMBO_TAG_ARTICLE,
        GUMBO_TAG_ASIDE,      GUMBO_TAG_BASE,     GUMBO_TAG_BASEFONT, GUMBO_TAG_BGSOUND,
        GUMBO_TAG_BLOCKQUOTE, GUMBO_TAG_BODY,     GUMBO_TAG_BR,       GUMBO_TAG_BUTTON,
        GUMBO_TAG_CAPTION,    GUMBO_TAG_CENTER,   GUMBO_TAG_COL,      GUMBO_TAG_COLGROUP,
        GUMBO_TAG_DD,         GUMBO_TAG_DETAILS,  GUMBO_TAG_DIR,      GUMBO_TAG_DIV,
        GUMBO_TAG_DL,         GUMBO_TAG_DT,       GUMBO_TAG_EMBED,    GUMBO_TAG_FIELDSET,
        GUMBO_TAG_FIGCAPTION, GUMBO_TAG_FIGURE,   GUMBO_TAG_FOOTER,   GUMBO_TAG_FORM,
        GUMBO_TAG_FRAME,      GUMBO_TAG_FRAMESET, GUMBO_TAG_H1,       GUMBO_TAG_H2,
        GUMBO_TAG_H3,         GUMBO_TAG_H4,       GUMBO_TAG_H5,       GUMBO_TAG_H6,
        GUMBO_TAG_HEAD,       GUMBO_TAG_HEADER,   GUMBO_TAG_HGROUP,   GUMBO_TAG_HR,
        GUMBO_TAG_HTML,       GUMBO_TAG_IFRAME,   GUMBO_TAG_IMG,      GUMBO_TAG_INPUT,
        GUMBO_TAG_KEYGEN,     GUMBO_TAG_LI,       GUMBO_TAG_LINK,     GUMBO_TAG_LISTING,
        GUMBO_TAG_MAIN,       GUMBO_TAG_MARQUEE,  GUMBO_TAG_MENU,     GUMBO_TAG_META,
        GUMBO_TAG_NAV,        GUMBO_TAG_NOEMBED,  GUMBO_TAG_NOFRAMES, GUMBO_TAG_NOSCRIPT,
        GUMBO_TAG_OBJECT,     GUMBO_TAG_OL,       GUMBO_TAG_P,        GUMBO_TAG_PARAM,
        GUMBO_TAG_PLAINTEXT,  GUMBO_TAG_PRE,      GUMBO_TAG_SCRIPT,   GUMBO_TAG_SECTION,
        GUMBO_TAG_SELECT,     GUMBO_TAG_SOURCE,   GUMBO_TAG_STYLE,    GUMBO_TAG_SUMMARY,
        GUMBO_TAG_TABLE,      GUMBO_TAG_TBODY,    GUMBO_TAG_TD,       GUMBO_TAG_TEMPLATE,
        GUMBO_TAG_TEXTAREA,   GUMBO_TAG_TFOOT,    GUMBO_TAG_TH,       GUMBO_TAG_THEAD,
        GUMBO_TAG_TITLE,      GUMBO_TAG_TR,       GUMBO_TAG_TRACK,    GUMBO_TAG_UL,
        GUMBO_TAG_WBR,        GUMBO_TAG_XMP};
    return std::find(std::begin(kSpecial), std::end(kSpecial), e.tag) != std::end(kSpecial);
}

// Corrects the input where the parser closed an element with an end tag of another name, both
// unknown to it (`first`, the first such element in the order of the input).
void fixUnknownEndTag(const GumboNode* first, SourceEdits& edits)
{
    const GumboElement& e = first->v.element;
    const QByteArray endName = lowerTagName(e.original_end_tag);
    const qsizetype endAt = e.original_end_tag.data - edits.buf.constData();
    QByteArray closing = "</" + lowerTagName(e.original_tag) + ">";
    for (const GumboNode* a = first->parent; a && a->type != GUMBO_NODE_DOCUMENT; a = a->parent) {
        const GumboElement& ae = a->v.element;
        if (ae.tag == GUMBO_TAG_UNKNOWN && isHtml(ae) && ae.original_tag.length > 0) {
            const QByteArray name = lowerTagName(ae.original_tag);
            if (name == endName) {
                edits.insert(endAt, closing);
                return;
            }
            closing += "</" + name + ">";
        } else if (isSpecial(ae)) {
            break;
        }
    }
    edits.remove(endAt, static_cast<qsizetype>(e.original_end_tag.length));
}

} // namespace

class HtmlSerializer
{
public:
    explicit HtmlSerializer(HtmlDocument& doc, const char* base, std::vector<qsizetype> noscriptOffsets)
        : m_doc(doc), m_base(base), m_noscriptOffsets(std::move(noscriptOffsets))
    {
        m_knownTags.fill(-1);
    }

    void serializeDocument(const GumboNode* document, qsizetype sizeHint)
    {
        m_size = m_doc.m_markup.size();
        grow(sizeHint + sizeHint / 4 + 64);
        const GumboVector& children = document->v.document.children;
        for (unsigned i = 0; i < children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type == GUMBO_NODE_ELEMENT)
                serializeElementTree(child);
        }
        m_doc.m_markup.resize(m_size);
    }

private:
    // A browser's parser stops nesting at this many open elements: an element or comment that
    // would go deeper is put beside its parent instead, under the element at this depth, while
    // text stays where it is.
    static constexpr int kMaxNesting = 512;

    struct Child
    {
        const GumboNode* node;
        int depth; // elements open when it was inserted, itself included
    };

    struct Frame
    {
        const GumboNode* node;
        const std::vector<Child>* domChildren; // when they differ from the parser's
        unsigned next;
        int depth;
        int element;      // index in the element list, or -1 when not listed
        bool listedBelow; // descendants belong to document.all (not inside <template> content)
        bool rawText;
        int name;
    };

    static bool movesUnderCap(const GumboNode* n)
    {
        return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE ||
               n->type == GUMBO_NODE_COMMENT;
    }

    static unsigned sourceOffset(const GumboNode* n)
    {
        return (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE)
                   ? n->v.element.start_pos.offset
                   : n->v.text.start_pos.offset;
    }

    // The children of the element at the nesting cap as the browser has them: its own, and every
    // element or comment from deeper down, in the order they were inserted.
    const std::vector<Child>* childrenAtCap(const GumboNode* node)
    {
        std::vector<Child> list;
        bool moved = false;
        std::vector<Child> pending;
        const GumboVector& own = node->v.element.children;
        for (unsigned i = own.length; i-- > 0;)
            pending.push_back({static_cast<const GumboNode*>(own.data[i]), kMaxNesting + 1});
        while (!pending.empty()) {
            const Child c = pending.back();
            pending.pop_back();
            if (c.depth == kMaxNesting + 1 || movesUnderCap(c.node)) {
                list.push_back(c);
                moved = moved || c.depth > kMaxNesting + 1;
            }
            if (c.node->type == GUMBO_NODE_ELEMENT || c.node->type == GUMBO_NODE_TEMPLATE) {
                const GumboVector& kids = c.node->v.element.children;
                for (unsigned i = kids.length; i-- > 0;)
                    pending.push_back({static_cast<const GumboNode*>(kids.data[i]), c.depth + 1});
            }
        }
        if (!moved)
            return nullptr;
        std::stable_sort(list.begin(), list.end(), [](const Child& a, const Child& b) {
            return sourceOffset(a.node) < sourceOffset(b.node);
        });
        m_capLists.push_back(std::move(list));
        return &m_capLists.back();
    }

    void serializeElementTree(const GumboNode* root)
    {
        std::vector<Frame> stack;
        openElement(root, true, 1, stack);
        while (!stack.empty()) {
            Frame& top = stack.back();
            const GumboNode* child = nullptr;
            int childDepth = top.depth + 1;
            if (top.domChildren) {
                if (top.next < top.domChildren->size()) {
                    const Child& c = (*top.domChildren)[top.next++];
                    child = c.node;
                    childDepth = c.depth;
                }
            } else {
                const GumboVector& children = top.node->v.element.children;
                while (top.next < children.length && !child) {
                    child = static_cast<const GumboNode*>(children.data[top.next++]);
                    if (top.depth > kMaxNesting && movesUnderCap(child))
                        child = nullptr; // it sits under the element at the cap
                }
            }
            if (child) {
                const bool raw = top.rawText;
                const bool listed = top.listedBelow;
                switch (child->type) {
                case GUMBO_NODE_ELEMENT:
                case GUMBO_NODE_TEMPLATE:
                    openElement(child, listed, childDepth, stack); // may reallocate: `top` is not used after
                    break;
                case GUMBO_NODE_TEXT:
                case GUMBO_NODE_WHITESPACE:
                case GUMBO_NODE_CDATA:
                    if (raw)
                        put(child->v.text.text);
                    else
                        appendEscaped(child->v.text.text, false);
                    break;
                case GUMBO_NODE_COMMENT:
                    put("<!--", 4);
                    put(child->v.text.text);
                    put("-->", 3);
                    break;
                case GUMBO_NODE_DOCUMENT:
                    break;
                }
                continue;
            }
            const Frame done = top;
            stack.pop_back();
            if (done.element >= 0)
                m_doc.m_elements[static_cast<size_t>(done.element)].end = m_size;
            put("</", 2);
            put(m_names[static_cast<size_t>(done.name)].local);
            put('>');
        }
    }

    void openElement(const GumboNode* node, bool listed, int depth, std::vector<Frame>& stack)
    {
        const GumboElement& e = node->v.element;
        const int name = nameOf(node);
        const NameInfo& info = m_names[static_cast<size_t>(name)];
        put('<');
        put(info.local);
        for (unsigned i = 0; i < e.attributes.length; ++i) {
            const auto* attr = static_cast<const GumboAttribute*>(e.attributes.data[i]);
            put(' ');
            switch (attr->attr_namespace) {
            case GUMBO_ATTR_NAMESPACE_XLINK:
                put("xlink:", 6);
                break;
            case GUMBO_ATTR_NAMESPACE_XML:
                put("xml:", 4);
                break;
            case GUMBO_ATTR_NAMESPACE_XMLNS:
                if (std::strcmp(attr->name, "xmlns") != 0)
                    put("xmlns:", 6);
                break;
            case GUMBO_ATTR_NAMESPACE_NONE:
                break;
            }
            put(attr->name);
            put("=\"", 2);
            appendEscaped(attr->value, true);
            put('"');
        }
        put('>');
        int index = -1;
        if (listed) {
            index = static_cast<int>(m_doc.m_elements.size());
            m_doc.m_elements.push_back({info.tagName, m_size, m_size});
        }
        if (info.isVoid)
            return;
        // The content of a <template> is a fragment of its own, outside document.all.
        const bool listedBelow = listed && node->type != GUMBO_NODE_TEMPLATE;
        const std::vector<Child>* domChildren = depth == kMaxNesting ? childrenAtCap(node) : nullptr;
        stack.push_back({node, domChildren, 0, depth, index, listedBelow, info.rawText, name});
    }

    struct NameInfo
    {
        QByteArray local;
        int tagName;
        bool isVoid;
        bool rawText;
    };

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
            const qsizetype offset = e.original_tag.data ? tagNameInSource(e.original_tag).data - m_base : -1;
            local = std::binary_search(m_noscriptOffsets.begin(), m_noscriptOffsets.end(), offset)
                        ? QByteArray("noscript")
                        : QByteArray("noframes");
        } else if (e.tag != GUMBO_TAG_UNKNOWN) {
            local = gumbo_normalized_tagname(e.tag);
        } else {
            const GumboStringPiece piece = tagNameInSource(e.original_tag);
            local = QByteArray(piece.data, static_cast<qsizetype>(piece.length));
            local.replace('\0', "\xEF\xBF\xBD"); // the tokenizer reads a NUL in a name as U+FFFD
        }
        if (e.tag == GUMBO_TAG_UNKNOWN || e.tag_namespace == GUMBO_NAMESPACE_SVG) {
            // The tokenizer lower-cases tag names (ASCII only); SVG then restores its mixed-case names.
            for (char& c : local) {
                if (c >= 'A' && c <= 'Z')
                    c = static_cast<char>(c - 'A' + 'a');
            }
            if (e.tag_namespace == GUMBO_NAMESPACE_SVG && e.original_tag.length > 0) {
                const GumboStringPiece piece = tagNameInSource(e.original_tag);
                if (const char* fixed = gumbo_normalize_svg_tagname(&piece))
                    local = fixed;
            }
        }
        return intern(e.tag_namespace, local);
    }

    int intern(GumboNamespaceEnum ns, const QByteArray& local)
    {
        std::string key(1, static_cast<char>('0' + ns));
        key.append(local.constData(), static_cast<size_t>(local.size()));
        auto it = m_nameIndex.find(key);
        if (it != m_nameIndex.end())
            return it->second;

        const bool html = ns == GUMBO_NAMESPACE_HTML;
        QString domName = QString::fromUtf8(local);
        if (html) {
            for (QChar& c : domName) {
                if (c >= u'a' && c <= u'z')
                    c = QChar(c.unicode() - u'a' + u'A');
            }
        }
        // Share one QString per distinct name across all elements.
        auto found = std::find(m_doc.m_tagNames.begin(), m_doc.m_tagNames.end(), domName);
        int tagIndex = static_cast<int>(found - m_doc.m_tagNames.begin());
        if (found == m_doc.m_tagNames.end())
            m_doc.m_tagNames.push_back(domName);

        static const char* const kVoid[] = {"area",  "base",  "basefont", "bgsound", "br",    "col",
                                            "embed", "frame", "hr",       "img",     "input", "keygen",
                                            "link",  "meta",  "param",    "source",  "track", "wbr"};
        static const char* const kRaw[] = {"style",   "script",   "xmp",       "iframe",
                                           "noembed", "noframes", "plaintext", "noscript"};
        auto inList = [&](const auto& list) {
            return html &&
                   std::any_of(std::begin(list), std::end(list), [&](const char* n) { return local == n; });
        };
        m_names.push_back({local, tagIndex, inList(kVoid), inList(kRaw)});
        const int index = static_cast<int>(m_names.size() - 1);
        m_nameIndex.emplace(std::move(key), index);
        return index;
    }

    void appendEscaped(const char* text, bool attribute)
    {
        writeEscapedHtml(text, text + std::strlen(text), attribute,
                         [this](const char* data, qsizetype length) { put(data, length); });
    }

    // The markup is written through a pointer into its buffer: QByteArray::append checks and
    // measures on every call, and a page takes hundreds of thousands of them.
    void grow(qsizetype more)
    {
        const qsizetype capacity = std::max(m_size + more, m_capacity * 2);
        m_doc.m_markup.resize(capacity); // keeps what is written
        m_data = m_doc.m_markup.data();
        m_capacity = capacity;
    }
    void put(const char* text, qsizetype length)
    {
        if (m_size + length > m_capacity)
            grow(length);
        std::memcpy(m_data + m_size, text, static_cast<size_t>(length));
        m_size += length;
    }
    void put(const char* text) { put(text, static_cast<qsizetype>(std::strlen(text))); }
    void put(const QByteArray& text) { put(text.constData(), text.size()); }
    void put(char c)
    {
        if (m_size == m_capacity)
            grow(1);
        m_data[m_size++] = c;
    }

    HtmlDocument& m_doc;
    const char* m_base;
    std::vector<qsizetype> m_noscriptOffsets;
    std::array<int, GUMBO_TAG_LAST + 1> m_knownTags;
    std::vector<NameInfo> m_names;
    std::unordered_map<std::string, int> m_nameIndex;
    std::deque<std::vector<Child>> m_capLists;
    char* m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

QString decodeMarkup(const char* utf8, qsizetype size)
{
    // QString::fromUtf8 drops a byte order mark at the start, but a U+FEFF that opens an element's
    // content is part of it.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(utf8, size));
}

HtmlDocument::HtmlDocument()
{
    m_markup = "<html><head></head><body></body></html>";
    m_tagNames = {QStringLiteral("HTML"), QStringLiteral("HEAD"), QStringLiteral("BODY")};
    m_elements = {{0, 6, 32}, {1, 12, 12}, {2, 25, 25}};
}

HtmlDocument HtmlDocument::parse(const QString& markup, int budgetMs)
{
    return parseUtf8(markup.toUtf8(), budgetMs);
}

HtmlDocument HtmlDocument::parseUtf8(const QByteArray& utf8, int budgetMs)
{
    // Most pages are plain, and reading one in one pass takes a fifth of the full parse's time.
    if (std::optional<HtmlDocument> plain = parsePlainUtf8(utf8))
        return std::move(*plain);
    return parseFullUtf8(utf8, budgetMs);
}

HtmlDocument HtmlDocument::parseFullUtf8(const QByteArray& utf8, int budgetMs)
{
    // Where the parser's rules differ from a browser's, the input is adjusted and parsed again
    // until the tree is the browser's:
    //
    // - The parser builds the tree with scripting disabled, where a <noscript> holds markup. A
    //   browser runs scripts and reads its content as raw text, exactly as it reads a <noframes>
    //   in every place a <noscript> can stand, so each <noscript> start tag and its end tag are
    //   renamed to <noframes> and the name is restored when serializing. A <noscript> right after
    //   </head> would then go into the head: an explicit <body> in front keeps it in the body.
    // - The parser takes any end tag of an element it does not know as the end of the innermost
    //   such element, whatever the names. A browser closes the element of that name, or ignores
    //   the end tag when there is none it can reach. The closing tags are written out in full, or
    //   the stray end tag is dropped.
    SourceEdits edits{utf8, {}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
    auto arena = std::make_unique<GumboArena>(deadline);
    GumboOutput* out = arena->parse(edits.buf);
    constexpr int kMaxRounds = 16; // a pathological page is left as the parser sees it after that
    for (int round = 0; out && round < kMaxRounds; ++round) {
        std::vector<NoscriptFound> found;
        const GumboNode* mismatchedEnd = nullptr;
        findCorrections(out->document, edits.buf.constData(), found, mismatchedEnd);
        if (!found.empty())
            renameNoscripts(edits, found);
        else if (mismatchedEnd)
            fixUnknownEndTag(mismatchedEnd, edits);
        else
            break;
        arena = std::make_unique<GumboArena>(deadline);
        out = arena->parse(edits.buf);
    }
    if (!out) {
        HtmlDocument empty;
        empty.m_incomplete = true;
        return empty;
    }
    std::sort(edits.renamed.begin(), edits.renamed.end());

    HtmlDocument doc;
    doc.m_markup.clear();
    doc.m_elements.clear();
    doc.m_tagNames.clear();
    HtmlSerializer serializer(doc, edits.buf.constData(), std::move(edits.renamed));
    serializer.serializeDocument(out->document, edits.buf.size());
    return doc;
}

QString HtmlDocument::tagName(int index) const
{
    if (index < 0 || index >= elementCount())
        return {};
    return m_tagNames[static_cast<size_t>(m_elements[static_cast<size_t>(index)].tag)];
}

QString HtmlDocument::innerHTML(int index) const
{
    if (index < 0 || index >= elementCount())
        return {};
    const Element& e = m_elements[static_cast<size_t>(index)];
    return decodeMarkup(m_markup.constData() + e.begin, e.end - e.begin);
}

} // namespace tnk
