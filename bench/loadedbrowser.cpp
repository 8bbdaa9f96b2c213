#include "loadedbrowser.h"

#include "browser/pagedecoding.h"

namespace tnk::bench {

void LoadedBrowser::Navigate(const QString& url)
{
    m_location = url;
    // As the fetching browser builds its document.
    m_document = parseDecodedPage(decodePage(m_bytes, m_contentType, true));
    m_readyState = ReadyComplete;
    emit loadFinished();
}

} // namespace tnk::bench
