#include "marks.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace sheetgen {
namespace {

struct Graphite {
  double grey;    // mean pencil grey
  double stripes; // amplitude of the stroke texture
  double grain;   // per-pixel spread
  double specks;  // share of paper showing through
  double gaps;    // share of pixels the pencil missed entirely
};

// |u|^p + |v|^p for the even powers used here.
double Superellipse(double u, double v, int power) {
  double a = u * u;
  double b = v * v;
  for (int p = 2; p < power; p *= 2) {
    a *= a;
    b *= b;
  }
  return a + b;
}

// Multiplies a pencil layer into the page inside a rounded region, optionally cut by a line.
void Shade(cv::Mat &page, double cx, double cy, double rx, double ry, int power,
           const Graphite &graphite, double keep, int dpi, Random &random) {
  const double angle = random.Uniform(0.5, 1.1);
  const double period = std::max(2.0, 0.35 * dpi / 25.4);
  const double phase = random.Uniform(0.0, 6.283);
  const double cutAngle = random.Uniform(0.0, 6.283);
  const double cutX = std::cos(cutAngle);
  const double cutY = std::sin(cutAngle);
  // Along the cut direction the region spans [-1, 1]; keep the part below the cut.
  const double cut = 2.0 * keep - 1.0;
  const TemplateRect bounds = ShapeBounds(page, cx, cy, rx, ry);
  for (int y = bounds.top; y <= bounds.bottom; ++y) {
    auto *pixels = page.ptr<cv::Vec3b>(y);
    for (int x = bounds.left; x <= bounds.right; ++x) {
      const double u = (x - cx) / rx;
      const double v = (y - cy) / ry;
      const double distance = Superellipse(u, v, power);
      // Ragged edges: only pixels near the rim need the random jitter.
      if (distance > 0.6 && distance > 1.0 + 0.12 * random.Normal())
        continue;
      if (keep < 1.0 && u * cutX + v * cutY > cut)
        continue;
      if (random.Chance(graphite.gaps))
        continue;
      double grey =
          graphite.grey +
          graphite.stripes *
              std::sin((x * std::cos(angle) + y * std::sin(angle)) / period * 6.283 + phase) +
          graphite.grain * random.Normal();
      if (random.Chance(graphite.specks))
        grey = std::max(grey, 228.0);
      const double factor = std::clamp(grey, 0.0, 255.0) / 255.0;
      for (int c = 0; c < 3; ++c)
        pixels[x][c] = cv::saturate_cast<uchar>(pixels[x][c] * factor);
    }
  }
}

// A soft pencil pressed lightly: over a bubble whose printed letter makes it average 166 to 184
// on paper of 247, the fill averages 117 to 136 with the letter still showing (measured on real
// scans); erased residue stays paler.
Graphite PencilGraphite(Random &random) {
  return {random.Uniform(160.0, 180.0), 8.0, 7.0, 0.02, 0.02};
}

// A soft pencil pressed hard, gone over again and again: nearly black, little paper showing.
Graphite HeavyGraphite(Random &random) { return {random.Uniform(15.0, 40.0), 6.0, 5.0, 0.0, 0.0}; }

void DrawTick(cv::Mat &page, const TemplateRect &box, int dpi, Random &random) {
  const double w = box.Width();
  const double h = box.Height();
  const std::vector<cv::Point> stroke{
      {static_cast<int>(box.left + w * random.Uniform(0.05, 0.2)),
       static_cast<int>(box.top + h * random.Uniform(0.35, 0.6))},
      {static_cast<int>(box.left + w * random.Uniform(0.35, 0.45)),
       static_cast<int>(box.bottom + h * random.Uniform(-0.05, 0.15))},
      {static_cast<int>(box.right + w * random.Uniform(0.0, 0.25)),
       static_cast<int>(box.top - h * random.Uniform(0.1, 0.45))}};
  const int thickness = std::max(2, static_cast<int>(std::lround(0.6 * dpi / 25.4)));
  const cv::Rect bounds =
      cv::Rect(0, 0, page.cols, page.rows) &
      cv::Rect(box.left - box.Width(), box.top - box.Height(), 3 * box.Width(), 3 * box.Height());
  cv::Mat mask = cv::Mat::zeros(bounds.size(), CV_8UC1);
  std::vector<cv::Point> local;
  for (const cv::Point &point : stroke)
    local.push_back(point - bounds.tl());
  cv::polylines(mask, local, false, cv::Scalar(255), thickness, cv::LINE_AA);
  const double grey = random.Uniform(40.0, 80.0);
  cv::Mat region = page(bounds);
  for (int y = 0; y < mask.rows; ++y) {
    const uchar *alpha = mask.ptr<uchar>(y);
    auto *pixels = region.ptr<cv::Vec3b>(y);
    for (int x = 0; x < mask.cols; ++x) {
      if (alpha[x] == 0)
        continue;
      const double shade = grey + 12.0 * random.Normal();
      const double factor = 1.0 - alpha[x] / 255.0 * (1.0 - std::clamp(shade, 0.0, 255.0) / 255.0);
      for (int c = 0; c < 3; ++c)
        pixels[x][c] = cv::saturate_cast<uchar>(pixels[x][c] * factor);
    }
  }
}

// Pencil pressed so lightly over part of a bubble that a person still reads it: an oval of half
// to a whole box, up to 45 % of a box aside, its grey set so that the box's mean grey ends at 0.8
// to 0.9 of what it was, within what a pencil leaves (0.5 to 0.78 of the paper's grey).
void DrawFaintShading(cv::Mat &page, const TemplateRect &box, int dpi, Random &random) {
  const double size = random.Uniform(0.5, 1.0);
  const double aside = random.Uniform(0.0, 0.45);
  const double direction = random.Uniform(0.0, 6.283);
  const double target = random.Uniform(0.8, 0.9);
  const double cx = box.CentreX() + aside * box.Width() * std::cos(direction);
  const double cy = box.CentreY() + aside * box.Height() * std::sin(direction);
  const double rx = size * box.Width() / 2.0;
  const double ry = size * box.Height() / 2.0;
  const cv::Rect inside =
      cv::Rect(box.left, box.top, box.Width(), box.Height()) & cv::Rect(0, 0, page.cols, page.rows);
  cv::Mat grey;
  cv::cvtColor(page(inside), grey, cv::COLOR_BGR2GRAY);
  double total = 0.0;
  double covered = 0.0;
  for (int y = 0; y < grey.rows; ++y)
    for (int x = 0; x < grey.cols; ++x) {
      const double value = grey.at<uchar>(y, x);
      total += value;
      if (Superellipse((inside.x + x - cx) / rx, (inside.y + y - cy) / ry, 4) <= 1.0)
        covered += value;
    }
  // Multiplying the covered pixels by f takes (1 - f) * covered off the box's total.
  const double factor = covered > 0.0 ? 1.0 - (1.0 - target) * total / covered : 0.0;
  const Graphite graphite{std::clamp(255.0 * factor, 130.0, 200.0), 8.0, 7.0, 0.02, 0.02};
  Shade(page, cx, cy, rx, ry, 4, graphite, 1.0, dpi, random);
}

} // namespace

