/*
 * Turns an exam number into a symbol of one pixel per module, then enlarges it to the largest
 * module size, up to a usual print size, that fits the box. DrawBarcode settles size and position
 * before it paints, so a number that does not fit throws with the page untouched.
 */
#include "barcode_render.h"

#include <stdexcept>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <opencv2/imgproc.hpp>

namespace sheetgen {

cv::Mat EncodeSymbol(ExamNumberKind kind, const std::string &text) {
  if (kind == ExamNumberKind::Grid)
    throw std::invalid_argument("a number grid has no printed symbol");
  const auto format = kind == ExamNumberKind::Code128 ? ZXing::BarcodeFormat::Code128
                                                      : ZXing::BarcodeFormat::QRCode;
  ZXing::MultiFormatWriter writer(format);
  writer.setMargin(0);
  const ZXing::BitMatrix bits = writer.encode(text, 0, 0);
  // Every row of a linear code is the same, so one is kept and stretched to the bar height later.
  const int rows = kind == ExamNumberKind::Code128 ? 1 : bits.height();
  cv::Mat symbol(rows, bits.width(), CV_8UC1);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < bits.width(); ++x)
      symbol.at<uchar>(y, x) = bits.get(x, y) ? 0 : 255;
  return symbol;
}

void DrawBarcode(cv::Mat &page, const TemplateRect &box, ExamNumberKind kind,
                 const std::string &text, int dpi) {
  const cv::Mat symbol = EncodeSymbol(kind, text);
  const bool linear = kind == ExamNumberKind::Code128;
  // Module sizes of common label printers: 0.33 mm bars, 0.5 mm QR modules.
  int module = std::max(linear ? 2 : 3, MmToPx(linear ? 0.33 : 0.5, dpi));
  const int quiet = linear ? 10 : 4;
  const int textHeight = linear ? MmToPx(3.5, dpi) : 0;
  auto fits = [&](int m) {
    // The quiet zone counts on both sides: 101 modules of 4 pixels need (101 + 20) * 4 = 484. For
    // Code 128 the height test does not depend on m, so a box that is too low fails at any module
    // size.
    return (symbol.cols + 2 * quiet) * m <= box.Width() &&
           (linear ? MmToPx(8.0, dpi) + textHeight : (symbol.rows + 2 * quiet) * m) <= box.Height();
  };
  while (module > 1 && !fits(module))
    --module;
  if (!fits(module))
    throw std::invalid_argument("the exam number's symbol does not fit its box");

  const int width = symbol.cols * module;
  // Bars grow to 14 mm at most, leaving room for the digits and two modules.
  const int height = linear ? std::min(MmToPx(14.0, dpi), box.Height() - textHeight - 2 * module)
                            : symbol.rows * module;
  const int left = box.left + (box.Width() - width) / 2;
  const int top = box.top + (box.Height() - height - textHeight) / 2;
  cv::Mat scaled;
  // Nearest-neighbour scaling keeps every module a whole number of pixels wide with hard edges.
  if (linear)
    cv::resize(symbol, scaled, cv::Size(width, height), 0, 0, cv::INTER_NEAREST);
  else
    cv::resize(symbol, scaled, cv::Size(), module, module, cv::INTER_NEAREST);

  // The box must lie within the page, or taking the region throws.
  const cv::Rect target(left, top, scaled.cols, scaled.rows);
  cv::Mat region = page(target);
  for (int y = 0; y < scaled.rows; ++y) {
    const uchar *source = scaled.ptr<uchar>(y);
    auto *pixels = region.ptr<cv::Vec3b>(y);
    // Light modules are left unpainted, so the paper shows through.
    for (int x = 0; x < scaled.cols; ++x)
      if (source[x] == 0)
        pixels[x] = cv::Vec3b(20, 20, 20);
  }
  if (linear) {
    const double scale = textHeight / 40.0;
    int baseline = 0;
    // The text is measured first because putText places it by its lower left corner.
    const cv::Size size = cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale,
                                          std::max(1, textHeight / 14), &baseline);
    cv::putText(
        page, text,
        cv::Point(box.left + (box.Width() - size.width) / 2, top + height + size.height + 2),
        cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(20, 20, 20), std::max(1, textHeight / 14),
        cv::LINE_AA);
  }
}

} // namespace sheetgen
