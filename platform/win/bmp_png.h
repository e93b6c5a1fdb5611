// A scanned page as a scanner hands it over (an uncompressed BMP of 8-bit grey with the grey
// palette, or of 24-bit colour) encoded as PNG straight from its rows: no 32-bit copy of the
// page, one filter for every row and zlib's fastest level. A page costs a fraction of the
// image writer's time for a file somewhat larger, the trade a cache of scans wants; the
// pixels, and the resolution, are the same as the image writer's.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace win {

// The PNG file of the BMP file's page, or nothing for a BMP of another kind (other depths,
// palettes, compression) or bytes that are no whole BMP: the caller encodes those another way.
std::optional<std::vector<std::byte>> EncodeBmpAsPng(std::span<const std::byte> bmp);

} // namespace win
