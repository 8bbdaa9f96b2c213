#include "textutil.h"

#include <charconv>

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

QString shortSingleText(float value)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc())
        return QString();
    int significant = 0;
    for (const char* c = buffer; c != end && *c != 'e'; ++c) {
        if (*c >= '1' && *c <= '9')
            ++significant;
        else if (*c == '0' && significant > 0)
            ++significant;
    }
    if (significant > 7)
        end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7).ptr;
    return QString::fromLatin1(buffer, end - buffer);
}

} // namespace tnk
