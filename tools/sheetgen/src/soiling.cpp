/*
 * Darkens finished page images with stray dirt over questions that carry no mark. SoilUnanswered
 * walks the questions and draws separately for each kind of dirt, so kinds can pile up on one
 * question. The painters work out a share per pixel from a shape that fades at its rim, times
 * random grain, within a rectangle from Bounds; Darken then multiplies it into the page. Dirt
 * therefore lies over what is already drawn, so the marks have to be on the pages first. The truth
 * is only read.
 */
#include "soiling.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace sheetgen {
namespace {

constexpr double kPi = 3.14159265358979;

// 1 inside, falling as a half cosine to 0 between soft and 1 (r measured from the middle, 1 at
// the rim).
double Fade(double r, double soft) {
  // These two tests also keep the division below from meeting a soft of 1. For soft 0.65, an r of
  // 0.825 is halfway down and gives 0.5.
  if (r <= soft)
    return 1.0;
  if (r >= 1.0)
    return 0.0;
  return 0.5 + 0.5 * std::cos((r - soft) / (1.0 - soft) * kPi);
}

// Darkens one pixel by the given share of its grey.
void Darken(cv::Vec3b &pixel, double share) {
  // Grain can push a share below 0 or above 0.95: the clamp leaves the pixel as it is in the first
  // case and keeps 5 % of it in the second. A grey of 200 at share 0.3 becomes 140.
  const double factor = 1.0 - std::clamp(share, 0.0, 0.95);
  for (int c = 0; c < 3; ++c)
    pixel[c] = cv::saturate_cast<uchar>(pixel[c] * factor);
}

// The rectangle of whole pixels around an ellipse, with a margin for the truncation and cut to the
// page. For cx 100 and rx 10 it spans x 88 to 112. Off the page it is empty, so the painters'
// pixel loops do nothing.
cv::Rect Bounds(const cv::Mat &page, double cx, double cy, double rx, double ry) {
  return cv::Rect(static_cast<int>(cx - rx) - 2, static_cast<int>(cy - ry) - 2,
                  static_cast<int>(2 * rx) + 5, static_cast<int>(2 * ry) + 5) &
         cv::Rect(0, 0, page.cols, page.rows);
}

// Erased residue is a kind other than None, so a question with it counts as answered. A question
// without options counts as unanswered, which SoilUnanswered has to rule out itself.
bool Unanswered(const QuestionTruth &question) {
  return std::all_of(question.options.begin(), question.options.end(),
                     [](const OptionTruth &option) { return option.kind == MarkKind::None; });
}

// No option of a question written on lies in area.
bool ClearOfAnswers(const PageTruth &page, const cv::Rect &area) {
  for (const QuestionTruth &question : page.questions) {
    if (Unanswered(question))
      continue;
    for (const OptionTruth &option : question.options) {
      const TemplateRect &r = option.rect;
      if ((area & cv::Rect(r.left, r.top, r.Width(), r.Height())).area() > 0)
        return false;
    }
  }
  return true;
}

// Graphite picked up by the side of the hand and dragged along a row over its second to fourth
// options: a band 0.9 of a box across, streaked along its length, grainy, fading at its ends;
// depth is how much darker it leaves the paper along its middle.
void HandSmear(cv::Mat &page, const std::vector<OptionTruth> &options, double depth,
               Random &random) {
  // Needs at least one option, as n - 1 would wrap at 0. Five options smear from index 1 to 3, two
  // from 0 to 1, and a single one over itself.
  const std::size_t n = options.size();
  const TemplateRect &first = options[n >= 3 ? 1 : 0].rect;
  const TemplateRect &last = options[std::min<std::size_t>(3, n - 1)].rect;
  // Taken from where the options lie, so options set in a column smear downwards; a single option
  // has no direction and counts as a row.
  const bool alongX =
      std::abs(last.CentreX() - first.CentreX()) >= std::abs(last.CentreY() - first.CentreY());
  const double size = alongX ? first.Width() : first.Height();
  const double across = alongX ? first.Height() : first.Width();
  const double start = (alongX ? first.left : first.top) - random.Uniform(0.2, 0.5) * size;
  const double end = (alongX ? last.right : last.bottom) + random.Uniform(0.2, 0.5) * size;
  const double middle =
      (alongX ? (first.CentreY() + last.CentreY()) / 2 : (first.CentreX() + last.CentreX()) / 2) +
      random.Symmetric(0.05 * across);
  const double half = 0.45 * across;
  // The streaks: lines along the drag, as the skin's and the paper's grain leave them.
  std::vector<double> streak(static_cast<std::size_t>(2 * half) + 3);
  const double p1 = random.Uniform(2.0, 4.0);
  const double p2 = random.Uniform(4.0, 9.0);
  const double phase1 = random.Uniform(0.0, 2 * kPi);
  const double phase2 = random.Uniform(0.0, 2 * kPi);
  for (std::size_t k = 0; k < streak.size(); ++k)
    streak[k] =
        std::max(0.0, 1.0 + 0.3 * std::sin(2 * kPi * k / p1 + phase1) +
                          0.2 * std::sin(2 * kPi * k / p2 + phase2) + 0.12 * random.Normal());
  const double length = end - start;
  const cv::Rect area = alongX ? Bounds(page, (start + end) / 2, middle, length / 2, half)
                               : Bounds(page, middle, (start + end) / 2, half, length / 2);
  for (int y = area.y; y < area.y + area.height; ++y) {
    auto *pixels = page.ptr<cv::Vec3b>(y);
    for (int x = area.x; x < area.x + area.width; ++x) {
      const double along = alongX ? x : y;
      const double off = (alongX ? y : x) - middle;
      const double t = (along - start) / length;
      if (t <= 0.0 || t >= 1.0 || std::abs(off) >= half)
        continue;
      // Rises over the first quarter of the length and falls over the last: t = 0.125 is half of
      // 0.25 and gives 0.5.
      const double ends = 0.5 - 0.5 * std::cos(std::min(1.0, std::min(t, 1.0 - t) / 0.25) * kPi);
      const double edge = Fade(std::abs(off) / half, 0.65);
      // The test above dropped pixels outside the band, so off + half lies between 0 and 2 * half
      // and the index stays within streak.
      const double lines = streak[static_cast<std::size_t>(off + half)];
      const double grain = 1.0 + 0.35 * random.Normal();
      Darken(pixels[x], depth * ends * edge * lines * grain);
    }
  }
}

// What an eraser leaves of a pencil fill: an oval 1.1 times the box, about 9 % darker and grainy,
// with darker flecks (27 %) over about 15 % of it, in cells of about 0.4 mm.
void EraserResidue(cv::Mat &page, const TemplateRect &box, double pxPerMm, Random &random) {
  const double cx = box.CentreX() + random.Symmetric(0.05 * box.Width());
  const double cy = box.CentreY() + random.Symmetric(0.05 * box.Height());
  const double rx = 0.55 * box.Width();
  const double ry = 0.55 * box.Height();
  const double depth = random.Uniform(0.08, 0.12);
  const cv::Rect area = Bounds(page, cx, cy, rx, ry);
  // At 300 dpi, 0.4 mm is 4.7 px and rounds to 5; the floor of 1 keeps low resolutions from
  // dividing by 0.
  const int cell = std::max(1, static_cast<int>(std::lround(0.4 * pxPerMm)));
  const int columns = area.width / cell + 1;
  std::vector<char> flecks(static_cast<std::size_t>(columns * (area.height / cell + 1)));
  for (char &fleck : flecks)
    fleck = random.Chance(0.15) ? 1 : 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    auto *pixels = page.ptr<cv::Vec3b>(y);
    for (int x = area.x; x < area.x + area.width; ++x) {
      const double r = std::hypot((x - cx) / rx, (y - cy) / ry);
      const double rim = Fade(r, 0.8 + 0.1 * random.Normal());
      if (rim <= 0.0)
        continue;
      const bool fleck =
          flecks[static_cast<std::size_t>((y - area.y) / cell * columns + (x - area.x) / cell)];
      const double share = fleck ? 0.27 + 0.02 * random.Normal()
                                 : depth * (1.0 + 0.4 * random.Normal());
      Darken(pixels[x], share * rim);
    }
  }
}

