/*
 * Implements the non-virtual parts of Browser: asking the navigationRequested receivers whether to
 * cancel, checking whether any receiver is connected, the default blank-trimmed contains test, and
 * turning a typed address into a URL.
 */
#include "browser.h"

#include "htmldocument.h"

#include <QMetaMethod>
#include <QRegularExpression>

namespace tnk {

bool Browser::cancelNavigation(const QString& url)
{
    bool cancel = false;
    // The flag starts false, so with no receiver connected the navigation goes ahead; a receiver
    // connected directly has set it by the time emit returns.
    emit navigationRequested(url, &cancel);
    return cancel;
}

bool Browser::hasNavigationFilter() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&Browser::navigationRequested));
}

bool Browser::lowerInnerHTMLContains(int index, const QString& text) const
{
    return containsBetweenBlanks(lowerInnerHTML(index), text);
}

QUrl urlFromAddress(const QString& address)
{
    const QString text = address.trimmed();
    static const QRegularExpression kScheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const QRegularExpressionMatch m = kScheme.match(text);
    // "host:port/..." also looks like a scheme; a real one is followed by "//" or is one of the
    // schemes whose addresses carry no authority.
    if (m.hasMatch()) {
        // For "localhost:80/x" this yields "localhost", which is not opaque, and "80/x" lacks
        // "//", so the address falls through to http.
        const QString scheme = m.captured().chopped(1).toLower();
        const bool opaque = scheme == u"about" || scheme == u"data" || scheme == u"javascript" ||
                            scheme == u"mailto" || scheme == u"file";
        if (opaque || text.mid(m.capturedLength()).startsWith(u"//"))
            return QUrl(text, QUrl::TolerantMode);
    }
    if (text.isEmpty())
        return {};
    return QUrl(QStringLiteral("http://") + text, QUrl::TolerantMode);
}

} // namespace tnk
