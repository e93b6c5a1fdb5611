// Telling front from back by the title's text block: the block measured on the template at
// set-up is searched on each candidate scan and compared by geometry, grey level and ink.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include <quillon/sheet_attach.h>
#include <quillon/template_model.h>

namespace quillon {

// Outcomes of ScoreTitleBlocks.
constexpr int kTitleBlockChosen = 0;
constexpr int kNoTitleBlock = -2;          // no candidate showed the title block
constexpr int kNoPlausibleTitleBlock = -3; // none (without a barcode) had a plausible size

// Text blocks of a grey window in window coordinates, measured against template page 0's title
// block and title area; gap is the merge distance.
void FindTextBlocks(const cv::Mat &window, const TemplatePage &page0, int gap,
                    std::vector<TemplateRect> &blocks);

// Whether a block of w x h found for the template block Tw x Th is the title block: its area
// between 0.76 and 1 / 0.76 of the template block's, or its width between 0.9 and 1 / 0.9 and
// its height between 0.95 and 2.24 times the template block's.
bool TitleBlockSizeAccepted(int w, int h, int templateWidth, int templateHeight);

// Searches the title block of template page 0 near its place on a turned grey scan sized like
// the template. Found: fills rcFound, dMean and dInk of match and sets frontShift to the block's
// edge shift (both 0 when implausibly far).
bool LocateTitleBlock(const cv::Mat &scan, const TemplatePage &page0, TitleMatch &match,
                      int frontShift[2]);

// Scores the recorded candidates (rcFound, dMean, dInk, bBarcode set) and picks one: a candidate
// on which the barcode was read wins; otherwise the best-scoring one at least 0.9 of the block's
// width and height.
int ChooseTitleBlock(std::vector<TitleMatch> candidates, const TemplatePage &page0,
                     TitleMatch &chosen);

// The four candidates of both matching copies (each turned by baseAngle, then a half turn more),
// searched, barcode-read and scored. kTitleBlockChosen with chosen set, or a failure.
int ScoreTitleBlocks(const cv::Mat &first, const cv::Mat &second, int baseAngle,
                     const TemplatePage &page0, TitleMatch &chosen, int frontShift[2]);

} // namespace quillon
