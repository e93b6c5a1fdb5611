/*
 * Degrades rendered sheets in two ways, both driven by the profile and the random stream the
 * caller passes. DirtyPages, CoverOrCrossFront and ShowThrough change page pixels in place, nearly
 * always by multiplying with a factor of at most one, so print under the dirt stays and only gets
 * darker. PlanScanArtifacts touches no pixels and fills in a ScanPlan instead. DirtyPages alone
 * also edits the truth, which it reads first to find the empty options. Every draw moves the
 * stream on, so adding, dropping or reordering draws changes whatever is drawn later from the same
 * stream.
 */
#include "artifacts.h"

#include "marks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace sheetgen {
namespace {

// Multiplies the page by 1 - strength * weight inside a soft round blob, the weight 1 in its
// middle and falling to 0 at its rim, the rim wavy as dirt is.
void Blob(cv::Mat &page, double cx, double cy, double radius, double strength, Random &random) {
  // The phase turns the wavy rim by a random angle. The lobe count must be whole: atan2 jumps from
  // pi to minus pi left of the centre, and only a whole number of waves joins up there without a
  // notch.
  const double wave = random.Uniform(0.0, 6.283);
  const double lobes = random.Integer(2, 5);
  // The wave lifts the rim to at most 1.2 radii, so a reach of 1.3 cuts nothing off. Clamping
  // keeps the row pointers on the page, and a blob wholly outside it leaves the loops empty.
  const int left = std::max(0, static_cast<int>(cx - 1.3 * radius));
  const int right = std::min(page.cols - 1, static_cast<int>(cx + 1.3 * radius) + 1);
  const int top = std::max(0, static_cast<int>(cy - 1.3 * radius));
  const int bottom = std::min(page.rows - 1, static_cast<int>(cy + 1.3 * radius) + 1);
  for (int y = top; y <= bottom; ++y) {
    auto *pixels = page.ptr<cv::Vec3b>(y);
    for (int x = left; x <= right; ++x) {
      const double dx = x - cx;
      const double dy = y - cy;
      const double rim = radius * (1.0 + 0.2 * std::sin(lobes * std::atan2(dy, dx) + wave));
      const double r = std::sqrt(dx * dx + dy * dy) / rim;
      if (r >= 1.0)
        continue;
      // Full weight up to half way to the rim, then a half cosine down to 0. At r = 0.75 the
      // weight is 0.5, so with strength 0.2 the factor is 0.9 and a grey of 200 becomes 180.
      const double weight = r < 0.5 ? 1.0 : 0.5 + 0.5 * std::cos((r - 0.5) / 0.5 * 3.14159265);
      const double factor = 1.0 - strength * weight;
      for (int c = 0; c < 3; ++c)
        pixels[x][c] = cv::saturate_cast<uchar>(pixels[x][c] * factor);
    }
  }
}

// A dark round speck of the given grey, its edge anti-aliased.
void Speck(cv::Mat &page, double cx, double cy, double radius, double grey) {
  const int left = std::max(0, static_cast<int>(std::floor(cx - radius - 1)));
  const int right = std::min(page.cols - 1, static_cast<int>(std::ceil(cx + radius + 1)));
  const int top = std::max(0, static_cast<int>(std::floor(cy - radius - 1)));
  const int bottom = std::min(page.rows - 1, static_cast<int>(std::ceil(cy + radius + 1)));
  for (int y = top; y <= bottom; ++y) {
    auto *pixels = page.ptr<cv::Vec3b>(y);
    for (int x = left; x <= right; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      // A ramp one pixel wide, centred on the radius, stands in for the covered share of the
      // pixel. With radius 1, a pixel 0.5 away is fully covered, one at 1.0 is half covered and
      // one at 1.5 is left alone.
      const double cover = std::clamp(radius + 0.5 - d, 0.0, 1.0);
      if (cover <= 0.0)
        continue;
      // Full cover multiplies by grey / 255: white paper takes the given grey, while print below
      // the speck ends up darker than it.
      const double factor = 1.0 - cover * (1.0 - grey / 255.0);
      for (int c = 0; c < 3; ++c)
        pixels[x][c] = cv::saturate_cast<uchar>(pixels[x][c] * factor);
    }
  }
}

// An even grey smear a little larger than the box: what a rubbed-out answer or a smudged
// fingertip leaves.
void Smear(cv::Mat &page, const TemplateRect &box, double grey, Random &random) {
  const double cx = box.CentreX() + random.Symmetric(0.08 * box.Width());
  const double cy = box.CentreY() + random.Symmetric(0.08 * box.Height());
  const double rx = box.Width() / 2.0 * random.Uniform(1.0, 1.25);
  const double ry = box.Height() / 2.0 * random.Uniform(1.0, 1.25);
  const TemplateRect bounds = ShapeBounds(page, cx, cy, rx, ry);
  for (int y = bounds.top; y <= bounds.bottom; ++y) {
    auto *pixels = page.ptr<cv::Vec3b>(y);
    for (int x = bounds.left; x <= bounds.right; ++x) {
      const double u = (x - cx) / rx;
      const double v = (y - cy) / ry;
      // Fourth powers give a rectangle with rounded corners, closer to the box than an ellipse. At
      // u = v = 0.8 the sum is 0.82, still inside, where squares would give 1.28.
      const double r = u * u * u * u + v * v * v * v;
      // Noise drawn afresh for each pixel frays the outline. The number of draws therefore depends
      // on the smear's size in pixels, and so does the state of the stream afterwards.
      if (r > 1.0 + 0.1 * random.Normal())
        continue;
      const double shade = grey + 4.0 * random.Normal();
      // The clamp holds the factor at 1 or below, so the grain can never brighten the paper.
      const double factor = std::clamp(shade, 0.0, 255.0) / 255.0;
      for (int c = 0; c < 3; ++c)
        pixels[x][c] = cv::saturate_cast<uchar>(pixels[x][c] * factor);
    }
  }
}

// Multiplies every pixel of row y (where on the page) by factor.
void DarkenRow(cv::Mat &page, int y, double factor) {
  // Callers add offsets to a row without checking the page's edges, so rows outside are dropped
  // here.
  if (y < 0 || y >= page.rows)
    return;
  // The row is a header onto the page's own pixels. As convertTo keeps its size and type, the
  // result lands in the page and not in a new buffer.
  cv::Mat row = page.row(y);
  row.convertTo(row, -1, factor);
}

// Copies the options in question order. NearestOption and the picks in CoverOrCrossFront return
// references into this copy, so it must outlive them.
std::vector<TemplateRect> OptionsOf(const PageGeometry &page) {
  std::vector<TemplateRect> options;
  for (const ChoiceQuestion &question : page.questions)
    options.insert(options.end(), question.options.begin(), question.options.end());
  return options;
}

// The distance to the nearest option right of (along x) or below (along y) the given one, in
// its row or column; twice its size where there is none.
double Pitch(const std::vector<TemplateRect> &options, const TemplateRect &from, bool alongX) {
  // The starting value is also a ceiling. For an option 40 wide, a neighbour 60 to the right gives
  // 60, but one 100 away still gives 80.
  double pitch = 2.0 * (alongX ? from.Width() : from.Height());
  for (const TemplateRect &other : options) {
    const double across =
        alongX ? other.CentreY() - from.CentreY() : other.CentreX() - from.CentreX();
    const double along =
        alongX ? other.CentreX() - from.CentreX() : other.CentreY() - from.CentreY();
    // Less than half a box of sideways offset counts as the same row or column. The lower limit on
    // along leaves out the option itself and those before it.
    if (std::abs(across) < 0.5 * (alongX ? from.Height() : from.Width()) && along > 0.5)
      pitch = std::min(pitch, along);
  }
  return pitch;
}

// A block laid anywhere over the options hides at least this share of two of them: enough to
// darken a box as a mark does.
constexpr double kHiddenShare = 0.1;
// Bounds the search: with a single option, for instance, two can never be hidden. The last
// position tried is then used as it is.
constexpr int kBlockTries = 1000;

// The option whose middle lies nearest the point.
const TemplateRect &NearestOption(const std::vector<TemplateRect> &options, cv::Point2d point) {
  // The result is dereferenced unchecked, so options must not be empty. Among equally near options
  // the first one wins.
  return *std::min_element(options.begin(), options.end(),
                           [&](const TemplateRect &a, const TemplateRect &b) {
                             return std::hypot(a.CentreX() - point.x, a.CentreY() - point.y) <
                                    std::hypot(b.CentreX() - point.x, b.CentreY() - point.y);
                           });
}

// Grey 20 over the option and the two after it each way, with the paper between and a little
// around them. Where the profile places it, a block of that size lies with its top-left corner
// there, or with its middle anywhere over the options: across a gap between questions or over
// an area's edge.
void BlackBlock(cv::Mat &page, const std::vector<TemplateRect> &options, const TemplateRect &drawn,
                const Profile &profile, double pxPerMm, Random &random) {
  // One coordinate above zero is enough to place the block; the other may stay 0, which is the
  // page's edge. With both at 0 the drawn option decides.
  const bool placed = profile.blackBlockXMm > 0 || profile.blackBlockYMm > 0;
  const cv::Point2d corner(profile.blackBlockXMm * pxPerMm, profile.blackBlockYMm * pxPerMm);
  const TemplateRect &from = placed ? NearestOption(options, corner) : drawn;
  const double pitchX = Pitch(options, from, true);
  const double pitchY = Pitch(options, from, false);
  // Half the gap to the neighbour, plus up to 0.3 of a box. For options 40 wide at a pitch of 60
  // with no extra, the margin is 10 and the block about 40 + 120 + 20 = 180 wide, three pitches,
  // reaching right and down from the chosen option.
  const double marginX = 0.5 * (pitchX - from.Width()) + random.Uniform(0.0, 0.3) * from.Width();
  const double marginY = 0.5 * (pitchY - from.Height()) + random.Uniform(0.0, 0.3) * from.Height();
  cv::Rect2d block(from.left - marginX, from.top - marginY,
                   from.right - from.left + 2 * pitchX + 2 * marginX,
                   from.bottom - from.top + 2 * pitchY + 2 * marginY);
  if (placed) {
    block.x = corner.x;
    block.y = corner.y;
  } else if (profile.blackBlockAnywhere > 0) {
    // The bounds start inside out, so the first option already sets all four.
    double left = page.cols;
    double top = page.rows;
    double right = 0.0;
    double bottom = 0.0;
    for (const TemplateRect &option : options) {
      left = std::min<double>(left, option.left);
      top = std::min<double>(top, option.top);
      right = std::max<double>(right, option.right);
      bottom = std::max<double>(bottom, option.bottom);
    }
    // Redrawn until it hides part of two options: a person cannot read those.
    for (int tries = 0; tries < kBlockTries; ++tries) {
      // Only the block's middle is held within the options' bounds; its sides may reach past them.
      block.x = random.Uniform(left, right) - block.width / 2;
      block.y = random.Uniform(top, bottom) - block.height / 2;
      if (std::count_if(options.begin(), options.end(), [&](const TemplateRect &option) {
            // The overlap is measured against the option's own area: a box of 40 x 30 counts as
            // hidden from 120 square pixels on.
            const cv::Rect2d box(option.left, option.top, option.Width(), option.Height());
            return (box & block).area() >= kHiddenShare * box.area();
          }) >= 2)
        break;
    }
  }
  // Clipping to the page is required, as taking a region that sticks out of a cv::Mat throws.
  const cv::Rect area = cv::Rect(cv::Point(static_cast<int>(block.x), static_cast<int>(block.y)),
                                 cv::Point(static_cast<int>(block.x + block.width),
                                           static_cast<int>(block.y + block.height))) &
                        cv::Rect(0, 0, page.cols, page.rows);
  // Overwrites where the other artifacts multiply, so the print and marks beneath are gone.
  page(area).setTo(cv::Scalar(20, 20, 20));
}

// A fold pressed flat: the paper darkest along its line, lighter as a Gaussian away from it.
void Crease(cv::Mat &page, double y) {
  // The fold's own row is multiplied by 0.72, a row 3 pixels away by about 0.83, and at 12 pixels
  // the effect has faded out. The width is in pixels and does not follow the dpi.
  constexpr double kDepth = 1.0 - 0.72;
  constexpr double kSigma = 3.0;
  for (int row = static_cast<int>(y - 4 * kSigma); row <= static_cast<int>(y + 4 * kSigma) + 1;
       ++row)
    DarkenRow(page, row, 1.0 - kDepth * std::exp(-(row - y) * (row - y) / (2 * kSigma * kSigma)));
}

// Goes by the expected mark and not by the kind, so erased residue alone does not make a question
// answered.
bool Answered(const QuestionTruth &question) {
  return std::any_of(question.options.begin(), question.options.end(),
                     [](const OptionTruth &option) { return option.mark != 0; });
}

// A shadow whose edge falls anywhere across the front's number grid, from any side: the cells on
// one side at 0.5 to 0.65 of their grey, rising to full light over 3 to 20 mm.
void PlanGridShadow(ScanPlan &plan, const PageGeometry &page, const Profile &profile,
                    Random &random) {
  // The chance is drawn last, so a profile without this shadow or a page without a grid takes
  // nothing from the stream.
  if (profile.gridShadow <= 0 || page.numberColumns.empty() || !random.Chance(profile.gridShadow))
    return;
  // An empty rectangle is a neutral start for the union. Cell edges are inclusive, hence the + 1
  // on both sizes.
  cv::Rect grid;
  for (const NumberColumn &column : page.numberColumns)
    for (const TemplateRect &cell : column.cells)
      grid |= cv::Rect(cell.left, cell.top, cell.right - cell.left + 1, cell.bottom - cell.top + 1);
  plan.shadowEdge = static_cast<ScanPlan::Edge>(random.Integer(1, 4));
  const bool across =
      plan.shadowEdge == ScanPlan::Edge::Left || plan.shadowEdge == ScanPlan::Edge::Right;
  const double from = across ? grid.x : grid.y;
  const double length = across ? page.width : page.height;
  const double edge = random.Uniform(from, from + (across ? grid.width : grid.height));
  const bool far =
      plan.shadowEdge == ScanPlan::Edge::Right || plan.shadowEdge == ScanPlan::Edge::Bottom;
  // The share is measured from the side the shadow comes from. On a page 1000 wide with the edge
  // at 300, a left shadow gets 0.3 and a right one 0.7.
  plan.shadowShare = (far ? length - edge : edge) / length;
  plan.shadowFactor = random.Uniform(0.5, 0.65);
  plan.shadowSoftMm = random.Uniform(3.0, 20.0);
}

} // namespace

