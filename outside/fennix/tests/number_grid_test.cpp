// Number grids as blank pages print and scan them: write-in boxes close above the grid, columns
// printed in groups, pages turned on the scanner's glass, pale print.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "editor_fixture.h"
#include "fennix/number_grid.h"

namespace {

using fennix::PageRect;

// How a blank page comes back from the scanner: turned about its centre (white beyond the
// paper), scaled, on greyer paper, blurred, with sensor noise and JPEG.
struct ScanLook {
  double degrees = 0.0;
  double scale = 1.0;
  int paper = 255;
  double blur = 0.0;
  double noise = 0.0;
  int jpeg = 0;
};

struct ScannedPage {
  cv::Mat grey;
  cv::Matx23d matrix; // page pixels to scan pixels
};

ScannedPage Scan(const cv::Mat &grey, const ScanLook &look) {
  ScannedPage scan;
  const cv::Point2f centre(static_cast<float>(grey.cols) / 2.0f,
                           static_cast<float>(grey.rows) / 2.0f);
  scan.matrix = cv::getRotationMatrix2D(centre, look.degrees, look.scale);
  cv::Mat paper;
  grey.convertTo(paper, CV_8U, look.paper / 255.0);
  cv::warpAffine(paper, scan.grey, scan.matrix, grey.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT,
                 cv::Scalar(255));
  if (look.blur > 0)
    cv::GaussianBlur(scan.grey, scan.grey, cv::Size(), look.blur);
  if (look.noise > 0) {
    cv::Mat noise(scan.grey.size(), CV_16S);
    cv::RNG(7).fill(noise, cv::RNG::NORMAL, 0, look.noise);
    cv::Mat sum;
    scan.grey.convertTo(sum, CV_16S);
    sum += noise;
    sum.convertTo(scan.grey, CV_8U);
  }
  if (look.jpeg > 0) {
    std::vector<uchar> bytes;
    cv::imencode(".jpg", scan.grey, bytes, {cv::IMWRITE_JPEG_QUALITY, look.jpeg});
    scan.grey = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
  }
  return scan;
}

cv::Point2d CentreOf(const PageRect &rect) {
  return {(rect.left + rect.right) / 2.0, (rect.top + rect.bottom) / 2.0};
}

cv::Point2d Moved(const cv::Matx23d &m, cv::Point2d p) {
  return {m(0, 0) * p.x + m(0, 1) * p.y + m(0, 2), m(1, 0) * p.x + m(1, 1) * p.y + m(1, 2)};
}

// The rect around where the matrix takes the rect's corners.
PageRect MovedAround(const cv::Matx23d &m, const PageRect &rect) {
  std::vector<cv::Point2f> corners;
  for (const int x : {rect.left, rect.right})
    for (const int y : {rect.top, rect.bottom})
      corners.push_back(cv::Point2f(Moved(m, cv::Point2d(x, y))));
  return fennix::FromCvRect(cv::boundingRect(corners));
}

// Every printed column with its ten digits, each cell's centre within `tolerance` pixels of
// where the matrix takes the printed one.
void ExpectGridAsPrinted(const std::vector<std::vector<PageRect>> &found,
                         const std::vector<sheetgen::NumberColumn> &printed,
                         const cv::Matx23d &matrix, double tolerance) {
  ASSERT_EQ(found.size(), printed.size());
  for (std::size_t c = 0; c < found.size(); ++c) {
    ASSERT_EQ(found[c].size(), 10u) << "column " << c;
    for (std::size_t digit = 0; digit < 10; ++digit) {
      const cv::Point2d want = Moved(matrix, CentreOf(AsPageRect(printed[c].cells[digit])));
      EXPECT_LE(cv::norm(CentreOf(found[c][digit]) - want), tolerance)
          << "column " << c << " digit " << digit;
    }
  }
}

const cv::Matx23d kUnmoved(1, 0, 0, 0, 1, 0);

// Write-ins a little off the grid's pitch and a little larger than a cell are no row of it, at
// every resolution: each column keeps its ten digits, 0 the first.
TEST(NumberGridTest, WriteInsCloseAboveTheGridAreNoRow) {
  for (const int dpi : {150, 200, 300})
    for (const int off : {2, 4, 6, 8, 10}) {
      const std::string layout =
          "a4-200@" + std::to_string(dpi) + "+write-ins-off-" + std::to_string(off);
      SCOPED_TRACE(layout);
      const sheetgen::PageGeometry &front = PagesOf(layout).sheet.pages[0];
      const auto found =
          fennix::FindNumberGrid(PagesOf(layout).grey[0], AsPageRect(front.examNumberRect), {}, {});
      ExpectGridAsPrinted(found, front.numberColumns, kUnmoved, 2.0);
    }
}

// A grid printed in groups of four columns, 0.5 to 3 mm more apart between groups, keeps every
// column: 8 and 10 digits, boxes and small grey rings.
TEST(NumberGridTest, ColumnsPrintedInGroupsAreAllKept) {
  for (const char *base : {"a4-200", "a3-wide", "letter-80-digital@150"})
    for (const char *gap : {"0.5", "1", "2", "3"}) {
      const std::string layout = std::string(base) + "+group-gap-" + gap;
      SCOPED_TRACE(layout);
      const sheetgen::PageGeometry &front = PagesOf(layout).sheet.pages[0];
      const fennix::NumberGrid grid = fennix::AnalyseNumberGrid(
          PagesOf(layout).grey[0], AsPageRect(front.examNumberRect), {}, {});
      ExpectGridAsPrinted(grid.columns, front.numberColumns, kUnmoved, 2.0);
      EXPECT_TRUE(grid.leftOut.empty());
    }
}

// A blank page turned up to 3 degrees on the glass (2.5 for the 150-dpi boxes of a3-wide, whose
// outlines turned further are no boxes to the box finder): the grid is found along its own rows,
// every cell where the page put it.
TEST(NumberGridTest, AGridOnATurnedPageIsFoundAlongItsRows) {
  const std::vector<double> upTo3 = {0.5, 1.0, 2.0, 2.5, 3.0, -2.5, -3.0};
  const std::vector<double> upTo2_5 = {0.5, 1.0, 2.0, 2.5, -2.5};
  const struct {
    const char *layout;
    const std::vector<double> &degrees;
  } cases[] = {{"a4-200", upTo3},
               {"a3-wide", upTo2_5},
               {"letter-80-digital@150", upTo3},
               {"a4-200+group-gap-2", upTo3}};
  for (const auto &[layout, turns] : cases)
    for (const double degrees : turns) {
      SCOPED_TRACE(std::string(layout) + " turned " + std::to_string(degrees));
      const sheetgen::PageGeometry &front = PagesOf(layout).sheet.pages[0];
      const ScannedPage scan = Scan(PagesOf(layout).grey[0], {.degrees = degrees});
      const PageRect rect =
          fennix::Grow(MovedAround(scan.matrix, AsPageRect(front.examNumberRect)), 6);
      ExpectGridAsPrinted(fennix::FindNumberGrid(scan.grey, rect, {}, {}), front.numberColumns,
                          scan.matrix, 3.0);
    }
}

// Pale rings printed in grey 130 at 150 dpi, their digits inside: the rings are the cells, not
// the digits' closed loops (6, 8, 9); and a typical scan of a 150-dpi page of boxes keeps every
// cell of every column.
TEST(NumberGridTest, PalePrintAndScannedBoxesKeepEveryCell) {
  const struct {
    const char *layout;
    ScanLook look;
  } cases[] = {
      {"letter-80-digital@150+grey-130", {}},
      {"a4-200@150",
       {.degrees = 0.61, .scale = 0.995, .paper = 243, .blur = 0.9, .noise = 2.3, .jpeg = 85}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.layout);
    const sheetgen::PageGeometry &front = PagesOf(c.layout).sheet.pages[0];
    const ScannedPage scan = Scan(PagesOf(c.layout).grey[0], c.look);
    const PageRect rect =
        fennix::Grow(MovedAround(scan.matrix, AsPageRect(front.examNumberRect)), 6);
    ExpectGridAsPrinted(fennix::FindNumberGrid(scan.grey, rect, {}, {}), front.numberColumns,
                        scan.matrix, 3.0);
  }
}

// A column of printed boxes in the drawn area that the grid does not keep (four boxes beside
// columns of ten) is named as left out, so the editor can say so.
TEST(NumberGridTest, APrintedColumnThatIsNoGridColumnIsNamed) {
  cv::Mat page(600, 640, CV_8U, cv::Scalar(255));
  for (int c = 0; c < 8; ++c)
    for (int d = 0; d < (c == 7 ? 4 : 10); ++d)
      cv::rectangle(page, cv::Rect(60 + 47 * c, 100 + 35 * d, 38, 24), cv::Scalar(0), 1);
  const fennix::NumberGrid grid = fennix::AnalyseNumberGrid(page, {50, 90, 500, 470}, {}, {});
  EXPECT_EQ(grid.columns.size(), 7u);
  ASSERT_EQ(grid.leftOut.size(), 1u);
  EXPECT_EQ(grid.leftOut[0], (PageRect{389, 100, 426, 228}));
}

} // namespace
