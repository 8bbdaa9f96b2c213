#pragma once

#include "service/options.h"

#include <string>

namespace tnk::service {

// The values the configuration hands out, as the client should store them ("&" as a plain "&").
struct ConfigValues
{
    std::string searchUrl1; // strsearchurl1
    std::string searchUrl2; // strsearchurl2
    std::string lyricUrl1;  // strsearchlyric1
    std::string lyricUrl2;  // strsearchlyric2
    std::string beginFlag;  // strbeginflag, "[" and "]" standing for "<" and ">"
    std::string endFlag;    // strendflag
    std::string defaultSinger;
};

// The defaults: the search templates point at the engine host name "localhost" on the port the
// service actually listens on, so the engine's own links carry the engine domain.
ConfigValues defaultConfigValues(int port);

// The defaults with the options' overrides applied.
ConfigValues configValues(const ServiceOptions& options, int port);

} // namespace tnk::service
