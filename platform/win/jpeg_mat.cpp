#include <win/jpeg_mat.h>

#include <new>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace win {
namespace {

// Rows into one image, made once the scans are read.
class MatRows final : public JpegRows {
public:
  MatRows(int flags, const JpegFrameJudge &takes) : m_flags(flags), m_takes(takes) {}

  std::optional<JpegPixels> Choose(const JpegFrameHeader &frame) noexcept override {
    if (m_takes && !m_takes(frame))
      return std::nullopt;
    // As the codecs read the flags: any colour keeps the file's, else colour or grey as asked.
    m_colour = (m_flags & cv::IMREAD_ANYCOLOR) != 0 ? frame.components > 1
                                                    : (m_flags & cv::IMREAD_COLOR) != 0;
    if (frame.colour == JpegColour::Cmyk || frame.colour == JpegColour::Ycck)
      return JpegPixels::Cmyk;
    return m_colour ? JpegPixels::Bgr : JpegPixels::Grey;
  }
  bool Prepare(unsigned width, unsigned height, JpegPixels pixels) noexcept override {
    try {
      m_image.create(static_cast<int>(height), static_cast<int>(width),
                     CV_8UC(JpegPixelBytes(pixels)));
      return true;
    } catch (...) {
      return false;
    }
  }
  std::uint8_t *Row(unsigned y) noexcept override { return m_image.ptr(static_cast<int>(y)); }

  cv::Mat &Image() { return m_image; }
  bool Colour() const { return m_colour; }

private:
  int m_flags;
  bool m_colour = false;
  const JpegFrameJudge &m_takes;
  cv::Mat m_image;
};

// The image codecs' ink conversion of libjpeg's CMYK samples (stored inverted, as writers
// store them): to blue-green-red, or on to grey with their integer luma weights.
cv::Mat FromInks(const cv::Mat &inks, bool colour) {
  cv::Mat out(inks.rows, inks.cols, colour ? CV_8UC3 : CV_8UC1);
  for (int y = 0; y < inks.rows; ++y) {
    const std::uint8_t *in = inks.ptr(y);
    std::uint8_t *to = out.ptr(y);
    for (int x = 0; x < inks.cols; ++x, in += 4) {
      const int k = in[3];
      const int c = k - ((255 - in[0]) * k >> 8);
      const int m = k - ((255 - in[1]) * k >> 8);
      const int yellow = k - ((255 - in[2]) * k >> 8);
      if (colour) {
        to[3 * x] = static_cast<std::uint8_t>(yellow);
        to[3 * x + 1] = static_cast<std::uint8_t>(m);
        to[3 * x + 2] = static_cast<std::uint8_t>(c);
      } else {
        constexpr int kRed = 4899, kGreen = 9617, kBlue = 1868, kShift = 14;
        to[x] = static_cast<std::uint8_t>(
            (yellow * kBlue + m * kGreen + c * kRed + (1 << (kShift - 1))) >> kShift);
      }
    }
  }
  return out;
}

// The turn the EXIF orientation tag asks for, as the image codecs make it.
void Orient(cv::Mat &image, int orientation) {
  if (orientation >= 5)
    cv::transpose(image, image);
  switch (orientation) {
  case 2:
  case 6:
    cv::flip(image, image, 1);
    break;
  case 3:
  case 7:
    cv::flip(image, image, -1);
    break;
  case 4:
  case 8:
    cv::flip(image, image, 0);
    break;
  default:
    break;
  }
}

} // namespace

JpegMat DecodeJpegMat(std::span<const std::uint8_t> bytes, int flags, const JpegFrameJudge &takes) {
  JpegMat result;
  try {
    MatRows rows(flags, takes);
    result.decoded = DecodeJpeg(bytes, rows);
    if (result.decoded.outcome != JpegOutcome::Decoded)
      return result;
    cv::Mat &image = rows.Image();
    result.pixels = image.channels() == 4 ? FromInks(image, rows.Colour()) : image;
    if (flags != cv::IMREAD_UNCHANGED && (flags & cv::IMREAD_IGNORE_ORIENTATION) == 0)
      Orient(result.pixels, result.decoded.orientation);
  } catch (...) {
    result.pixels.release();
    result.decoded.outcome = JpegOutcome::NoMemory;
  }
  return result;
}

} // namespace win