TemplateRect ShapeBounds(const cv::Mat &page, double cx, double cy, double rx, double ry) {
  return {std::max(0, static_cast<int>(cx - rx - 2)), std::max(0, static_cast<int>(cy - ry - 2)),
          std::min(page.cols - 1, static_cast<int>(cx + rx + 2)),
          std::min(page.rows - 1, static_cast<int>(cy + ry + 2))};
}

void DrawMark(cv::Mat &page, const TemplateRect &box, MarkKind kind, int dpi, Random &random,
              double pencilShare) {
  if (kind == MarkKind::None)
    return;
  if (kind == MarkKind::Tick) {
    DrawTick(page, box, dpi, random);
    return;
  }
  if (kind == MarkKind::Faint) {
    DrawFaintShading(page, box, dpi, random);
    return;
  }
  const double cx = box.CentreX() + random.Symmetric(0.05 * box.Width());
  const double cy = box.CentreY() + random.Symmetric(0.06 * box.Height());
  double rx = box.Width() / 2.0 * random.Uniform(0.95, 1.12);
  double ry = box.Height() / 2.0 * random.Uniform(0.95, 1.2);
  Graphite graphite{random.Uniform(35.0, 85.0), 14.0, 9.0, 0.03, 0.0};
  double keep = 1.0;
  switch (kind) {
  case MarkKind::Partial:
    keep = random.Uniform(0.55, 0.75);
    break;
  case MarkKind::Light:
    graphite = {random.Uniform(135.0, 165.0), 16.0, 10.0, 0.05, 0.05};
    break;
  case MarkKind::Pencil:
    graphite = PencilGraphite(random);
    if (pencilShare > 0.0)
      graphite.grey = 255.0 * pencilShare;
    break;
  case MarkKind::Heavy:
    graphite = HeavyGraphite(random);
    rx = box.Width() / 2.0 * random.Uniform(1.35, 1.7);
    ry = box.Height() / 2.0 * random.Uniform(1.3, 1.6);
    break;
  case MarkKind::Erased:
    // What an eraser leaves: a faint, patchy grey smear over most of the box.
    graphite = {random.Uniform(208.0, 224.0), 5.0, 5.0, 0.0, 0.3};
    rx *= random.Uniform(0.8, 1.0);
    ry *= random.Uniform(0.8, 1.0);
    break;
  default:
    break;
  }
  Shade(page, cx, cy, rx, ry, 4, graphite, keep, dpi, random);
}

