#include <win/bmp_png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <new>

#include <png.h>

namespace win {

namespace {

// zlib's fastest level; with the Sub filter a scanned page takes a fraction of the default's
// time for a file about a fifth larger (scan_page_bench's BM_CachePng).
constexpr int kLevel = 1;

// The rows of a BMP page this encoder takes.
struct BmpRows {
  int width = 0;
  int height = 0;
  bool colour = false; // 24-bit BGR samples, else 8-bit grey
  const std::uint8_t *top = nullptr;
  std::ptrdiff_t stride = 0; // from one row to the one below it
  std::int32_t xPerMetre = 0;
  std::int32_t yPerMetre = 0;
};

std::uint32_t U32(const std::uint8_t *at) {
  return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

std::uint16_t U16(const std::uint8_t *at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }

// An uncompressed BMP with a 40-byte header, 8-bit with the 256 greys in order or 24-bit,
// a resolution in both directions, whose rows the file holds whole.
std::optional<BmpRows> ReadBmpRows(std::span<const std::byte> bmp) {
  constexpr std::size_t kFileHeader = 14;
  constexpr std::size_t kInfoHeader = 40;
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(bmp.data());
  if (bmp.size() < kFileHeader + kInfoHeader || bytes[0] != 'B' || bytes[1] != 'M')
    return std::nullopt;
  const std::uint8_t *info = bytes + kFileHeader;
  const std::uint32_t offset = U32(bytes + 10);
  const auto width = static_cast<std::int32_t>(U32(info + 4));
  const auto height = static_cast<std::int32_t>(U32(info + 8));
  const std::uint16_t bits = U16(info + 14);
  if (U32(info) != kInfoHeader || U16(info + 12) != 1 || U32(info + 16) != 0 || width <= 0 ||
      height == 0 || height == INT32_MIN || (bits != 8 && bits != 24))
    return std::nullopt;
  BmpRows rows;
  rows.width = width;
  rows.height = height < 0 ? -height : height;
  rows.colour = bits == 24;
  rows.xPerMetre = static_cast<std::int32_t>(U32(info + 24));
  rows.yPerMetre = static_cast<std::int32_t>(U32(info + 28));
  if (rows.xPerMetre <= 0 || rows.yPerMetre <= 0)
    return std::nullopt;
  if (bits == 8) {
    const std::uint32_t colours = U32(info + 32);
    if ((colours != 0 && colours != 256) || offset < kFileHeader + kInfoHeader + 256 * 4)
      return std::nullopt;
    const std::uint8_t *palette = info + kInfoHeader;
    if (bmp.size() < kFileHeader + kInfoHeader + 256 * 4)
      return std::nullopt;
    for (int i = 0; i < 256; ++i)
      if (palette[4 * i] != i || palette[4 * i + 1] != i || palette[4 * i + 2] != i)
        return std::nullopt;
  } else if (offset < kFileHeader + kInfoHeader) {
    return std::nullopt;
  }
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  if (offset + stride * static_cast<std::uint64_t>(rows.height) > bmp.size())
    return std::nullopt;
  const std::uint8_t *first = bytes + offset;
  // Bottom row first unless the height is negative.
  rows.top = height > 0 ? first + stride * static_cast<std::uint64_t>(rows.height - 1) : first;
  rows.stride =
      height > 0 ? -static_cast<std::ptrdiff_t>(stride) : static_cast<std::ptrdiff_t>(stride);
  return rows;
}

void Append(png_structp png, png_bytep data, png_size_t length) {
  auto *out = static_cast<std::vector<std::byte> *>(png_get_io_ptr(png));
  try {
    const auto *from = reinterpret_cast<const std::byte *>(data);
    out->insert(out->end(), from, from + length);
  } catch (const std::bad_alloc &) {
    png_error(png, "out of memory");
  }
}

void Flush(png_structp) {}

// libpng leaves by a long jump on failure: nothing here owns anything but through `out`.
bool WritePng(const BmpRows &rows, std::vector<std::byte> &out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr)
    return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, Append, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width),
               static_cast<png_uint_32>(rows.height), 8,
               rows.colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, static_cast<png_uint_32>(rows.xPerMetre),
               static_cast<png_uint_32>(rows.yPerMetre), PNG_RESOLUTION_METER);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_level(png, kLevel);
  png_write_info(png, info);
  if (rows.colour)
    png_set_bgr(png);
  for (int y = 0; y < rows.height; ++y)
    png_write_row(png, const_cast<png_bytep>(rows.top + rows.stride * y));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

} // namespace

std::optional<std::vector<std::byte>> EncodeBmpAsPng(std::span<const std::byte> bmp) {
  const std::optional<BmpRows> rows = ReadBmpRows(bmp);
  if (!rows)
    return std::nullopt;
  std::vector<std::byte> out;
  try {
    // About a tenth of the raw size: most scans fit without growing.
    out.reserve(bmp.size() / 8);
  } catch (const std::bad_alloc &) {
    return std::nullopt;
  }
  if (!WritePng(*rows, out))
    return std::nullopt;
  return out;
}

} // namespace win
