/*
 * Converts between doubles, 16.16 fixed-point numbers and the 32-bit item that carries them inside
 * a capability container.
 */
#include <twain/twain.h>

#include <cmath>

double Fix32ToDouble(TW_FIX32 value) { return value.Whole + value.Frac / 65536.0; }

TW_FIX32 DoubleToFix32(double value) {
  const long scaled = std::lround(value * 65536.0);
  TW_FIX32 fixed;
  fixed.Whole = static_cast<TW_INT16>(scaled >> 16);
  fixed.Frac = static_cast<TW_UINT16>(scaled & 0xFFFF);
  return fixed;
}

TW_FIX32 Fix32FromItem(TW_UINT32 item) {
  TW_FIX32 fixed;
  fixed.Whole = static_cast<TW_INT16>(item & 0xFFFF);
  fixed.Frac = static_cast<TW_UINT16>(item >> 16);
  return fixed;
}

TW_UINT32 ItemFromFix32(TW_FIX32 value) {
  // Whole is made unsigned first, or a negative one would sign-extend over Frac: Whole -1 with
  // Frac 0x8000 gives 0x8000FFFF.
  return static_cast<TW_UINT16>(value.Whole) | static_cast<TW_UINT32>(value.Frac) << 16;
}
