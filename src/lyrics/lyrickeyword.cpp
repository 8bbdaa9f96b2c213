/*
 * Turns the lyric keyword box's text into the text a lyric search sends. For a two-word keyword
 * that IsEnglishKey rejects, it also hands back both words apart, in their exchanged order.
 */
#include "lyrickeyword.h"

#include "englishkey.h"
#include "shell/textutil.h"

using namespace Qt::StringLiterals;

namespace tnk {

LyricKeyword normaliseLyricKeyword(const QString& keyword)
{
    QString sn = trimBlanks(keyword).toLower();
    if (const qsizetype mark = sn.indexOf(u"]."_s); mark >= 0)
        sn = sn.mid(mark + 2);
    if (const qsizetype equals = sn.indexOf(u'='); equals >= 0)
        sn = sn.mid(equals + 1);
    // In this order: the two blanks go first, so separators written between blanks leave runs.
    for (const QString& separator : {u"  "_s, u"，"_s, u"-"_s, u":"_s, u"+"_s, u"&"_s, u"*"_s, u",,"_s})
        sn.replace(separator, u" "_s);
    sn = trimBlanks(sn).toLower();

    LyricKeyword result;
    // With exactly one blank, "singer title" gives firstWord "title", secondWord "singer" and text
    // "title singer"; "a b c" has a second blank and is left as it is.
    const qsizetype first = sn.indexOf(u' ');
    const qsizetype next = first >= 0 ? sn.indexOf(u' ', first + 1) : -1;
    if (first >= 0 && next < 0 && !IsEnglishKey(sn)) {
        result.firstWord = sn.mid(first + 1);
        result.secondWord = sn.left(first);
        sn = result.firstWord + u' ' + result.secondWord;
        result.swapped = true;
    }
    result.text = sn;
    return result;
}

} // namespace tnk
