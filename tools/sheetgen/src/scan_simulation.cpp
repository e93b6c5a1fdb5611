/*
 * Plans how a page lies in the scanner and renders that plan as an image. A plan is drawn at
 * random, completed by the caller, and then damped until the marks and page corners stay near
 * their template positions. The renderer warps the printed page into an upright scan, lays light,
 * shadow, fluid, dust, fold, blur and noise over it, and turns it last. ScanMatrix builds its
 * mapping from the same matrices, so both must change together. Resolution, border and print
 * placement have to be in the plan before it is bounded, because the measurement uses them.
 */
#include "scan_simulation.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace sheetgen {
namespace {

// Folds must cover the 50-pixel patch that lies 50 pixels in from each corner of the page
// scaled to template size; 260 pixels of leg leave a clear margin beyond its far corner.
constexpr double kFoldLegTemplatePx = 260.0;

// The border counts on both sides: 210 mm of paper with a 1 mm border makes a scan 212 mm wide.
// Any turn is left out here; ScanMatrix swaps the sides for quarter turns.
cv::Size UprightSize(const ScanPlan &plan, const LayoutSpec &layout) {
  return {MmToPx(layout.widthMm + 2 * plan.borderMm, plan.dpi),
          MmToPx(layout.heightMm + 2 * plan.borderMm, plan.dpi)};
}

// Template pixels to the upright scan. Both pages of a sheet have one size.
cv::Matx33d UprightMatrix(const ScanPlan &plan, const SheetTemplate &sheet) {
  const PageGeometry &page = sheet.pages[0];
  const cv::Size size = UprightSize(plan, sheet.layout);
  // Scan pixels per template pixel: a 300 dpi template scanned at 200 dpi with scale 1 gives about
  // 0.667.
  const double k = static_cast<double>(plan.dpi) / sheet.layout.dpi * plan.scale;
  const double c = std::cos(plan.skewRadians) * k;
  const double s = std::sin(plan.skewRadians) * k;
  // Pixel centres have whole coordinates, so the middle of a 5 pixel row is 2, not 2.5.
  const double tx = (page.width - 1) / 2.0;
  const double ty = (page.height - 1) / 2.0;
  const double sx = (size.width - 1) / 2.0 + plan.shiftXMm * plan.dpi / 25.4;
  const double sy = (size.height - 1) / 2.0 + plan.shiftYMm * plan.dpi / 25.4;
  // The last column is chosen so that the template's centre lands exactly on (sx, sy), whatever
  // the skew and scale are.
  const cv::Matx33d place(c, -s, sx - c * tx + s * ty, s, c, sy - s * tx - c * ty, 0, 0, 1);
  const double cx = (size.width - 1) / 2.0;
  const double cy = (size.height - 1) / 2.0;
  // Dividing by the size makes the term independent of resolution: at the right edge, half a width
  // from the centre, a keystoneX of 0.01 changes the divisor by about 0.005.
  const double gx = plan.keystoneX / size.width;
  const double gy = plan.keystoneY / size.height;
  const cv::Matx33d keystone(1, 0, 0, 0, 1, 0, gx, gy, 1);
  const cv::Matx33d toCentre(1, 0, -cx, 0, 1, -cy, 0, 0, 1);
  const cv::Matx33d back(1, 0, cx, 0, 1, cy, 0, 0, 1);
  // Read from right to left: place the page, move the scan's centre to the origin, apply the
  // perspective, move back. The scan's centre therefore stays put under any keystone.
  return back * keystone * toCentre * place;
}

// Maps upright scan pixels to the stored scan and takes the size before the turn. For 90, (x, y)
// becomes (h - y, x), so the top left corner goes to the top right. The cases must match the
// cv::rotate calls in SimulateScan, where other values also mean no turn.
cv::Matx33d TurnMatrix(int turn, cv::Size upright) {
  const double w = upright.width - 1;
  const double h = upright.height - 1;
  switch (turn) {
  case 90:
    return {0, -1, h, 1, 0, 0, 0, 0, 1};
  case -90:
    return {0, 1, 0, -1, 0, w, 0, 0, 1};
  case 180:
    return {-1, 0, w, 0, -1, h, 0, 0, 1};
  default:
    return cv::Matx33d::eye();
  }
}

// The division by the third coordinate is what makes keystone matrices work; for pure turns,
// scales and shifts it is 1.
cv::Point2d Apply(const cv::Matx33d &m, double x, double y) {
  const cv::Vec3d p = m * cv::Vec3d(x, y, 1.0);
  return {p[0] / p[2], p[1] / p[2]};
}

// How far `move` takes the corners of the rectangles, in template pixels.
double LargestMove(const cv::Matx33d &move, const std::vector<TemplateRect> &rects) {
  double worst = 0.0;
  for (const TemplateRect &rect : rects) {
    for (const auto &[x, y] :
         {std::pair{rect.left, rect.top}, std::pair{rect.right, rect.top},
          std::pair{rect.left, rect.bottom}, std::pair{rect.right, rect.bottom}}) {
      const cv::Point2d moved = Apply(move, x, y);
      // The larger of the two axis offsets counts, not the distance: a corner moved 3 across and 4
      // down gives 4.
      worst = std::max({worst, std::abs(moved.x - x), std::abs(moved.y - y)});
    }
  }
  return worst;
}

// These are the rectangles that both PlanPrint and Displacement hold to the limit.
std::vector<TemplateRect> PrintedMarks(const PageGeometry &page) {
  std::vector<TemplateRect> rects = page.anchors;
  rects.push_back(page.titleRect);
  return rects;
}

// Measures in template pixels, after stretching the whole scan back to the template's size. A
// border makes the page shrink inwards in that step: with 210 mm of paper and a 2 mm border, the
// left edge ends up about 1.96 mm in.
double Displacement(const ScanPlan &plan, const SheetTemplate &sheet, int side) {
  const PageGeometry &page = sheet.pages[side];
  const cv::Size size = UprightSize(plan, sheet.layout);
  const cv::Matx33d toTemplateSize =
      cv::Matx33d(static_cast<double>(page.width) / size.width, 0, 0, 0,
                  static_cast<double>(page.height) / size.height, 0, 0, 0, 1) *
      UprightMatrix(plan, sheet);
  // The marks move with the print and the scan, but the paper's own corners only with the scan, so
  // the second measurement leaves plan.print out.
  return std::max(LargestMove(toTemplateSize * plan.print, PrintedMarks(page)),
                  LargestMove(toTemplateSize, {{0, 0, page.width - 1, page.height - 1}}));
}

// Turn and scale about the page's centre, then shift.
cv::Matx33d PrintMatrix(const PageGeometry &page, double radians, double scale, double dx,
                        double dy) {
  const double c = std::cos(radians) * scale;
  const double s = std::sin(radians) * scale;
  const double cx = (page.width - 1) / 2.0;
  const double cy = (page.height - 1) / 2.0;
  // The page's centre lands at (cx + dx, cy + dy) for any turn and scale, so damping the four
  // values leads towards the identity.
  return {c, -s, cx + dx - c * cx + s * cy, s, c, cy + dy - s * cx - c * cy, 0, 0, 1};
}

// Builds a 2 by 2 image, one pixel per corner, and enlarges it linearly into a smooth gradient
// over the scan. The lights run top left, top right, bottom left, bottom right.
void ApplyLight(cv::Mat &scan, const ScanPlan &plan) {
  cv::Mat corners(2, 2, CV_8UC3);
  for (int i = 0; i < 4; ++i) {
    cv::Vec3b &pixel = corners.at<cv::Vec3b>(i / 2, i % 2);
    for (int c = 0; c < 3; ++c)
      pixel[c] = cv::saturate_cast<uchar>(255.0 * plan.light[i] * plan.tone[c]);
  }
  cv::Mat factors;
  cv::resize(corners, factors, scan.size(), 0, 0, cv::INTER_LINEAR);
  // Dividing by 255 makes a factor pixel of 255 leave the scan as it is.
  cv::multiply(scan, factors, scan, 1.0 / 255.0);
}

// The corner folded over: the scanner's black lid shows where the corner is missing, and the
// flap lies on the page beside it.
void DrawFold(cv::Mat &scan, const ScanPlan &plan, const SheetTemplate &sheet) {
  // On a 2480 pixel page scanned 1654 pixels wide, the leg is 173.4 + 2, about 175 pixels.
  const double leg = kFoldLegTemplatePx * scan.cols / sheet.pages[0].width + 2.0;
  // Corner::None fails both tests and would fold the top left corner, so SimulateScan checks for
  // it before calling.
  const bool right = plan.fold == Corner::TopRight || plan.fold == Corner::BottomRight;
  const bool bottom = plan.fold == Corner::BottomLeft || plan.fold == Corner::BottomRight;
  // Takes distances from the folded corner and mirrors them as needed, so one set of points serves
  // all four corners.
  auto at = [&](double x, double y) {
    return cv::Point(static_cast<int>(right ? scan.cols - 1 - x : x),
                     static_cast<int>(bottom ? scan.rows - 1 - y : y));
  };
  const std::vector<cv::Point> flap{at(leg, 0), at(0, leg), at(leg, leg)};
  cv::fillConvexPoly(scan, flap, cv::Scalar(214, 220, 222), cv::LINE_AA);
  cv::line(scan, flap[0], flap[2], cv::Scalar(150, 150, 150), 2, cv::LINE_AA);
  cv::line(scan, flap[1], flap[2], cv::Scalar(150, 150, 150), 2, cv::LINE_AA);
  // Starting two pixels outside the scan keeps the triangle's smoothed outer edges out of sight.
  const std::vector<cv::Point> missing{at(-2, -2), at(leg, -2), at(-2, leg)};
  cv::fillConvexPoly(scan, missing, cv::Scalar(1, 1, 1), cv::LINE_AA);
}

// Darkens the band along the plan's shadow edge, its inner side rising smoothly to full light.
void ApplyShadow(cv::Mat &scan, const ScanPlan &plan) {
  if (plan.shadowEdge == ScanPlan::Edge::None)
    return;
  const bool across = plan.shadowEdge == ScanPlan::Edge::Left ||
                      plan.shadowEdge == ScanPlan::Edge::Right; // the band spans columns
  const int length = across ? scan.cols : scan.rows;
  const double start = plan.shadowStart * length;
  const double end = start + plan.shadowShare * length;
  // At least one pixel, so that a softness of zero gives a hard edge and not a division by zero.
  const double soft = std::max(1.0, plan.shadowSoftMm * plan.dpi / 25.4);
  // 0 well inside the shadow, 1 in full light, smoothly between over `soft`.
  const auto rise = [soft](double past) {
    // The ramp is centred on the shadow's border: half of `soft` lies on either side, and the
    // border itself gets 0.5.
    const double t = std::clamp(past / soft + 0.5, 0.0, 1.0);
    return t * t * (3 - 2 * t);
  };
  // The band is the same along its whole length, so one factor per column or row is enough.
  std::vector<double> factor(length);
  for (int i = 0; i < length; ++i) {
    const bool far =
        plan.shadowEdge == ScanPlan::Edge::Right || plan.shadowEdge == ScanPlan::Edge::Bottom;
    const double from = far ? length - 1 - i : i; // distance from the edge
    // A band starting at the edge skips the outer ramp, which would otherwise leave the edge
    // itself half lit. With a shadowFactor of 0.7 such a band has 0.7 deep inside and 0.85 at its
    // inner border, where the depth is 0.5.
    const double depth = (1.0 - rise(from - end)) * (start > 0 ? 1.0 - rise(start - from) : 1.0);
    factor[i] = 1.0 - (1.0 - plan.shadowFactor) * depth;
  }
  for (int y = 0; y < scan.rows; ++y) {
    auto *pixels = scan.ptr<cv::Vec3b>(y);
    for (int x = 0; x < scan.cols; ++x) {
      const double f = factor[across ? x : y];
      for (int c = 0; c < 3; ++c)
        pixels[x][c] = cv::saturate_cast<uchar>(pixels[x][c] * f);
    }
  }
}

void ApplyFluid(cv::Mat &scan, const ScanPlan &plan, const cv::Matx33d &toUpright) {
  if (plan.fluid.empty())
    return;
  cv::Mat mask;
  // The linear sampling gives the mask's rim weights between 0 and 255, so the brightening fades
  // out there.
  cv::warpPerspective(plan.fluid, mask, cv::Mat(toUpright), scan.size(), cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, cv::Scalar(0));
  for (int y = 0; y < scan.rows; ++y) {
    auto *pixels = scan.ptr<cv::Vec3b>(y);
    const uchar *weights = mask.ptr<uchar>(y);
    for (int x = 0; x < scan.cols; ++x) {
      if (weights[x] == 0)
        continue;
      // With a fluidGain of 1.06, a weight of 255 gives 1.06 and a weight of 128 about 1.03.
      const double gain = 1.0 + (plan.fluidGain - 1.0) * weights[x] / 255.0;
      for (int c = 0; c < 3; ++c)
        pixels[x][c] = cv::saturate_cast<uchar>(pixels[x][c] * gain);
    }
  }
}

// Streaks run along the feed: down the stored scan, so across the upright page when the sheet
// went in sideways.
void ApplyStreaks(cv::Mat &scan, const ScanPlan &plan, const cv::Matx33d &toUpright) {
  const bool rows = plan.turn == 90 || plan.turn == -90;
  for (const ScanPlan::Streak &streak : plan.streaks) {
    const cv::Point2d at = Apply(toUpright, streak.through.x, streak.through.y);
    // Centres the streak on its point: a width of 3 through column 100 starts at 98.5, rounded to
    // 99, and covers 99 to 101.
    const int first = static_cast<int>(std::lround((rows ? at.y : at.x) - streak.widthPx / 2.0));
    const double factor = streak.grey / 255.0;
    for (int k = 0; k < streak.widthPx; ++k) {
      const int line = first + k;
      // A streak near the edge loses only the lines that fall outside the scan.
      if (line < 0 || line >= (rows ? scan.rows : scan.cols))
        continue;
      cv::Mat strip = rows ? scan.row(line) : scan.col(line);
      // The strip is a view into the scan, and keeping its type and size makes the conversion
      // write straight into the scan's pixels. A grey of 255 changes nothing.
      strip.convertTo(strip, -1, factor);
    }
  }
}

// Sensor noise is mostly in brightness: one field for all three channels.
void AddNoise(cv::Mat &scan, const ScanPlan &plan) {
  if (plan.noise <= 0.05)
    return;
  // Signed values are needed because noise darkens as well as brightens; the addition below then
  // clamps to 0 to 255.
  cv::Mat field(scan.size(), CV_16SC1);
  // Seeding from the plan makes the same plan give the same grain.
  cv::RNG rng(plan.noiseSeed);
  rng.fill(field, cv::RNG::NORMAL, 0.0, plan.noise);
  cv::Mat noise;
  cv::merge(std::vector<cv::Mat>{field, field, field}, noise);
  cv::add(scan, noise, scan, cv::noArray(), CV_8UC3);
}

} // namespace

