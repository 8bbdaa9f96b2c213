#include "markup.h"

namespace tnk {

// Positions here are 0-based. A scan position i finds the opening marker at p and the closing
// marker at q; both stay the first ones found for every later scan position up to min(p, q) as long
// as the text does not change, which lets the scans skip ahead without changing any result.

QString delSpans(const QString& text, const QString& open, const QString& close)
{
    QString out = text;
    if (open.isEmpty() || close.isEmpty())
        return out;
    const qsizetype n = out.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype p = out.indexOf(open, i);
        if (p < 0)
            break; // no opening marker from here on, and none appears while nothing is deleted
        const qsizetype q = out.indexOf(close, i);
        if (q < 0)
            break;
        if (q <= p) {
            // A stray closing marker before the opening one: nothing happens until the scan passes it.
            i = q + 1;
            continue;
        }
        out.remove(out.mid(p, q - p + close.size()));
        ++i;
    }
    return out;
}

QString delAllSpans(const QString& text, const QString& open, const QString& close)
{
    QString out = text;
    const qsizetype passes = out.size();
    qsizetype testFrom = 0;
    for (qsizetype pass = 1; pass <= passes; ++pass) {
        if (out.indexOf(open, testFrom) < 0)
            return out;
        QString next = delSpans(out, open, close);
        // A pass that deletes nothing leaves the text for every later pass as well.
        if (next == out)
            return out;
        out = std::move(next);
        testFrom = pass - 1;
    }
    return out;
}

QString getLastBetween(const QString& text, const QString& open, const QString& close)
{
    QString result;
    if (open.isEmpty() || close.isEmpty())
        return result;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype p = text.indexOf(open, i);
        if (p < 0)
            break;
        const qsizetype q = text.indexOf(close, i);
        if (q < 0)
            break;
        if (q > p) {
            const qsizetype length = q - p - open.size();
            result = length > 0 ? text.mid(p + open.size(), length) : QString();
            i = p + 1;
        } else {
            i = q + 1;
        }
    }
    return result;
}

} // namespace tnk
