/*
 * Parses absolute song addresses and tells whether one points back at this service, yielding its
 * path. It also builds the address of a song's conversion by appending the query that asks for it.
 * Both drop any fragment first.
 */
#include "service/pages/songaddress.h"

#include "service/convert/convertedmedia.h"
#include "service/text/text.h"

#include <algorithm>

namespace tnk::service {

std::optional<std::string> ownAddressPath(std::string_view url, const std::vector<std::string>& hostNames,
                                          int port)
{
    constexpr std::string_view Scheme = "http://";
    if (!startsWithIgnoringCase(url, Scheme))
        return std::nullopt;
    std::string_view rest = url.substr(Scheme.size());
    rest = rest.substr(0, rest.find('#'));
    // The authority ends at the first "/" or "?", so "host:80/a.wma" splits into "host:80" and
    // "/a.wma"; with neither, the whole rest is the authority and the path stays empty.
    const size_t pathStart = std::min(rest.find_first_of("/?"), rest.size());
    const std::string_view authority = rest.substr(0, pathStart);
    const std::string_view path = rest.substr(pathStart);
    if (authority.find('@') != std::string_view::npos || path.find('?') != std::string_view::npos)
        return std::nullopt;
    // "[::1]:80" keeps its brackets; the port is what follows the last colon after them.
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    const bool hasPort =
        colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
    const std::string host = asciiLower(authority.substr(0, hasPort ? colon : authority.size()));
    const std::string_view portText = hasPort ? authority.substr(colon + 1) : std::string_view("80");
    // At most five digits keeps stoi within int range; leading zeros pass, so ":080" matches port
    // 80.
    if (portText.empty() || portText.size() > 5 ||
        portText.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(portText)) != port)
        return std::nullopt;
    if (std::find(hostNames.begin(), hostNames.end(), host) == hostNames.end())
        return std::nullopt;
    return path.empty() ? std::string("/") : std::string(path);
}

std::string convertedAddress(std::string_view url)
{
    return std::string(url.substr(0, url.find('#'))) + "?as=" + ConvertedQueryValue;
}

} // namespace tnk::service