// The order of the draws is part of the result: adding, removing or moving one changes every later
// value from the same generator.
ScanPlan PlanScan(const Profile &profile, Random &random) {
  ScanPlan plan;
  plan.skewRadians = random.Symmetric(profile.skewDegrees) * 3.14159265358979 / 180.0;
  plan.scale = 1.0 + profile.scaleOffset + random.Symmetric(profile.scaleDeviation);
  plan.shiftXMm = random.Symmetric(profile.shiftMm);
  plan.shiftYMm = random.Symmetric(profile.shiftMm);
  plan.keystoneX = random.Symmetric(0.01 * profile.perspective);
  plan.keystoneY = random.Symmetric(0.01 * profile.perspective);
  plan.borderMm = profile.shiftMm > 0 ? random.Uniform(0.0, 2.0) : 0.0;
  // A tone of 0.1 gives factors of 0.9 for blue, 0.94 for green and 0.975 for red.
  const double tone = random.Uniform(profile.paperToneMin, profile.paperTone);
  // Aged paper loses blue first.
  plan.tone = {1.0 - tone, 1.0 - 0.6 * tone, 1.0 - 0.25 * tone};
  for (double &corner : plan.light)
    corner = 1.0 - random.Uniform(0.0, profile.gradient);
  plan.noise = random.Uniform(profile.noiseMin, profile.noiseMax);
  plan.blur = random.Uniform(profile.blurMin, profile.blurMax);
  plan.noiseSeed = random.Next();
  return plan;
}

