#include "fennix/ink_components.h"

#include <algorithm>
#include <functional>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace fennix {

namespace {

// Rows labelled at once: the labels of a band are small however many components it holds.
constexpr int kBandRows = 32;

int FindRoot(std::vector<int> &parent, int i) {
  while (parent[i] != i)
    i = parent[i] = parent[parent[i]];
  return i;
}

InkComponent Joined(const InkComponent &a, const InkComponent &b) {
  return {{std::min(a.rect.left, b.rect.left), std::min(a.rect.top, b.rect.top),
           std::max(a.rect.right, b.rect.right), std::max(a.rect.bottom, b.rect.bottom)},
          a.area + b.area};
}

// Whether a band's parts are measured (their rects and ink) or only told apart.
enum class Parts { Measured, Counted };

// The parts of one band of rows, labelled: part l (from 1) at node base + l of the forest.
struct Band {
  cv::Mat labels;
  std::vector<InkComponent> parts; // part l at l - 1, when measured
  int top = 0;
  int count = 0; // labels, paper included

  InkComponent Part(int label) const {
    return parts.empty() ? InkComponent{} : parts[static_cast<std::size_t>(label - 1)];
  }
};

// The rects and ink of the band's parts, from its ink pixels alone (the image library's
// measures visit every pixel of the paper too).
void MeasureParts(Band &band) {
  band.parts.assign(static_cast<std::size_t>(band.count - 1),
                    {{band.labels.cols, band.top + band.labels.rows, -1, -1}, 0});
  for (int y = 0; y < band.labels.rows; ++y) {
    const int *row = band.labels.ptr<int>(y);
    for (int x = 0; x < band.labels.cols; ++x) {
      if (row[x] == 0)
        continue;
      InkComponent &part = band.parts[static_cast<std::size_t>(row[x] - 1)];
      part.rect.left = std::min(part.rect.left, x);
      part.rect.right = std::max(part.rect.right, x);
      part.rect.top = std::min(part.rect.top, band.top + y);
      part.rect.bottom = band.top + y;
      ++part.area;
    }
  }
}

void LabelBand(const cv::Mat &mask, int top, Parts parts, Band &band) {
  band.top = top;
  const int rows = std::min(kBandRows, mask.rows - top);
  band.count = cv::connectedComponents(mask.rowRange(top, top + rows), band.labels, 8, CV_32S);
  band.parts.clear();
  if (parts == Parts::Measured)
    MeasureParts(band);
}

// Hands the mask's bands to use in order, until use returns false (then false). Several bands
// are labelled at once, one to a thread: the image library's own split of a band this thin
// costs far more than the labelling itself. With a label image (CV_32S, the mask's size), each
// band's labels are written into its rows, by the threads that label them.
bool ForEachBand(const cv::Mat &mask, Parts parts, const std::function<bool(const Band &)> &use,
                 cv::Mat *labelImage = nullptr) {
  std::vector<Band> batch(static_cast<std::size_t>(2 * std::max(1, cv::getNumThreads())));
  const int batchRows = static_cast<int>(batch.size()) * kBandRows;
  for (int batchTop = 0; batchTop < mask.rows; batchTop += batchRows) {
    const int count = (std::min(batchRows, mask.rows - batchTop) + kBandRows - 1) / kBandRows;
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range &range) {
      for (int i = range.start; i < range.end; ++i) {
        Band &band = batch[static_cast<std::size_t>(i)];
        const int top = batchTop + i * kBandRows;
        if (labelImage)
          band.labels = labelImage->rowRange(top, std::min(top + kBandRows, mask.rows));
        LabelBand(mask, top, parts, band);
      }
    });
    for (int i = 0; i < count; ++i)
      if (!use(batch[static_cast<std::size_t>(i)]))
        return false;
  }
  return true;
}

// Joins the parts on the band's first row to the nodes of the row above that touch them.
void JoinToRowAbove(const Band &band, int base, const std::vector<int> &above,
                    std::vector<int> &parent) {
  const int *first = band.labels.ptr<int>(0);
  const int cols = band.labels.cols;
  for (int x = 0; x < cols; ++x) {
    if (first[x] == 0)
      continue;
    for (int dx = -1; dx <= 1; ++dx) {
      if (x + dx < 0 || x + dx >= cols || above[x + dx] < 0)
        continue;
      const int a = FindRoot(parent, base + first[x]);
      const int b = FindRoot(parent, above[x + dx]);
      if (a != b)
        parent[std::max(a, b)] = std::min(a, b); // the earlier node stays the root
    }
  }
}

