/*
 * Decodes a JPEG into an image library bitmap by handing the decoder a BitmapRows to write into.
 * Choose must run first, since it sets m_inks, which decides in the later calls whether samples go
 * straight into the bitmap or through m_inkRow. Written then converts each ink row before the next
 * one overwrites it.
 */
#include "jpeg_bitmap.h"

#include <vector>

namespace {

// Rows into a bitmap made once the scans are read; the image library's rows run bottom up. Ink
// samples go through a row of their own and are turned to colour as the image library turns
// them.
class BitmapRows final : public win::JpegRows {
public:
  explicit BitmapRows(const std::function<bool(const win::JpegFrameHeader &)> &takes)
      : m_takes(takes) {}

  std::optional<win::JpegPixels> Choose(const win::JpegFrameHeader &frame) noexcept override {
    if (m_takes && !m_takes(frame))
      return std::nullopt;
    m_inks = frame.colour == win::JpegColour::Cmyk || frame.colour == win::JpegColour::Ycck;
    return m_inks                                  ? win::JpegPixels::Cmyk
           : frame.colour == win::JpegColour::Grey ? win::JpegPixels::Grey
                                                   : win::JpegPixels::Bgr;
  }
  // Resizing the row can throw, and an exception leaving a noexcept method would end the program,
  // so it becomes false.
  bool Prepare(unsigned width, unsigned height, win::JpegPixels pixels) noexcept override {
    try {
      m_bitmap.reset(FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height),
                                        pixels == win::JpegPixels::Grey ? 8 : 24));
      if (m_inks)
        m_inkRow.resize(std::size_t{width} * 4);
      m_height = height;
      return m_bitmap != nullptr;
    } catch (...) {
      return false;
    }
  }
  std::uint8_t *Row(unsigned y) noexcept override { return m_inks ? m_inkRow.data() : line(y); }
  void Written(unsigned y) noexcept override {
    if (!m_inks)
      return;
    std::uint8_t *out = line(y);
    const std::uint8_t *in = m_inkRow.data();
    for (std::size_t x = 0; x < m_inkRow.size() / 4; ++x, in += 4, out += 3) {
      const unsigned k = in[3];
      // The samples act as amounts of light, scaled by k: 200 with k 128 gives 25600 / 255 = 100,
      // and k 255 keeps 200.
      out[FI_RGBA_RED] = static_cast<std::uint8_t>(k * in[0] / 255);
      out[FI_RGBA_GREEN] = static_cast<std::uint8_t>(k * in[1] / 255);
      out[FI_RGBA_BLUE] = static_cast<std::uint8_t>(k * in[2] / 255);
    }
  }
  Bitmap take() { return std::move(m_bitmap); }

private:
  std::uint8_t *line(unsigned y) { return FreeImage_GetScanLine(m_bitmap.get(), m_height - 1 - y); }

  // Held by reference, so the function must outlive this object.
  const std::function<bool(const win::JpegFrameHeader &)> &m_takes;
  Bitmap m_bitmap;
  unsigned m_height = 0;
  bool m_inks = false;
  std::vector<std::uint8_t> m_inkRow;
};

} // namespace

JpegBitmap decodeJpegBitmap(std::span<const std::uint8_t> bytes,
                            const std::function<bool(const win::JpegFrameHeader &)> &takes) {
  BitmapRows rows(takes);
  JpegBitmap result;
  // The image library's default load: the fast transform, chroma upsampled plainly.
  result.decoded = win::DecodeJpeg(
      bytes, rows, {.fastDct = true, .smoothUpsampling = false, .keepIccProfile = true});
  // After a failure, any bitmap already allocated is freed with rows.
  if (result.decoded.outcome == win::JpegOutcome::Decoded)
    result.bitmap = rows.take();
  return result;
}
