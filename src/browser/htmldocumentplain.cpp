// The quick reading of plain pages. Most pages the client reads are written by one program and
// are well formed: a doctype, <html>, <head> and <body> written out, every element closed by its
// own end tag, tables with their row groups, no scripts or comments. For such a page the
// browser's tree is the nesting of its tags as written, so it is read in one pass without the
// full parser. Wherever the browser's parser would build anything but that nesting (implied or
// moved elements, misnested tags, character references past the common ones, unusual
// characters), the page is not plain and the full parser reads it.
#include "htmldocument.h"
#include "htmlescape.h"

#include <array>
#include <cstring>
#include <string>

namespace tnk {

namespace {

enum class Kind : unsigned char
{
    Html,
    Head,
    Body,
    HeadOnly, // meta, link: only in the head
    Title,    // escapable raw text, only in the head
    Style,    // raw text, only in the head
    Table,
    RowGroup, // tbody, thead, tfoot
    Row,
    Cell, // td, th
    Form,
    A,
    Formatting, // b, i, u, s, em, strong, small, big, font, tt, strike, code
    Phrase,     // span, label, sub, sup, abbr, cite
    Block,      // div, center, section, article, header, footer, nav, main, aside, blockquote
    P,
    Heading,
    List, // ul, ol
    Li,
    Void,      // br, img, input, wbr: in flow content
    BlockVoid, // hr
};

struct Tag
{
    const char* name;
    Kind kind;
    qsizetype length = qsizetype(std::char_traits<char>::length(name));
};

constexpr Tag kTags[] = {
    {"a", Kind::A},
    {"abbr", Kind::Phrase},
    {"article", Kind::Block},
    {"aside", Kind::Block},
    {"b", Kind::Formatting},
    {"big", Kind::Formatting},
    {"blockquote", Kind::Block},
    {"body", Kind::Body},
    {"br", Kind::Void},
    {"center", Kind::Block},
    {"cite", Kind::Phrase},
    {"code", Kind::Formatting},
    {"div", Kind::Block},
    {"em", Kind::Formatting},
    {"font", Kind::Formatting},
    {"footer", Kind::Block},
    {"form", Kind::Form},
    {"h1", Kind::Heading},
    {"h2", Kind::Heading},
    {"h3", Kind::Heading},
    {"h4", Kind::Heading},
    {"h5", Kind::Heading},
    {"h6", Kind::Heading},
    {"head", Kind::Head},
    {"header", Kind::Block},
    {"hr", Kind::BlockVoid},
    {"html", Kind::Html},
    {"i", Kind::Formatting},
    {"img", Kind::Void},
    {"input", Kind::Void},
    {"label", Kind::Phrase},
    {"li", Kind::Li},
    {"link", Kind::HeadOnly},
    {"main", Kind::Block},
    {"meta", Kind::HeadOnly},
    {"nav", Kind::Block},
    {"ol", Kind::List},
    {"p", Kind::P},
    {"s", Kind::Formatting},
    {"section", Kind::Block},
    {"small", Kind::Formatting},
    {"span", Kind::Phrase},
    {"strike", Kind::Formatting},
    {"strong", Kind::Formatting},
    {"style", Kind::Style},
    {"sub", Kind::Phrase},
    {"sup", Kind::Phrase},
    {"table", Kind::Table},
    {"tbody", Kind::RowGroup},
    {"td", Kind::Cell},
    {"tfoot", Kind::RowGroup},
    {"th", Kind::Cell},
    {"thead", Kind::RowGroup},
    {"title", Kind::Title},
    {"tr", Kind::Row},
    {"tt", Kind::Formatting},
    {"u", Kind::Formatting},
    {"ul", Kind::List},
    {"wbr", Kind::Void},
};
constexpr int kTagCount = int(sizeof(kTags) / sizeof(kTags[0]));

bool isVoid(Kind k)
{
    return k == Kind::HeadOnly || k == Kind::Void || k == Kind::BlockVoid;
}

// Start tags before which the parser closes an open <p>.
bool closesP(Kind k)
{
    return k == Kind::Block || k == Kind::P || k == Kind::Heading || k == Kind::List || k == Kind::Table ||
           k == Kind::Form || k == Kind::BlockVoid || k == Kind::Li;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\f';
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

int findTag(const char* name, size_t length)
{
    for (int i = 0; i < kTagCount; ++i) {
        const char* n = kTags[i].name;
        if (n[0] == name[0] && size_t(kTags[i].length) == length && std::memcmp(n, name, length) == 0)
            return i;
    }
    return -1;
}

// The serialization as it is written: a great many small pieces, so a plain growing buffer.
class Output
{
public:
    void reserve(qsizetype bytes) { m_bytes.reserve(size_t(bytes)); }
    void append(char c) { m_bytes.push_back(c); }
    void append(const char* data, qsizetype length) { m_bytes.append(data, size_t(length)); }
    qsizetype size() const { return qsizetype(m_bytes.size()); }
    void chop(qsizetype length) { m_bytes.resize(m_bytes.size() - size_t(length)); }
    QByteArray take() const { return QByteArray(m_bytes.data(), size()); }

private:
    std::string m_bytes;
};

} // namespace

class PlainPageReader
{
public:
    PlainPageReader(const QByteArray& in, HtmlDocument& doc)
        : m_p(in.constData()), m_end(in.constData() + in.size()), m_doc(doc)
    {
        m_tagNameIndex.fill(-1);
        m_out.reserve(in.size() + in.size() / 8 + 64);
    }

