/*
 * Draws a two-sided answer sheet in memory, describes it as JSON, and then simulates scanning it.
 * One page routine paints each mark and records its position from the same rectangle, so the
 * image, the JSON and the stored geometry agree. Scanning starts from such a page and its anchor
 * squares: print faults are painted onto a copy, the copy is warped by a known matrix, and the
 * fold is painted last. The same matrix is available separately, so a test can work out where a
 * template point lands in the scan.
 */
#include "drawn_sheet.h"

#include <cmath>

#include <json/value.h>
#include <json/writer.h>
#include <opencv2/imgproc.hpp>

namespace drawn {

namespace {

int Px(double mm, int dpi) { return static_cast<int>(std::lround(mm * dpi / 25.4)); }

// Writes left, top, right and bottom with the last two inclusive, hence the minus one: a 39-pixel
// square at x 126 gives 126 and 164.
Json::Value RectJson(const cv::Rect &rect) {
  Json::Value value(Json::arrayValue);
  value.append(rect.x);
  value.append(rect.y);
  value.append(rect.x + rect.width - 1);
  value.append(rect.y + rect.height - 1);
  return value;
}

struct PagePainter {
  cv::Mat image;
  cv::Scalar ink;
  int dpi;

  // The font is taken as 22 pixels high at scale 1. At 200 dpi, 7 mm is 55 pixels, giving scale
  // 2.5 and stroke 4; the stroke never drops below 1, which thin small text relies on.
  void Text(const std::string &text, cv::Point origin, double heightMm) {
    const double scale = Px(heightMm, dpi) / 22.0;
    cv::putText(image, text, origin, cv::FONT_HERSHEY_SIMPLEX, scale, ink,
                std::max(1, static_cast<int>(std::lround(scale * 1.6))), cv::LINE_AA);
  }
};

// Four anchors, a title and a block of row-wise choice questions on one page.
Json::Value DrawPage(DrawnTemplate &sheet, int side, const SheetOptions &options) {
  const int dpi = options.dpi;
  const cv::Size size(Px(210, dpi), Px(297, dpi));
  // Colours are in BGRA order, so the large third value makes the ink red.
  PagePainter painter{cv::Mat(size, CV_8UC4, cv::Scalar(255, 255, 255, 255)),
                      options.redPrint ? cv::Scalar(40, 40, 220, 255) : cv::Scalar(0, 0, 0, 255),
                      dpi};
  Json::Value page(Json::objectValue);
  page["pagenum"] = 65537 + side;
  page["pagevol"] = "A";

  const int anchor = Px(5, dpi);
  // Far enough in that an anchor shifted by 60 pixels keeps its surroundings on the page.
  const int margin = Px(16, dpi);
  Json::Value points(Json::arrayValue);
  for (const cv::Point corner :
       {cv::Point(margin, margin), cv::Point(size.width - margin - anchor, margin),
        cv::Point(margin, size.height - margin - anchor),
        cv::Point(size.width - margin - anchor, size.height - margin - anchor)}) {
    const cv::Rect square(corner, cv::Size(anchor, anchor));
    // Anchors are always printed black, whatever colour the rest is printed in.
    cv::rectangle(painter.image, square, cv::Scalar(0, 0, 0, 255), cv::FILLED);
    // The push order (top left, top right, bottom left, bottom right) fixes the indices that
    // ScanFaults uses to pick anchors.
    sheet.anchors[side].push_back(square);
    points.append(RectJson(square));
  }
  page["anchors"]["index"] = 1;
  page["anchors"]["points"] = points;

  const cv::Point titleOrigin(Px(60, dpi), Px(28, dpi));
  painter.Text(side == 0 ? "FINAL EXAM FRONT" : "FINAL EXAM BACK", titleOrigin, 7);
  const cv::Rect title(Px(50, dpi), Px(17, dpi), Px(130, dpi), Px(16, dpi));
  page["pageID"]["rect"] = RectJson(title);
  page["pageID"]["type"] = 1;
  page["pageID"]["content"] = "";
  if (side == 0)
    sheet.title = title;

  Json::Value choice(Json::arrayValue);
  const int boxW = Px(6, dpi);
  const int boxH = Px(4, dpi);
  // Two columns of ten, filled downwards: q = 13 falls in column 1, row 3, so its boxes start 115
  // mm across and 87 mm down. The back's block sits 20 mm lower, so the two sides differ in
  // layout.
  for (int q = 0; q < 20; ++q) {
    const int column = q / 10;
    const int row = q % 10;
    const int left = Px(30 + column * 85, dpi);
    const int top = Px(60 + row * 9, dpi) + (side == 1 ? Px(20, dpi) : 0);
    painter.Text(std::to_string(q + 1), cv::Point(left - Px(10, dpi), top + boxH), 3);
    // Hides the SheetOptions parameter until the end of the loop body; the subjective check
    // further down reads the parameter again.
    Json::Value options(Json::arrayValue);
    for (int o = 0; o < 4; ++o) {
      const cv::Rect box(left + o * Px(12, dpi), top, boxW, boxH);
      cv::rectangle(painter.image, box, painter.ink, std::max(1, Px(0.3, dpi)));
      painter.Text(std::string(1, static_cast<char>('A' + o)),
                   cv::Point(box.x + Px(1.5, dpi), box.y + boxH - Px(0.8, dpi)), 2.5);
      options.append(RectJson(box));
      // The centre of the inclusive pixel range, not of the outer edges: x 236 with width 47
      // covers 236 to 282 and gives 259.
      sheet.optionCentres[side].emplace_back((2 * box.x + box.width - 1) / 2.0,
                                             (2 * box.y + box.height - 1) / 2.0);
    }
    Json::Value question(Json::objectValue);
    // Numbering runs on across the sides, 1 to 20 on the front and 21 to 40 on the back, although
    // the printed numbers restart at 1.
    question["index"] = q + 1 + side * 20;
    question["type"] = 1;
    question["direction"] = 0;
    question["options"] = options;
    choice.append(question);
  }
  page["choice"] = choice;

  if (options.subjective && side == 0) {
    const cv::Rect area(Px(20, dpi), Px(170, dpi), Px(170, dpi), Px(90, dpi));
    cv::rectangle(painter.image, area, painter.ink, std::max(1, Px(0.4, dpi)));
    Json::Value scoreBoxes(Json::arrayValue);
    scoreBoxes.append(RectJson(cv::Rect(area.x + 5, area.y + 5, Px(20, dpi), Px(8, dpi))));
    page["subjective"][0]["scoreBoxes"] = scoreBoxes;
  }
  // Shares the pixels rather than copying them; the reference count keeps them alive once the
  // painter is gone.
  sheet.pages[side] = painter.image;
  return page;
}

} // namespace

DrawnTemplate DrawTemplate(const SheetOptions &options) {
  DrawnTemplate sheet;
  Json::Value root(Json::arrayValue);
  // The front must be appended first, so that the position in the JSON array equals the side
  // index.
  root.append(DrawPage(sheet, 0, options));
  root.append(DrawPage(sheet, 1, options));
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  sheet.text = Json::writeString(builder, root);
  return sheet;
}

// OpenCV turns counter-clockwise for positive angles, so the negation makes positive degrees
// clockwise on screen. Adding the shift to the last column applies it after the scaling, so it is
// in scan pixels.
cv::Mat ScanMatrix(const ScanTransform &transform, const cv::Size &page) {
  const cv::Point2f centre(page.width / 2.0f, page.height / 2.0f);
  cv::Mat matrix = cv::getRotationMatrix2D(centre, -transform.degrees, transform.scale);
  matrix.at<double>(0, 2) += transform.shiftX;
  matrix.at<double>(1, 2) += transform.shiftY;
  return matrix;
}

cv::Mat ScanPage(const cv::Mat &page, const std::vector<cv::Rect> &anchors,
                 const ScanTransform &transform, const ScanFaults &faults) {
  // A plain Mat copy would share pixels, and the faults would then be painted into the caller's
  // template.
  cv::Mat paper = page.clone();
  for (const int index : faults.erasedAnchors)
    cv::rectangle(paper, anchors.at(index), cv::Scalar(250, 250, 250, 255), cv::FILLED);
  // Offsets are in template pixels, because the move happens before the warp. Moves follow
  // erasures, so an anchor in both lists still appears at its new place. An index outside the list
  // throws from at().
  for (const auto &[index, offset] : faults.movedAnchors) {
    cv::rectangle(paper, anchors.at(index), cv::Scalar(255, 255, 255, 255), cv::FILLED);
    cv::rectangle(paper, anchors.at(index) + offset, cv::Scalar(0, 0, 0, 255), cv::FILLED);
  }
  cv::Mat scan;
  cv::warpAffine(paper, scan, ScanMatrix(transform, page.size()), page.size(), cv::INTER_LINEAR,
                 cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255, 255));
  // Painted after the warp, so the flap stays in the scan's corner at a fixed 220 pixels whatever
  // the transform.
  if (faults.foldedCorner) {
    // The folded flap shows the dark scanner lid behind it.
    const int w = scan.cols;
    const std::vector<cv::Point> flap = {{w - 220, 0}, {w, 0}, {w, 220}};
    cv::fillConvexPoly(scan, flap, cv::Scalar(2, 2, 2, 255));
  }
  return scan;
}

// The channel and bit counts are fixed, so the image must be 8-bit with four channels. The record
// only borrows the pixels.
IMAGE_INFO Record(const cv::Mat &bgra) {
  IMAGE_INFO info;
  info.nSize = static_cast<int>(bgra.total() * bgra.elemSize());
  info.pData = bgra.data;
  info.nChannels = 4;
  info.nBitCount = 32;
  info.nWidth = bgra.cols;
  info.nHeight = bgra.rows;
  info.nStep = static_cast<int>(bgra.step);
  return info;
}

cv::Mat Grey(const cv::Mat &bgra) {
  cv::Mat grey;
  cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
  return grey;
}

} // namespace drawn
