#pragma once

#include <QtGlobal>
#include <cstring>

namespace tnk {

// Writes UTF-8 text or an attribute value as the HTML fragment serialization escapes it: "&" and
// the no-break space always, "<" and ">" in text, '"' in a value. `put(data, length)` receives
// the pieces in order.
template <typename Put> void writeEscapedHtml(const char* from, const char* to, bool attribute, Put&& put)
{
    const char* run = from;
    for (const char* p = from; p < to; ++p) {
        const char* replacement = nullptr;
        qsizetype length = 1;
        switch (*p) {
        case '&':
            replacement = "&amp;";
            break;
        case '"':
            if (attribute)
                replacement = "&quot;";
            break;
        case '<':
            if (!attribute)
                replacement = "&lt;";
            break;
        case '>':
            if (!attribute)
                replacement = "&gt;";
            break;
        case '\xC2':
            if (p + 1 < to && p[1] == '\xA0') {
                replacement = "&nbsp;";
                length = 2;
            }
            break;
        default:
            break;
        }
        if (!replacement)
            continue;
        put(run, p - run);
        put(replacement, qsizetype(std::strlen(replacement)));
        p += length - 1;
        run = p + 1;
    }
    put(run, to - run);
}

} // namespace tnk
