#pragma once

#include <chrono>
#include <cstddef>

namespace tnk::service {

// What one connection may cost. Every limit is checked as bytes arrive, so a client can hold no
// more memory and no longer than this, however it sends.
struct HttpLimits
{
    // From a request's first byte to its last (line, headers and body), not restarted by bytes
    // that trickle in.
    std::chrono::milliseconds requestTimeout{10000};
    // A kept-alive connection with no request under way.
    std::chrono::milliseconds idleTimeout{5000};
    // An answer that makes no progress for this long is given up.
    std::chrono::milliseconds sendTimeout{10000};
    std::size_t maxHeaderBytes = 16 * 1024; // request line and headers together
    std::size_t maxHeaderFields = 100;
    std::size_t maxBodyBytes = 1024 * 1024;
    std::size_t maxConnections = 4096;
};

} // namespace tnk::service
