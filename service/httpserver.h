#pragma once

#include <httplib.h>
#include <optional>
#include <string>
#include <string_view>

namespace tnk::service {

// The client joins song addresses into our queries unencoded, so a request target may hold a
// second "?" ("play.asp?...&url=http://host/a.mp3?k=v&Sn=..."). Browsers send that as it is,
// and it is valid HTTP, but cpp-httplib 0.11 rejects such a request line with 400.
//
// HttpServer reads each request line itself, hands the parser a copy with every "?" after the
// first written as "%3F", and gives the handlers the original target in Request::target. The
// path (before the first "?") is never touched, so routing is unaffected.
//
// It also empties Request::ranges: the media host answers Range requests itself (one range, 416
// past the end), and the library would otherwise apply the range a second time.
class HttpServer : public httplib::Server
{
public:
    // The library listens with a queue of 5 pending connections; past that, a burst of new
    // connections loses its first packets and waits a second for the retry. Call after binding.
    bool widenListenQueue();

private:
    bool process_and_close_socket(socket_t sock) override;
};

// For a request line "METHOD target VERSION\r\n" whose target holds more than one "?": the
// same line with every later "?" written "%3F", and the original target in `target`. Empty when
// the line needs no change.
std::optional<std::string> escapeExtraQueryMarks(std::string_view line, std::string& target);

} // namespace tnk::service
