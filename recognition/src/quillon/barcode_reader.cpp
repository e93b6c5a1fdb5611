#include <quillon/barcode_reader.h>

#include <optional>

#include <opencv2/imgproc.hpp>
#include <zbar.h>
// After zbar: ZXing defines macros (FormatError and kin) that clash with zbar's names.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <quillon/blurred_barcode.h>
#include <quillon/image_region.h>

namespace quillon {

namespace {

// Binarisation thresholds step up from Otsu's by this much.
constexpr int kThresholdStep = 20;
constexpr double kBarGradient = 180.0;

// An image whose rows follow each other without gaps, as both decoders read it.
cv::Mat Continuous(const cv::Mat &grey) { return grey.isContinuous() ? grey : grey.clone(); }

cv::Mat *ScratchImage(BarcodeDecoder &decoder, const cv::Mat &like, cv::Mat &heap) {
  if (decoder.nUsePool != 0)
    if (cv::Mat *pooled = MakeFittedPoolMat(decoder.holder, like.rows, like.cols, like.type()))
      return pooled;
  heap.create(like.size(), like.type());
  return &heap;
}

bool IsSingleValued(const cv::Mat &image) {
  double lowest = 0.0;
  double highest = 0.0;
  cv::minMaxLoc(image, &lowest, &highest);
  return lowest == highest;
}

cv::Mat Resized(const cv::Mat &image, int cols, int rows) {
  cv::Mat out;
  cv::resize(image, out, cv::Size(std::max(cols, 1), std::max(rows, 1)), 0, 0, cv::INTER_LINEAR);
  return out;
}

} // namespace

void DecodeWithZbar(BarcodeDecoder &decoder, const cv::Mat &grey) {
  if (grey.empty() || grey.type() != CV_8UC1)
    return;
  const cv::Mat pixels = Continuous(grey);
  zbar::ImageScanner scanner;
  scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::Image image(static_cast<unsigned>(pixels.cols), static_cast<unsigned>(pixels.rows), "Y800",
                    pixels.data, static_cast<unsigned long>(pixels.total()));
  scanner.scan(image);
  for (zbar::Image::SymbolIterator symbol = image.symbol_begin(); symbol != image.symbol_end();
       ++symbol) {
    BarcodeResult result;
    result.strSymbology = symbol->get_type_name();
    result.strText = symbol->get_data();
    result.nQuality = symbol->get_quality();
    for (int i = 0; i < symbol->get_location_size(); ++i)
      result.vecPoints.emplace_back(symbol->get_location_x(i), symbol->get_location_y(i));
    decoder.vecResults.push_back(std::move(result));
  }
  image.set_data(nullptr, 0);
}

std::vector<BarcodeResult> ReadWithZbar(const cv::Mat &grey) {
  BarcodeDecoder decoder;
  try {
    DecodeWithZbar(decoder, grey);
  } catch (const zbar::Exception &) {
    decoder.vecResults.clear();
  }
  return std::move(decoder.vecResults);
}

void DecodeWithZxing(BarcodeDecoder &decoder, const cv::Mat &grey) {
  if (grey.empty() || grey.type() != CV_8UC1)
    return;
  const cv::Mat pixels = Continuous(grey);
  const ZXing::ImageView view(pixels.data, pixels.cols, pixels.rows, ZXing::ImageFormat::Lum);
  ZXing::DecodeHints hints;
  hints.setBinarizer(ZXing::Binarizer::GlobalHistogram);
  // This ZXing reports "nothing found" through an invalid result, not an exception.
  const ZXing::Result found = ZXing::ReadBarcode(view, hints);
  if (!found.isValid())
    return;
  BarcodeResult result;
  result.strText = found.text();
  if (!result.strText.empty())
    decoder.vecResults.push_back(std::move(result));
}

int DecodeBarcodeRetry(BarcodeDecoder &decoder, const cv::Mat &grey, int useZxing) {
  if (grey.empty())
    return -1;
  decoder.vecResults.clear();
  cv::Mat heap;
  cv::Mat *binary = ScratchImage(decoder, grey, heap);
  cv::Mat otsu;
  const double threshold = cv::threshold(grey, otsu, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  const int first = static_cast<int>(threshold);
  if (first >= 255)
    return -1;
  // Each pass reads the same grey image with zbar (and ZXing when asked); only the opened
  // binarisation changes from pass to pass. The decoders are deterministic, so the grey image
  // is read once: passes after the first could only repeat its answer.
  try {
    DecodeWithZbar(decoder, grey);
  } catch (const zbar::Exception &) {
  }
  if (!decoder.vecResults.empty())
    return 0;
  if (useZxing != 0) {
    DecodeWithZxing(decoder, grey);
    return decoder.vecResults.empty() ? -1 : 0;
  }
  const cv::Mat kernel = cv::Mat::ones(3, 3, CV_8U);
  cv::Mat opened;
  cv::Mat previous; // the last opening read, which gave nothing
  for (int d = first; d < 255; d += kThresholdStep) {
    cv::threshold(grey, *binary, d, 255, cv::THRESH_BINARY);
    cv::morphologyEx(*binary, opened, cv::MORPH_OPEN, kernel);
    // A single-valued image has no edges to read, and the opening just read gave nothing:
    // reading either could not find anything.
    if (IsSingleValued(opened) || SamePixels(opened, previous))
      continue;
    try {
      DecodeWithZbar(decoder, opened);
    } catch (const zbar::Exception &) {
    }
    if (!decoder.vecResults.empty())
      return 0;
    std::swap(opened, previous);
  }
  return -1;
}

const BarcodeResult *BestBarcodeResult(const std::vector<BarcodeResult> &results) {
  if (results.empty() || results.front().strText.empty())
    return nullptr;
  const BarcodeResult *best = &results.front();
  for (const BarcodeResult &result : results)
    if (result.nQuality > best->nQuality)
      best = &result;
  return best;
}

cv::Mat LocateBarcodeBars(const cv::Mat &region) {
  cv::Mat blurred;
  cv::GaussianBlur(region, blurred, cv::Size(3, 3), 0);
  cv::Mat gradX;
  cv::Mat gradY;
  cv::Sobel(blurred, gradX, CV_16S, 1, 0, 3, 1, 0);
  cv::Sobel(blurred, gradY, CV_16S, 0, 1, 3, 1, 0);
  cv::Mat absX;
  cv::Mat absY;
  cv::convertScaleAbs(gradX, absX, 1, 0);
  cv::convertScaleAbs(gradY, absY, 1, 0);
  // Vertical bars give strong horizontal gradients and weak vertical ones.
  cv::Mat difference;
  cv::subtract(absX, absY, difference);
  cv::Mat smooth;
  cv::blur(difference, smooth, cv::Size(3, 3));
  cv::Mat bars;
  cv::threshold(smooth, bars, kBarGradient, 255, cv::THRESH_BINARY);
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7));
  cv::morphologyEx(bars, bars, cv::MORPH_CLOSE, kernel);
  cv::erode(bars, bars, kernel);
  for (int i = 0; i < 3; ++i)
    cv::dilate(bars, bars, kernel);
  std::vector<std::vector<cv::Point>> contours;
  cv::findContours(bars, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_NONE);
  const std::vector<cv::Point> *largest = nullptr;
  for (const std::vector<cv::Point> &contour : contours)
    if (!largest || contour.size() > largest->size())
      largest = &contour;
  if (!largest)
    return {};
  return region(cv::boundingRect(*largest)).clone();
}

