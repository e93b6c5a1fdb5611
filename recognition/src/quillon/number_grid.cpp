#include <quillon/number_grid.h>

#include <algorithm>
#include <climits>
#include <vector>

#include <opencv2/core.hpp>

#include <quillon/library_log.h>
#include <quillon/option_measure.h>

namespace quillon {

namespace {

const cv::Scalar kGreen(0, 255, 0);

// Half the template's gap between a cell and the same cell of the neighbouring columns: a cell
// slid further would measure its neighbour's mark.
int LargestSideShift(const std::vector<NumberColumn> &columns, std::size_t c, std::size_t k) {
  const TemplateRect &cell = columns[c].vecCells[k].rcCell;
  int gap = INT_MAX;
  for (std::size_t other = 0; other < columns.size(); ++other) {
    if (other == c || k >= columns[other].vecCells.size())
      continue;
    const TemplateRect &next = columns[other].vecCells[k].rcCell;
    if (next.left > cell.right)
      gap = std::min(gap, next.left - cell.right - 1);
    else if (next.right < cell.left)
      gap = std::min(gap, cell.left - next.right - 1);
  }
  return gap == INT_MAX ? INT_MAX : std::max(gap, 0) / 2;
}

// The grid's paper is taken high among the paper around its cells: a shadow darkens some.
constexpr double kGridPaperQuantile = 0.9;

// The part of the page the grid's light is taken from: its cells and the reach of the light
// around them.
cv::Rect GridSurroundings(const cv::Mat &image, const std::vector<NumberColumn> &columns,
                          int cellSize) {
  cv::Rect grid;
  for (const NumberColumn &column : columns)
    for (const NumberCell &cell : column.vecCells)
      grid |=
          cv::Rect(cell.rcCell.left, cell.rcCell.top, cell.rcCell.Width(), cell.rcCell.Height());
  const int margin = 3 * cellSize;
  return cv::Rect(grid.x - margin, grid.y - margin, grid.width + 2 * margin,
                  grid.height + 2 * margin) &
         cv::Rect(0, 0, image.cols, image.rows);
}

// Measures the cells; where a shadow's edge crosses the grid (some cell's paper well below the
// grid's), measures them again on the grid in full light, as the choice boxes are. The image the
// cells were measured on.
cv::Mat PreProcessNumOpts(const cv::Mat &image, PaperSlot &slot) {
  std::vector<NumberColumn> &columns = slot.vecNumberGroups;
  MeasureNumberCells(image, columns);
  if (image.empty())
    return image;
  std::vector<double> papers;
  std::vector<int> sizes;
  for (const NumberColumn &column : columns)
    for (const NumberCell &cell : column.vecCells) {
      papers.push_back(LocalPaperGrey(image, cell.rcFound));
      sizes.push_back(std::max(cell.rcCell.Width(), cell.rcCell.Height()));
    }
  if (papers.empty())
    return image;
  const auto high = papers.begin() + static_cast<std::ptrdiff_t>(
                                         kGridPaperQuantile * static_cast<double>(papers.size()));
  std::nth_element(papers.begin(), high, papers.end());
  const double paper = *high;
  if (*std::min_element(papers.begin(), papers.end()) >= kShadedShare * paper)
    return image;
  std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
  const int cellSize = sizes[sizes.size() / 2];
  const cv::Rect around = GridSurroundings(image, columns, cellSize);
  if (around.empty())
    return image;
  cv::Mat lit = image.clone();
  InFullLight(image(around), paper, cellSize).copyTo(lit(around));
  MeasureNumberCells(lit, columns);
  return lit;
}

// Over the grid's cells measured empty at set-up: most cells of a grid are empty.
double GridPaperDarkening(const std::vector<NumberColumn> &columns) {
  std::vector<double> darkenings;
  for (const NumberColumn &column : columns)
    for (const NumberCell &cell : column.vecCells)
      if (cell.dEmptyGrey != kNotMeasured)
        darkenings.push_back(cell.dEmptyGrey - cell.dMeanGrey);
  return PaperDarkening(std::move(darkenings));
}

bool DarkerThanEmpty(const NumberCell &cell, double paperDarkening, double least) {
  return cell.dEmptyGrey == kNotMeasured ||
         cell.dEmptyGrey - cell.dMeanGrey - paperDarkening >= least;
}

// Pencil or ink fills the cell, and it is clearly darker than empty.
bool FilledCell(const cv::Mat &image, const NumberCell &cell, double paperDarkening) {
  return !image.empty() && cell.dEmptyGrey != kNotMeasured &&
         DarkerThanEmpty(cell, paperDarkening, kFilledDigitDarkening) &&
         AreaFilled(SumPeakBins(cell.hist).Grey(), LocalPaperGrey(image, cell.rcFound));
}

void ProcessNumOpts(const cv::Mat &image, PaperSlot &slot, std::string &text) {
  const double paperDarkening = GridPaperDarkening(slot.vecNumberGroups);
  for (const NumberColumn &column : slot.vecNumberGroups) {
    double darkest = 255.0;
    double palest = 0.0;
    std::size_t position = 0;
    for (std::size_t k = 0; k < column.vecCells.size(); ++k) {
      const double grey = column.vecCells[k].dMeanGrey;
      if (grey < darkest) {
        darkest = grey;
        position = k;
      }
      palest = std::max(palest, grey);
    }
    const NumberCell &cell = column.vecCells[position];
    const bool clear = darkest < kDigitDarkest && palest - darkest > kDigitContrast &&
                       DarkerThanEmpty(cell, paperDarkening, kDigitEmptyDarkening);
    if (!clear && !FilledCell(image, cell, paperDarkening))
      continue;
    text += std::to_string(position);
    const TemplateRect &found = column.vecCells[position].rcFound;
    if (slot.pOutputImage)
      DrawBox(kGreen, 1, *slot.pOutputImage, found);
    if (slot.pColorOutput)
      DrawBox(kGreen, 1, *slot.pColorOutput, found);
  }
}

} // namespace

void MeasureNumberCell(const cv::Mat &image, const TemplateRect &box, TemplateRect &located,
                       NumberCell &cell, int largestShiftX) {
  located = {};
  if (image.empty())
    return;
  if (SnapBoxStd(image, box, located, largestShiftX) < 0) {
    located = {};
    return;
  }
  if (RectXywhOutsideImage(image, located.left, located.top, located.Width(), located.Height()))
    ClampRectToImage(image, located);
  const int dx = static_cast<int>((box.right - box.left) / 10.0);
  const int dy = static_cast<int>((box.bottom - box.top) / 10.0);
  located.left = std::max(located.left + dx, 0);
  located.right = std::min(image.cols - 1, located.right - dx);
  located.top = std::max(located.top + dy, 0);
  located.bottom = std::min(image.rows - 1, located.bottom - dy);
  if (located.right < located.left || located.bottom < located.top) {
    // Nothing of the cell is left to measure: it reads as "no pixels counted".
    cell.hist = GreyHistogram();
    cell.dMeanGrey = kNoPixelsGrey;
    return;
  }
  cell.hist = BuildGreyHistogram(
      image(cv::Rect(located.left, located.top, located.Width(), located.Height())));
  cell.dMeanGrey = WellFilledMeanGrey(cell.hist);
}

void MeasureNumberCells(const cv::Mat &image, std::vector<NumberColumn> &columns) {
  for (std::size_t c = 0; c < columns.size(); ++c)
    for (std::size_t k = 0; k < columns[c].vecCells.size(); ++k) {
      NumberCell &cell = columns[c].vecCells[k];
      TemplateRect located;
      MeasureNumberCell(image, cell.rcCell, located, cell, LargestSideShift(columns, c, k));
      cell.rcFound = located;
    }
}

int JudgeNumberCode(const TemplatePage &, PaperSlot &slot, std::string &text) {
  cv::Mat image = slot.pMatchedImage ? *slot.pMatchedImage : cv::Mat();
  try {
    image = PreProcessNumOpts(image, slot);
  } catch (const cv::Exception &error) {
    NotifyMessage("PreProcessNumOpts", error.what());
  }
  if (slot.vecNumberGroups.empty())
    return 0;
  try {
    ProcessNumOpts(image, slot, text);
  } catch (const cv::Exception &error) {
    NotifyMessage("ProcessNumOpts", error.what());
  }
  return 0;
}

} // namespace quillon
