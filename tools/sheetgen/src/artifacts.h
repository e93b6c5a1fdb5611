// What scanners and paper add to a sheet that no person reads as a mark: dirt on the paper, the
// other side showing through thin paper, an eraser's grey smear beside an answer, a shadow along
// one edge and dust streaks along the feed. Each is drawn from its own random stream, so a corpus
// with an artifact holds the same sheets as one without.
#pragma once

#include <array>

#include <opencv2/core.hpp>

#include "random.h"
#include "scan_simulation.h"
#include "sheetgen/profile.h"
#include "sheetgen/sheet_template.h"
#include "sheetgen/truth.h"

namespace sheetgen {

// True when the profile asks for any artifact.
bool WantsArtifacts(const Profile &profile);

// On the filled-in pages: grey smears over empty options of answered questions (their truth
// becomes erased residue, still not a mark), then dirt smudges and specks over empty options.
void DirtyPages(std::array<cv::Mat, 2> &pages, const SheetTemplate &sheet,
                std::array<PageTruth, 2> &truth, const Profile &profile, Random &random);

// Each page shows the other, mirrored, through the paper.
void ShowThrough(std::array<cv::Mat, 2> &pages, const Profile &profile, Random &random);

// On the front's paper, as the profile asks: a black block over about 3 x 3 options, a crease
// and a line across an option row, a line through the title. True when a block was laid.
bool CoverOrCrossFront(std::array<cv::Mat, 2> &pages, const SheetTemplate &sheet,
                       const Profile &profile, Random &random);

// The shadow band and the streaks of one page's scan; streaks run through an option's column
// half of the time.
void PlanScanArtifacts(ScanPlan &plan, const PageGeometry &page, const Profile &profile,
                       Random &random);

} // namespace sheetgen
