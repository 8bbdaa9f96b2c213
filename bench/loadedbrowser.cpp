#include "loadedbrowser.h"

#include "shell/browser/pagedecoding.h"

namespace tnk::bench {

void LoadedBrowser::Navigate(const QString& url)
{
    m_location = url;
    m_document = HtmlDocument::parse(decodePage(m_bytes, m_contentType).text);
    m_readyState = ReadyComplete;
    emit loadFinished();
}

} // namespace tnk::bench
