// What the log keeps of a request: its type, its size and the beginning of its text, so that a
// request of many megabytes costs the log a line of bounded length.
#pragma once

#include "shared_records.h"

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kLoggedTextBytes = 512; // of a request's text
inline constexpr std::size_t kLoggedTypeBytes = 64;  // of its type

// At most limit bytes of the text (never ending inside a UTF-8 sequence), with "..." when cut.
std::string boundedText(std::string_view text, std::size_t limit);

// "type T, N bytes: " and the beginning of the request's text.
std::string loggedRequestText(const ClientRequest &request);

// The request's type for the log (bounded); empty when it has none or it is no text.
std::string loggedRequestType(const ClientRequest &request);