// Tests the chances only. Settings that merely shape an artifact, such as the smear's greys or the
// block's position, have no effect while its chance is 0.
bool WantsArtifacts(const Profile &profile) {
  return profile.shadow > 0 || profile.streaks > 0 || profile.smudges > 0 || profile.specks > 0 ||
         profile.showThrough > 0 || profile.smear > 0 || profile.blackBlock > 0 ||
         profile.crease > 0 || profile.lineAcross > 0 || profile.titleLine > 0 ||
         profile.sensorGrain > 0 || profile.gridShadow > 0;
}

// Smears come before dirt within each question: a smeared option is no longer of kind None, so the
// second loop passes it over. Smudged and specked options keep their truth as empty.
void DirtyPages(std::array<cv::Mat, 2> &pages, const SheetTemplate &sheet,
                std::array<PageTruth, 2> &truth, const Profile &profile, Random &random) {
  const double pxPerMm = sheet.layout.dpi / 25.4;
  for (int side = 0; side < 2; ++side) {
    for (QuestionTruth &question : truth[side].questions) {
      if (profile.smear > 0 && Answered(question) && random.Chance(profile.smear)) {
        // The pointers stay valid because the options are edited but never added or removed here.
        // A question with every option written on gets no smear.
        std::vector<OptionTruth *> free;
        for (OptionTruth &option : question.options)
          if (option.kind == MarkKind::None)
            free.push_back(&option);
        if (!free.empty()) {
          OptionTruth &option = *free[random.Integer(0, static_cast<int>(free.size()) - 1)];
          Smear(pages[side], option.rect,
                random.Uniform(profile.smearGreyMin, profile.smearGreyMax), random);
          option.kind = MarkKind::Erased;
          option.mark = ExpectedMark(option.kind);
        }
      }
      for (const OptionTruth &option : question.options) {
        if (option.kind != MarkKind::None)
          continue;
        const TemplateRect &box = option.rect;
        // The chance applies to each empty option separately, so one sheet can carry many smudges.
        if (profile.smudges > 0 && random.Chance(profile.smudges))
          Blob(pages[side], box.CentreX() + random.Symmetric(0.4 * box.Width()),
               box.CentreY() + random.Symmetric(0.4 * box.Height()),
               random.Uniform(0.5, 2.0) * pxPerMm, random.Uniform(0.08, 0.2), random);
        if (profile.specks > 0 && random.Chance(profile.specks)) {
          // At 300 dpi the radii run from about 0.9 to 2.4 pixels; the floor of 0.5 keeps specks
          // visible at low resolutions.
          const int count = random.Integer(1, 5);
          for (int k = 0; k < count; ++k)
            Speck(pages[side], box.left + random.Unit() * box.Width(),
                  box.top + random.Unit() * box.Height(),
                  std::max(0.5, random.Uniform(0.08, 0.2) * pxPerMm), random.Uniform(60.0, 140.0));
        }
      }
    }
  }
}

