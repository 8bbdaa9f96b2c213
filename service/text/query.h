#pragma once

#include <string>
#include <string_view>

namespace tnk::service {

// The client joins service addresses as plain text: values are not encoded, so a song address
// with a query of its own lands inside ours. These helpers read the raw query the way the
// client writes it instead of splitting it blindly at every "&".

// Decodes %XX escapes into raw bytes (no check of the result's encoding); with `plusAsBlank`
// a "+" is read as a blank, as HTML forms send them.
std::string percentDecodeBytes(std::string_view text, bool plusAsBlank);

// Decodes %XX escapes; "+" stays a "+" (the client never form-encodes, and song names hold "+").
// Invalid UTF-8 in the result is replaced by U+FFFD, so every decoded text is valid UTF-8.
std::string percentDecode(std::string_view text);

// The text without white space (blank, tab, line breaks, form feed, vertical tab) at both ends.
std::string trimmedWhitespace(std::string_view text);

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string cutUtf8(std::string text, size_t limit);

// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string toValidUtf8(std::string_view text);

// The raw (undecoded) value of `key` in a query of "k=v" pairs joined by "&"; keys compare
// without regard to case, as the service's original platform did. The first occurrence wins.
// Returns false when the key is absent.
bool rawQueryValue(std::string_view query, std::string_view key, std::string& value);

// Decoded value of `key`, empty when absent.
std::string queryValue(std::string_view query, std::string_view key);

// A query that ends in "...&url=" address [ "&Sn=" name ]: the keys before "url=" are the
// service's own; everything between "url=" and the last "&Sn=" is the address, whatever it holds.
struct AddressQuery
{
    std::string head;    // the raw query before the "url=" key (all of it when there is none)
    std::string url;     // as sent, not decoded (only invalid UTF-8 replaced)
    std::string sn;      // decoded
    bool hasUrl = false; // a "url=" key was present
};

AddressQuery splitAddressQuery(std::string_view query);

} // namespace tnk::service