cv::Matx33d PlanPrint(const Profile &profile, Random &random, const SheetTemplate &sheet, int side,
                      double limit) {
  // Returns before drawing, so profiles without print jitter use up no random values here.
  if (profile.printShiftMm <= 0 && profile.printScale <= 0 && profile.printTurnDegrees <= 0)
    return cv::Matx33d::eye();
  const PageGeometry &page = sheet.pages[side];
  const double pxPerMm = sheet.layout.dpi / 25.4;
  double radians = random.Symmetric(profile.printTurnDegrees) * 3.14159265358979 / 180.0;
  // Held as the difference from 1, so that damping it leads to true size.
  double scale = random.Symmetric(profile.printScale);
  double dx = random.Symmetric(profile.printShiftMm) * pxPerMm;
  double dy = random.Symmetric(profile.printShiftMm) * pxPerMm;
  for (int round = 0; round < 40; ++round) {
    const cv::Matx33d print = PrintMatrix(page, radians, 1.0 + scale, dx, dy);
    // The last quarter is room for the scan's own jitter, since BoundDisplacement measures both
    // together but cannot shrink the print. With a limit of 20 the print may move marks by 15.
    if (LargestMove(print, PrintedMarks(page)) <= 0.75 * limit)
      return print;
    radians *= 0.75;
    scale *= 0.75;
    dx *= 0.75;
    dy *= 0.75;
  }
  // Forty rounds shrink the draws to about a hundred-thousandth, so only a limit close to zero or
  // below ends here.
  throw std::logic_error("print placement cannot be bounded");
}