    bool read()
    {
        if (!prolog())
            return false;
        while (m_p < m_end) {
            if (*m_p == '<') {
                if (!tag())
                    return false;
            } else if (!text()) {
                return false;
            }
        }
        return epilog();
    }

    QByteArray takeMarkup() const { return m_out.take(); }

private:
    struct Open
    {
        int tag;
        int element;
    };

    Kind currentKind() const { return kTags[m_stack.back().tag].kind; }

    bool skipSpace()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
        return m_p < m_end;
    }

    // Whether the input goes on with `word`, a lower-case text, in any case.
    bool atLower(const char* word) const
    {
        const size_t n = std::strlen(word);
        if (size_t(m_end - m_p) < n)
            return false;
        for (size_t i = 0; i < n; ++i) {
            if (lower(m_p[i]) != word[i])
                return false;
        }
        return true;
    }

    // Blanks, the doctype and blanks: the parser ignores them.
    bool prolog()
    {
        static const char kDoctype[] = "<!doctype html>";
        skipSpace();
        if (!atLower(kDoctype))
            return false;
        m_p += sizeof(kDoctype) - 1;
        skipSpace();
        return true;
    }

    // At the end, once </body> was read: the body and the root are closed.
    bool epilog()
    {
        if (!m_bodyClosed || m_stack.size() != 2)
            return false;
        closeElement(); // body
        closeElement(); // html
        return true;
    }

    bool tag()
    {
        const bool afterText = m_textLast;
        m_textLast = false;
        if (m_p + 1 >= m_end)
            return false;
        if (m_p[1] == '/')
            return endTag(afterText);
        if (!isAlpha(m_p[1]))
            return false; // a comment, a stray "<" and the like
        return startTag();
    }

    // Reads a tag name at m_p, lower-cased into `name`; false when it holds other characters.
    bool tagName(char (&name)[16], size_t& length)
    {
        length = 0;
        while (m_p < m_end && (isAlpha(*m_p) || isDigit(*m_p))) {
            if (length == sizeof(name))
                return false;
            name[length++] = lower(*m_p++);
        }
        return m_p < m_end && (isSpace(*m_p) || *m_p == '>' || *m_p == '/');
    }

    bool startTag()
    {
        ++m_p;
        char name[16];
        size_t length = 0;
        if (!tagName(name, length))
            return false;
        const int tag = findTag(name, length);
        if (tag < 0 || !allowedHere(kTags[tag].kind))
            return false;
        const Kind kind = kTags[tag].kind;
        m_out.append('<');
        m_out.append(kTags[tag].name, kTags[tag].length);
        if (!attributes(isVoid(kind)))
            return false;
        m_out.append('>');
        const int element = int(m_doc.m_elements.size());
        m_doc.m_elements.push_back({tagNameIndex(tag), m_out.size(), m_out.size()});
        if (isVoid(kind))
            return true;
        m_stack.push_back({tag, element});
        countOpen(kind, +1);
        if (kind == Kind::Style || kind == Kind::Title)
            return rawText(kind);
        return true;
    }