bool CoverOrCrossFront(std::array<cv::Mat, 2> &pages, const SheetTemplate &sheet,
                       const Profile &profile, Random &random) {
  const PageGeometry &geometry = sheet.pages[0];
  cv::Mat &front = pages[0];
  const std::vector<TemplateRect> options = OptionsOf(geometry);
  // Must be called only when options exist, which each use below checks first. Every call draws
  // again, so block, crease and line can fall on different rows.
  const auto anyOption = [&]() -> const TemplateRect & {
    return options[random.Integer(0, static_cast<int>(options.size()) - 1)];
  };
  bool blocked = false;
  // Each draws only when asked for, so the other conditions keep their sheets.
  if (profile.blackBlock > 0 && !options.empty() && random.Chance(profile.blackBlock)) {
    BlackBlock(front, options, anyOption(), profile, sheet.layout.dpi / 25.4, random);
    blocked = true;
  }
  if (profile.crease > 0 && !options.empty() && random.Chance(profile.crease))
    Crease(front, anyOption().CentreY() + random.Symmetric(1.0));
  if (profile.lineAcross > 0 && !options.empty() && random.Chance(profile.lineAcross)) {
    // Two neighbouring rows at 80 / 255 turn white paper to grey 80 and leave darker pixels darker
    // still.
    const int y = static_cast<int>(std::lround(anyOption().CentreY() + random.Symmetric(1.0)));
    for (int row : {y, y + 1})
      DarkenRow(front, row, 80.0 / 255.0);
  }
  if (profile.titleLine > 0 && random.Chance(profile.titleLine)) {
    const TemplateRect &title = geometry.titleRect;
    // The line sticks out a tenth of the title's width on either side: a title 600 wide gets a
    // line of 720, cut at the page's edges.
    const int reach = title.Width() / 10;
    const cv::Rect line = cv::Rect(title.left - reach, static_cast<int>(title.CentreY()),
                                   title.Width() + 2 * reach, 2) &
                          cv::Rect(0, 0, front.cols, front.rows);
    cv::Mat area = front(line);
    area.convertTo(area, -1, 60.0 / 255.0);
  }
  // Creases and lines are not reported, only the block.
  return blocked;
}

