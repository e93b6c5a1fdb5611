#include "icc_profile.h"

#include <cstring>

namespace {

std::uint32_t bigEndian32(const std::uint8_t *at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
         at[3];
}

bool is(const std::uint8_t *at, const char (&signature)[5]) {
  return std::memcmp(at, signature, 4) == 0;
}

} // namespace

// The PNG writer's own refusals: the header's length, signature, colour space, device class,
// connection space and rendering intent, and every tag inside the profile.
bool iccProfileFitsPng(std::span<const std::uint8_t> profile, bool colourPixels) {
  constexpr std::size_t kHeader = 132; // the 128-byte header and the tag count
  const std::size_t size = profile.size();
  if (size < kHeader || bigEndian32(&profile[0]) != size)
    return false;
  if (profile[8] > 3 && (size & 3) != 0)
    return false;
  const std::uint8_t *p = profile.data();
  if (!is(p + 36, "acsp") || bigEndian32(p + 64) >= 0xFFFF)
    return false;
  if (!(colourPixels ? is(p + 16, "RGB ") : is(p + 16, "GRAY")))
    return false;
  if (is(p + 12, "abst") || is(p + 12, "link"))
    return false;
  if (!is(p + 20, "XYZ ") && !is(p + 20, "Lab "))
    return false;
  const std::uint64_t tags = bigEndian32(p + 128);
  if (tags > (size - kHeader) / 12)
    return false;
  for (std::uint64_t i = 0; i < tags; ++i) {
    const std::uint8_t *tag = p + kHeader + 12 * i;
    const std::uint64_t offset = bigEndian32(tag + 4);
    const std::uint64_t length = bigEndian32(tag + 8);
    if (offset > size || length > size - offset)
      return false;
  }
  return true;
}
