// What the server reads from a WebSocket upgrade request: whether its page's origin may
// connect, and the client id it names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A request without an Origin (not a browser page) may connect; a page may only when its
// origin is one of the configured origins (compared without regard to case or a trailing
// "/"), loopback pages included: any local program can serve a page on some loopback port.
bool isAllowedOrigin(std::string_view origin, const std::vector<std::string> &allowed);

// The value of the query parameter clientId of the request target, percent-decoded with "+"
// read as a space; empty when the parameter is missing.
std::string clientIdFromTarget(std::string_view target);

// Percent-decoding with "+" as a space; a "%" without two hexadecimal digits stays as it is.
std::string percentDecode(std::string_view text);