namespace {

// The grey images a box is read on: the bars at several scales (or the whole box when no bars
// stand out), then the box enlarged, then that smoothed along the bars and sharpened across them.
// Bars blurred at a low resolution merge where the gradient search and the thresholds look, so
// the last two are made only when asked for.
class BoxImages {
public:
  explicit BoxImages(const cv::Mat &region) : m_region(region) {
    const cv::Mat bars = LocateBarcodeBars(region);
    if (bars.empty()) {
      m_regular = {region};
      return;
    }
    const int w = bars.cols;
    const int h = bars.rows;
    const cv::Mat narrowed = Resized(bars, static_cast<int>(0.7 * w), h);
    m_regular = {Resized(bars, 2 * w, 2 * h), Resized(bars, 2 * w, 4 * h), region,
                 Resized(narrowed, 2 * w, 3 * h)};
  }
  const std::vector<cv::Mat> &Regular() const { return m_regular; }
  const cv::Mat &Enlarged() {
    if (m_enlarged.empty())
      cv::resize(m_region, m_enlarged, cv::Size(), 2.0, 2.0, cv::INTER_CUBIC);
    return m_enlarged;
  }
  const cv::Mat &Sharpened() {
    if (m_sharpened.empty()) {
      cv::Mat along;
      cv::GaussianBlur(Enlarged(), along, cv::Size(1, 9), 0.0, 3.0);
      cv::Mat soft;
      cv::GaussianBlur(along, soft, cv::Size(0, 0), 2.0);
      cv::addWeighted(along, 2.0, soft, -1.0, 0.0, m_sharpened);
    }
    return m_sharpened;
  }

private:
  cv::Mat m_region;
  std::vector<cv::Mat> m_regular;
  cv::Mat m_enlarged;
  cv::Mat m_sharpened;
};

// The lines of every image of the box and of the blurred-code preparations, when the read that
// settled could be a misread: zbar reads most of a blurred Code 128's lines right or not at all,
// and a few of them as another text whose check character happens to pass. A text is taken only
// when it holds a clear majority of the lines.
std::optional<std::string> MajorityOfLines(BoxImages &images, const cv::Mat &region,
                                           const BarcodeResult &settled,
                                           const std::vector<BarcodeResult> &settledReads) {
  LineVotes votes;
  for (const cv::Mat &image : images.Regular())
    votes.Add(ReadWithZbar(image));
  votes.Add(ReadWithZbar(images.Enlarged()));
  votes.Add(ReadWithZbar(images.Sharpened()));
  // A read of a binarisation: its lines are not among those of the grey images.
  if (!votes.Holds(settled.strText))
    votes.Add(settledReads);
  ReadEveryBlurredPreparation(region, votes);
  if (!votes.Disagree())
    return settled.strText;
  return votes.ClearMajority();
}

} // namespace

