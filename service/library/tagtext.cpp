#include "service/library/tagtext.h"

#include "service/text/text.h"

#include <memory>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>

namespace tnk::service {

namespace {

bool isAscii(std::string_view bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isHigh(char c)
{
    return static_cast<unsigned char>(c) >= 0x80;
}

// Characters of Chinese titles beyond ASCII: the wide ones, and the narrow punctuation and symbols
// of GB2312's first rows (middle dot, dashes, quotes, ellipsis, Roman and circled numbers, stars).
// Letters of other scripts, box drawing, controls and private use are not among them.
bool isChineseTextChar(UChar32 c)
{
    const auto width = u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH);
    if (width == U_EA_WIDE || width == U_EA_FULLWIDTH)
        return true;
    return c == 0x00B7 || (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x203B) ||
           (c >= 0x2160 && c <= 0x217F) || (c >= 0x2460 && c <= 0x24FF) || (c >= 0x25A0 && c <= 0x26FF);
}

struct ConverterCloser
{
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A GB18030 decoder that stops at the first byte sequence it cannot map.
Converter strictGb18030()
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open("GB18030", &status));
    if (U_FAILURE(status))
        return nullptr;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return nullptr;
    return converter;
}

} // namespace

bool isGb18030TagText(std::string_view bytes)
{
    if (bytes.empty() || isAscii(bytes))
        return false;
    const Converter converter = strictGb18030();
    if (!converter)
        return false;
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* next = begin;
    bool twoHighBytes = false;
    while (next < end) {
        const char* const start = next;
        UErrorCode status = U_ZERO_ERROR;
        const UChar32 c = ucnv_getNextUChar(converter.get(), &next, end, &status);
        if (U_FAILURE(status))
            return false;
        if (c < 0x80)
            continue;
        if (!isChineseTextChar(c))
            return false;
        if (next - start != 2)
            continue;
        // One character between two ASCII letters is an accented letter inside a word.
        if (start > begin && isAsciiLetter(start[-1]) && next < end && isAsciiLetter(*next))
            return false;
        twoHighBytes = twoHighBytes || isHigh(start[1]);
    }
    return twoHighBytes;
}

std::string fromLatin1(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

std::string latin1TagText(std::string_view bytes)
{
    return isGb18030TagText(bytes) ? fromGb18030(bytes) : fromLatin1(bytes);
}

} // namespace tnk::service
