#include "fennix/printed_boxes.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include <opencv2/imgproc.hpp>

#include "fennix/ink.h"
#include "fennix/ink_components.h"
#include "rect_index.h"

namespace fennix {

namespace {

// How far around the drawn rect the page is looked at.
constexpr int kContext = 12;
// Sides shorter than this are strokes of text, not boxes.
constexpr int kMinSide = 5;
// Percent of the paper's grey below which a pixel touching ink is ink too.
constexpr int kFaintInk = 72;

// One connected piece of ink, or several joined.
struct Element {
  PageRect rect;
  std::vector<int> labels;
  long long ink = 0;
};

// The labelled ink of the looked-at window. Its images are reused by the window's next
// labelling: a page's worth of fresh memory costs more than labelling the page.
struct InkLabels {
  cv::Mat mask;
  cv::Mat labels;
  std::vector<Element> pieces; // the labels that hold ink, in order
};

// The ink of the window: pixels below 65 % of the paper's grey, and those below faintPercent of
// it that touch them (thin or grey print blurred by a scan keeps only part of its stroke below
// the ink threshold; a faint smear on its own stays paper). Throws TooMuchPrint for a window of
// more than kMaxPiecesInWindow pieces.
void LabelInk(const cv::Mat &window, int faintPercent, InkLabels &ink) {
  ink.pieces.clear();
  const int paper = PaperGrey(window);
  std::vector<InkComponent> components;
  InkMask(window, paper * faintPercent / 100, ink.mask);
  // Counted a band at a time first: labelling a window of dots costs memory and time that grow
  // with its pieces.
  if (MorePiecesThan(ink.mask, kMaxPiecesInWindow))
    throw TooMuchPrint();
  LabelInkComponents(ink.mask, ink.labels, components);
  // Pieces with a pixel of ink (below 65 % of the paper) in them.
  const int dark = paper * 65 / 100;
  std::vector<char> seeded(components.size() + 1, 0);
  for (int y = 0; y < window.rows; ++y) {
    const uchar *grey = window.ptr<uchar>(y);
    const int *labels = ink.labels.ptr<int>(y);
    for (int x = 0; x < window.cols; ++x)
      if (labels[x] != 0 && grey[x] < dark)
        seeded[static_cast<std::size_t>(labels[x])] = 1;
  }
  for (std::size_t i = 0; i < components.size(); ++i)
    if (seeded[i + 1])
      ink.pieces.push_back({components[i].rect, {static_cast<int>(i) + 1}, components[i].area});
}

// Whether a pixel belongs to the element (its labels are sorted).
bool IsOf(const Element &element, int label) {
  return label != 0 && std::binary_search(element.labels.begin(), element.labels.end(), label);
}

std::vector<PageRect> RectsOf(const std::vector<Element> &elements) {
  std::vector<PageRect> rects;
  rects.reserve(elements.size());
  for (const Element &element : elements)
    rects.push_back(element.rect);
  return rects;
}

// The share of positions along one side where the element has ink within band pixels of it.
double SideCover(const cv::Mat &labels, const Element &element, bool horizontal, bool nearSide,
                 int band) {
  const PageRect &r = element.rect;
  const int length = horizontal ? r.Width() : r.Height();
  int covered = 0;
  for (int i = 0; i < length; ++i) {
    for (int d = 0; d < band; ++d) {
      const int x = horizontal ? r.left + i : (nearSide ? r.left + d : r.right - d);
      const int y = horizontal ? (nearSide ? r.top + d : r.bottom - d) : r.top + i;
      if (IsOf(element, labels.at<int>(y, x))) {
        ++covered;
        break;
      }
    }
  }
  return static_cast<double>(covered) / length;
}

// The share of points along the ellipse inscribed in the element's rect where the element has
// ink within band pixels inside the ellipse (or one pixel outside it).
double EllipseCover(const cv::Mat &labels, const Element &element, int band) {
  const PageRect &r = element.rect;
  const double cx = (r.left + r.right) / 2.0;
  const double cy = (r.top + r.bottom) / 2.0;
  const double a = (r.Width() - 1) / 2.0;
  const double b = (r.Height() - 1) / 2.0;
  const int samples = std::max(24, static_cast<int>(2.0 * CV_PI * std::max(a, b)));
  int covered = 0;
  for (int i = 0; i < samples; ++i) {
    const double angle = 2.0 * CV_PI * i / samples;
    const double ux = std::cos(angle);
    const double uy = std::sin(angle);
    for (int d = -1; d <= band; ++d) {
      const int x = std::clamp(static_cast<int>(std::lround(cx + (a - d) * ux)), r.left, r.right);
      const int y = std::clamp(static_cast<int>(std::lround(cy + (b - d) * uy)), r.top, r.bottom);
      if (IsOf(element, labels.at<int>(y, x))) {
        ++covered;
        break;
      }
    }
  }
  return static_cast<double>(covered) / samples;
}

// The share of the inscribed ellipse's area that is ink of the element.
double EllipseFill(const cv::Mat &labels, const Element &element) {
  const PageRect &r = element.rect;
  const double cx = (r.left + r.right) / 2.0;
  const double cy = (r.top + r.bottom) / 2.0;
  const double a = r.Width() / 2.0;
  const double b = r.Height() / 2.0;
  long long inside = 0;
  long long inked = 0;
  for (int y = r.top; y <= r.bottom; ++y)
    for (int x = r.left; x <= r.right; ++x) {
      const double u = (x - cx) / a;
      const double v = (y - cy) / b;
      if (u * u + v * v > 1.0)
        continue;
      ++inside;
      inked += IsOf(element, labels.at<int>(y, x)) ? 1 : 0;
    }
  return inside == 0 ? 0.0 : static_cast<double>(inked) / static_cast<double>(inside);
}

// An outline's four sides are inked along nearly their whole length, a round or oval outline
// along nearly its whole ellipse; a solid mark is ink over most of its rect or ellipse.
// Anything else (text, lines, parts of larger print) is no box.
std::optional<BoxShape> ShapeOf(const cv::Mat &labels, const Element &element) {
  const PageRect &r = element.rect;
  if (std::min(r.Width(), r.Height()) < kMinSide)
    return std::nullopt;
  const double fill =
      static_cast<double>(element.ink) / (static_cast<double>(r.Width()) * r.Height());
  if (fill >= 0.75)
    return BoxShape::Solid;
  const int band = std::max(2, std::min(r.Width(), r.Height()) / 8);
  const auto sideCovered = [&](bool horizontal, bool nearSide) {
    return SideCover(labels, element, horizontal, nearSide, band) >= 0.85;
  };
  if (sideCovered(true, true) && sideCovered(true, false) && sideCovered(false, true) &&
      sideCovered(false, false))
    return BoxShape::Outline;
  // Along an ellipse the band is narrower: a small letter or digit lies wholly within a wide one.
  const int ellipseBand = std::max(1, std::min(r.Width(), r.Height()) / 10);
  if (EllipseCover(labels, element, ellipseBand) < 0.85)
    return std::nullopt;
  // A filled ellipse leaves only the rect's corners blank.
  return fill >= 0.6 && EllipseFill(labels, element) >= 0.9 ? BoxShape::Solid : BoxShape::Outline;
}

// Pixels between two ranges along one axis (negative when they overlap).
int Gap(int firstLow, int firstHigh, int secondLow, int secondHigh) {
  return std::max(firstLow, secondLow) - std::min(firstHigh, secondHigh) - 1;
}

int FindRoot(std::vector<int> &parent, int i) {
  while (parent[i] != i)
    i = parent[i] = parent[parent[i]];
  return i;
}

// Joins pieces that are no box on their own when their gaps are within gaps.
std::vector<Element> JoinFragments(const std::vector<Element> &fragments, const ClusterGaps &gaps) {
  std::vector<int> parent(fragments.size());
  std::iota(parent.begin(), parent.end(), 0);
  const RectIndex index(RectsOf(fragments));
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    const PageRect &a = fragments[i].rect;
    const PageRect reach{a.left - gaps.horizontal - 1, a.top - gaps.vertical - 1,
                         a.right + gaps.horizontal + 1, a.bottom + gaps.vertical + 1};
    index.ForEachNear(reach, [&](int j) {
      const PageRect &b = fragments[static_cast<std::size_t>(j)].rect;
      if (static_cast<std::size_t>(j) > i &&
          Gap(a.left, a.right, b.left, b.right) <= gaps.horizontal &&
          Gap(a.top, a.bottom, b.top, b.bottom) <= gaps.vertical)
        parent[FindRoot(parent, static_cast<int>(i))] = FindRoot(parent, j);
    });
  }
  std::vector<Element> joined;
  std::vector<int> slot(fragments.size(), -1);
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    const int root = FindRoot(parent, static_cast<int>(i));
    if (slot[root] < 0) {
      slot[root] = static_cast<int>(joined.size());
      joined.push_back(fragments[i]);
      continue;
    }
    Element &group = joined[slot[root]];
    const PageRect &r = fragments[i].rect;
    group.rect = {std::min(group.rect.left, r.left), std::min(group.rect.top, r.top),
                  std::max(group.rect.right, r.right), std::max(group.rect.bottom, r.bottom)};
    group.labels.push_back(fragments[i].labels.front());
    group.ink += fragments[i].ink;
  }
  for (Element &group : joined)
    std::sort(group.labels.begin(), group.labels.end());
  return joined;
}

