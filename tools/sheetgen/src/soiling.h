// Dirt a candidate's hand leaves on questions left unanswered, faint and no mark: graphite
// smeared by the hand across a row of options, what an eraser leaves of a fill, a thumbprint of
// graphite-dirty skin beside an option, a grey ink stamp. Nobody reads any of it as an answer, so
// the truth of the options under it stays empty.
#pragma once

#include <array>

#include <opencv2/core.hpp>

#include "random.h"
#include "sheetgen/profile.h"
#include "sheetgen/sheet_template.h"
#include "sheetgen/truth.h"

namespace sheetgen {

// True when the profile asks for any of this dirt.
bool WantsSoiling(const Profile &profile);

// On the filled-in pages, over the unanswered questions, as the profile asks. Dirt wider than a
// question is laid only where it covers no option of an answered question.
void SoilUnanswered(std::array<cv::Mat, 2> &pages, const SheetTemplate &sheet,
                    const std::array<PageTruth, 2> &truth, const Profile &profile, Random &random);

} // namespace sheetgen