    bool endTag(bool afterText)
    {
        m_p += 2;
        char name[16];
        size_t length = 0;
        if (m_stack.empty() || m_bodyClosed || !tagName(name, length))
            return false;
        skipSpace();
        if (m_p == m_end || *m_p != '>')
            return false;
        ++m_p;
        const Open& top = m_stack.back();
        if (size_t(kTags[top.tag].length) != length || std::memcmp(kTags[top.tag].name, name, length) != 0)
            return false; // closes another element than the innermost: the parser repairs it
        const Kind kind = currentKind();
        if (kind == Kind::Body) {
            m_bodyClosed = true; // the body stays open for the blanks that follow
            return endOfBody();
        }
        if (kind == Kind::Html)
            return false; // before </body>
        if (kind == Kind::Head)
            m_headDone = true;
        // The full parser takes a form off its stack without placing the text it holds back, and
        // puts text that ends a form after it; that is left to it.
        if (kind == Kind::Form && afterText)
            return false;
        countOpen(kind, -1);
        closeElement();
        return true;
    }

    // After </body>: blanks, </html> and blanks.
    bool endOfBody()
    {
        const char* blanks = m_p;
        skipSpace();
        m_out.append(blanks, m_p - blanks);
        static const char kHtmlEnd[] = "</html>";
        if (atLower(kHtmlEnd)) {
            m_p += sizeof(kHtmlEnd) - 1;
            blanks = m_p;
            skipSpace();
            m_out.append(blanks, m_p - blanks);
        }
        return m_p == m_end;
    }

    void closeElement()
    {
        const Open top = m_stack.back();
        m_stack.pop_back();
        m_doc.m_elements[size_t(top.element)].end = m_out.size();
        m_out.append("</", 2);
        m_out.append(kTags[top.tag].name, kTags[top.tag].length);
        m_out.append('>');
    }

    void countOpen(Kind kind, int step)
    {
        if (kind == Kind::P)
            m_openP += step;
        else if (kind == Kind::A)
            m_openA += step;
        else if (kind == Kind::Heading)
            m_openHeadings += step;
        else if (kind == Kind::Form)
            m_openForms += step;
    }

    // Whether the parser puts an element of this kind right here, as the current node's child.
    bool allowedHere(Kind kind) const
    {
        if (m_stack.empty())
            return kind == Kind::Html;
        if (m_stack.size() > 400)
            return false; // far from the depth where a browser stops nesting
        const Kind parent = currentKind();
        switch (parent) {
        case Kind::Html:
            return (kind == Kind::Head && !m_headDone) || (kind == Kind::Body && m_headDone);
        case Kind::Head:
            return kind == Kind::HeadOnly || kind == Kind::Title || kind == Kind::Style;
        case Kind::Table:
            return kind == Kind::RowGroup;
        case Kind::RowGroup:
            return kind == Kind::Row;
        case Kind::Row:
            return kind == Kind::Cell;
        case Kind::List:
            return kind == Kind::Li;
        case Kind::Body:
        case Kind::Cell:
        case Kind::Form:
        case Kind::A:
        case Kind::Formatting:
        case Kind::Phrase:
        case Kind::Block:
        case Kind::P:
        case Kind::Heading:
        case Kind::Li:
            return allowedInFlow(kind);
        default:
            return false;
        }
    }

    bool allowedInFlow(Kind kind) const
    {
        if (m_openP > 0 && closesP(kind))
            return false;
        switch (kind) {
        case Kind::A:
            return m_openA == 0;
        case Kind::Heading:
            return m_openHeadings == 0;
        case Kind::Form:
            return m_openForms == 0;
        case Kind::Formatting:
        case Kind::Phrase:
        case Kind::Block:
        case Kind::P:
        case Kind::List:
        case Kind::Table:
        case Kind::Void:
        case Kind::BlockVoid:
            return true;
        default:
            return false;
        }
    }

    // The attributes of a start tag up to and with its ">", written as the serializer writes them.
    bool attributes(bool voidElement)
    {
        char names[8][24];
        size_t nameLengths[8];
        int count = 0;
        for (;;) {
            const char* before = m_p;
            skipSpace();
            if (m_p == m_end)
                return false;
            if (*m_p == '>') {
                ++m_p;
                return true;
            }
            if (*m_p == '/') {
                // Self-closing is only read as such on void elements.
                if (!voidElement || m_p + 1 == m_end || m_p[1] != '>')
                    return false;
                m_p += 2;
                return true;
            }
            if (before == m_p && count > 0)
                return false; // no blank after the last value
            if (count == 8)
                return false;
            size_t length = 0;
            while (m_p < m_end &&
                   (isAlpha(*m_p) || isDigit(*m_p) || *m_p == '-' || *m_p == '_' || *m_p == ':')) {
                if (length == sizeof(names[0]))
                    return false;
                names[count][length++] = lower(*m_p++);
            }
            if (length == 0 || m_p == m_end)
                return false;
            for (int i = 0; i < count; ++i) {
                if (nameLengths[i] == length && std::memcmp(names[i], names[count], length) == 0)
                    return false; // the parser drops a repeated attribute
            }
            nameLengths[count] = length;
            m_out.append(' ');
            m_out.append(names[count], qsizetype(length));
            m_out.append("=\"", 2);
            ++count;
            const char* afterName = m_p;
            skipSpace();
            if (m_p < m_end && *m_p == '=') {
                ++m_p;
                skipSpace();
                if (!attributeValue())
                    return false;
            } else {
                m_p = afterName; // a name without a value
                if (m_p < m_end && !isSpace(*m_p) && *m_p != '>' && *m_p != '/')
                    return false;
            }
            m_out.append('"');
        }
    }

