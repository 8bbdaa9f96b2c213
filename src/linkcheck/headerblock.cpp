/*
 * Reads one header's value out of a NUL-separated header block by a fixed table of five known
 * names, matched without regard to case, and returns "0" whenever nothing is found.
 */
#include "headerblock.h"

using namespace Qt::StringLiterals;

namespace tnk {

QString headerValue(const QString& block, const QString& hdrName)
{
    if (block.isEmpty())
        return u"0"_s;

    struct Known
    {
        QLatin1String name;
        QLatin1String searched;
        int offset;
    };
    // Each offset is the name's length plus two, for ":" and one blank: "Content-Length" is 14
    // characters, so its value starts 16 after the match.
    static const Known known[] = {
        {QLatin1String("CONTENT-LENGTH"), QLatin1String("Content-Length"), 16},
        {QLatin1String("CONTENT-TYPE"), QLatin1String("Content-Type"), 14},
        {QLatin1String("DATE"), QLatin1String("Date"), 6},
        {QLatin1String("LAST-MODIFIED"), QLatin1String("Last-Modified"), 15},
        {QLatin1String("SERVER"), QLatin1String("Server"), 8},
    };
    const QString name = hdrName.toUpper();
    for (const Known& header : known) {
        if (name != header.name)
            continue;
        // Takes the first match anywhere in the block, even inside another line's value.
        const qsizetype at = block.indexOf(header.searched, 0, Qt::CaseSensitive);
        if (at < 0)
            return u"0"_s;
        const qsizetype begin = at + header.offset;
        // With no NUL after the value, the rest of the block is returned.
        const qsizetype end = block.indexOf(QChar(u'\0'), begin);
        return block.mid(begin, end < 0 ? -1 : end - begin);
    }
    // An empty name matches no entry in the table, so it falls through to here.
    if (name.isEmpty())
        return block;
    return u"0"_s;
}

} // namespace tnk