void FillBox(cv::Mat &page, const TemplateRect &box, int dpi, Random &random, MarkKind kind) {
  const bool heavy = kind == MarkKind::Heavy;
  const double overspill = (heavy ? 1.0 : 0.3) * dpi / 25.4;
  const double rx = box.Width() / 2.0 + overspill * random.Uniform(0.6, 1.2);
  const double ry = box.Height() / 2.0 + overspill * random.Uniform(0.6, 1.2);
  const Graphite graphite = kind == MarkKind::Pencil ? PencilGraphite(random)
                            : heavy                  ? HeavyGraphite(random)
                                    : Graphite{random.Uniform(30.0, 75.0), 12.0, 8.0, 0.02, 0.0};
  Shade(page, box.CentreX() + random.Symmetric(0.5), box.CentreY() + random.Symmetric(0.5), rx, ry,
        8, graphite, 1.0, dpi, random);
}

void EraseAnchor(cv::Mat &page, const TemplateRect &anchor, int dpi, Random &random) {
  const int grow = static_cast<int>(std::lround(random.Uniform(0.6, 1.5) * dpi / 25.4));
  const cv::Rect area = cv::Rect(anchor.left - grow, anchor.top - grow, anchor.Width() + 2 * grow,
                                 anchor.Height() + 2 * grow) &
                        cv::Rect(0, 0, page.cols, page.rows);
  const auto white = static_cast<uchar>(random.Integer(246, 254));
  page(area).setTo(cv::Scalar(white, white, white));
}

void WhiteOutBox(cv::Mat &page, const TemplateRect &box, int dpi, Random &random) {
  const double grow = random.Uniform(0.3, 0.8) * dpi / 25.4;
  const cv::Point centre(static_cast<int>(std::lround(box.CentreX() + random.Symmetric(0.5))),
                         static_cast<int>(std::lround(box.CentreY() + random.Symmetric(0.5))));
  const cv::Size axes(static_cast<int>(std::lround(box.Width() / 2.0 * 1.25 + grow)),
                      static_cast<int>(std::lround(box.Height() / 2.0 * 1.25 + grow)));
  const auto white = static_cast<uchar>(random.Integer(246, 254));
  cv::ellipse(page, centre, axes, 0.0, 0.0, 360.0, cv::Scalar(white, white, white), cv::FILLED,
              cv::LINE_AA);
}

void CoverAnchor(cv::Mat &page, const TemplateRect &anchor, int dpi, Random &random) {
  const double mm = dpi / 25.4;
  const int width = static_cast<int>(anchor.Width() + random.Uniform(8.0, 16.0) * mm);
  const int height = static_cast<int>(anchor.Height() + random.Uniform(6.0, 12.0) * mm);
  const cv::Point centre(static_cast<int>(anchor.CentreX() + random.Symmetric(2.0 * mm)),
                         static_cast<int>(anchor.CentreY() + random.Symmetric(1.5 * mm)));
  const cv::Rect label = cv::Rect(centre.x - width / 2, centre.y - height / 2, width, height) &
                         cv::Rect(0, 0, page.cols, page.rows);
  // The anchor must end up wholly under the label.
  const cv::Rect mark(anchor.left - 2, anchor.top - 2, anchor.Width() + 4, anchor.Height() + 4);
  const cv::Rect covered = label | (mark & cv::Rect(0, 0, page.cols, page.rows));
  const auto tone = static_cast<uchar>(random.Integer(238, 250));
  page(covered).setTo(cv::Scalar(tone, tone, tone - 4));
  cv::rectangle(page, covered, cv::Scalar(200, 200, 200), 1);
}

} // namespace sheetgen
