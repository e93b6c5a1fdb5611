
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <omp.h>

#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>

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

cv::Mat InkMask(const cv::Mat &grey) {
  cv::Mat ink;
  cv::threshold(grey, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  return ink;
}

// The turn (degrees, counter-clockwise) that levels the printed rows: the one, within three
// degrees, whose row profile of ink is sharpest. Titles come from scans that are not yet
// straightened, and a line read askew loses strokes (末 reads as 未).
double LevellingAngle(const cv::Mat &ink) {
  constexpr int kTenths = 30;
  std::vector<cv::Point> points;
  cv::findNonZero(ink, points);
  if (points.empty())
    return 0.0;
  std::vector<int> profile(ink.rows + ink.cols + 2);
  const int offset = ink.cols / 2 + 1; // rows of a turned point stay within the profile
  double bestSharpness = -1.0;
  double bestAngle = 0.0;
  // From level outwards, so that a tie keeps the smaller turn.
  for (int step = 0; step <= 2 * kTenths; ++step) {
    const int tenths = (step % 2 == 0 ? 1 : -1) * ((step + 1) / 2);
    const double radians = tenths * 0.1 * CV_PI / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    std::fill(profile.begin(), profile.end(), 0);
    for (const cv::Point &p : points)
      ++profile[static_cast<int>(std::lround(p.y * c - p.x * s)) + offset];
    double sharpness = 0.0;
    for (const int count : profile)
      sharpness += static_cast<double>(count) * count;
    if (sharpness > bestSharpness) {
      bestSharpness = sharpness;
      bestAngle = tenths * 0.1;
    }
  }
  return bestAngle;
}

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

// Brings the glyphs to one height and smooths JPEG blocks and scanner noise in proportion to
// it: on raw scans look-alike glyphs (such as 末 and 未) flip with the resolution and noise.
// Glyphs of about 40 pixels read best with the installed data, and cost least.
cv::Mat PrepareForReading(const cv::Mat &grey, int glyphHeight) {
  constexpr double kGlyphHeight = 40.0;
  const int ink = glyphHeight > 0 ? glyphHeight : grey.rows;
  cv::Mat prepared;
  const int kernel = std::max(3, static_cast<int>(std::lround(ink / 8.0)) | 1);
  cv::GaussianBlur(grey, prepared, cv::Size(kernel, kernel), 0); // never in place: a view
  const double scale = std::clamp(kGlyphHeight / std::max(ink, 1), 0.25, 4.0);
  if (ink >= 8 && std::abs(scale - 1.0) > 0.05)
    cv::resize(prepared, prepared, {}, scale, scale, scale > 1 ? cv::INTER_CUBIC : cv::INTER_AREA);
  return prepared;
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
    cv::Mat grey;
    if (region.channels() == 1)
      grey = region;
    else
      cv::cvtColor(region, grey, region.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);
    const cv::Mat ink = InkMask(grey);
    const double angle = LevellingAngle(ink);
    const cv::Mat level = Levelled(grey, angle);
    const std::vector<InkBand> lines = InkLines(angle == 0.0 ? ink : InkMask(level));
    int glyphHeight = 0;
    for (const InkBand &line : lines)
      glyphHeight = std::max(glyphHeight, line.Height());
    const cv::Mat prepared = PrepareForReading(level, glyphHeight);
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

  int RecognizeAmong(const cv::Mat &region, int mode, const std::wstring &allowed,
                     std::wstring &text) override {
    m_api.SetVariable("tessedit_char_whitelist", Utf8FromWide(allowed).c_str());
    const int result = Recognize(region, mode, text);
    m_api.SetVariable("tessedit_char_whitelist", "");
    return result;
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
