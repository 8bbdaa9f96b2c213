/*
 * Reads lyric pane addresses into a LyricLink: a save request when a keyword is given, otherwise a
 * "?ZQV_SN=" command whose name, song address and zm come from its "&"-separated parameters.
 */
#include "lyriclink.h"

#include "shell/textutil.h"

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

// The text after the first `key`, up to a second one (or the end).
QString afterKey(const QString& text, const QString& key)
{
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return QString();
    const QString rest = text.mid(at + key.size());
    const qsizetype next = rest.indexOf(key);
    return next < 0 ? rest : rest.left(next);
}

} // namespace

LyricLink parseLyricLink(const QString& address, const QString& lyricKeyword)
{
    LyricLink link;
    // Checked before the command form, so when a keyword is given an address holding both markers
    // is a save.
    if (!trimBlanks(lyricKeyword).isEmpty() && address.contains(u"ZQV_SAVE"_s)) {
        link.kind = LyricLink::Kind::Save;
        return link;
    }
    const QString start = u"?ZQV_SN="_s;
    if (!address.contains(start))
        return link;
    link.kind = LyricLink::Kind::Command;

    const QString parameters = trimBlanks(afterKey(address, start));
    // The browser hands the address encoded; the name is read as text.
    QString name = percentDecoded(parameters.section(u'&', 0, 0));
    // Three blanks are replaced first, then two: three blanks become one, and four become two and
    // then one.
    name.replace(u"   "_s, u" "_s);
    name.replace(u"  "_s, u" "_s);
    link.name = name;

    const QString urlKey = u"&ZQV_URL="_s;
    // The song address runs to the end of the parameters or to a second "&ZQV_URL=", so the
    // parameters after it stay in it.
    if (parameters.contains(urlKey))
        link.songUrl = afterKey(parameters, urlKey);
    const QString zmKey = u"&ZQV_ZM="_s;
    if (const qsizetype at = parameters.indexOf(zmKey); at >= 0) {
        link.hasZm = true;
        link.zm = parameters.mid(at + zmKey.size()).section(u'&', 0, 0);
    }
    return link;
}

QString songCheckAddress(const QString& songUrl)
{
    // For "a.asp?id=7&curPg=2" this gives "a.asp?id=7"; an address without "&curPg" comes back
    // whole.
    const qsizetype at = songUrl.indexOf(u"&curPg"_s);
    return at < 0 ? songUrl : songUrl.left(at);
}

} // namespace tnk
