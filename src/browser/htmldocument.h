#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace tnk {

// The document's UTF-8 markup (or a slice of it) as text, a U+FEFF at its start included.
QString decodeMarkup(const char* utf8, qsizetype size);

// A parsed HTML document reduced to what the client reads from a page: its elements in
// document order (as document.all lists them) with their tag names and innerHTML.
//
// The markup is parsed as an HTML5 browser parses it, with scripting enabled (a <noscript>
// holds raw text). The whole tree is serialized once by the HTML fragment serialization rules;
// each element records where its content starts and ends in that one string, so innerHTML is
// a slice of it. Reading every element's innerHTML costs what the page costs, not the page
// times its depth.
class HtmlDocument
{
public:
    // The empty document: <html><head></head><body></body></html>.
    HtmlDocument();

    // A page that takes the parser longer than the budget (some nestings take it quadratic time)
    // gives the empty document, marked incomplete. Ordinary pages take milliseconds.
    static constexpr int DefaultParseBudgetMs = 3000;
    static HtmlDocument parse(const QString& markup, int budgetMs = DefaultParseBudgetMs);
    static HtmlDocument parseUtf8(const QByteArray& utf8, int budgetMs = DefaultParseBudgetMs);
    // The two ways parseUtf8 reads a page. A plain page (a doctype, <html>, <head> and <body>
    // written out, every element closed by its own end tag, nothing the parser would move or
    // repair) is read in one pass; nothing is given for any other page. The full parser reads
    // every page; both give the same document for a plain one.
    static std::optional<HtmlDocument> parsePlainUtf8(const QByteArray& utf8);
    static HtmlDocument parseFullUtf8(const QByteArray& utf8, int budgetMs = DefaultParseBudgetMs);

    bool incomplete() const { return m_incomplete; }

    int elementCount() const { return static_cast<int>(m_elements.size()); }
    // As the DOM gives it: upper case for HTML elements, the local name for SVG and MathML.
    QString tagName(int index) const;
    QString innerHTML(int index) const;
    // innerHTML(index).toLower(), sliced from the document lower-cased once.
    QString lowerInnerHTML(int index) const;
    // Whether lowerInnerHTML(index) without the blanks (" ") at its ends contains `text`. The
    // places where `text` occurs in the whole lower-cased document are found once per text.
    bool lowerInnerHTMLContains(int index, const QString& text) const;

    // The serialization of the root element with its start and end tags (outerHTML of <html>).
    QString serialized() const { return decodeMarkup(m_markup.constData(), m_markup.size()); }

private:
    struct Element
    {
        int tag;         // index into m_tagNames
        qsizetype begin; // content range in m_markup (UTF-8 bytes)
        qsizetype end;
    };

    struct Lowered;
    const Lowered& lowered() const;
    // The element's content range in the lower-cased document; false when that document does
    // not line up with the markup (a character whose lower case is longer).
    bool loweredRange(int index, qsizetype& begin, qsizetype& end) const;

    QByteArray m_markup;
    mutable std::shared_ptr<const Lowered> m_lowered; // made on first use; copies share it
    bool m_incomplete = false;
    std::vector<Element> m_elements;
    std::vector<QString> m_tagNames;

    friend class HtmlSerializer;
    friend class PlainPageReader;
};

// Whether `content` without the blanks (" ") at its ends contains `text`.
bool containsBetweenBlanks(QStringView content, QStringView text);

} // namespace tnk