bool ReadBarcodeInBox(const cv::Mat &page, const TemplateRect &box, int useZxing,
                      std::string &text) {
  if (page.empty() || box.IsZero())
    return false;
  const cv::Mat region = CopyRegion(page, ToCvRect(box));
  if (region.empty())
    return false;
  BarcodeDecoder decoder;
  BoxImages images(region);
  bool decoded = false;
  for (const cv::Mat &attempt : images.Regular())
    if (DecodeBarcodeRetry(decoder, attempt, useZxing) == 0) {
      decoded = true;
      break;
    }
  const bool readAtOnce = decoded;
  if (!decoded)
    decoded = DecodeBarcodeRetry(decoder, images.Enlarged(), useZxing) == 0 ||
              DecodeBarcodeRetry(decoder, images.Sharpened(), useZxing) == 0;
  const BarcodeResult *best = decoded ? BestBarcodeResult(decoder.vecResults) : nullptr;
  if (best && !SettledOnManyLines(decoder.vecResults)) {
    const std::optional<std::string> majority =
        MajorityOfLines(images, region, *best, decoder.vecResults);
    if (!majority)
      return false;
    if (*majority != best->strText) {
      text = *majority;
      return true;
    }
  }
  // On the enlarged and sharpened box, zbar finds codes without a check character in the
  // remains of others (an interleaved 2 of 5 in a blurred Code 128): such a read waits for a
  // second one to confirm it.
  if (best && (readAtOnce || !CarriesNoCheck(*best))) {
    text = best->strText;
    return true;
  }
  const std::optional<std::string> blurred = ReadBlurredBarcode(region, best);
  if (!blurred)
    return false;
  text = *blurred;
  return true;
}

bool ReadPageBarcode(const cv::Mat &page, const TemplateRect &box, std::string &text) {
  if (box.IsZero() || page.empty())
    return false;
  const cv::Rect region = ClipToImage(
      cv::Rect(cv::Point(box.left - 50, box.top - 30), cv::Point(box.right + 51, box.bottom + 31)),
      page.size());
  if (region.empty())
    return false;
  BarcodeDecoder decoder;
  decoder.nUsePool = 1;
  cv::Mat heap;
  cv::Mat *copy = ScratchImage(decoder, page(region), heap);
  page(region).copyTo(*copy);
  DecodeBarcodeRetry(decoder, *copy, 0);
  const BarcodeResult *best = BestBarcodeResult(decoder.vecResults);
  if (!best)
    return false;
  text = best->strText;
  return true;
}

} // namespace quillon
