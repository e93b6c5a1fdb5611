// The error kinds of a recognised paper: a 24-bit mask, bit k meaning kind k, and the text
// of each kind.
#pragma once

#include <cstdint>

using RecogErrorMask = std::uint32_t;

inline constexpr int kErrorKindBits = 24;
inline constexpr int kErrorKindTextCount = 23;
extern const char *const ErrorKindTexts[kErrorKindTextCount];

// The number of the lowest set bit among the mask's low 24 bits, with its text in *text;
// 0 with *text null when no bit is set. Bit 23 has no entry in the table: its text is
// empty, like bits 20 and 21.
int ErrorKindText(const char **text, RecogErrorMask mask);
int ErrorKindText(const char *&text, RecogErrorMask mask);
