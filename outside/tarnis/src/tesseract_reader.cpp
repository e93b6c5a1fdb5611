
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
    // A light blur evens out JPEG blocks and scanner noise, on which look-alike glyphs flip.
    // Into an image of its own: the region may be a view of the caller's page.
    cv::Mat smooth;
    cv::GaussianBlur(grey, smooth, cv::Size(3, 3), 0);
    m_api.SetImage(smooth.data, smooth.cols, smooth.rows, 1, static_cast<int>(smooth.step));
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
