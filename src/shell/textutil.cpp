#include "textutil.h"

namespace tnk {

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

int wholeNumber(const QString& text, int fallback)
{
    bool ok = false;
    const int value = trimBlanks(text).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace tnk
