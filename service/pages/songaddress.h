#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tnk::service {

// The path of a song address that names this service ("http://127.0.0.1:18067/media/a.wma" ->
// "/media/a.wma"), not decoded: an "http://" address without user part or query whose host is
// one of `hostNames` (lower case, as allowedHostNames() gives them) and whose port is `port`.
// Nothing for any other address.
std::optional<std::string> ownAddressPath(std::string_view url, const std::vector<std::string>& hostNames,
                                          int port);

// The address of a song's conversion by the media host: the address without its fragment, and
// "?as=opus".
std::string convertedAddress(std::string_view url);

} // namespace tnk::service
