// The front's title region as the reader gets it.
#pragma once

#include <opencv2/core/mat.hpp>

namespace quillon {

// The region found of page's title, turned level about its centre: the page is only
// straightened after the title is read, and a straight cut of a title askew by two degrees
// loses the tops and feet of the glyphs at its ends (学 is read as nothing). A level region is
// the cut itself.
cv::Mat LevelledTitleRegion(const cv::Mat &page, const cv::Rect &found);

// The region's print alone: its paper made evenly white, so a shadow over part of the title
// reads like the rest, and every grey nearer the paper than the cut between print and paper made
// paper, so the other side showing through the sheet leaves no strokes for the reader. A thin line
// through the title (a ruler line, a strike, a streak) is made paper where it lies over paper.
cv::Mat TitlePrintOnly(const cv::Mat &region);

} // namespace quillon
