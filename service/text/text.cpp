/*
 * Byte-level UTF-8 handling for the service: validating, repairing, cutting, GB18030 decoding,
 * case work, trimming, replacing, percent coding and HTML escaping. Validation and repair share
 * one scan, firstInvalid, built on ICU's U8_NEXT. Repair copies the valid prefix unchanged and
 * then walks the rest sequence by sequence. The two innerHTML-style serializers share one loop
 * that differs only in the lambda giving the extra escapes. No function keeps state between calls.
 */
#include "service/text/text.h"

#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tnk::service {

namespace {

// Pasted in place of each ill-formed sequence by toValidUtf8.
constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD
// The two-byte UTF-8 form of the no-break space, which serialize matches as one unit.
constexpr std::string_view Nbsp = "\xC2\xA0";

// Returns -1 for any non-hex byte; callers test for that before combining two digits.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only A to Z change, so UTF-8 lead and continuation bytes pass through untouched.
char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Where the first ill-formed sequence starts; the size when there is none.
size_t firstInvalid(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        // ASCII bytes skip the ICU macro; only bytes from 0x80 up start a multi-byte check.
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const int32_t start = i;
        UChar32 c;
        // U8_NEXT advances i past the sequence and sets c negative when it is ill-formed.
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            return static_cast<size_t>(start);
    }
    return text.size();
}

// The escapes shared by text and attribute serialization, plus those of `extra`.
template <typename Extra> std::string serialize(std::string_view text, Extra extra)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&') {
            out += "&amp;";
        } else if (text.compare(i, Nbsp.size(), Nbsp) == 0) {
            out += "&nbsp;";
            // Also skips the 0xA0 byte already written as part of "&nbsp;".
            ++i;
        } else if (const char* escaped = extra(c)) {
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

bool isValidUtf8(std::string_view text)
{
    return firstInvalid(text) == text.size();
}

std::string toValidUtf8(std::string_view text)
{
    // Text that is already valid returns here without a second scan.
    size_t valid = firstInvalid(text);
    if (valid == text.size())
        return std::string(text);
    std::string out(text.substr(0, valid));
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    auto i = static_cast<int32_t>(valid);
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0)
            out += Replacement;
        else
            out.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
    return out;
}

std::string cutUtf8(std::string text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    // text[limit] exists because size > limit. Backing off continuation bytes (10xxxxxx) drops a
    // split character: "aé" (61 C3 A9) cut to 2 gives "a".
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

std::string fromGb18030(std::string_view bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    // Three UTF-8 bytes per input byte covers the conversion; the extra 16 covers empty input.
    std::string out(bytes.size() * 3 + 16, '\0');
    const int32_t length = ucnv_convert("UTF-8", "GB18030", out.data(), static_cast<int32_t>(out.size()),
                                        bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // Any ICU failure, a too-small buffer included, gives the input repaired as UTF-8 instead.
    if (U_FAILURE(status))
        return toValidUtf8(bytes);
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string textFromBytes(std::string_view bytes)
{
    // Pure ASCII counts as valid UTF-8, so it never goes through the converter.
    return isValidUtf8(bytes) ? std::string(bytes) : fromGb18030(bytes);
}

std::string foldCase(std::string_view text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .foldCase()
        .toUTF8String(out);
    return out;
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // With equal sizes, the prefix test compares every byte.
    return a.size() == b.size() && startsWithIgnoringCase(a, b);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(text[i]) != lowerAscii(prefix[i]))
            return false;
    }
    return true;
}

std::string trimmed(std::string_view text, std::string_view chars)
{
    const size_t first = text.find_first_not_of(chars);
    // Text made only of `chars` comes back empty; otherwise find_last_not_of must succeed too.
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(chars);
    return std::string(text.substr(first, last - first + 1));
}

std::string controlsBlanked(std::string text)
{
    for (char& c : text) {
        // The unsigned cast keeps UTF-8 bytes, negative as signed char, from being blanked.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    }
    return text;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with)
{
    // An empty pattern matches at every position, so with an empty `with` the loop would never
    // advance.
    if (what.empty())
        return;
    // Searching resumes after the inserted text: "aa" with "a" as "aa" gives "aaaa".
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

std::string removeAll(std::string text, std::string_view what)
{
    replaceAll(text, what, {});
    return text;
}

std::string percentDecodeBytes(std::string_view text, bool plusAsBlank)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // "%41" becomes "A"; "%4g" or a trailing "%4" is copied byte by byte.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (plusAsBlank && text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string percentDecode(std::string_view text)
{
    return toValidUtf8(percentDecodeBytes(text, false));
}

bool isUnreservedByte(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '~';
}

void appendPercentEscape(std::string& out, unsigned char c)
{
    static const char hex[] = "0123456789ABCDEF";
    out += '%';
    // High nibble, then low nibble: 0x20 gives "%20".
    out += hex[c >> 4];
    out += hex[c & 0x0F];
}

std::string percentEncode(std::string_view text, std::string_view alsoKeep)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Multi-byte characters are escaped byte by byte: "é" gives "%C3%A9".
        if (isUnreservedByte(c) || alsoKeep.find(ch) != std::string_view::npos)
            out += ch;
        else
            appendPercentEscape(out, c);
    }
    return out;
}

std::string htmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string htmlSerializedText(std::string_view text)
{
    return serialize(text, [](char c) -> const char* {
        // '"' is left as it is in text content, and '<' '>' are left as they are in attribute
        // values.
        return c == '<' ? "&lt;" : c == '>' ? "&gt;" : nullptr;
    });
}

std::string htmlSerializedAttribute(std::string_view value)
{
    return serialize(value, [](char c) -> const char* { return c == '"' ? "&quot;" : nullptr; });
}

} // namespace tnk::service
