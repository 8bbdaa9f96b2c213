/*
 * UTF-8 and SQL text helpers for the name search: counting characters, quoting an FTS5 phrase and
 * building a LIKE pattern.
 */
#include "service/storage/searchkey.h"

namespace tnk::service {

size_t characterCount(std::string_view text)
{
    size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string ftsPhrase(std::string_view text)
{
    std::string phrase = "\"";
    for (const char c : text) {
        if (c == '"')
            phrase += '"';
        phrase += c;
    }
    return phrase + '"';
}

std::string likeContaining(std::string_view text)
{
    std::string pattern = "%";
    for (const char c : text) {
        // Escapes LIKE's wildcards and the escape character itself: "5%" becomes %5\%%.
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    return pattern + '%';
}

} // namespace tnk::service
