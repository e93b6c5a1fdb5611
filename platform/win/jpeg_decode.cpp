/*
 * Decodes a JPEG in memory into an opaque 32-bit QImage by giving the guarded decoder a sink for
 * its rows. DecodeToBgra checks the signature, runs the decoder on a BgraRows and maps the result
 * to an Outcome. The sink picks a pixel layout from the frame header, readies the image, then
 * lends a buffer for each row. Choose has to run before Prepare, and Prepare before Row, since
 * each relies on state the one before it set.
 */
#include <win/jpeg_decode.h>

#include <cstdint>
#include <new>
#include <vector>

#include <win/guarded_jpeg.h>

namespace Gdiplus::jpeg {
namespace {

// Rows straight into target; ink samples through a row of their own, turned to BGRA as the
// image reader turns them.
class BgraRows final : public win::JpegRows {
public:
  BgraRows(QImage &target, std::size_t limitBytes) : m_target(target), m_limitBytes(limitBytes) {}

  std::optional<win::JpegPixels> Choose(const win::JpegFrameHeader &frame) noexcept override {
    // Counted in 64 bits because 40000 by 30000 pixels already need 4,800,000,000 bytes, more than
    // 32 bits hold. The side limits keep the later casts to int in range.
    const std::uint64_t bytes = std::uint64_t{frame.width} * frame.height * 4u;
    if (frame.width > INT32_MAX / 4 || frame.height > INT32_MAX || bytes > m_limitBytes) {
      m_tooLarge = true;
      return std::nullopt;
    }
    m_inks = frame.colour == win::JpegColour::Cmyk || frame.colour == win::JpegColour::Ycck;
    return m_inks ? win::JpegPixels::Cmyk : win::JpegPixels::Bgra;
  }
  bool Prepare(unsigned width, unsigned height, win::JpegPixels) noexcept override {
    try {
      // Size and format must all match for the caller's memory to be kept. A failed QImage
      // allocation gives a null image instead of throwing, hence the check below beside the catch.
      if (m_target.width() != static_cast<int>(width) ||
          m_target.height() != static_cast<int>(height) ||
          m_target.format() != QImage::Format_RGB32)
        m_target = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
      if (m_inks)
        m_inkRow.resize(std::size_t{width} * 4);
      return !m_target.isNull() && m_target.bits() != nullptr; // bits() detaches a shared image
    } catch (const std::bad_alloc &) {
      return false;
    }
  }
  std::uint8_t *Row(unsigned y) noexcept override {
    // Ink rows share one buffer, so Written has to convert a row before the next one is filled.
    return m_inks ? m_inkRow.data() : m_target.scanLine(static_cast<int>(y));
  }
  void Written(unsigned y) noexcept override {
    if (!m_inks)
      return;
    auto *out = reinterpret_cast<std::uint32_t *>(m_target.scanLine(static_cast<int>(y)));
    const std::uint8_t *in = m_inkRow.data();
    for (int x = 0; x < m_target.width(); ++x, in += 4) {
      const unsigned k = in[3];
      // Plain product of ink and black, with alpha forced to 255: k = 128 and in[0] = 200 give
      // 25600 / 255 = 100 for red.
      out[x] = 0xFF000000u | (k * in[0] / 255) << 16 | (k * in[1] / 255) << 8 | k * in[2] / 255;
    }
  }
  bool TooLarge() const { return m_tooLarge; }

private:
  QImage &m_target;
  std::size_t m_limitBytes;
  bool m_tooLarge = false;
  bool m_inks = false;
  std::vector<std::uint8_t> m_inkRow;
};

} // namespace

Outcome DecodeToBgra(std::span<const std::byte> data, QImage &target, bool &grey,
                     std::size_t limitBytes) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t *>(data.data()),
                                            data.size());
  if (!win::LooksLikeJpeg(bytes))
    return Outcome::NotHandled;
  BgraRows rows(target, limitBytes);
  const win::JpegDecoded decoded = win::DecodeJpeg(bytes, rows);
  switch (decoded.outcome) {
  case win::JpegOutcome::Decoded:
    grey = decoded.frame->colour == win::JpegColour::Grey;
    return Outcome::Decoded;
  case win::JpegOutcome::NotJpeg:
    return Outcome::NotHandled;
  case win::JpegOutcome::TooManyScans:
    return Outcome::TooLarge;
  case win::JpegOutcome::Refused:
    // Choose sets its flag before refusing, which tells a picture over the limit from one refused
    // for another reason.
    return rows.TooLarge() ? Outcome::TooLarge : Outcome::Corrupt;
  case win::JpegOutcome::NoMemory:
    return Outcome::OutOfMemory;
  case win::JpegOutcome::Damaged:
  case win::JpegOutcome::UnknownMarker:
  case win::JpegOutcome::WithoutEnd:
    break;
  }
  return Outcome::Corrupt;
}

} // namespace Gdiplus::jpeg
