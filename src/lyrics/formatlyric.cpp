#include "formatlyric.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

const QString CrLf = u"\r\n"_s;
const QString Indent = u"    "_s;
const QString LineMark = u"@#"_s;

} // namespace

QString lyricRule()
{
    return QString(40, QChar(0x2500));
}

QString formatLyric(const QString& strSaveLyric)
{
    QString text = strSaveLyric;
    // The title box's residue: what is left is the title between "[" and "]".
    text.replace(u"name="_s, QString());
    text.replace(u"imgttl"_s, QString());
    text.replace(u"value="_s, QString());
    text.replace(u"\" \""_s, QString());
    text.replace(u"["_s, u"[ "_s);
    text.replace(u"]"_s, u"] "_s);
    text.replace(u"&nbsp;"_s, QString());
    text.replace(CrLf, u"@# "_s);
    text.replace(u"\r"_s, u"@# "_s);
    text.replace(u"软件"_s, u"软件 "_s);

    text = text.toUpper();

    // Words at single blanks: a run of blanks gives empty pieces, which go. A piece holds no
    // blank, so trimming it changes nothing.
    QString words;
    const QStringList pieces = text.split(u' ');
    for (const QString& word : pieces) {
        if (word.isEmpty())
            continue;
        words += u' ' + word.left(1) + word.mid(1).toLower();
    }
    text = words;

    text.replace(u"Tunoka Lumo软件"_s, u"Tunoka Lumo软件"_s + CrLf + CrLf + u"   "_s);
    text.replace(u"@# "_s, LineMark);
    text.replace(u"@#@#@#@#"_s, LineMark);
    text.replace(u"@#@#@#"_s, LineMark);
    text.replace(u"@#@#"_s, LineMark);
    text.replace(LineMark, CrLf + Indent);
    text.replace(u"[ "_s, CrLf + CrLf + Indent + lyricRule() + CrLf + Indent);
    text.replace(u"] "_s, CrLf + Indent + lyricRule() + CrLf);
    return text;
}

} // namespace tnk
