#pragma once

// A literal reference for the markup text functions (search/markup.h): it follows the algorithm
// word by word and is slow by construction. The tests and the differential fuzz target hold the
// product's fast functions equal to it.

#include <QString>

namespace reference {

// String routines in the style the algorithm is written in: positions count from 1, 0 means "not
// found", and nothing is clever.

inline qsizetype Len(const QString& s)
{
    return s.size();
}

// First position at or after `start` where `find` begins; 0 when none or when start is past the end.
inline qsizetype InStr(qsizetype start, const QString& s, const QString& find)
{
    for (qsizetype pos = start; pos + Len(find) - 1 <= Len(s); ++pos) {
        bool same = true;
        for (qsizetype k = 0; k < Len(find); ++k) {
            if (s.at(pos - 1 + k) != find.at(k)) {
                same = false;
                break;
            }
        }
        if (same)
            return pos;
    }
    return 0;
}

inline QString Mid(const QString& s, qsizetype start, qsizetype length)
{
    QString out;
    for (qsizetype pos = start; pos < start + length && pos <= Len(s); ++pos)
        out += s.at(pos - 1);
    return out;
}

// Every occurrence, left to right, without overlap; the replacement is never searched again.
inline QString Replace(const QString& s, const QString& find, const QString& with)
{
    QString out;
    qsizetype pos = 1;
    while (pos <= Len(s)) {
        const qsizetype hit = InStr(pos, s, find);
        if (hit == 0) {
            out += Mid(s, pos, Len(s) - pos + 1);
            break;
        }
        out += Mid(s, pos, hit - pos);
        out += with;
        pos = hit + Len(find);
    }
    return out;
}

inline QString delSpans(QString text, const QString& open, const QString& close)
{
    const qsizetype n = Len(text);
    for (qsizetype i = 1; i <= n; ++i) {
        const qsizetype openAt = InStr(i, text, open);
        if (openAt == 0)
            continue;
        const qsizetype closeAt = InStr(i, text, close);
        if (closeAt > openAt) {
            const QString span = Mid(text, openAt, closeAt - openAt + Len(close));
            text = Replace(text, span, QString());
        }
    }
    return text;
}

inline QString delAllSpans(QString text, const QString& open, const QString& close)
{
    const qsizetype n = Len(text);
    qsizetype testPosition = 1;
    for (qsizetype k = 1; k <= n; ++k) {
        if (InStr(testPosition, text, open) == 0)
            return text;
        text = delSpans(text, open, close);
        testPosition = k;
    }
    return text;
}

inline QString getLastBetween(const QString& text, const QString& open, const QString& close)
{
    QString result;
    const qsizetype n = Len(text);
    for (qsizetype i = 1; i <= n; ++i) {
        const qsizetype openAt = InStr(i, text, open);
        if (openAt == 0)
            continue;
        const qsizetype closeAt = InStr(i, text, close);
        if (closeAt > openAt) {
            // A closing marker that begins inside the opening one leaves nothing between them.
            const qsizetype length = closeAt - openAt - Len(open);
            result = length > 0 ? Mid(text, openAt + Len(open), length) : QString();
        }
    }
    return result;
}

} // namespace reference