// Both strengths are drawn before any pixel changes, and each side has its own chance, so one side
// may show through while the other does not.
void ShowThrough(std::array<cv::Mat, 2> &pages, const Profile &profile, Random &random) {
  std::array<double, 2> strength{0.0, 0.0};
  for (double &s : strength)
    if (random.Chance(profile.showThrough))
      s = random.Uniform(0.06, 0.15);
  // Both mirror images are taken before either page is altered. Otherwise the second page would
  // receive its own print back through the first.
  std::array<cv::Mat, 2> mirrored;
  for (int side = 0; side < 2; ++side)
    cv::flip(pages[side], mirrored[side], 1);
  for (int side = 0; side < 2; ++side) {
    if (strength[side] <= 0)
      continue;
    const cv::Mat &other = mirrored[1 - side];
    cv::Mat &page = pages[side];
    const int rows = std::min(page.rows, other.rows);
    const int cols = std::min(page.cols, other.cols);
    // Thin paper lets a share of the other side's darkness through, blurred by the paper.
    cv::Mat through;
    cv::GaussianBlur(other(cv::Rect(0, 0, cols, rows)), through, cv::Size(0, 0), 1.0);
    // White on the other side gives a factor of 1 and changes nothing. Full black at strength 0.1
    // gives 0.9, so a grey of 200 becomes 180.
    for (int y = 0; y < rows; ++y) {
      auto *pixels = page.ptr<cv::Vec3b>(y);
      const auto *back = through.ptr<cv::Vec3b>(y);
      for (int x = 0; x < cols; ++x)
        for (int c = 0; c < 3; ++c)
          pixels[x][c] = cv::saturate_cast<uchar>(
              pixels[x][c] * (1.0 - strength[side] * (1.0 - back[x][c] / 255.0)));
    }
  }
}

