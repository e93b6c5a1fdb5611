// Judging one single box (absent, discipline, volume, course, elective) on a registered page.
#include <quillon/isolated_option.h>

#include <algorithm>
#include <iostream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <quillon/debug_folders.h>
#include <quillon/option_judgement.h>
#include <quillon/option_measure.h>

namespace quillon {

namespace {

// White specks of at most this area inside a pencil stroke count as ink.
constexpr double kLargestSpeck = 3.0;

// The page-0 pre-pass supplies the blank level; it is the same for every box of one sheet.
void EnsureFrontMeasured(const std::vector<TemplatePage> &pages, PaperSlot &front) {
  // Skipped once the front slot is marked as measured, or when there is no template page to
  // measure it by.
  if (!front.bOptionsMeasured && !pages.empty())
    PreProcessObjections(pages[0], front);
}

} // namespace

// The negative value makes JudgeIsolatedOption stop before it touches a page.
double NearDarkMinimum(int mode) {
  switch (mode) {
  case 0:
    return 0.6;
  case 1:
    return 0.5;
  default:
    return -1.0;
  }
}

// Reads one byte a pixel, so the image must already be 8-bit grey. On success located holds the
// shrunk box, which the caller goes on to measure.
double BoxDarkRatio(const cv::Mat &image, const TemplateRect &box, TemplateRect &located) {
  if (image.empty())
    return 0.0;
  if (SnapBoxStd(image, box, located) < 0)
    return -1.0;
  if (RectXywhOutsideImage(image, located.left, located.top, located.Width(), located.Height()))
    ClampRectToImage(image, located);
  // A tenth of the template box's span comes off each side: a box from 100 to 140 loses 4 columns
  // left and right. Spans under 10 lose nothing. The shift is taken from the template box, not
  // from the located one.
  const int dx = static_cast<int>((box.right - box.left) / 10.0);
  const int dy = static_cast<int>((box.bottom - box.top) / 10.0);
  located.left = std::max(located.left + dx, 0);
  located.right = std::min(image.cols - 1, located.right - dx);
  located.top = std::max(located.top + dy, 0);
  located.bottom = std::min(image.rows - 1, located.bottom - dy);
  if (located.top >= located.bottom)
    return 0.0;
  // Darker paper (aged, or where the scanner's light falls off) is not ink.
  const int darkGrey =
      std::min(kIsolatedDarkGrey, static_cast<int>(LocalPaperGrey(image, box)) - kInkBelowPaper);
  long long all = 0;
  long long dark = 0;
  for (int y = located.top; y < located.bottom; ++y) {
    const unsigned char *row = image.ptr<unsigned char>(y);
    for (int x = std::max(located.left, 0); x < located.right; ++x) {
      ++all;
      dark += row[x] <= darkGrey ? 1 : 0;
    }
  }
  // When the shrinking leaves no columns the loops count nothing, and the test avoids dividing by
  // zero.
  return all > 0 ? static_cast<double>(dark) / static_cast<double>(all) : 0.0;
}

// Judges greys relative to blankLevel. The shares are taken over the full area of rcFound, so
// parts of the box that lie off the image lower them.
int AnalyseBoxFill(const cv::Mat &image, OptionBox &option, double blankLevel) {
  const TemplateRect &found = option.rcFound;
  const double area = static_cast<double>(found.Height()) * found.Width();
  const double t1 = blankLevel - 15;
  const double t2 = blankLevel - 30;
  cv::Mat grey;
  const cv::Rect region = cv::Rect(found.left, found.top, found.Width(), found.Height()) &
                          cv::Rect(0, 0, image.cols, image.rows);
  // Cloned because the specks are painted into grey below, and the page itself must keep its
  // pixels.
  if (!region.empty())
    grey = image(region).clone();

  cv::Mat bright;
  if (!grey.empty()) {
    cv::threshold(grey, bright, t1, 255, cv::THRESH_BINARY);
    std::vector<std::vector<cv::Point>> contours;
    std::vector<cv::Vec4i> hierarchy;
    cv::findContours(bright.clone(), contours, hierarchy, cv::RETR_TREE, cv::CHAIN_APPROX_SIMPLE);
    for (std::size_t i = 0; i < contours.size(); ++i) {
      // contourArea measures along pixel centres: a single pixel has area 0 and a 2 x 2 block 1,
      // so both are specks, while a 3 x 3 block has 4 and stays bright.
      if (cv::contourArea(contours[i]) > kLargestSpeck)
        continue;
      cv::drawContours(bright, contours, static_cast<int>(i), cv::Scalar(0), cv::FILLED);
      // Five below t1 makes a filled speck count as light ink, with a third of the full weight in
      // the average below.
      cv::drawContours(grey, contours, static_cast<int>(i), cv::Scalar(t1 - 5), cv::FILLED);
    }
  }

  double weighted = 0.0;
  double weights = 0.0;
  for (int y = 0; y < grey.rows; ++y) {
    const unsigned char *row = grey.ptr<unsigned char>(y);
    for (int x = 0; x < grey.cols; ++x) {
      const double g = row[x];
      // The weight falls from 1 at t2 to 0 at t1. With a blank level of 200, t1 is 185 and t2 170:
      // grey 160 weighs 1, grey 180 a third and grey 190 nothing. One pixel each of 160 and 180
      // averages 165.
      const double weight = g < t2 ? 1.0 : g < t1 ? (t1 - g) / (t1 - t2) : 0.0;
      weighted += g * weight;
      weights += weight;
    }
  }
  // A box wholly off the image gets a bright share of 0, which alone would pass as inked; its
  // near-dark share is then 0 too, and that fails the minimum of either mode.
  option.dBrightRatio = bright.empty() || area <= 0 ? 0.0 : cv::countNonZero(bright) / area;
  option.dInkGrey = grey.rows == 0 || weights == 0.0 ? kNoPixelsGrey : weighted / weights;
  // Counts pixels up to 30 above the average ink grey, so with an average of 165 greys up to 195
  // are included.
  long long near = 0;
  for (int y = 0; y < grey.rows; ++y) {
    const unsigned char *row = grey.ptr<unsigned char>(y);
    for (int x = 0; x < grey.cols; ++x)
      near += row[x] <= option.dInkGrey + 30 ? 1 : 0;
  }
  option.dNearDarkRatio = area <= 0 ? 0.0 : static_cast<double>(near) / area;
  return 0;
}

// Both ink conditions must hold before the dark share matters. With levels 0.62 and 0.66, an inked
// box with a dark share of 0.64 gives 1 and one with 0.70 gives 2; a bright share of 0.45 gives 0
// whatever the rest. The upper level is tested first because a share that reaches it reaches the
// lower one too.
int DecideIsolatedFill(double darkRatio, double brightRatio, double nearDarkRatio,
                       double nearDarkMinimum, double fillLow, double fillHigh) {
  const bool inked = brightRatio <= kMostBrightRatio && nearDarkRatio >= nearDarkMinimum;
  if (inked && darkRatio >= fillHigh)
    return 2;
  if (inked && darkRatio >= fillLow)
    return 1;
  return 0;
}

// Each early return leaves fill at -1 and located zero; both are set only after the measuring has
// succeeded. papers must hold exactly two slots, front first, even when only one page is judged.
IsolatedJudgement JudgeIsolatedOption(const std::vector<TemplatePage> &pages,
                                      std::vector<PaperSlot> &papers, int page,
                                      const TemplateRect &box, int mode, FillLevels levels,
                                      const DebugOutput &debug) {
  IsolatedJudgement judgement;
  const double nearMinimum = NearDarkMinimum(mode);
  if (nearMinimum < 0)
    return judgement;
  if (page != 0 && page != 1)
    return judgement;
  if (papers.size() != 2 || pages.empty())
    return judgement;
  PaperSlot &slot = papers[page];
  if (!slot.pMatchedImage || slot.pMatchedImage->empty())
    return judgement;
  // A reference to the slot's own page: the grey conversion below replaces the stored image, so
  // later boxes on that page find one channel and skip it.
  cv::Mat &image = *slot.pMatchedImage;
  EnsureFrontMeasured(pages, papers[0]);
  if (RectOutsideImage(image, box))
    return judgement;
  if (image.channels() > 1)
    cv::cvtColor(image, image, image.channels() == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);

  TemplateRect located;
  const double dark = BoxDarkRatio(image, box, located);
  if (dark < 0)
    return judgement;
  // A scratch record for this call; its measures feed the decision and are then dropped.
  OptionBox option;
  option.rcBox = box;
  option.rcFound = located;
  if (MeasureOptionBox(image, located, option) < 0)
    return judgement;
  PaperSlot &front = papers[0];
  if (front.vecOptions.empty())
    front.dBlankLevel = kNoPixelsGrey;
  // Where the paper around the box is darker than the front page's blank options (the light
  // falls off across a page), the box is judged against its own paper.
  AnalyseBoxFill(image, option, std::min(LocalPaperGrey(image, box), front.dBlankLevel));
  judgement.located = located;
  const int result = DecideIsolatedFill(dark, option.dBrightRatio, option.dNearDarkRatio,
                                        nearMinimum, levels.low, levels.high);
  judgement.fill = result;
  // A box that is not filled is drawn only in debug mode; the two fill levels are drawn in any
  // mode.
  if (slot.pOutputImage) {
    if (result == 2)
      DrawBox(cv::Scalar(0, 255, 0), 1, *slot.pOutputImage, located);
    else if (result == 1)
      DrawBox(cv::Scalar(0, 0, 255), 1, *slot.pOutputImage, located);
    else if (debug.mode != 0)
      DrawBox(cv::Scalar(255, 255, 0), 1, *slot.pOutputImage, located);
  }
  // The same file is rewritten after each judged box of a page, so the last write shows the boxes
  // drawn up to then.
  if (debug.mode != 0 && slot.pOutputImage) {
    const std::string path = "out/" + SafeDebugFolderName(debug.folder) + "/result_c/" +
                             (page == 1 ? debug.backStem : debug.frontStem) + "_c.png";
    MakeDirectoryLevels(path);
    cv::imwrite(path, *slot.pOutputImage);
  }
  return judgement;
}

// The fill values of single boxes are not returned; they show only as drawings on the output page.
// Elective items also leave their located box in papers.
int JudgeSingleOptionTest(const std::vector<TemplatePage> &pages, std::vector<PaperSlot> &papers,
                          FillLevels levels, const DebugOutput &debug,
                          const std::string &backName) {
  auto judge = [&](int page, const TemplateRect &box) {
    return JudgeIsolatedOption(pages, papers, page, box, 1, levels, debug);
  };
  for (std::size_t k = 0; k < 2 && k < pages.size() && k < papers.size(); ++k) {
    const TemplatePage &page = pages[k];
    const int p = static_cast<int>(k);
    // A zero rectangle means the template has no such box, so neither caption nor judgement
    // follows.
    if (!page.m_rcAbsent.IsZero()) {
      std::cout << "absent:";
      judge(p, page.m_rcAbsent);
    }
    if (!page.m_rcOffder.IsZero()) {
      std::cout << "rcOffender:";
      judge(p, page.m_rcOffder);
    }
    if (!page.m_rcVolumn.IsZero()) {
      std::cout << "rcVolumn:";
      judge(p, page.m_rcVolumn);
    }
    for (std::size_t g = 0; g < page.m_vecOptionGroups.size(); ++g) {
      std::cout << "options:";
      bool chosen = false;
      const std::vector<OptionBox> &items = page.m_vecOptionGroups[g].vecBoxes;
      for (std::size_t i = 0; i < items.size(); ++i) {
        const IsolatedJudgement judgement = judge(p, items[i].rcBox);
        // Only the upper level counts as a choice; a group whose best item reaches just the lower
        // level is still reported as having none.
        chosen = judgement.fill == 2 || chosen;
        std::vector<OptionGroup> &copies = papers[k].vecOptionGroups;
        // The sheet's groups may be fewer or shorter than the template's, hence the bounds. A
        // failed judgement stores a zero rectangle here.
        if (g < copies.size() && i < copies[g].vecBoxes.size())
          copies[g].vecBoxes[i].rcFound = judgement.located;
      }
      // The message is the system's own text (GBK on the original console; UTF-8 here).
      if (!chosen)
        std::cout << "未识别到选做题：" << backName << "\n";
    }
    for (const TemplateRect &course : page.m_vecCourse) {
      std::cout << "rcCourses:";
      judge(p, course);
    }
  }
  std::cout.flush();
  return 0;
}

} // namespace quillon
