
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>

#include "tarnis.h"

namespace tarnis {

namespace {

std::wstring WideFromUtf8(const char *utf8) {
  std::wstring wide;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(utf8);
  while (*p) {
    char32_t code = 0;
    int extra = 0;
    if (*p < 0x80) {
      code = *p;
    } else if ((*p & 0xE0) == 0xC0) {
      code = *p & 0x1F;
      extra = 1;
    } else if ((*p & 0xF0) == 0xE0) {
      code = *p & 0x0F;
      extra = 2;
    } else {
      code = *p & 0x07;
      extra = 3;
    }
    ++p;
    for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i, ++p)
      code = (code << 6) | (*p & 0x3F);
    wide.push_back(static_cast<wchar_t>(code));
  }
  return wide;
}

// Height of the band of rows that hold ink, or the image height when there is none.
int InkHeight(const cv::Mat &grey) {
  cv::Mat ink;
  cv::threshold(grey, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  int top = -1;
  int bottom = -1;
  for (int y = 0; y < ink.rows; ++y) {
    if (cv::countNonZero(ink.row(y)) > 2) {
      top = top < 0 ? y : top;
      bottom = y;
    }
  }
  return top < 0 ? grey.rows : bottom - top + 1;
}

// Brings the text to one glyph height and smooths JPEG blocks and scanner noise in proportion
// to it: on raw scans look-alike glyphs (such as 末 and 未) flip with the resolution and noise.
cv::Mat PrepareForReading(const cv::Mat &grey) {
  constexpr double kGlyphHeight = 60.0;
  const int ink = InkHeight(grey);
  cv::Mat prepared;
  const int kernel = std::max(3, static_cast<int>(std::lround(ink / 8.0)) | 1);
  cv::GaussianBlur(grey, prepared, cv::Size(kernel, kernel), 0); // never in place: a view
  const double scale = std::clamp(kGlyphHeight / std::max(ink, 1), 0.25, 4.0);
  if (ink >= 8 && std::abs(scale - 1.0) > 0.05)
    cv::resize(prepared, prepared, {}, scale, scale, scale > 1 ? cv::INTER_CUBIC : cv::INTER_AREA);
  return prepared;
}

class TesseractReader : public TextReader {
public:
  bool Init() {
    // Single-line titles in Chinese with Latin letters and digits.
    if (m_api.Init(nullptr, "chi_sim+eng", tesseract::OEM_LSTM_ONLY) != 0)
      return false;
    m_api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    return true;
  }

  ~TesseractReader() override { m_api.End(); }

  int Recognize(const cv::Mat &region, int, std::wstring &text) override {
    cv::Mat grey;
    if (region.channels() == 1)
      grey = region;
    else
      cv::cvtColor(region, grey, region.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    const cv::Mat prepared = PrepareForReading(grey);
    m_api.SetImage(prepared.data, prepared.cols, prepared.rows, 1, static_cast<int>(prepared.step));
    std::unique_ptr<char[]> utf8(m_api.GetUTF8Text());
    text = utf8 ? WideFromUtf8(utf8.get()) : std::wstring();
    m_api.Clear();
    return 0;
  }

private:
  tesseract::TessBaseAPI m_api;
};

} // namespace

std::unique_ptr<TextReader> MakeTesseractReader() {
  auto reader = std::make_unique<TesseractReader>();
  if (!reader->Init())
    return nullptr;
  return reader;
}

} // namespace tarnis