cv::Mat ApplyPrint(const cv::Mat &page, const cv::Matx33d &print) {
  // The identity returns the same image without copying its pixels; any other placement returns a
  // new one.
  if (print == cv::Matx33d::eye())
    return page;
  cv::Mat printed;
  cv::warpPerspective(page, printed, cv::Mat(print), page.size(), cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
  return printed;
}

void BoundDisplacement(ScanPlan &plan, const SheetTemplate &sheet, int side, double limit) {
  // All placement terms shrink by the same factor, which keeps the character of the jitter; tone,
  // light and noise are untouched.
  for (int round = 0; round < 40 && Displacement(plan, sheet, side) > limit; ++round) {
    plan.skewRadians *= 0.75;
    // Only the distance from 1 shrinks: 1.04 becomes 1.03.
    plan.scale = 1.0 + (plan.scale - 1.0) * 0.75;
    plan.shiftXMm *= 0.75;
    plan.shiftYMm *= 0.75;
    plan.keystoneX *= 0.75;
    plan.keystoneY *= 0.75;
    plan.borderMm *= 0.75;
  }
  // The loop may also stop because its rounds ran out, so the result is measured once more.
  if (Displacement(plan, sheet, side) > limit)
    throw std::logic_error("scan placement cannot be bounded");
}

cv::Matx33d ScanMatrix(const ScanPlan &plan, const SheetTemplate &sheet, cv::Size &scanSize) {
  const cv::Size upright = UprightSize(plan, sheet.layout);
  scanSize =
      plan.turn == 90 || plan.turn == -90 ? cv::Size(upright.height, upright.width) : upright;
  // Applied from right to left: print placement, upright scan, turn.
  return TurnMatrix(plan.turn, upright) * UprightMatrix(plan, sheet) * plan.print;
}

// The page must already have gone through ApplyPrint, so it is warped by the upright matrix alone.
// Fluid and streaks are given in template pixels before printing and need plan.print as well.
cv::Mat SimulateScan(const cv::Mat &printed, const SheetTemplate &sheet, const ScanPlan &plan) {
  const cv::Size upright = UprightSize(plan, sheet.layout);
  // A 300 dpi template scanned at 150 dpi with scale 1 gives 0.5, and so a blur of 0.8 pixels.
  const double reduction = static_cast<double>(plan.dpi) / sheet.layout.dpi * plan.scale;
  cv::Mat source = printed;
  if (reduction < 0.8) // the sensor integrates over its pixel; avoid aliasing fine print
    cv::GaussianBlur(printed, source, cv::Size(0, 0), 0.4 / reduction);

  const double lid = plan.darkBorder ? 28.0 : 244.0;
  cv::Mat scan;
  cv::warpPerspective(source, scan, UprightMatrix(plan, sheet), upright, cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, cv::Scalar(lid, lid, lid));
  ApplyLight(scan, plan);
  ApplyShadow(scan, plan);
  // Has to follow the light: paper dimmed to 230 rises to 244 with a gain of 1.06, while on pure
  // white the gain would be clipped and the fluid invisible.
  ApplyFluid(scan, plan, UprightMatrix(plan, sheet) * plan.print);
  ApplyStreaks(scan, plan, UprightMatrix(plan, sheet) * plan.print);
  // Drawn after light, shadow and streaks, so none of them tints the flap or the lid.
  if (plan.fold != Corner::None)
    DrawFold(scan, plan, sheet);
  // Noise added here is softened by the blur below; added after it, the grain stays sharp.
  if (!plan.grainAfterBlur)
    AddNoise(scan, plan);
  if (plan.blur > 0.1)
    cv::GaussianBlur(scan, scan, cv::Size(0, 0), plan.blur);
  if (plan.grainAfterBlur)
    AddNoise(scan, plan);
  // Turning comes last because every step above works in upright coordinates.
  switch (plan.turn) {
  case 90:
    cv::rotate(scan, scan, cv::ROTATE_90_CLOCKWISE);
    break;
  case -90:
    cv::rotate(scan, scan, cv::ROTATE_90_COUNTERCLOCKWISE);
    break;
  case 180:
    cv::rotate(scan, scan, cv::ROTATE_180);
    break;
  default:
    break;
  }
  return scan;
}

std::vector<uchar> EncodeScan(const cv::Mat &scan, int jpegQuality) {
  std::vector<uchar> bytes;
  // Negative qualities also give PNG. PNG is lossless, so its compression level affects only size
  // and speed.
  const bool ok = jpegQuality > 0
                      ? cv::imencode(".jpg", scan, bytes, {cv::IMWRITE_JPEG_QUALITY, jpegQuality})
                      : cv::imencode(".png", scan, bytes, {cv::IMWRITE_PNG_COMPRESSION, 3});
  if (!ok)
    throw std::runtime_error("the scan could not be encoded");
  return bytes;
}

} // namespace sheetgen