// ForEachInkComponent's walk; components of parts only counted are handed over unmeasured.
bool VisitComponents(const cv::Mat &mask, Parts parts,
                     const std::function<bool(const InkComponent &)> &visit) {
  // The components that reach the last row labelled (open: the next band may join them), and
  // which of them each pixel of that row belongs to.
  std::vector<InkComponent> open;
  std::vector<int> above(static_cast<std::size_t>(mask.cols), -1);
  // Per band: the open components, then the band's parts, as one forest.
  std::vector<int> parent;
  std::vector<InkComponent> whole;
  std::vector<char> reachesBelow;
  std::vector<int> reopened;
  const bool visitedAll = ForEachBand(mask, parts, [&](const Band &band) {
    const int base = static_cast<int>(open.size()) - 1; // node of the band's label l: base + l
    const std::size_t nodes = open.size() + static_cast<std::size_t>(band.count - 1);
    parent.resize(nodes);
    whole.assign(open.begin(), open.end());
    whole.reserve(nodes);
    for (std::size_t i = 0; i < nodes; ++i)
      parent[i] = static_cast<int>(i);
    for (int label = 1; label < band.count; ++label)
      whole.push_back(band.Part(label));
    JoinToRowAbove(band, base, above, parent);
    // Every node into its root, which comes before it.
    for (std::size_t i = 0; i < nodes; ++i) {
      parent[i] = FindRoot(parent, static_cast<int>(i));
      if (parent[i] != static_cast<int>(i))
        whole[parent[i]] = Joined(whole[parent[i]], whole[i]);
    }
    const int *last = band.labels.ptr<int>(band.labels.rows - 1);
    reachesBelow.assign(nodes, 0);
    for (int x = 0; x < mask.cols; ++x)
      if (last[x] != 0)
        reachesBelow[parent[base + last[x]]] = 1;
    // Components that reach no further are whole; the others stay open.
    open.clear();
    reopened.assign(nodes, -1);
    for (std::size_t i = 0; i < nodes; ++i) {
      if (parent[i] != static_cast<int>(i))
        continue;
      if (!reachesBelow[i]) {
        if (!visit(whole[i]))
          return false;
        continue;
      }
      reopened[i] = static_cast<int>(open.size());
      open.push_back(whole[i]);
    }
    for (int x = 0; x < mask.cols; ++x)
      above[x] = last[x] == 0 ? -1 : reopened[parent[base + last[x]]];
    return true;
  });
  if (!visitedAll)
    return false;
  for (const InkComponent &component : open)
    if (!visit(component))
      return false;
  return true;
}

} // namespace

bool ForEachInkComponent(const cv::Mat &mask,
                         const std::function<bool(const InkComponent &)> &visit) {
  return VisitComponents(mask, Parts::Measured, visit);
}

void LabelInkComponents(const cv::Mat &mask, cv::Mat &labels,
                        std::vector<InkComponent> &components) {
  // Every part of every band, as nodes of one forest; the label image holds the band's own
  // labels until the parts are renamed after their components.
  labels.create(mask.size(), CV_32S);
  std::vector<InkComponent> parts;
  std::vector<int> parent;
  std::vector<int> bases; // per band: the node of its label l is base + l
  std::vector<int> above(static_cast<std::size_t>(mask.cols), -1);
  ForEachBand(
      mask, Parts::Measured,
      [&](const Band &band) {
        const int base = static_cast<int>(parts.size()) - 1;
        bases.push_back(base);
        for (int label = 1; label < band.count; ++label) {
          parts.push_back(band.Part(label));
          parent.push_back(base + label);
        }
        JoinToRowAbove(band, base, above, parent);
        const int *last = band.labels.ptr<int>(band.labels.rows - 1);
        for (int x = 0; x < mask.cols; ++x)
          above[x] = last[x] == 0 ? -1 : base + last[x];
        return true;
      },
      &labels);
  // A component's label follows the order of its first part (the order of its first pixel).
  components.clear();
  std::vector<int> labelOf(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const int root = FindRoot(parent, static_cast<int>(i));
    if (root == static_cast<int>(i)) {
      labelOf[i] = static_cast<int>(components.size()) + 1;
      components.push_back(parts[i]);
      continue;
    }
    labelOf[i] = labelOf[static_cast<std::size_t>(root)];
    InkComponent &into = components[static_cast<std::size_t>(labelOf[i] - 1)];
    into = Joined(into, parts[i]);
  }
  // The band's labels become their components', many rows at once.
  cv::parallel_for_(cv::Range(0, labels.rows), [&](const cv::Range &range) {
    for (int y = range.start; y < range.end; ++y) {
      const int base = bases[static_cast<std::size_t>(y / kBandRows)];
      int *row = labels.ptr<int>(y);
      for (int x = 0; x < labels.cols; ++x)
        if (row[x] != 0)
          row[x] = labelOf[static_cast<std::size_t>(base + row[x])];
    }
  });
}

bool MorePiecesThan(const cv::Mat &mask, std::size_t count) {
  std::size_t pieces = 0;
  return !VisitComponents(mask, Parts::Counted,
                          [&](const InkComponent &) { return ++pieces <= count; });
}

bool MoreInkThan(const cv::Mat &mask, const PageRect &rect, long long count) {
  const PageRect area = ClipToImage(rect, mask.size());
  long long seen = 0;
  for (int y = area.top; y <= area.bottom; ++y) {
    const uchar *row = mask.ptr<uchar>(y);
    for (int x = area.left; x <= area.right; ++x)
      if (row[x] != 0 && ++seen > count)
        return true;
  }
  return false;
}

cv::Mat ComponentMask(const cv::Mat &mask, const InkComponent &component) {
  const cv::Mat crop = mask(ToCvRect(component.rect));
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(crop, labels, stats, centroids, 8, CV_32S);
  // The component spans its whole rect; other ink inside the rect is cut by it or smaller.
  for (int label = 1; label < count; ++label) {
    const int *s = stats.ptr<int>(label);
    if (s[cv::CC_STAT_WIDTH] == crop.cols && s[cv::CC_STAT_HEIGHT] == crop.rows &&
        s[cv::CC_STAT_AREA] == component.area)
      return labels == label;
  }
  return cv::Mat::zeros(crop.size(), CV_8UC1);
}

} // namespace fennix
