
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <omp.h>

#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>

#include "levelling.h"
#include "tarnis.h"
#include "tarnis_text.h"

namespace tarnis {

namespace {

// A run of rows holding ink: one printed line of the title.
struct InkBand {
  int top = 0;
  int bottom = 0;
  int Height() const { return bottom - top + 1; }
};

cv::Mat Levelled(const cv::Mat &grey, double angle) {
  if (angle == 0.0)
    return grey;
  const cv::Mat turn =
      cv::getRotationMatrix2D(cv::Point2f(grey.cols / 2.0F, grey.rows / 2.0F), angle, 1.0);
  cv::Mat levelled;
  cv::warpAffine(grey, levelled, turn, grey.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return levelled;
}

// The printed lines of a title, top to bottom: runs of rows with ink, without the specks of
// noise (runs far lower than the tallest).
std::vector<InkBand> InkLines(const cv::Mat &ink) {
  std::vector<InkBand> bands;
  bool inBand = false;
  for (int y = 0; y < ink.rows; ++y) {
    const bool inked = cv::countNonZero(ink.row(y)) > 2;
    if (inked && !inBand)
      bands.push_back({y, y});
    if (inked)
      bands.back().bottom = y;
    inBand = inked;
  }
  int tallest = 0;
  for (const InkBand &band : bands)
    tallest = std::max(tallest, band.Height());
  std::erase_if(bands, [tallest](const InkBand &band) { return band.Height() * 4 < tallest; });
  return bands;
}

// Brings the glyphs to one height. Read freely, JPEG blocks and scanner noise are smoothed in
// proportion to that height: on raw scans look-alike glyphs (such as 末 and 未) flip with the
// resolution and noise. Read among given characters they cannot flip, and smoothing would only
// merge the thin strokes of a faint print (the m of "Mathematics" read as "mi").
// Glyphs of about 40 pixels read best with the installed data, and cost least.
cv::Mat PrepareForReading(const cv::Mat &grey, int glyphHeight, bool smooth) {
  constexpr double kGlyphHeight = 40.0;
  const int ink = glyphHeight > 0 ? glyphHeight : grey.rows;
  cv::Mat prepared;
  if (smooth) {
    const int kernel = std::max(3, static_cast<int>(std::lround(ink / 8.0)) | 1);
    cv::GaussianBlur(grey, prepared, cv::Size(kernel, kernel), 0); // never in place: a view
  } else {
    prepared = grey;
  }
  const double scale = std::clamp(kGlyphHeight / std::max(ink, 1), 0.25, 4.0);
  if (ink >= 8 && std::abs(scale - 1.0) > 0.05)
    cv::resize(prepared, prepared, {}, scale, scale, scale > 1 ? cv::INTER_CUBIC : cv::INTER_AREA);
  return prepared;
}

// The region with its ink's typical grey made black and its paper's white: a faint print (red
// ink scanned grey, a light scan) reads like a dark one.
cv::Mat SpreadInkAndPaper(const cv::Mat &grey, const cv::Mat &ink) {
  int histogram[2][256] = {};
  for (int y = 0; y < grey.rows; ++y) {
    const uchar *g = grey.ptr<uchar>(y);
    const uchar *k = ink.ptr<uchar>(y);
    for (int x = 0; x < grey.cols; ++x)
      ++histogram[k[x] ? 0 : 1][g[x]];
  }
  const auto median = [](const int(&counts)[256]) {
    int total = 0;
    for (const int count : counts)
      total += count;
    int seen = 0;
    for (int level = 0; level < 256; ++level)
      if ((seen += counts[level]) * 2 >= total && total > 0)
        return level;
    return -1;
  };
  const int inkLevel = median(histogram[0]);
  const int paperLevel = median(histogram[1]);
  constexpr int kLeastContrast = 10; // below that there is no print to spread
  if (inkLevel < 0 || paperLevel < 0 || paperLevel - inkLevel < kLeastContrast)
    return grey;
  const double gain = 255.0 / (paperLevel - inkLevel);
  cv::Mat spread;
  grey.convertTo(spread, CV_8U, gain, -inkLevel * gain);
  return spread;
}

// Tesseract spreads each line over OpenMP threads that spin while they wait: on a host that runs
// a recognizer on every core that doubles the CPU time for nothing. While it lives, parallel
// regions run on the calling thread.
class SerialOpenMp {
public:
  SerialOpenMp() : m_levels(omp_get_max_active_levels()) { omp_set_max_active_levels(0); }
  ~SerialOpenMp() { omp_set_max_active_levels(m_levels); }
  SerialOpenMp(const SerialOpenMp &) = delete;
  SerialOpenMp &operator=(const SerialOpenMp &) = delete;

private:
  int m_levels;
};

class TesseractReader : public TextReader {
public:
  bool Init() {
    // Titles in Chinese with Latin letters and digits.
    if (m_api.Init(nullptr, "chi_sim+eng", tesseract::OEM_LSTM_ONLY) != 0)
      return false;
    return true;
  }

  ~TesseractReader() override { m_api.End(); }

  int Recognize(const cv::Mat &region, int, std::wstring &text) override {
    return Read(region, false, text);
  }

  int RecognizeAmong(const cv::Mat &region, int, const std::wstring &allowed,
                     std::wstring &text) override {
    m_api.SetVariable("tessedit_char_whitelist", Utf8FromWide(allowed).c_str());
    const int result = Read(region, true, text);
    m_api.SetVariable("tessedit_char_whitelist", "");
    return result;
  }

private:
  int Read(const cv::Mat &region, bool among, std::wstring &text) {
    cv::Mat grey;
    if (region.channels() == 1)
      grey = region;
    else
      cv::cvtColor(region, grey, region.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    const cv::Mat ink = InkMask(grey);
    const double angle = LevellingAngleOfInk(ink);
    cv::Mat level = Levelled(grey, angle);
    const cv::Mat levelInk = angle == 0.0 ? ink : InkMask(level);
    const std::vector<InkBand> lines = InkLines(levelInk);
    int glyphHeight = 0;
    for (const InkBand &line : lines)
      glyphHeight = std::max(glyphHeight, line.Height());
    if (among)
      level = SpreadInkAndPaper(level, levelInk);
    const cv::Mat prepared = PrepareForReading(level, glyphHeight, !among);
    // Most titles are one line, which reads faster and better without the layout search.
    m_api.SetPageSegMode(lines.size() == 1 ? tesseract::PSM_SINGLE_LINE
                                           : tesseract::PSM_SINGLE_BLOCK);
    const SerialOpenMp serial;
    m_api.SetImage(prepared.data, prepared.cols, prepared.rows, 1, static_cast<int>(prepared.step));
    std::unique_ptr<char[]> utf8(m_api.GetUTF8Text());
    text = utf8 ? WideFromUtf8(utf8.get()) : std::wstring();
    m_api.Clear();
    return 0;
  }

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
