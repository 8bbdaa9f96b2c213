/*
 * Converts between QString and GB18030 file bytes with ICU, and tells whether a character is
 * double-byte in code page 936. Each conversion opens its own converter and returns an empty
 * result on empty input or any ICU failure. Reading installs a callback for the two code page 936
 * single bytes; the double-byte check uses a table built once from windows-936.
 */
#include "gbktext.h"

#include <bitset>
#include <memory>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

namespace tnk {

namespace {

using Converter = std::unique_ptr<UConverter, void (*)(UConverter*)>;

// Gives an empty pointer when ICU cannot open the named converter; otherwise the deleter closes
// it.
Converter openConverter(const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(name, &status), ucnv_close);
    if (U_FAILURE(status))
        converter.reset();
    return converter;
}

// Bytes GB18030 leaves undefined as lead bytes but code page 936 reads as single characters.
void readCodePage936SingleBytes(const void* context, UConverterToUnicodeArgs* args, const char* codeUnits,
                                int32_t length, UConverterCallbackReason reason, UErrorCode* status)
{
    // Only unassigned, illegal or irregular single bytes get the code page 936 reading; every
    // other case falls to ICU's substitution.
    if (reason <= UCNV_IRREGULAR && length == 1) {
        const auto byte = static_cast<unsigned char>(codeUnits[0]);
        UChar replacement = 0;
        if (byte == 0x80)
            replacement = 0x20AC;
        else if (byte == 0xFF)
            replacement = 0xF8F5;
        if (replacement != 0) {
            *status = U_ZERO_ERROR;
            ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
            return;
        }
    }
    UCNV_TO_U_CALLBACK_SUBSTITUTE(context, args, codeUnits, length, reason, status);
}

// The double-byte characters of code page 936, all in the BMP. Built once from the converter's
// round-trip mappings, so that one character costs a table look-up.
std::bitset<0x10000> buildDoubleByteTable()
{
    std::bitset<0x10000> table;
    Converter cp936 = openConverter("windows-936");
    if (!cp936)
        return table;
    UErrorCode status = U_ZERO_ERROR;
    // The stop callback makes an unmappable character fail instead of giving a substitute byte, so
    // it is not counted.
    ucnv_setFromUCallBack(cp936.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        // Surrogate code units have no mapping alone and are skipped.
        if (c >= 0xD800 && c < 0xE000)
            continue;
        const UChar unit = static_cast<UChar>(c);
        char bytes[8];
        status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(cp936.get());
        const int32_t length = ucnv_fromUChars(cp936.get(), bytes, sizeof bytes, &unit, 1, &status);
        // Only two-byte results count; for example U+4E2D maps to D6 D0 and is set.
        if (U_SUCCESS(status) && length == 2)
            table.set(c);
    }
    return table;
}

} // namespace

QByteArray toGbkFileBytes(const QString& text)
{
    if (text.isEmpty())
        return {};
    Converter gb18030 = openConverter("gb18030");
    if (!gb18030)
        return {};
    const auto* source = reinterpret_cast<const UChar*>(text.utf16());
    const auto sourceLength = static_cast<int32_t>(text.size());
    // At most four bytes per UTF-16 unit.
    QByteArray out(static_cast<qsizetype>(sourceLength) * 4, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_fromUChars(gb18030.get(), out.data(), static_cast<int32_t>(out.size()),
                                           source, sourceLength, &status);
    // Output that exactly fills the buffer has no room for a terminator; ICU reports that as a
    // warning, taken here as success.
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return {};
    out.truncate(length);
    return out;
}

QString fromGbkFileBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    Converter gb18030 = openConverter("gb18030");
    if (!gb18030)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(gb18030.get(), readCodePage936SingleBytes, nullptr, nullptr, nullptr, &status);
    // Never more UTF-16 units than bytes.
    QString out(bytes.size(), Qt::Uninitialized);
    status = U_ZERO_ERROR;
    const int32_t length =
        ucnv_toUChars(gb18030.get(), reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                      bytes.constData(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING)
        return {};
    out.truncate(length);
    return out;
}

bool isGbkDoubleByte(char32_t c)
{
    // The static local builds the table on first use only; code points past the BMP are never
    // double-byte.
    static const std::bitset<0x10000> table = buildDoubleByteTable();
    return c < 0x10000 && table.test(c);
}

} // namespace tnk
