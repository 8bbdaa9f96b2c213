#include "formatlyric.h"

#include "timedlyric.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace tnk {

namespace {

const QString CrLf = u"\r\n"_s;
const QString Indent = u"    "_s;
const QString LineMark = u"@#"_s;
// The end of the credit line; the lyric page runs the first lyric line into it.
const QString CreditEnd = u"Tunoka Lumo软件"_s;

// The lines of a kept plain text, the credit line apart from the lyric line run into it.
QStringList plainTextLines(const QString& text)
{
    QString lines = text;
    lines.replace(CreditEnd, CreditEnd + CrLf, Qt::CaseInsensitive);
    static const QRegularExpression lineEnd(u"\r\n|\r|\n"_s);
    return lines.split(lineEnd);
}

// Lyric text with the character references the page's markup gave it read back.
QString fileText(const QString& text)
{
    QString plain = text;
    plain.replace(u"&nbsp;"_s, u" "_s);
    plain.replace(u"&amp;"_s, u"&"_s);
    return plain.trimmed();
}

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

    text.replace(CreditEnd, CreditEnd + CrLf + CrLf + u"   "_s);
    text.replace(u"@# "_s, LineMark);
    text.replace(u"@#@#@#@#"_s, LineMark);
    text.replace(u"@#@#@#"_s, LineMark);
    text.replace(u"@#@#"_s, LineMark);
    text.replace(LineMark, CrLf + Indent);
    text.replace(u"[ "_s, CrLf + CrLf + Indent + lyricRule() + CrLf + Indent);
    text.replace(u"] "_s, CrLf + Indent + lyricRule() + CrLf);
    return text;
}

QString formatTimedLyric(const QString& strSaveLyric)
{
    const TimedLyric lyric = readTimedLyric(plainTextLines(strSaveLyric));
    if (!lyric.isTimed())
        return {};
    QStringList lines;
    // What the title box left of itself in the plain text holds the title.
    static const QRegularExpression titleBox(u"value=\"([^\"]*)\" name=\"imgttl"_s);
    static const QRegularExpression lineEnds(u"[\\r\\n]+"_s);
    QString title = titleBox.match(strSaveLyric).captured(1);
    title.replace(lineEnds, u" "_s);
    title = fileText(title);
    if (!title.isEmpty())
        lines << u"[ti:"_s + title + u']';
    lines << u"[re:Corvane Tunoka]"_s;
    if (!lyric.offsetTag.isEmpty())
        lines << lyric.offsetTag;
    for (const TaggedLine& line : lyric.lines)
        lines << line.tags + fileText(line.text);
    return lines.join(CrLf) + CrLf;
}

} // namespace tnk
