/*
 * Escapes text from outside before it goes into markup the client builds. markupText escapes every
 * character that could end element content or an attribute value, quoted or not.
 * strippedMarkupAsText changes only "<" and double quotes, so entities already in the text stay as
 * they are.
 */
#include "markuptext.h"

using namespace Qt::StringLiterals;

namespace tnk {

QString markupText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += u"&amp;"_s;
            break;
        case u'<':
            out += u"&lt;"_s;
            break;
        case u'>':
            out += u"&gt;"_s;
            break;
        case u'"':
            out += u"&quot;"_s;
            break;
        case u'\'':
            out += u"&#39;"_s;
            break;
        case u'\t':
        case u'\n':
        case u'\f':
        case u'\r':
        case u' ':
            // Blanks become numeric references of their code, so a space gives "&#32;" and a tab
            // "&#9;", and none of them can end an unquoted attribute value.
            out += u"&#"_s + QString::number(c.unicode()) + u';';
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString strippedMarkupAsText(const QString& markup)
{
    QString out = markup;
    out.replace(u'<', u"&lt;"_s);
    out.replace(u'"', u"&quot;"_s);
    return out;
}

} // namespace tnk
