#pragma once

#include "browser/browser.h"
#include "browser/htmldocument.h"

#include <QByteArray>
#include <QString>

namespace tnk::fuzz {

// The page as the fetching browser makes it from a fetched answer: the bytes decoded by the
// answer's Content-Type and the page's own declarations, then parsed.
HtmlDocument documentFromBytes(const QByteArray& bytes, const QByteArray& contentType);

// A browser whose every navigation loads, at once, the page the target gave it. Written lines
// are kept as text: no reader under test looks at them as a document.
class DocumentBrowser : public Browser
{
public:
    void setPage(HtmlDocument page) { m_next = std::move(page); }

    void Navigate(const QString& url) override;
    int ReadyState() const override { return m_readyState; }
    QString LocationURL() const override { return m_location; }
    int elementCount() const override { return m_document.elementCount(); }
    QString tagName(int index) const override { return m_document.tagName(index); }
    QString innerHTML(int index) const override { return m_document.innerHTML(index); }
    QString lowerInnerHTML(int index) const override { return m_document.lowerInnerHTML(index); }
    bool lowerInnerHTMLContains(int index, const QString& text) const override
    {
        return m_document.lowerInnerHTMLContains(index, text);
    }
    void writeln(const QString& text) override;
    void Refresh() override { m_written.clear(); }

    const QString& written() const { return m_written; }
    void reset();

private:
    HtmlDocument m_next;
    HtmlDocument m_document;
    QString m_location;
    QString m_written;
    int m_readyState = ReadyComplete;
};

} // namespace tnk::fuzz