    bool attributeValue()
    {
        if (m_p == m_end)
            return false;
        const char quote = *m_p;
        if (quote == '"' || quote == '\'') {
            ++m_p;
            for (;;) {
                if (!characters(quote, true))
                    return false;
                if (m_p == m_end)
                    return false;
                if (*m_p == quote) {
                    ++m_p;
                    return true;
                }
                if (!reference(true))
                    return false;
            }
        }
        // Unquoted: up to a blank or ">"; the characters the parser warns about are not plain.
        const char* start = m_p;
        while (m_p < m_end && !isSpace(*m_p) && *m_p != '>') {
            const char c = *m_p;
            if (c == '"' || c == '\'' || c == '<' || c == '=' || c == '`' || c == '&')
                return false;
            if (!plainCharacter())
                return false;
        }
        if (m_p == start)
            return false;
        appendEscaped(start, m_p, true);
        return true;
    }

    // Text up to the next "<": into the current element.
    bool text()
    {
        const char* start = m_p;
        bool blank = true;
        for (;;) {
            const char* run = m_p;
            if (!characters('<', false))
                return false;
            for (const char* c = run; blank && c < m_p; ++c)
                blank = isSpace(*c);
            if (m_p == m_end || *m_p == '<')
                break;
            blank = false; // a character reference
            if (!reference(false))
                return false;
        }
        if (m_bodyClosed || m_stack.empty())
            return false;
        m_textLast = true;
        switch (currentKind()) {
        case Kind::Html:
            // Blanks before <head> are dropped, blanks between </head> and <body> kept.
            if (!blank)
                return false;
            if (!m_headDone) {
                m_out.chop(m_p - start);
            }
            return true;
        case Kind::Head:
        case Kind::Table:
        case Kind::RowGroup:
        case Kind::Row:
        case Kind::List:
            return blank; // text there is moved or ends the element
        default:
            return true;
        }
    }

    // Plain characters up to `stop`, "&" or the end, written escaped.
    bool characters(char stop, bool attribute)
    {
        const char* run = m_p;
        while (m_p < m_end && *m_p != stop && *m_p != '&') {
            if (!plainCharacter())
                return false;
        }
        appendEscaped(run, m_p, attribute);
        return true;
    }