// Skin dirty with graphite pressed beside an option: loops of ridges 0.45 mm apart over an oval
// of 13 x 17 mm, up to 30 % darker on the ridges, the graphite taken up unevenly.
void Thumbprint(cv::Mat &page, const TemplateRect &beside, double pxPerMm, Random &random) {
  const double a = 6.5 * pxPerMm;
  const double b = 8.5 * pxPerMm;
  // The centre is shifted by at most 0.8 * a, or 5.2 mm; SoilUnanswered repeats these figures in
  // its reach, so the two must change together.
  const double aside = random.Uniform(0.3, 0.8) * a;
  const double direction = random.Uniform(0.0, 2 * kPi);
  const double cx = beside.CentreX() + aside * std::cos(direction);
  const double cy = beside.CentreY() + aside * std::sin(direction);
  const double turn = random.Symmetric(0.5);
  const double cosT = std::cos(turn);
  const double sinT = std::sin(turn);
  const double period = 0.45 * pxPerMm;
  const double warp = random.Uniform(0.0, 2 * kPi);
  const double patchX = random.Uniform(0.0, 2 * kPi);
  const double patchY = random.Uniform(0.0, 2 * kPi);
  const double reach = std::max(a, b);
  const cv::Rect area = Bounds(page, cx, cy, reach, reach);
  for (int y = area.y; y < area.y + area.height; ++y) {
    auto *pixels = page.ptr<cv::Vec3b>(y);
    for (int x = area.x; x < area.x + area.width; ++x) {
      const double u = cosT * (x - cx) + sinT * (y - cy);
      const double v = -sinT * (x - cx) + cosT * (y - cy);
      const double envelope = Fade(std::hypot(u / a, v / b), 0.55);
      if (envelope <= 0.0)
        continue;
      // Loops around a core below the middle, bent a little as skin's are.
      const double rho =
          std::hypot(u, 0.8 * (v - 0.2 * b)) + 0.6 * period * std::sin(v / b * 3 + warp);
      // Peaks where rho is a whole multiple of period; the power narrows the ridges, as 0.5
      // halfway up drops to 0.35.
      const double ridge = std::pow(0.5 + 0.5 * std::cos(2 * kPi * rho / period), 1.5);
      const double taken =
          0.7 + 0.3 * std::sin(u / a * 2.3 + patchX) * std::sin(v / b * 1.7 + patchY);
      const double grain = 1.0 + 0.25 * random.Normal();
      Darken(pixels[x], 0.3 * ridge * envelope * taken * grain);
    }
  }
}

