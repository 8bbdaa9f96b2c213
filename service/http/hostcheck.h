#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tnk::service {

// A web page can reach a loopback service through a name that its own DNS points at 127.0.0.1
// (DNS rebinding); the browser then sends that name as Host. Answering only known names keeps
// such pages out.

bool isLoopbackAddress(std::string_view host);

// The names a service bound to `bindHost` answers to: on loopback "127.0.0.1", "localhost" and
// "[::1]" plus `extra`; elsewhere `extra` alone. Lower case.
std::vector<std::string> allowedHostNames(std::string_view bindHost, const std::vector<std::string>& extra);

// The name part of a Host header ("[::1]:80" -> "[::1]", "Localhost:8080" -> "localhost").
std::string hostName(std::string_view hostHeader);

bool isHostAllowed(std::string_view hostHeader, const std::vector<std::string>& allowed);

} // namespace tnk::service
