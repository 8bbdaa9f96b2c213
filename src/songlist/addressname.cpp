/*
 * Cuts the fragment, then the query, takes what follows the last slash of either kind, and decodes
 * its percent escapes.
 */
#include "addressname.h"

#include <QUrl>

namespace tnk {

QString nameFromAddress(const QString& address)
{
    QString name = address.section(u'#', 0, 0).section(u'?', 0, 0);
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    name = QUrl::fromPercentEncoding(name.mid(slash + 1).toUtf8());
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at position 0 (".mp3") keeps the name whole.
    return dot > 0 ? name.left(dot) : name;
}

} // namespace tnk
