/*
 * Fills each page's model with figures taken from its blank template image: anchor crops,
 * references and empty-box readings for options and number cells, print probes, and the title
 * block of the first page. The functions share no state but the pages passed in, and all but the
 * title step skip or blank a page whose m_pTemplate is null. AnalyseTitleBlock has to run last,
 * because on success it releases the images the others read. Inside it, ink is thresholded,
 * outlined into glyph boxes, grouped by the widest letter gap, and the largest group becomes the
 * title block.
 */
#include <quillon/template_analysis.h>

#include <algorithm>
#include <map>

#include <opencv2/imgproc.hpp>

#include <quillon/scan_check.h>

#include <quillon/added_ink.h>
#include <quillon/grey_histogram.h>
#include <quillon/image_region.h>
#include <quillon/library_log.h>
#include <quillon/light_shading.h>
#include <quillon/number_grid.h>
#include <quillon/option_dirt.h>
#include <quillon/option_measure.h>
#include <quillon/print_check.h>
#include <quillon/rect_grouping.h>

namespace quillon {

namespace {

// Floor of every reference set here, and the value kept when a histogram has no well-filled bin.
constexpr double kLowestReference = 140.0;
// A box this much paler than the box before it is a printing flaw, not a paler box.
constexpr double kReferenceDrop = 60.0;
constexpr int kLargestGlyphGap = 80;
// Added to the widest gap measured, so a gap of 12 lets the grouper join glyphs up to a setting of
// 17.
constexpr int kTitleGapMargin = 5;

// At most one of left and right is set, and at most one of top and bottom; left and top win when
// an anchor is near both.
struct NearEdges {
  bool left = false;
  bool right = false;
  bool top = false;
  bool bottom = false;
};

// Near means less than two anchor sizes of room. With w 40 and 1000 columns, a left of 79 is near
// the left edge and 80 is not; a right of 919 or more is near the right edge.
NearEdges NearEdgesOf(const TemplateRect &anchor, int cols, int rows) {
  const int w = anchor.Width();
  const int h = anchor.Height();
  NearEdges near;
  near.left = anchor.left - 2 * w < 0;
  near.right = !near.left && anchor.right + 2 * w >= cols - 1;
  near.top = anchor.top - 2 * h < 0;
  near.bottom = !near.top && anchor.bottom + 2 * h >= rows - 1;
  return near;
}

// Mean grey over the well-filled bins; no value when no bin is well filled.
bool WellFilledMean(const GreyHistogram &histogram, double &mean) {
  const WellFilledTotals totals = SumWellFilledBins(histogram);
  // Guards the division below; mean is left untouched on this path.
  if (totals.nCount <= 0)
    return false;
  mean = static_cast<double>(totals.nTotal) / totals.nCount;
  return true;
}

// Otsu's method picks the threshold from the crop itself, so two crops of one page may split ink
// from paper at different greys. The result is inverted because contour tracing, labelling and
// countNonZero all take non-zero pixels as the foreground.
cv::Mat InkOf(const cv::Mat &grey) {
  cv::Mat ink;
  if (!grey.empty())
    cv::threshold(grey, ink, 0, 255, cv::THRESH_BINARY_INV | cv::THRESH_OTSU);
  return ink;
}

using Contours = std::vector<std::vector<cv::Point>>;

// Only outermost outlines are kept, so the hole of a letter, or a mark inside it, gives no glyph
// of its own.
Contours OuterContours(const cv::Mat &ink) {
  Contours contours;
  cv::findContours(ink, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  return contours;
}

// Each outline is simplified with a tolerance of 3 pixels before it is boxed, so a box can be
// slightly tighter than its ink. Right and bottom are inclusive: x 10 with width 5 gives 10 to 14.
std::vector<TemplateRect> GlyphRects(const Contours &contours) {
  std::vector<TemplateRect> glyphs;
  glyphs.reserve(contours.size());
  for (const std::vector<cv::Point> &contour : contours) {
    std::vector<cv::Point> polygon;
    cv::approxPolyDP(contour, polygon, 3.0, true);
    const cv::Rect box = cv::boundingRect(polygon);
    glyphs.push_back({box.x, box.y, box.x + box.width - 1, box.y + box.height - 1});
  }
  return glyphs;
}

long long Area(const TemplateRect &rect) {
  return static_cast<long long>(rect.Width()) * rect.Height();
}

} // namespace

// Shares NearEdgesOf with WideCropRegion so that the place code agrees with the crop; a change to
// the edge test must reach both.
int AnchorPlace(const TemplateRect &anchor, int cols, int rows) {
  const NearEdges near = NearEdgesOf(anchor, cols, rows);
  if (near.left)
    return near.top ? 2 : near.bottom ? 8 : 1;
  if (near.right)
    return near.top ? 4 : near.bottom ? 6 : 5;
  return near.top ? 3 : near.bottom ? 7 : 0;
}

// Near a left edge, left 10 with w 40 gives columns 10 to 130, the anchor staying at the crop's
// outer side. Away from the edges the anchor sits in the middle with one size on either side.
cv::Rect WideCropRegion(const TemplateRect &anchor, int cols, int rows) {
  const int w = anchor.Width();
  const int h = anchor.Height();
  const NearEdges near = NearEdgesOf(anchor, cols, rows);
  const int left = near.left ? anchor.left : near.right ? anchor.right - 3 * w : anchor.left - w;
  const int right = near.left ? anchor.left + 3 * w : near.right ? anchor.right : anchor.right + w;
  const int top = near.top ? anchor.top : near.bottom ? anchor.bottom - 3 * h : anchor.top - h;
  const int bottom = near.top      ? anchor.top + 3 * h
                     : near.bottom ? anchor.bottom
                                   : anchor.bottom + h;
  return {left, top, right - left + 1, bottom - top + 1};
}

// 0 is upper left, 1 lower left, 2 upper right and 3 lower right. The halves use integer division:
// with 101 columns the middle is 50, and a centre at 50 counts as right.
int QuadrantOf(const cv::Point &centre, int cols, int rows) {
  const bool left = cols / 2 > centre.x;
  const bool upper = rows / 2 > centre.y;
  return (left ? 0 : 2) + (upper ? 0 : 1);
}

int MakeAnchorCrops(std::vector<TemplatePage> &pages) {
  for (TemplatePage &page : pages) {
    if (!page.m_pTemplate)
      continue;
    const cv::Mat &image = *page.m_pTemplate;
    for (AnchorSet &set : page.m_vecAnchors) {
      // Cleared so that a second run does not append; the three lists must stay index for index
      // with vecPoints.
      set.vecCrop.clear();
      set.vecWideCrop.clear();
      set.vecPlace.clear();
      for (const TemplateRect &point : set.vecPoints) {
        // Regions are clipped to the template, the crops sized to match.
        set.vecCrop.push_back(CopyRegion(image, ToCvRect(point)));
        set.vecPlace.push_back(AnchorPlace(point, image.cols, image.rows));
        set.vecWideCrop.push_back(CopyRegion(image, WideCropRegion(point, image.cols, image.rows)));
      }
    }
  }
  return static_cast<int>(pages.size());
}

// Works in two passes: the first sets each box's reference grey from its histogram, the second
// measures each box as a sheet's box would be, to record how an empty one looks. The first pass
// depends on the order of m_vecOptions, since a reference can come from the box before.
int CalibrateOptionBoxes(std::vector<TemplatePage> &pages) {
  for (TemplatePage &page : pages) {
    if (!page.m_pTemplate)
      continue;
    const cv::Mat &image = *page.m_pTemplate;
    for (std::size_t j = 0; j < page.m_vecOptions.size(); ++j) {
      OptionBox &box = page.m_vecOptions[j];
      page.m_bQuadrant[QuadrantOf(RectCentre(box.rcBox), image.cols, image.rows)] = true;
      box.hist = BuildGreyHistogram(CopyRegion(image, ToCvRect(box.rcBox)));
      // Set before the early continue, so that a box without a usable mean still has a reference
      // for its successor to compare with.
      box.dReference = kLowestReference;
      double mean = 0.0;
      if (!WellFilledMean(box.hist, mean))
        continue;
      // With a previous reference of 220, a mean of 150 is below 160 and the box takes over 220,
      // while a mean of 165 is kept. The comparison uses the reference, not the raw mean, so a run
      // of such boxes can all inherit the same value.
      const double previous = j > 0 ? page.m_vecOptions[j - 1].dReference : 0.0;
      box.dReference =
          j > 0 && previous - kReferenceDrop > mean ? previous : std::max(kLowestReference, mean);
    }
    if (page.m_vecOptions.empty())
      continue;
    // The first box sets the search margins for the whole page; front() needs the empty check
    // above.
    const SearchMargins margins = OptionSearchMargins(page, page.m_vecOptions.front().rcBox);
    // The map holds pointers, not copies, so m_vecOptions must not grow or be reordered while the
    // loop below uses it.
    const std::map<int, std::vector<const OptionBox *>> questions =
        BoxesByQuestion(page.m_vecOptions);
    for (OptionBox &box : page.m_vecOptions) {
      // Locating and measuring write into a copy, so only the results picked out below reach the
      // real box. Measuring needs the rectangle that locating found, hence the short-circuit
      // order.
      OptionBox probe = box;
      TemplateRect found;
      const bool measured = LocateOptionBox(image, box.rcBox, found, probe, margins.nHorizontal,
                                            margins.nVertical) == 0 &&
                            MeasureOptionBox(image, found, probe) == 0;
      box.dEmptyGrey = measured ? probe.dMeanGrey : kNoPixelsGrey;
      // Has to be set before the shares, sides and darkenings below, which all take it as their
      // paper level.
      box.dEmptyPaperGrey = measured ? LocalPaperGrey(image, found) : kNotMeasured;
      box.dEmptyPeakGrey = measured ? probe.dPeakGrey : kNotMeasured;
      box.dEmptyStrokeShare =
          measured ? StrokeShare(image, probe.rcFound, box.dEmptyPaperGrey) : kNotMeasured;
      box.dEmptyPencilShare =
          measured ? PencilShare(image, probe.rcFound, box.dEmptyPaperGrey) : kNotMeasured;
      if (measured) {
        box.dEmptyDarkSides = DarkSides(image, probe.rcFound, box.dEmptyPaperGrey);
        box.dEmptySideDarkening = PaperDarkeningAround(image, questions.at(box.nGroup), box,
                                                       box.rcBox, box.dEmptyPaperGrey);
        box.dEmptyHalfDarkening = HalfDarkenings(image, probe.rcFound, box.dEmptyPaperGrey);
        KeepPrintAround(image, box, box.dEmptyPaperGrey);
      }
    }
  }
  return static_cast<int>(pages.size());
}

// Unlike option boxes, a cell never inherits its neighbour's reference: it gets its own mean or
// the floor.
int CalibrateNumberCells(std::vector<TemplatePage> &pages) {
  for (TemplatePage &page : pages) {
    if (!page.m_pTemplate)
      continue;
    const cv::Mat &image = *page.m_pTemplate;
    for (NumberColumn &column : page.m_vecNumbers)
      for (NumberCell &cell : column.vecCells) {
        page.m_bQuadrant[QuadrantOf(RectCentre(cell.rcCell), image.cols, image.rows)] = true;
        cell.hist = BuildGreyHistogram(CopyRegion(image, ToCvRect(cell.rcCell)));
        double mean = 0.0;
        cell.dReference =
            WellFilledMean(cell.hist, mean) ? std::max(kLowestReference, mean) : kLowestReference;
      }
    // Measured on a copy so that only the mean grey is taken over, as the empty reading. The
    // copying back pairs cells by index, so it relies on the measurement keeping columns and cells
    // in place.
    std::vector<NumberColumn> probe = page.m_vecNumbers;
    MeasureNumberCells(image, probe);
    for (std::size_t c = 0; c < probe.size(); ++c)
      for (std::size_t k = 0; k < probe[c].vecCells.size(); ++k)
        page.m_vecNumbers[c].vecCells[k].dEmptyGrey = probe[c].vecCells[k].dMeanGrey;
  }
  return static_cast<int>(pages.size());
}

// A page without a template gets empty results instead of being skipped, so nothing from an
// earlier run remains.
int MakePrintProbes(std::vector<TemplatePage> &pages) {
  for (TemplatePage &page : pages) {
    page.m_vecPrintProbes =
        page.m_pTemplate ? PrintProbesOf(*page.m_pTemplate, page) : std::vector<PrintProbe>();
    page.m_vecPagePrintProbes =
        page.m_pTemplate ? PagePrintProbesOf(*page.m_pTemplate, page) : std::vector<PrintProbe>();
    page.m_matLikeness = page.m_pTemplate ? PageLikenessOf(*page.m_pTemplate) : cv::Mat();
  }
  return static_cast<int>(pages.size());
}

// Sweeps the glyphs from left to right, merging those that share columns, and measures between the
// merged spans. Columns 0-10, 5-20 and 26-30 give spans 0-20 and 26-30 and a result of 6. Takes
// its argument by value because it sorts it.
int LineGlyphGap(std::vector<TemplateRect> line) {
  std::stable_sort(line.begin(), line.end(),
                   [](const TemplateRect &a, const TemplateRect &b) { return a.left < b.left; });
  int largest = 0;
  bool open = false;
  int right = 0;
  for (const TemplateRect &glyph : line) {
    if (open && glyph.left <= right) {
      right = std::max(right, glyph.right);
      continue;
    }
    if (open)
      largest = std::max(largest, glyph.left - right);
    open = true;
    right = glyph.right;
  }
  return largest;
}

int MaxGlyphGap(const std::vector<TemplateRect> &glyphs) {
  // Lines are the runs of glyphs whose rows overlap, directly or through others: sorted by top,
  // a line goes on while the next glyph starts no lower than the line's lowest bottom so far.
  std::vector<TemplateRect> sorted = glyphs;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TemplateRect &a, const TemplateRect &b) { return a.top < b.top; });
  int largest = 0;
  for (std::size_t first = 0; first < sorted.size();) {
    int bottom = sorted[first].bottom;
    std::size_t last = first + 1;
    // Rows 0-20, 15-30 and 28-40 form one line although the first and third do not meet; a glyph
    // starting at 41 opens the next.
    while (last < sorted.size() && sorted[last].top <= bottom)
      bottom = std::max(bottom, sorted[last++].bottom);
    const int gap = LineGlyphGap({sorted.begin() + first, sorted.begin() + last});
    // A line whose widest gap is over the limit adds nothing, not even its narrower gaps.
    if (gap <= kLargestGlyphGap)
      largest = std::max(largest, gap);
    first = last;
  }
  return largest;
}

