/*
 * Finds a template page's title block on scans and decides which scan and turn shows it best.
 * ScoreTitleBlocks turns pool copies of two scans and hands them to LocateTitleBlock, which cuts a
 * window around the title's expected place and asks FindTextBlocks for blocks grouped from glyph
 * rectangles. The largest fitting block becomes a TitleMatch in scan coordinates, and
 * ChooseTitleBlock ranks the matches by their distance from the template. Right and bottom edges
 * of rectangles are inclusive throughout.
 */
#include <quillon/title_block.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

#include <quillon/barcode_reader.h>
#include <quillon/image_intake.h>
#include <quillon/image_pool.h>
#include <quillon/image_region.h>
#include <quillon/rect_grouping.h>

namespace quillon {

namespace {

// Merge distance when set-up measured no gap between the title's glyphs.
constexpr int kDefaultTitleGap = 15;
// A member lines up with a block's first or last line within this many pixels.
constexpr int kLineTolerance = 10;
// Start value for a minimum search over left edges, so it must exceed the left edges it is
// compared with.
constexpr int kNoLeft = 25535;

// Widened before the product, so a large rectangle cannot overflow int.
long long Area(const TemplateRect &rect) {
  return static_cast<long long>(rect.Width()) * rect.Height();
}

bool Within(double value, double low, double high) { return value >= low && value <= high; }

// Otsu's method picks the threshold from the image itself, so the 0 passed is ignored. The
// inverted output makes dark pixels 255, which is what the contour search and the ink count take
// as foreground. An empty input gives an empty result.
cv::Mat InkOf(const cv::Mat &grey) {
  cv::Mat ink;
  if (!grey.empty())
    cv::threshold(grey, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  return ink;
}

std::vector<TemplateRect> GlyphRects(const cv::Mat &window) {
  std::vector<TemplateRect> glyphs;
  const cv::Mat ink = InkOf(window);
  if (ink.empty())
    return glyphs;
  std::vector<std::vector<cv::Point>> contours;
  // Only outer contours are taken, so the hole in a letter adds no rectangle of its own.
  cv::findContours(ink, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  for (const std::vector<cv::Point> &contour : contours) {
    std::vector<cv::Point> polygon;
    cv::approxPolyDP(contour, polygon, 3.0, true);
    const cv::Rect box = cv::boundingRect(polygon);
    // A speck is dropped only if both sides are at most 2 pixels: 2 x 2 goes, a 1 x 9 stroke
    // stays. The stored edges are inclusive, so x 10 with width 5 gives right 14.
    if (box.width > 2 || box.height > 2)
      glyphs.push_back({box.x, box.y, box.x + box.width - 1, box.y + box.height - 1});
  }
  return glyphs;
}

// Runs one grouping pass: the grouper is loaded first, then grouped, then exported. FindTextBlocks
// uses the aligned mode on a whole window, ShapeBlock the overlapping mode to split a block that
// is too wide.
std::vector<RectGroup> Group(const std::vector<TemplateRect> &rects, int width, int height, int gap,
                             bool aligned) {
  RectGrouper grouper;
  const int reference[2] = {width, height};
  grouper.Init(reference, rects, gap);
  if (aligned)
    grouper.GroupAligned();
  else
    grouper.GroupOverlapping();
  std::vector<RectGroup> groups;
  grouper.Export(groups);
  return groups;
}

bool Inside(const TemplateRect &inner, const TemplateRect &outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

// Mean of the middle third of the sorted bottoms.
double MiddleBottom(std::vector<int> bottoms) {
  std::sort(bottoms.begin(), bottoms.end());
  const double n = static_cast<double>(bottoms.size());
  const double third = n / 3.0;
  double sum = 0.0;
  for (double x = third; x <= 2.0 * n / 3.0; x += 1.0) {
    const auto index = static_cast<std::size_t>(std::trunc(x));
    if (index < bottoms.size())
      sum += bottoms[index];
  }
  return third >= 1.0 ? sum / third : sum;
}

// Trims one block of text to the title's lines.
TemplateRect ShapeBlock(const RectGroup &group, const TemplatePage &page0, int gap) {
  const TemplateRect &title = page0.m_rcTitleBlock;
  const double tw = title.Width();
  const double th = title.Height();
  TemplateRect block = group.rcBounds;
  const double rh = block.Height() / th;
  const double rw = block.Width() / tw;
  const double titleShare = th / page0.m_rcPageId.Height();
  // For a title 100 high, a block with top 40 and height 200 has rh 2.0 and is cut to bottom 140,
  // provided that its width and the title's share of the page id area fit too.
  if (Within(rh, 1.5, 2.9) && Within(rw, 0.9, 1.2) && Within(titleShare, 0.38, 0.53)) {
    // A title printed on two lines: the upper one is the template's block.
    block.bottom = static_cast<int>(std::trunc(block.top + 0.5 * block.Height()));
    return block;
  }

  const std::vector<TemplateRect> &members = group.vecMembers;
  std::vector<int> tops;
  std::vector<int> bottoms;
  for (const TemplateRect &member : members) {
    tops.push_back(member.top);
    bottoms.push_back(member.bottom);
  }
  std::sort(tops.begin(), tops.end());
  const double firstLine = tops[4];
  const double lineStep = tops[1] - tops[0];
  const double lastLine = MiddleBottom(bottoms);
  // A block already about as high as the title keeps its top and bottom. Otherwise the top moves
  // only when the two highest tops lie far apart: with th 100 and tops 10, 50, 52, 53, 55 the step
  // is 40, at least 25, so the top becomes 55.
  if (!Within(rh, 0.9, 1.32)) {
    if (lineStep >= 0.25 * th)
      block.top = static_cast<int>(std::trunc(firstLine));
    block.bottom = static_cast<int>(std::trunc(lastLine + 5));
  }
  // Left and right are rebuilt from the members on the first or last line only, so stray marks
  // between them do not widen the block. The first line is itself a member's top, so at least one
  // member qualifies.
  block.left = kNoLeft;
  block.right = 0;
  for (const TemplateRect &member : members) {
    if (std::abs(member.top - firstLine) <= kLineTolerance ||
        std::abs(member.bottom - lastLine) <= kLineTolerance) {
      block.left = std::min(block.left, member.left);
      block.right = std::max(block.right, member.right);
    }
  }

  if (block.Width() > 1.2 * tw && block.Height() > th) {
    // Still wider than a title: keep the largest cluster of what lies inside.
    std::vector<TemplateRect> inside;
    for (const TemplateRect &member : members)
      if (Inside(member, block))
        inside.push_back(member);
    if (!inside.empty()) {
      const std::vector<RectGroup> parts = Group(inside, block.Width(), block.Height(), gap, false);
      const auto largest =
          std::max_element(parts.begin(), parts.end(), [](const RectGroup &a, const RectGroup &b) {
            return Area(a.rcBounds) < Area(b.rcBounds);
          });
      block = largest->rcBounds;
    }
  }
  return block;
}

int TitleGap(const TemplatePage &page0) {
  return page0.m_nTitleGap != 0 ? page0.m_nTitleGap : kDefaultTitleGap;
}

} // namespace

// Appends to blocks without clearing it. Bounds are recomputed before shaping because ShapeBlock
// starts from them, and groups under five members are skipped because it reads the fifth top.
void FindTextBlocks(const cv::Mat &window, const TemplatePage &page0, int gap,
                    std::vector<TemplateRect> &blocks) {
  std::vector<RectGroup> groups = Group(GlyphRects(window), window.cols, window.rows, gap, true);
  RecomputeGroupBounds(groups);
  for (const RectGroup &group : groups)
    if (group.vecMembers.size() >= 5)
      blocks.push_back(ShapeBlock(group, page0, gap));
}

// The second test admits a title that grew in height only: for a 200 x 40 template, 190 x 80 has
// area ratio 1.9 and fails the first, but its ratios 0.95 and 2.0 pass the second. The template
// sizes must not be zero.
bool TitleBlockSizeAccepted(int w, int h, int templateWidth, int templateHeight) {
  const double areaRatio =
      static_cast<double>(w) * h / (static_cast<double>(templateWidth) * templateHeight);
  const double rw = static_cast<double>(w) / templateWidth;
  const double rh = static_cast<double>(h) / templateHeight;
  return Within(areaRatio, 0.76, 1 / 0.76) || (Within(rw, 0.9, 1 / 0.9) && Within(rh, 0.95, 2.24));
}

bool LocateTitleBlock(const cv::Mat &scan, const TemplatePage &page0, TitleMatch &match,
                      int frontShift[2]) {
  const TemplateRect &title = page0.m_rcTitleBlock;
  const int tw = title.Width();
  const int th = title.Height();
  if (tw <= 0 || th <= 0 || scan.empty())
    return false;
  // The search reaches sideways by a fifth of the title's width plus 50, and up and down by its
  // height plus 30. A 300 x 60 title gets margins of 110 and 90.
  const int m = static_cast<int>(0.2 * tw + 50);
  const int v = th + 30;
  // The second corner of a cv::Rect is exclusive, hence the + 1 on the inclusive right and bottom.
  const cv::Rect window =
      ClipToImage(cv::Rect(cv::Point(title.left - m, title.top - v),
                           cv::Point(title.right + m + 1, title.bottom + v + 1)),
                  scan.size());
  if (window.empty())
    return false;
  PoolMatHolder holder;
  cv::Mat *copy = MakeFittedPoolMat(holder, window.height, window.width, scan.type());
  if (!copy)
    return false;
  scan(window).copyTo(*copy);
  std::vector<TemplateRect> blocks;
  FindTextBlocks(*copy, page0, TitleGap(page0), blocks);

  const double templateAspect = static_cast<double>(tw) / th;
  const double middle = window.width * 0.5;
  std::vector<TemplateRect> candidates;
  for (const TemplateRect &block : blocks) {
    const int w = block.Width();
    const int h = block.Height();
    if (w <= 0 || h <= 0)
      continue;
    // The block's centre must lie near the middle of the clipped window. The division is in whole
    // pixels: a window 410 wide has its middle at 205 and allows distances below 68.
    if (!(std::abs((block.left + block.right) / 2 - middle) < window.width / 6))
      continue;
    const double aspect = templateAspect / (static_cast<double>(w) / h);
    const double rw = static_cast<double>(w) / tw;
    const double rh = static_cast<double>(h) / th;
    // Either the proportions match, or one side matches closely and the other is large enough. A
    // 300 x 60 title has aspect 5 and a 280 x 50 block 5.6, so the quotient 0.89 passes at once.
    if (Within(aspect, 0.69, 1 / 0.7) || (Within(rw, 0.9, 1 / 0.9) && (rh >= 0.61 || h >= th)) ||
        (Within(rh, 0.9, 1 / 0.9) && w >= tw))
      candidates.push_back(block);
  }
  if (candidates.empty())
    return false;
  // Only the largest candidate goes on. If it then fails the size test the search ends, with no
  // second try on a smaller one.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const TemplateRect &a, const TemplateRect &b) { return Area(a) > Area(b); });
  const TemplateRect &best = candidates.front();
  // Blocks are in window coordinates; adding the window's origin brings them back to the scan's.
  const TemplateRect found = {best.left + window.x, best.top + window.y, best.right + window.x,
                              best.bottom + window.y};
  if (!TitleBlockSizeAccepted(found.Width(), found.Height(), tw, th))
    return false;

  int shiftX = found.right - title.right;
  int shiftY = found.top - title.top;
  if (shiftX > tw || shiftY > 3 * th)
    shiftX = shiftY = 0;
  frontShift[0] = shiftX;
  frontShift[1] = shiftY;

  match.rcFound = found;
  const cv::Mat ink = InkOf(CopyRegion(scan, ToCvRect(found)));
  match.dInk = ink.empty() ? 0.0 : cv::countNonZero(ink);
  // The sum leaves out the block's last row and column; the area counts them.
  const cv::Rect summed =
      ClipToImage({found.left, found.top, found.Width() - 1, found.Height() - 1}, scan.size());
  const double sum = summed.empty() ? 0.0 : cv::sum(scan(summed))[0];
  match.dMean = sum / static_cast<double>(Area(found));
  return true;
}

// Takes the candidates by value, since it fills in ratios, shifts and scores, then removes and
// reorders entries. chosen is written only when kTitleBlockChosen is returned.
int ChooseTitleBlock(std::vector<TitleMatch> candidates, const TemplatePage &page0,
                     TitleMatch &chosen) {
  if (candidates.empty())
    return kNoTitleBlock;
  const TemplateRect &title = page0.m_rcTitleBlock;
  const int tw = title.Width();
  const int th = title.Height();
  for (TitleMatch &c : candidates) {
    const int w = c.rcFound.Width();
    const int h = c.rcFound.Height();
    c.dWidthRatio = static_cast<double>(w) / tw;
    c.dHeightRatio = static_cast<double>(h) / th;
    const double areaRatio =
        static_cast<double>(static_cast<long long>(h) * w) / static_cast<double>(th * tw);
    c.nShiftX = c.rcFound.right - title.right;
    c.nShiftY = c.rcFound.top - title.top;
    // Lower is better. Ratios are dimensionless, while shifts, grey level and ink enter in raw
    // units. For a 300 x 60 title found as 285 x 60, with shifts 3 and -2, mean off by 4 and ink
    // off by 200, the terms are 0 + 0.025 + 0.5 + 0.4 + 0.01 + 20 = 20.935, so ink dominates.
    c.dScore = 0.5 * std::abs(c.dHeightRatio - 1) + 0.5 * std::abs(c.dWidthRatio - 1) +
               0.1 * (std::abs(c.nShiftX) + std::abs(c.nShiftY)) +
               0.1 * std::abs(c.dMean - page0.m_dTitleMean) + 0.2 * std::abs(1 - areaRatio) +
               0.1 * std::abs(c.dInk - page0.m_dTitleInk);
  }
  const bool anyBarcode = std::any_of(candidates.begin(), candidates.end(),
                                      [](const TitleMatch &c) { return c.bBarcode; });
  if (anyBarcode)
    std::erase_if(candidates, [](const TitleMatch &c) { return !c.bBarcode; });
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const TitleMatch &a, const TitleMatch &b) { return a.dScore < b.dScore; });
  // With a barcode read, the best score wins without the size test below.
  if (anyBarcode) {
    chosen = candidates.front();
    return kTitleBlockChosen;
  }
  // LocateTitleBlock also accepts by area, so a match of 0.85 width and 0.95 height can arrive
  // here; it is passed over for the next best score.
  for (const TitleMatch &c : candidates)
    if (c.dWidthRatio >= 0.9 && c.dHeightRatio >= 0.9) {
      chosen = c;
      return kTitleBlockChosen;
    }
  return kNoPlausibleTitleBlock;
}

int ScoreTitleBlocks(const cv::Mat &first, const cv::Mat &second, int baseAngle,
                     const TemplatePage &page0, TitleMatch &chosen, int frontShift[2]) {
  std::vector<TitleMatch> candidates;
  const cv::Mat *scans[2] = {&first, &second};
  for (int n = 0; n < 2; ++n) {
    // The turns work on a pool copy, so the caller's scans stay unchanged.
    PoolMatHolder holder;
    cv::Mat *turned = MakeFittedPoolMat(holder, scans[n]->rows, scans[n]->cols, scans[n]->type());
    if (!turned)
      continue;
    scans[n]->copyTo(*turned);
    // Turns add up on the same image: a baseAngle of 90 is searched at 90, then at 270. A failed
    // turn therefore ends this scan, while a title not found still lets the half turn be tried.
    for (int extra : {0, 180}) {
      // The second candidate turns the first by a further half turn.
      if (RotatePoolImage(extra == 0 ? baseAngle : 180, turned, holder) < 0)
        break;
      TitleMatch candidate;
      candidate.nAngle = baseAngle + extra;
      candidate.nScan = n + 1;
      if (!LocateTitleBlock(*turned, page0, candidate, frontShift))
        continue;
      // The barcode is read only where the title block was found, so a barcode alone never makes a
      // candidate.
      candidate.bBarcode = ReadPageBarcode(*turned, page0.m_rcBarcode, candidate.strBarcode);
      candidates.push_back(std::move(candidate));
    }
  }
  return ChooseTitleBlock(std::move(candidates), page0, chosen);
}

} // namespace quillon
