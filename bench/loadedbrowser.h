#pragma once

#include "browser/browser.h"
#include "browser/htmldocument.h"

#include <QByteArray>

namespace tnk::bench {

// A hidden browser whose page bytes are already here: Navigate does what FetchBrowser does once
// the last byte has arrived (decode by the answer's charset, parse, serialize once with slices)
// and is complete on return. It measures the client's work on a page without the network.
class LoadedBrowser : public Browser
{
public:
    explicit LoadedBrowser(QByteArray contentType = "text/html; charset=utf-8")
        : m_contentType(std::move(contentType))
    {}

    // The answer body every later navigation reads.
    void setPage(QByteArray bytes) { m_bytes = std::move(bytes); }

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
    void writeln(const QString&) override {}
    void Refresh() override {}

private:
    QByteArray m_contentType;
    QByteArray m_bytes;
    QString m_location;
    HtmlDocument m_document;
    int m_readyState = ReadyUninitialized;
};

} // namespace tnk::bench
