#include <quillon/number_grid.h>

#include <algorithm>

#include <opencv2/core.hpp>

#include <quillon/library_log.h>
#include <quillon/option_measure.h>

namespace quillon {

namespace {

const cv::Scalar kGreen(0, 255, 0);

void PreProcessNumOpts(const cv::Mat &image, PaperSlot &slot) {
  for (NumberColumn &column : slot.vecNumberGroups)
    for (NumberCell &cell : column.vecCells) {
      TemplateRect located;
      MeasureNumberCell(image, cell.rcCell, located, cell);
      cell.rcFound = located;
    }
}

void ProcessNumOpts(PaperSlot &slot, std::string &text) {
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
    if (!(darkest < kDigitDarkest && palest - darkest > kDigitContrast))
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
                       NumberCell &cell) {
  located = {};
  if (image.empty())
    return;
  if (SnapBoxStd(image, box, located) < 0) {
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

int JudgeNumberCode(const TemplatePage &, PaperSlot &slot, std::string &text) {
  static const cv::Mat none;
  const cv::Mat &image = slot.pMatchedImage ? *slot.pMatchedImage : none;
  try {
    PreProcessNumOpts(image, slot);
  } catch (const cv::Exception &error) {
    NotifyMessage("PreProcessNumOpts", error.what());
  }
  if (slot.vecNumberGroups.empty())
    return 0;
  try {
    ProcessNumOpts(slot, text);
  } catch (const cv::Exception &error) {
    NotifyMessage("ProcessNumOpts", error.what());
  }
  return 0;
}

} // namespace quillon