// A grey ink stamp over an option: a ring of 15 mm with a thinner one inside and a word across
// it, the ink about 50 % dark and unevenly taken.
void InkStamp(cv::Mat &page, const TemplateRect &beside, double pxPerMm, Random &random) {
  const double cx = beside.CentreX() + random.Symmetric(4.0 * pxPerMm);
  const double cy = beside.CentreY() + random.Symmetric(4.0 * pxPerMm);
  const double radius = 7.5 * pxPerMm;
  const cv::Rect area = Bounds(page, cx, cy, radius + pxPerMm, radius + pxPerMm);
  if (area.width <= 0 || area.height <= 0)
    return;
  // The stamp is drawn into a mask first, so where strokes overlap the page is darkened once.
  // Coordinates in it are relative to area, which may be cut by the page edge.
  cv::Mat ink = cv::Mat::zeros(area.size(), CV_8UC1);
  const cv::Point2d middle(cx - area.x, cy - area.y);
  const auto px = [](double v) { return static_cast<int>(std::lround(v)); };
  cv::circle(ink, {px(middle.x), px(middle.y)}, px(radius - 0.35 * pxPerMm), cv::Scalar(255),
             std::max(1, px(0.7 * pxPerMm)), cv::LINE_AA);
  cv::circle(ink, {px(middle.x), px(middle.y)}, px(radius - 1.4 * pxPerMm), cv::Scalar(255),
             std::max(1, px(0.3 * pxPerMm)), cv::LINE_AA);
  static const char *const kWords[] = {"CHECKED", "COPY", "RECEIVED", "VOID"};
  const std::string word = kWords[random.Integer(0, 3)];
  const int thickness = std::max(1, px(0.35 * pxPerMm));
  int baseline = 0;
  const cv::Size unit = cv::getTextSize(word, cv::FONT_HERSHEY_SIMPLEX, 1.0, thickness, &baseline);
  // The width at scale 1 gives the scale for a word 9 mm wide: at 12 px per mm, a word of 135 px
  // gets 108 / 135 = 0.8.
  const double scale = 9.0 * pxPerMm / std::max(1, unit.width);
  const cv::Size size =
      cv::getTextSize(word, cv::FONT_HERSHEY_SIMPLEX, scale, thickness, &baseline);
  cv::putText(ink, word, {px(middle.x - size.width / 2.0), px(middle.y + size.height / 2.0)},
              cv::FONT_HERSHEY_SIMPLEX, scale, cv::Scalar(255), thickness, cv::LINE_AA);
  const double depth = random.Uniform(0.45, 0.55);
  const double patch = random.Uniform(0.0, 2 * kPi);
  for (int y = 0; y < ink.rows; ++y) {
    const uchar *alpha = ink.ptr<uchar>(y);
    auto *pixels = page.ptr<cv::Vec3b>(area.y + y);
    for (int x = 0; x < ink.cols; ++x) {
      if (alpha[x] == 0)
        continue;
      const double taken =
          0.85 + 0.15 * std::sin((x + 0.7 * y) / (2.0 * pxPerMm) + patch) + 0.08 * random.Normal();
      // Capping taken at 1 keeps the ink no darker than depth, and the mask's soft edges darken in
      // proportion.
      Darken(pixels[area.x + x], depth * alpha[x] / 255.0 * std::min(1.0, taken));
    }
  }
}

} // namespace

