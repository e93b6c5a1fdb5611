#include <quillon/number_grid.h>

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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
// The grid's light is taken at this many pixels to a step: the paper between its cells is only a
// few pixels wide, so the page's coarser squares each hold print and, where a shadow's edge
// crosses the grid, the light closed over them comes out too dark beside the edge (a column of
// light pencil there measured as empty).
constexpr int kGridLightStep = 2;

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

// Share of the grid's surroundings, averaged over small squares, at or below the paper in full
// light: a shadow darkens the paper, nothing lightens it.
constexpr double kFullLightQuantile = 0.97;
constexpr int kFullLightSquare = 4;

// The paper in full light beside a shadow's edge: high among the surroundings' greys, which are
// averaged over small squares first so that noise lifts no single pixel above it.
double FullLightPaper(const cv::Mat &surroundings) {
  cv::Mat small;
  cv::resize(surroundings, small,
             cv::Size(std::max(1, surroundings.cols / kFullLightSquare),
                      std::max(1, surroundings.rows / kFullLightSquare)),
             0, 0, cv::INTER_AREA);
  std::array<int, 256> counts{};
  for (int y = 0; y < small.rows; ++y)
    for (const uchar grey : cv::Mat_<uchar>(small.row(y)))
      ++counts[grey];
  const double wanted = kFullLightQuantile * static_cast<double>(small.total());
  double seen = 0.0;
  for (int grey = 0; grey < 256; ++grey)
    if ((seen += counts[grey]) >= wanted)
      return grey;
  return 255.0;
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
  std::nth_element(sizes.begin(), sizes.begin() + sizes.size() / 2, sizes.end());
  const int cellSize = sizes[sizes.size() / 2];
  const cv::Rect around = GridSurroundings(image, columns, cellSize);
  if (around.empty())
    return image;
  // The cells are lit to the paper beside the shadow, not to the grid's own: where most cells lie
  // in the shadow, that is shaded too, and the paper around a cell at the shadow's edge is mostly
  // the shadow's; light pencil in the light then measures like an empty cell in the shadow.
  const double paper = std::max(*high, FullLightPaper(image(around)));
  if (*std::min_element(papers.begin(), papers.end()) >= kShadedShare * paper)
    return image;
  cv::Mat lit = image.clone();
  InFullLight(image(around), paper, cellSize, kGridLightStep).copyTo(lit(around));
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

// How much darker than empty the cell is, beyond the grid's paper darkening.
double DarkeningFromEmpty(const NumberCell &cell, double paperDarkening) {
  return cell.dEmptyGrey - cell.dMeanGrey - paperDarkening;
}

bool DarkerThanEmpty(const NumberCell &cell, double paperDarkening, double least) {
  return cell.dEmptyGrey == kNotMeasured || DarkeningFromEmpty(cell, paperDarkening) >= least;
}

// Pencil or ink fills the cell, and it is clearly darker than empty.
bool FilledCell(const cv::Mat &image, const NumberCell &cell, double paperDarkening) {
  return !image.empty() && cell.dEmptyGrey != kNotMeasured &&
         DarkerThanEmpty(cell, paperDarkening, kFilledDigitDarkening) &&
         AreaFilled(SumPeakBins(cell.hist).Grey(), LocalPaperGrey(image, cell.rcFound));
}

// A column that gives no digit though its darkest cell is darker than empty by this share of the
// median darkening of the grid's digits holds something unread (light pencil at a shadow's edge,
// dirt): the number is left to the operator rather than read a digit short.
constexpr double kDoubtfulDigitShare = 0.5;

void ProcessNumOpts(const cv::Mat &image, PaperSlot &slot, std::string &text) {
  const double paperDarkening = GridPaperDarkening(slot.vecNumberGroups);
  std::vector<const NumberCell *> digits;
  std::string read;
  std::vector<double> digitDarkenings;
  std::vector<double> emptyDarkenings; // the darkest cell of each column without a digit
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
    const bool measured = cell.dEmptyGrey != kNotMeasured;
    const bool clear = darkest < kDigitDarkest && palest - darkest > kDigitContrast &&
                       DarkerThanEmpty(cell, paperDarkening, kDigitEmptyDarkening);
    if (!clear && !FilledCell(image, cell, paperDarkening)) {
      if (measured)
        emptyDarkenings.push_back(DarkeningFromEmpty(cell, paperDarkening));
      continue;
    }
    read += std::to_string(position);
    digits.push_back(&cell);
    if (measured)
      digitDarkenings.push_back(DarkeningFromEmpty(cell, paperDarkening));
  }
  if (!digitDarkenings.empty()) {
    const double doubtful = kDoubtfulDigitShare * PaperDarkening(std::move(digitDarkenings));
    if (std::any_of(emptyDarkenings.begin(), emptyDarkenings.end(),
                    [doubtful](double darkening) { return darkening >= doubtful; }))
      return;
  }
  text += read;
  for (const NumberCell *cell : digits) {
    if (slot.pOutputImage)
      DrawBox(kGreen, 1, *slot.pOutputImage, cell->rcFound);
    if (slot.pColorOutput)
      DrawBox(kGreen, 1, *slot.pColorOutput, cell->rcFound);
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
