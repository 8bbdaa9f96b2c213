/*
 * Decides which names a Host header may carry. allowedHostNames builds a lower-case list from the
 * bind address and the extra names. isHostAllowed cuts a header down to its name with hostName and
 * looks that name up in the list.
 */
#include "service/http/hostcheck.h"

#include "service/text/text.h"

#include <algorithm>

namespace tnk::service {

bool isLoopbackAddress(std::string_view host)
{
    const std::string name = asciiLower(host);
    return name == "localhost" || name == "::1" || name == "[::1]" || name.rfind("127.", 0) == 0;
}

std::vector<std::string> allowedHostNames(std::string_view bindHost, const std::vector<std::string>& extra)
{
    std::vector<std::string> names;
    if (isLoopbackAddress(bindHost))
        names = {"127.0.0.1", "localhost", "[::1]"};
    for (const std::string& name : extra) {
        // "::1" given bare means the bracketed form a Host header carries.
        std::string lower = asciiLower(trimmed(name));
        // A bare IPv6 name such as "fe80::1" becomes "[fe80::1]". An empty name has no ':', so
        // front() is never read on it.
        if (lower.find(':') != std::string::npos && lower.front() != '[')
            lower = "[" + lower + "]";
        if (!lower.empty() && std::find(names.begin(), names.end(), lower) == names.end())
            names.push_back(std::move(lower));
    }
    return names;
}

std::string hostName(std::string_view hostHeader)
{
    const std::string text = trimmed(hostHeader, " \t");
    if (!text.empty() && text.front() == '[') {
        // A bracket that is never closed yields an empty name, which isHostAllowed always rejects.
        const size_t close = text.find(']');
        return close == std::string::npos ? std::string()
                                          : asciiLower(std::string_view(text).substr(0, close + 1));
    }
    // Without brackets, everything before the first ':' is the name: "Example:80" gives "example".
    return asciiLower(std::string_view(text).substr(0, text.find(':')));
}

bool isHostAllowed(std::string_view hostHeader, const std::vector<std::string>& allowed)
{
    const std::string name = hostName(hostHeader);
    return !name.empty() && std::find(allowed.begin(), allowed.end(), name) != allowed.end();
}

} // namespace tnk::service
