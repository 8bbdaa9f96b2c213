#pragma once

#include <QByteArray>
#include <QString>
#include <unicode/ucnv.h>

namespace tnk::test {

// The text in GBK, as a page on a Chinese system carries it.
inline QByteArray toGbk(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    QByteArray out(text.size() * 4 + 16, '\0');
    const int32_t n = ucnv_convert("GBK", "UTF-16LE", out.data(), static_cast<int32_t>(out.size()),
                                   reinterpret_cast<const char*>(text.utf16()),
                                   static_cast<int32_t>(text.size() * 2), &status);
    out.resize(U_SUCCESS(status) ? n : 0);
    return out;
}

} // namespace tnk::test