// Each -1 comes before the release at the end, so the template images are still there after a
// failure, though the title image and gap may already be set.
int AnalyseTitleBlock(std::vector<TemplatePage> &pages) {
  if (pages.empty() || !pages[0].m_pTemplate)
    return -1;
  TemplatePage &page = pages[0];
  const cv::Mat &image = *page.m_pTemplate;
  const TemplateRect area = page.m_rcPageId;
  if (area.left < 0 || area.top < 0 || area.right > image.cols - 1 ||
      area.bottom > image.rows - 1 || area.Width() <= 0 || area.Height() <= 0)
    return -1;
  const int width = area.Width();
  const int height = area.Height();
  page.m_pTitleImage = std::make_unique<cv::Mat>(CopyRegion(image, ToCvRect(area)));

  // Counted before any is traced: tracing the outlines of hundreds of thousands takes seconds,
  // labelling them a few milliseconds. Marks inside others' holes count here as well.
  const cv::Mat titleInk = InkOf(*page.m_pTitleImage);
  cv::Mat labels;
  // The returned count includes the background label, hence the minus one.
  const int marks = titleInk.empty() ? 0 : cv::connectedComponents(titleInk, labels, 8, CV_32S) - 1;
  if (marks > static_cast<int>(kMostTitleGlyphs)) {
    Refuse("the title area holds " + std::to_string(marks) +
           " separate marks, more than a title has (at most " + std::to_string(kMostTitleGlyphs) +
           ")");
    return -1;
  }
  const Contours contours = OuterContours(titleInk);
  const std::vector<TemplateRect> glyphs = GlyphRects(contours);
  const int gap = MaxGlyphGap(glyphs);
  // The division is in floating point: at width 100 the limit is 16.67, so a gap of 16 passes and
  // 17 does not.
  if (gap >= width / 6.0)
    return -1;
  page.m_nTitleGap = gap + kTitleGapMargin;

  RectGrouper grouper;
  const int reference[2] = {width, height};
  grouper.Init(reference, glyphs, page.m_nTitleGap);
  grouper.GroupAligned();
  std::vector<RectGroup> blocks;
  grouper.Export(blocks);
  // The sort below compares rcBounds, so the bounds must be current first.
  RecomputeGroupBounds(blocks);
  if (blocks.empty())
    return -1;
  std::stable_sort(blocks.begin(), blocks.end(), [](const RectGroup &a, const RectGroup &b) {
    return Area(a.rcBounds) > Area(b.rcBounds);
  });
  const TemplateRect &block = blocks.front().rcBounds;
  // Glyphs were found in the crop, so the area's origin is added: a block at 12 in an area
  // starting at 300 lies at 312 on the page.
  page.m_rcTitleBlock = {block.left + area.left, block.top + area.top, block.right + area.left,
                         block.bottom + area.top};

  const cv::Rect blockRegion = ToCvRect(page.m_rcTitleBlock);
  const cv::Mat ink = InkOf(CopyRegion(image, blockRegion));
  page.m_dTitleInk = ink.empty() ? 0.0 : cv::countNonZero(ink);
  // The sum leaves out the block's last row and column; the area counts them.
  const cv::Rect summed = ClipToImage(
      {blockRegion.x, blockRegion.y, blockRegion.width - 1, blockRegion.height - 1}, image.size());
  const double sum = summed.empty() ? 0.0 : cv::sum(image(summed))[0];
  // A 100 by 20 block of uniform grey 200 gives 99 * 19 * 200 / 2000 = 188.1, not 200, so compare
  // this only with a mean computed the same way.
  page.m_dTitleMean = sum / static_cast<double>(Area(page.m_rcTitleBlock));

  // Must stay last: image refers to the first page's template. Nulling the pointers makes later
  // calls skip the pages instead of reading released images.
  for (TemplatePage &each : pages) {
    each.m_holder.Release();
    each.m_pTemplate = nullptr;
  }
  return 0;
}

} // namespace quillon
