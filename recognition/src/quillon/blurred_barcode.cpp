#include <quillon/blurred_barcode.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <zbar.h>

namespace quillon {

namespace {

// Local thresholds over a few QR modules of the enlarged box.
constexpr int kLocalBlocks[] = {33, 49};
constexpr double kLocalOffset = 5.0;
// Unsharp masking across the bars: a one-pixel blur (at the box's own scale) taken away four
// times over restores the narrow bars and spaces the scan merged.
constexpr double kSharpening = 4.0;
// A clear majority of lines: at least this many times the others together, and this many more.
constexpr int kMajorityShare = 3;
constexpr int kMajorityMargin = 5;
// Lines of one text that settle a read alone; misreads of blurred labels held at most 13 lines.
constexpr int kSettlingLines = 20;
// Printed bars or modules stand this far below the paper at least; blank paper's noise does not.
constexpr int kInkContrast = 40;

// Whether the box's darkest and lightest hundredths differ like ink and paper. The reads below
// cost most on bare paper, whose noise the binarisations turn into specks, and find nothing there.
bool HoldsInk(const cv::Mat &region) {
  int counts[256] = {};
  for (int y = 0; y < region.rows; ++y) {
    const uchar *row = region.ptr<uchar>(y);
    for (int x = 0; x < region.cols; ++x)
      ++counts[row[x]];
  }
  const std::size_t hundredth = region.total() / 100;
  auto level = [&](std::size_t rank) {
    std::size_t seen = 0;
    for (int v = 0; v < 256; ++v) {
      seen += static_cast<std::size_t>(counts[v]);
      if (seen > rank)
        return v;
    }
    return 255;
  };
  return level(region.total() - 1 - hundredth) - level(hundredth) >= kInkContrast;
}

cv::Mat Enlarged(const cv::Mat &region, double factor) {
  cv::Mat out;
  cv::resize(region, out, cv::Size(), factor, factor, cv::INTER_CUBIC);
  return out;
}

cv::Mat LocallyBinarised(const cv::Mat &enlarged, int block) {
  cv::Mat out;
  cv::adaptiveThreshold(enlarged, out, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C, cv::THRESH_BINARY,
                        block, kLocalOffset);
  return out;
}

cv::Mat SharpenedAndBinarised(const cv::Mat &image, double sigma) {
  cv::Mat soft;
  cv::GaussianBlur(image, soft, cv::Size(0, 0), sigma);
  cv::Mat sharpened;
  cv::addWeighted(image, 1.0 + kSharpening, soft, -kSharpening, 0.0, sharpened);
  cv::Mat out;
  cv::threshold(sharpened, out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  return out;
}

// Averaging along the bars first takes out the scan's noise before the sharpening lifts it.
cv::Mat SmoothedAlongBars(const cv::Mat &enlarged, double sigma) {
  cv::Mat out;
  cv::GaussianBlur(enlarged, out, cv::Size(1, 0), 0.0, sigma);
  return out;
}

// The images a blurred box is read on, cheapest and likeliest first; each is made only when the
// ones before it did not settle.
std::vector<std::function<cv::Mat()>> BlurredPreparations(const cv::Mat &region,
                                                          const cv::Mat &twice) {
  return {
      [&] { return LocallyBinarised(twice, kLocalBlocks[0]); },
      [&] { return LocallyBinarised(twice, kLocalBlocks[1]); },
      [&] { return SharpenedAndBinarised(twice, 2.0); },
      [&] { return SharpenedAndBinarised(Enlarged(region, 3.0), 3.0); },
      [&] { return SharpenedAndBinarised(SmoothedAlongBars(twice, 4.0), 2.0); },
  };
}

} // namespace

std::optional<std::string> BarcodeAgreement::Add(const BarcodeResult &read) {
  if (read.strText.empty())
    return std::nullopt;
  if (read.strSymbology == "QR-Code")
    return read.strText;
  for (const std::string &earlier : m_linearTexts)
    if (earlier == read.strText)
      return read.strText;
  m_linearTexts.push_back(read.strText);
  return std::nullopt;
}

void LineVotes::Add(const std::vector<BarcodeResult> &reads) {
  for (const BarcodeResult &read : reads) {
    if (read.strText.empty())
      continue;
    const int lines = std::max(read.nQuality, 1);
    auto same = std::find_if(m_lines.begin(), m_lines.end(),
                             [&](const auto &entry) { return entry.first == read.strText; });
    if (same == m_lines.end())
      m_lines.emplace_back(read.strText, lines);
    else
      same->second += lines;
  }
}

bool LineVotes::Holds(const std::string &text) const {
  return std::any_of(m_lines.begin(), m_lines.end(),
                     [&](const auto &entry) { return entry.first == text; });
}

std::optional<std::string> LineVotes::ClearMajority() const {
  int all = 0;
  const std::pair<std::string, int> *most = nullptr;
  for (const auto &entry : m_lines) {
    all += entry.second;
    if (!most || entry.second > most->second)
      most = &entry;
  }
  if (!most)
    return std::nullopt;
  const int others = all - most->second;
  if (most->second < kMajorityShare * others || most->second - others < kMajorityMargin)
    return std::nullopt;
  return most->first;
}

bool SettledOnManyLines(const std::vector<BarcodeResult> &reads) {
  if (reads.empty())
    return false;
  for (const BarcodeResult &read : reads)
    if (read.strText != reads.front().strText)
      return false;
  return reads.front().strSymbology == "QR-Code" || reads.front().nQuality >= kSettlingLines;
}

bool CarriesNoCheck(const BarcodeResult &read) {
  for (const char *name : {"I2/5", "CODE-39", "CODABAR"})
    if (read.strSymbology == name)
      return true;
  return false;
}

std::optional<std::string> ReadBlurredBarcode(const cv::Mat &region,
                                              const BarcodeResult *unconfirmed) {
  if (region.empty() || region.type() != CV_8UC1 || !HoldsInk(region))
    return std::nullopt;
  const cv::Mat twice = Enlarged(region, 2.0);
  BarcodeAgreement agreement;
  if (unconfirmed)
    agreement.Add(*unconfirmed);
  for (const std::function<cv::Mat()> &prepare : BlurredPreparations(region, twice)) {
    const std::vector<BarcodeResult> reads = ReadWithZbar(prepare());
    if (const BarcodeResult *best = BestBarcodeResult(reads))
      if (std::optional<std::string> text = agreement.Add(*best))
        return text;
  }
  return std::nullopt;
}

void ReadEveryBlurredPreparation(const cv::Mat &region, LineVotes &votes) {
  if (region.empty() || region.type() != CV_8UC1 || !HoldsInk(region))
    return;
  const cv::Mat twice = Enlarged(region, 2.0);
  for (const std::function<cv::Mat()> &prepare : BlurredPreparations(region, twice))
    votes.Add(ReadWithZbar(prepare()));
}

} // namespace quillon
