#pragma once

#include <string>
#include <string_view>

namespace tnk::service {

// The client joins service addresses as plain text: values are not encoded, so a song address
// with a query of its own lands inside ours. These helpers read the raw query the way the
// client writes it instead of splitting it blindly at every "&".

// Where the value of `key` starts: the key at the start of the query or right after an "&",
// followed by "=", compared without regard to case. npos when absent.
size_t queryValueStart(std::string_view query, std::string_view key);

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