bool WantsSoiling(const Profile &profile) {
  return profile.handSmear > 0 || profile.erasedFill > 0 || profile.thumbprint > 0 ||
         profile.inkStamp > 0;
}

void SoilUnanswered(std::array<cv::Mat, 2> &pages, const SheetTemplate &sheet,
                    const std::array<PageTruth, 2> &truth, const Profile &profile, Random &random) {
  const double pxPerMm = sheet.layout.dpi / 25.4;
  for (int side = 0; side < 2; ++side) {
    cv::Mat &page = pages[side];
    for (const QuestionTruth &question : truth[side].questions) {
      // Without options there is nothing to aim at, and anyOption would draw from an empty range.
      if (question.options.empty() || !Unanswered(question))
        continue;
      // Draws afresh at each call, so the thumbprint and stamp below keep the option they tested
      // in beside.
      const auto anyOption = [&]() -> const TemplateRect & {
        return question.options[random.Integer(0, static_cast<int>(question.options.size()) - 1)]
            .rect;
      };
      if (random.Chance(profile.handSmear))
        HandSmear(page, question.options, random.Uniform(0.15, 0.18), random);
      if (random.Chance(profile.erasedFill))
        EraserResidue(page, anyOption(), pxPerMm, random);
      if (random.Chance(profile.thumbprint)) {
        const TemplateRect &beside = anyOption();
        // The print's centre is not known yet, so the reach covers every place it may take: 8.5 mm
        // for its longer half-axis, 1 mm spare and 5.2 mm of shift, 14.7 mm in all. If an answer
        // lies within, the print is dropped, not moved.
        const double reach = 9.5 * pxPerMm + 0.8 * 6.5 * pxPerMm;
        if (ClearOfAnswers(truth[side],
                           Bounds(page, beside.CentreX(), beside.CentreY(), reach, reach)))
          Thumbprint(page, beside, pxPerMm, random);
      }
      if (random.Chance(profile.inkStamp)) {
        const TemplateRect &beside = anyOption();
        // Adds up 4 mm of shift, 7.5 mm of radius and the 1 mm margin in InkStamp's own area.
        const double reach = 12.5 * pxPerMm;
        if (ClearOfAnswers(truth[side],
                           Bounds(page, beside.CentreX(), beside.CentreY(), reach, reach)))
          InkStamp(page, beside, pxPerMm, random);
      }
    }
  }
}

} // namespace sheetgen
