/*
 * Text helpers that go by exact characters rather than Qt's whitespace rules: trimming blanks,
 * reading a whole number leniently, writing a float short, and percent decoding at the byte level
 * so that multi-byte escapes rebuild one UTF-8 character.
 */
#include "textutil.h"

#include <charconv>

namespace tnk {

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Only U+0020 counts, so a tab at either end stops the cut there.
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

int wholeNumber(const QString& text, int fallback)
{
    bool ok = false;
    // toInt takes an optional sign: "  12 " gives 12, while "12a" or an empty text gives fallback.
    const int value = trimBlanks(text).toInt(&ok);
    return ok ? value : fallback;
}

QString shortSingleText(float value)
{
    char buffer[64];
    // With no precision given, to_chars writes the shortest form that reads back as the same
    // float, so 284.5f gives "284.5".
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc())
        return QString();
    int significant = 0;
    // Counts the mantissa's digits, skipping leading zeros (0.001 counts 1) and stopping at the
    // exponent.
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

QString percentDecoded(const QString& text)
{
    if (!text.contains(u'%'))
        return text;
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '%' && i + 2 < bytes.size() && hex(bytes[i + 1]) && hex(bytes[i + 2])) {
            // Each escape becomes one byte; "%e5%91%a8" gives three bytes that fromUtf8 joins into
            // one character.
            out += char(QByteArray(bytes.constData() + i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += bytes[i];
        }
    }
    return QString::fromUtf8(out);
}

} // namespace tnk
