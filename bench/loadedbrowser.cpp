#include "loadedbrowser.h"

#include "shell/browser/pagedecoding.h"

namespace tnk::bench {

void LoadedBrowser::Navigate(const QString& url)
{
    m_location = url;
    // As the fetching browser builds its document.
    const DecodedPage page = decodePage(m_bytes, m_contentType, true);
    m_document = page.utf8.isNull() ? HtmlDocument::parse(page.text) : HtmlDocument::parseUtf8(page.utf8);
    m_readyState = ReadyComplete;
    emit loadFinished();
}

} // namespace tnk::bench