    // Steps over one character that the parser takes as it is; false for control characters,
    // malformed UTF-8 and the code points the parser reports or replaces.
    bool plainCharacter()
    {
        const auto c = static_cast<unsigned char>(*m_p);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\n' && c != '\t' && c != '\f') || c == 0x7F)
                return false; // NUL, CR and other controls
            ++m_p;
            return true;
        }
        int extra = 0;
        char32_t code = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (m_end - m_p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            const auto b = static_cast<unsigned char>(m_p[i]);
            if ((b & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (b & 0x3F);
        }
        if (!plainCodePoint(code) || (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000))
            return false;
        m_p += extra + 1;
        return true;
    }

    static bool plainCodePoint(char32_t code)
    {
        if (code < 0xA0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return code >= 0x20 && code < 0x7F;
        if (code >= 0xFDD0 && code <= 0xFDEF)
            return false;
        return (code & 0xFFFE) != 0xFFFE;
    }

    // A character reference at m_p ("&"): the common named ones and numeric ones of plain
    // characters, each with its ";". A lone "&" is a character of its own.
    bool reference(bool attribute)
    {
        const char* start = m_p++;
        if (m_p == m_end || !(isAlpha(*m_p) || *m_p == '#')) {
            appendEscaped(start, m_p, attribute);
            return true;
        }
        char32_t code = 0;
        if (*m_p == '#') {
            ++m_p;
            const bool hex = m_p < m_end && (*m_p == 'x' || *m_p == 'X');
            if (hex)
                ++m_p;
            int digits = 0;
            for (; m_p < m_end && digits < 7; ++m_p, ++digits) {
                const char d = lower(*m_p);
                if (isDigit(d))
                    code = code * (hex ? 16 : 10) + char32_t(d - '0');
                else if (hex && d >= 'a' && d <= 'f')
                    code = code * 16 + char32_t(d - 'a' + 10);
                else
                    break;
            }
            if (digits == 0 || digits == 7 || !plainCodePoint(code))
                return false;
        } else {
            static const struct
            {
                const char* name;
                char32_t code;
            } kNamed[] = {{"amp", '&'},  {"lt", '<'},    {"gt", '>'},
                          {"quot", '"'}, {"nbsp", 0xA0}, {"apos", '\''}};
            const char* name = m_p;
            while (m_p < m_end && isAlpha(*m_p))
                ++m_p;
            const size_t length = size_t(m_p - name);
            for (const auto& named : kNamed) {
                if (std::strlen(named.name) == length && std::memcmp(named.name, name, length) == 0)
                    code = named.code;
            }
            if (code == 0)
                return false;
        }
        if (m_p == m_end || *m_p != ';')
            return false;
        ++m_p;
        char utf8[4];
        qsizetype n = 0;
        if (code < 0x80) {
            utf8[n++] = char(code);
        } else if (code < 0x800) {
            utf8[n++] = char(0xC0 | (code >> 6));
            utf8[n++] = char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8[n++] = char(0xE0 | (code >> 12));
            utf8[n++] = char(0x80 | ((code >> 6) & 0x3F));
            utf8[n++] = char(0x80 | (code & 0x3F));
        } else {
            utf8[n++] = char(0xF0 | (code >> 18));
            utf8[n++] = char(0x80 | ((code >> 12) & 0x3F));
            utf8[n++] = char(0x80 | ((code >> 6) & 0x3F));
            utf8[n++] = char(0x80 | (code & 0x3F));
        }
        appendEscaped(utf8, utf8 + n, attribute);
        return true;
    }

    // The content of <style> (written as it is) or <title> (its references read), up to its end tag.
    bool rawText(Kind kind)
    {
        const char* name = kind == Kind::Style ? "</style" : "</title";
        for (;;) {
            const char* run = m_p;
            while (m_p < m_end && *m_p != '<' && (kind == Kind::Style || *m_p != '&')) {
                if (!plainCharacter())
                    return false;
            }
            if (kind == Kind::Style)
                m_out.append(run, m_p - run);
            else
                appendEscaped(run, m_p, false);
            if (m_p == m_end)
                return false;
            if (*m_p == '&') {
                if (!reference(false))
                    return false;
                continue;
            }
            if (atLower(name)) {
                if (m_end - m_p < 8 || m_p[7] != '>')
                    return false;
                m_p += 8;
                countOpen(kind, -1);
                closeElement();
                return true;
            }
            if (kind == Kind::Style)
                m_out.append('<');
            else
                m_out.append("&lt;", 4);
            ++m_p;
        }
    }

    void appendEscaped(const char* from, const char* to, bool attribute)
    {
        writeEscapedHtml(from, to, attribute,
                         [this](const char* data, qsizetype length) { m_out.append(data, length); });
    }

    int tagNameIndex(int tag)
    {
        int& index = m_tagNameIndex[size_t(tag)];
        if (index < 0) {
            index = int(m_doc.m_tagNames.size());
            m_doc.m_tagNames.push_back(QString::fromLatin1(kTags[tag].name).toUpper());
        }
        return index;
    }

    const char* m_p;
    const char* const m_end;
    HtmlDocument& m_doc;
    Output m_out;
    std::vector<Open> m_stack;
    std::array<int, kTagCount> m_tagNameIndex;
    bool m_headDone = false;
    bool m_bodyClosed = false;
    bool m_textLast = false;
    int m_openP = 0;
    int m_openA = 0;
    int m_openHeadings = 0;
    int m_openForms = 0;
};

std::optional<HtmlDocument> HtmlDocument::parsePlainUtf8(const QByteArray& utf8)
{
    HtmlDocument doc;
    doc.m_markup.clear();
    doc.m_elements.clear();
    doc.m_tagNames.clear();
    PlainPageReader reader(utf8, doc);
    if (!reader.read())
        return std::nullopt;
    doc.m_markup = reader.takeMarkup();
    return doc;
}

} // namespace tnk
