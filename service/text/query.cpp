#include "service/text/query.h"

#include <cctype>

namespace tnk::service {

namespace {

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

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Position of "key=" at the start of the query or right after an "&", case-insensitive.
size_t findKey(std::string_view query, std::string_view key)
{
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view pair = query.substr(start, end - start);
        if (pair.size() > key.size() && pair[key.size()] == '=' &&
            equalsIgnoringCase(pair.substr(0, key.size()), key))
            return start;
        start = end + 1;
    }
    return std::string_view::npos;
}

} // namespace

std::string toValidUtf8(std::string_view text)
{
    static const char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        unsigned int min = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            min = 0x10000;
        }
        bool valid = length > 0 && i + length <= text.size();
        unsigned int cp = length ? (c & (0xFF >> (length + 1))) : 0;
        for (size_t k = 1; valid && k < length; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                valid = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8 either.
        if (valid && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            valid = false;
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += replacement;
            ++i;
        }
    }
    return out;
}

std::string trimmedWhitespace(std::string_view text)
{
    const auto isBlank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string cutUtf8(std::string text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

std::string percentDecodeBytes(std::string_view text, bool plusAsBlank)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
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

bool rawQueryValue(std::string_view query, std::string_view key, std::string& value)
{
    const size_t pos = findKey(query, key);
    if (pos == std::string_view::npos)
        return false;
    const size_t begin = pos + key.size() + 1;
    size_t end = query.find('&', begin);
    if (end == std::string_view::npos)
        end = query.size();
    value = std::string(query.substr(begin, end - begin));
    return true;
}

std::string queryValue(std::string_view query, std::string_view key)
{
    std::string raw;
    if (!rawQueryValue(query, key, raw))
        return {};
    return percentDecode(raw);
}

AddressQuery splitAddressQuery(std::string_view query)
{
    AddressQuery result;
    std::string_view rest;
    const size_t urlKey = findKey(query, "url");
    if (urlKey != std::string_view::npos) {
        result.hasUrl = true;
        result.head = std::string(query.substr(0, urlKey > 0 ? urlKey - 1 : 0));
        rest = query.substr(urlKey + 4);
    } else {
        rest = query;
    }

    // The name comes last and the address may hold any key of its own, so the last "&Sn=" is
    // the client's. The client always writes it in this case; song addresses taken from result
    // pages are lower-cased, so their own "sn" keys never match.
    size_t sn = rest.rfind("&Sn=");
    size_t snValue = sn == std::string_view::npos ? sn : sn + 4;
    if (sn == std::string_view::npos && !result.hasUrl && rest.substr(0, 3) == "Sn=") {
        sn = 0;
        snValue = 3;
    }
    std::string_view before = rest;
    if (sn != std::string_view::npos) {
        result.sn = percentDecode(rest.substr(snValue));
        before = rest.substr(0, sn);
    }
    if (result.hasUrl)
        result.url = toValidUtf8(before);
    else
        result.head = std::string(before);
    return result;
}

} // namespace tnk::service