PageRect Shifted(const PageRect &r, int dx, int dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

} // namespace

std::vector<PrintedBox> FindPrintedBoxes(const cv::Mat &grey, const PageRect &rect,
                                         const ClusterGaps &gaps) {
  const PageRect drawn = ClipToImage(rect, grey.size());
  if (drawn.IsEmpty())
    return {};
  const PageRect seen = ClipToImage(Grow(drawn, kContext), grey.size());
  const cv::Mat window = grey(ToCvRect(seen));
  InkLabels ink;
  LabelInk(window, 65, ink);

  std::vector<Element> boxes;
  std::vector<BoxShape> shapes;
  std::vector<Element> rest;
  for (const Element &piece : ink.pieces) {
    if (const auto shape = ShapeOf(ink.labels, piece)) {
      boxes.push_back(piece);
      shapes.push_back(*shape);
    } else {
      rest.push_back(piece);
    }
  }
  // A frame printed around boxes (a grid's border) holds them but is no bubble of theirs: pale
  // outlines inside it, broken into pieces, are still boxes of their own.
  std::vector<char> frame(boxes.size(), 0);
  {
    const RectIndex boxIndex(RectsOf(boxes));
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      int held = 0;
      boxIndex.ForEachNear(boxes[i].rect, [&](int b) {
        const PageRect &inner = boxes[static_cast<std::size_t>(b)].rect;
        held += static_cast<std::size_t>(b) != i && inner != boxes[i].rect &&
                Contains(boxes[i].rect, inner);
      });
      frame[i] = held >= 2;
    }
  }
  // Letters and digits inside a box are part of it; what is left may be pieces of a box.
  std::vector<Element> fragments;
  {
    const RectIndex boxIndex(RectsOf(boxes));
    for (const Element &piece : rest) {
      bool inside = false;
      boxIndex.ForEachNear(piece.rect, [&](int b) {
        inside = inside || (!frame[static_cast<std::size_t>(b)] &&
                            Contains(boxes[static_cast<std::size_t>(b)].rect, piece.rect));
      });
      if (!inside)
        fragments.push_back(piece);
    }
  }
  if (fragments.size() > 1)
    for (const Element &group : JoinFragments(fragments, gaps))
      if (group.labels.size() > 1)
        if (const auto shape = ShapeOf(ink.labels, group)) {
          boxes.push_back(group);
          shapes.push_back(*shape);
        }

  // Thin or grey outlines broken by a scan: whole once the fainter pixels that touch their ink
  // count, where no box was found already. Labelled into the same images: a window may be a
  // whole page.
  InkLabels &faint = ink;
  LabelInk(window, kFaintInk, faint);
  // A box found already counts against a faint piece unless it is a frame around the piece or
  // a letter the piece holds (the loop of a 6 or 8 inside a pale ring).
  frame.resize(boxes.size(), 0);
  const RectIndex clearIndex(RectsOf(boxes));
  for (const Element &piece : faint.pieces) {
    bool overlaps = false;
    const long long pieceArea = static_cast<long long>(piece.rect.Width()) * piece.rect.Height();
    clearIndex.ForEachNear(piece.rect, [&](int b) {
      const Element &found = boxes[static_cast<std::size_t>(b)];
      const PageRect &box = found.rect;
      const long long boxArea = static_cast<long long>(box.Width()) * box.Height();
      const bool frameAround = frame[static_cast<std::size_t>(b)] && 2 * pieceArea <= boxArea;
      const bool letterInside = Contains(piece.rect, box) && 2 * boxArea <= pieceArea;
      overlaps = overlaps || (!frameAround && !letterInside &&
                              Gap(box.left, box.right, piece.rect.left, piece.rect.right) < 0 &&
                              Gap(box.top, box.bottom, piece.rect.top, piece.rect.bottom) < 0);
    });
    if (overlaps)
      continue;
    if (const auto shape = ShapeOf(faint.labels, piece)) {
      boxes.push_back(piece);
      shapes.push_back(*shape);
    }
  }

  // Print that reaches the edge of the looked-at window goes on beyond it, unless the window
  // ends at the page's edge.
  const int width = seen.Width();
  const int height = seen.Height();
  const auto cut = [&](const PageRect &r) {
    return (r.left == 0 && seen.left > 0) || (r.top == 0 && seen.top > 0) ||
           (r.right == width - 1 && seen.right < grey.cols - 1) ||
           (r.bottom == height - 1 && seen.bottom < grey.rows - 1);
  };
  std::vector<PrintedBox> found;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (cut(boxes[i].rect))
      continue;
    const PageRect onPage = Shifted(boxes[i].rect, seen.left, seen.top);
    if (CentreInside(onPage, drawn))
      found.push_back({onPage, shapes[i]});
  }
  return found;
}

void DropNestedBoxes(std::vector<PrintedBox> &boxes) {
  std::vector<PageRect> rects;
  for (const PrintedBox &box : boxes)
    rects.push_back(box.rect);
  const RectIndex index(rects);
  std::vector<PrintedBox> kept;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    bool inner = false;
    index.ForEachNear(rects[i], [&](int other) {
      const auto j = static_cast<std::size_t>(other);
      inner = inner || (j != i && Contains(rects[j], rects[i]) && (rects[j] != rects[i] || j < i));
    });
    if (!inner)
      kept.push_back(boxes[i]);
  }
  boxes = std::move(kept);
}

} // namespace fennix
