// Standard base64 (RFC 4648) for the data URLs of the image store.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The 64 characters of the alphabet: A-Z, a-z, 0-9, "+", "/".
std::string_view base64Chars();

// "=" fills the last group; no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// Lenient: stops at the first "=", skips characters outside the alphabet, emits a byte
// whenever eight bits have gathered; never fails.
std::vector<std::uint8_t> base64Decode(std::string_view text);
