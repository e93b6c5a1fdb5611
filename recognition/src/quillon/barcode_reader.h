// Decoding printed barcodes: zbar first, ZXing as the fallback reader.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core/mat.hpp>

#include <quillon/image_pool.h>
#include <quillon/template_model.h>

namespace quillon {

// One decoded symbol.
struct BarcodeResult {
  std::string strSymbology; // zbar's name; empty for ZXing results
  std::string strText;
  int nQuality = 0; // zbar's quality figure; 0 for ZXing results
  std::vector<std::pair<int, int>> vecPoints;
};

// The context of one barcode read.
struct BarcodeDecoder {
  PoolMatHolder holder;
  int nUsePool = 0; // non-zero: scratch images come from the image pool
  std::vector<BarcodeResult> vecResults;
};

void DecodeWithZbar(BarcodeDecoder &decoder, const cv::Mat &grey);
void DecodeWithZxing(BarcodeDecoder &decoder, const cv::Mat &grey);
// zbar's reads of the image; none when zbar throws.
std::vector<BarcodeResult> ReadWithZbar(const cv::Mat &grey);
// Tries zbar on the image (and ZXing, or zbar on opened binarisations, when that finds nothing)
// over a series of thresholds. 0 when something was decoded, -1 otherwise.
int DecodeBarcodeRetry(BarcodeDecoder &decoder, const cv::Mat &grey, int useZxing);
// The first result, replaced by any later one of strictly higher quality; null when there is
// none or the first one is empty.
const BarcodeResult *BestBarcodeResult(const std::vector<BarcodeResult> &results);

// The part of a barcode box that holds the bars (strong horizontal gradients); empty when
// there is none.
cv::Mat LocateBarcodeBars(const cv::Mat &region);
// Reads the printed barcode in the box (inclusive corners) of a registered page: the bars are
// cropped and tried at several scales, then the whole box enlarged and sharpened, and when all
// of that fails, the reads for blurred codes (ReadBlurredBarcode). A linear code read on few
// lines is read along the lines of all those images, and where they read different texts it is
// taken only by a clear majority of them, else left unread. True with the text on success.
bool ReadBarcodeInBox(const cv::Mat &page, const TemplateRect &box, int useZxing,
                      std::string &text);
// Reads the barcode near the template's barcode box on a page before registration.
bool ReadPageBarcode(const cv::Mat &page, const TemplateRect &box, std::string &text);

} // namespace quillon