void PlanScanArtifacts(ScanPlan &plan, const PageGeometry &page, const Profile &profile,
                       Random &random) {
  if (profile.shadow > 0 && random.Chance(profile.shadow)) {
    plan.shadowEdge = static_cast<ScanPlan::Edge>(random.Integer(1, 4));
    plan.shadowShare = random.Uniform(0.1, 0.4);
    plan.shadowFactor = random.Uniform(0.65, 0.88);
    plan.shadowSoftMm = random.Uniform(3.0, 15.0);
    // Drawn first either way, so the streaks keep their draws.
    if (profile.shadowEdge >= 1 && profile.shadowEdge <= 4)
      plan.shadowEdge = static_cast<ScanPlan::Edge>(static_cast<int>(profile.shadowEdge));
    if (profile.shadowShare > 0)
      plan.shadowShare = profile.shadowShare;
    if (profile.shadowFactor > 0)
      plan.shadowFactor = profile.shadowFactor;
    if (profile.shadowSoftMm > 0)
      plan.shadowSoftMm = profile.shadowSoftMm;
    // Copied without a test, unlike the settings above, so 0 is passed on as well.
    plan.shadowStart = profile.shadowStart;
  }
  // Runs after the general shadow and replaces its edge, share, factor and softness when it
  // applies; a plan holds one shadow. The start set above is kept.
  PlanGridShadow(plan, page, profile, random);
  if (profile.streaks > 0 && random.Chance(profile.streaks)) {
    std::vector<cv::Point2d> centres;
    for (const ChoiceQuestion &question : page.questions)
      for (const TemplateRect &option : question.options)
        centres.emplace_back(option.CentreX(), option.CentreY());
    const int count = random.Integer(1, 3);
    for (int k = 0; k < count; ++k) {
      ScanPlan::Streak streak;
      // A page without options skips this draw, and all its streaks fall anywhere. Positions are
      // in template pixels.
      if (!centres.empty() && random.Chance(0.5))
        streak.through = centres[random.Integer(0, static_cast<int>(centres.size()) - 1)];
      else
        streak.through = {random.Unit() * page.width, random.Unit() * page.height};
      streak.widthPx = random.Integer(1, 3);
      streak.grey = random.Uniform(60.0, 170.0);
      plan.streaks.push_back(streak);
    }
  }
  // Set on every call, also to false, while the shadow fields stay as they were when no shadow is
  // drawn.
  plan.grainAfterBlur = profile.sensorGrain > 0 && random.Chance(profile.sensorGrain);
}

} // namespace sheetgen
