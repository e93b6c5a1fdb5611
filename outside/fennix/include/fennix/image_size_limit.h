// The largest picture the template analysis and the template client take: a 600-dpi A3 page
// either way up, at 24 bits a pixel. Pictures from files are measured by their header, before
// any pixel is made, so a small file declaring a huge picture costs nothing.
#pragma once

#include <algorithm>
#include <cstdint>

namespace fennix {

inline constexpr unsigned kMaxImageLongSide = 9921;  // 420 mm
inline constexpr unsigned kMaxImageShortSide = 7016; // 297 mm
inline constexpr std::uint64_t kMaxImagePixelBytes =
    std::uint64_t(kMaxImageLongSide) * kMaxImageShortSide * 3;

// Whether a picture of width x height at the bits a pixel lies within the limit.
constexpr bool WithinImageSizeLimit(std::uint64_t width, std::uint64_t height,
                                    unsigned bitsPerPixel) {
  return width > 0 && height > 0 && std::max(width, height) <= kMaxImageLongSide &&
         std::min(width, height) <= kMaxImageShortSide &&
         width * height * bitsPerPixel / 8 <= kMaxImagePixelBytes;
}

} // namespace fennix
