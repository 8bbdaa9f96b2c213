/*
 * Makes pages from fetched bytes and backs a browser whose navigation swaps in the page set
 * beforehand, completes at once and signals the load; written text and reset state are plain
 * fields.
 */
#include "documentbrowser.h"

#include "browser/pagedecoding.h"

namespace tnk::fuzz {

HtmlDocument documentFromBytes(const QByteArray& bytes, const QByteArray& contentType)
{
    // As the fetching browser builds its document.
    return parseDecodedPage(decodePage(bytes, contentType, true));
}

void DocumentBrowser::Navigate(const QString& url)
{
    if (cancelNavigation(url))
        return;
    m_location = url;
    // m_next is left in place, so a later navigation loads the same page again.
    m_document = m_next;
    m_readyState = ReadyComplete;
    emit loadFinished();
}

void DocumentBrowser::writeln(const QString& text)
{
    m_written += text;
    m_written += QLatin1Char('\n');
}

void DocumentBrowser::reset()
{
    m_next = HtmlDocument();
    m_document = HtmlDocument();
    m_location.clear();
    m_written.clear();
}

} // namespace tnk::fuzz
