#include "service/text/query.h"

#include "service/text/text.h"

namespace tnk::service {

size_t queryValueStart(std::string_view query, std::string_view key)
{
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view pair = query.substr(start, end - start);
        if (pair.size() > key.size() && pair[key.size()] == '=' &&
            equalsIgnoringCase(pair.substr(0, key.size()), key))
            return start + key.size() + 1;
        start = end + 1;
    }
    return std::string_view::npos;
}

bool rawQueryValue(std::string_view query, std::string_view key, std::string& value)
{
    const size_t begin = queryValueStart(query, key);
    if (begin == std::string_view::npos)
        return false;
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
    const size_t url = queryValueStart(query, "url");
    if (url != std::string_view::npos) {
        result.hasUrl = true;
        const size_t urlKey = url - 4; // "url=" begins here
        result.head = std::string(query.substr(0, urlKey > 0 ? urlKey - 1 : 0));
        rest = query.substr(url);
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
