/*
 * Turns a paper's error mask into its row colour and status text, settling a correct mask before
 * the lowest error kind is looked up.
 */
#include "rowcolours.h"

namespace {

constexpr RecogErrorMask kKindBits = (1u << kErrorKindBits) - 1;
constexpr int kFirstExceptionBit = 14;
constexpr int kLastExceptionBit = 21;

} // namespace

bool IsCorrectMask(RecogErrorMask mask) {
  mask &= kKindBits;
  return mask == 0 || mask == 0x100000 || mask == 0x200000 || mask == 0x300000;
}

DWORD RowColour(RecogErrorMask mask) {
  if (IsCorrectMask(mask))
    return kRowCorrect;
  // Only the bit number is wanted here, so no text is asked for; a bit outside 14 to 21 gives the
  // blocking error colour.
  const int bit = ErrorKindText(nullptr, mask & kKindBits);
  return bit >= kFirstExceptionBit && bit <= kLastExceptionBit ? kRowException : kRowError;
}

std::string RowStatusText(RecogErrorMask mask) {
  if (IsCorrectMask(mask))
    return std::string();
  const char *text = nullptr;
  ErrorKindText(&text, mask & kKindBits);
  return text ? text : "";
}
