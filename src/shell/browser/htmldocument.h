#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace tnk {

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

    bool incomplete() const { return m_incomplete; }

    int elementCount() const { return static_cast<int>(m_elements.size()); }
    // As the DOM gives it: upper case for HTML elements, the local name for SVG and MathML.
    QString tagName(int index) const;
    QString innerHTML(int index) const;

    // The serialization of the root element with its start and end tags (outerHTML of <html>).
    QString serialized() const { return QString::fromUtf8(m_markup); }

private:
    struct Element
    {
        int tag;         // index into m_tagNames
        qsizetype begin; // content range in m_markup (UTF-8 bytes)
        qsizetype end;
    };

    QByteArray m_markup;
    bool m_incomplete = false;
    std::vector<Element> m_elements;
    std::vector<QString> m_tagNames;

    friend class HtmlSerializer;
};

} // namespace tnk
