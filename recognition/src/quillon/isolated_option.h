// Judging one single box (absent, discipline, volume, course, elective) by absolute fill ratios.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include <quillon/debug_folders.h>
#include <quillon/paper_slot.h>
#include <quillon/template_model.h>

namespace quillon {

// Pixels at or below this grey count as dark in a single box.
constexpr int kIsolatedDarkGrey = 209;
// A filled box keeps at most this share of paper-white pixels.
constexpr double kMostBrightRatio = 0.4;

// The least share of near-dark pixels of a filled box in mode 0 or 1; a negative value for any
// other mode.
double NearDarkMinimum(int mode);

// Share of dark pixels in the located and shrunk box: 0 with nothing to count, -1 when the box
// cannot be located.
double BoxDarkRatio(const cv::Mat &image, const TemplateRect &box, TemplateRect &located);

// Fills dBrightRatio, dNearDarkRatio and dInkGrey of the option from its rcFound, against the
// page's blank level. 0.
int AnalyseBoxFill(const cv::Mat &image, OptionBox &option, double blankLevel);

// 2 (upper fill level), 1 (lower) or 0 from the three measures.
int DecideIsolatedFill(double darkRatio, double brightRatio, double nearDarkRatio,
                       double nearDarkMinimum, double fillLow, double fillHigh);

// The recognizer's two fill thresholds (recog_Paras).
struct FillLevels {
  double low = 0.62;
  double high = 0.66;
};

// The judgement of one single box: 2 or 1 for the upper or lower fill level, 0 not filled, -1
// bad page, mode or box; located is the box as found on the page (zero unless it was measured).
struct IsolatedJudgement {
  int fill = -1;
  TemplateRect located;
};

// Judges box (template coordinates) on the registered page with the given mode (0 or 1), after
// the front's option pre-pass when it has not run for this sheet. The located box is drawn on
// the output page; the debug mode also writes that page.
IsolatedJudgement JudgeIsolatedOption(const std::vector<TemplatePage> &pages,
                                      std::vector<PaperSlot> &papers, int page,
                                      const TemplateRect &box, int mode, FillLevels levels,
                                      const DebugOutput &debug);

// The tool entry: judges every single box and elective item of both pages in mode 1, printing
// each kind's caption, and records where each elective item was found. backName names the sheet
// when an elective group has no choice. 0.
int JudgeSingleOptionTest(const std::vector<TemplatePage> &pages, std::vector<PaperSlot> &papers,
                          FillLevels levels, const DebugOutput &debug, const std::string &backName);

} // namespace quillon
