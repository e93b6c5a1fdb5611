#include "fennix/ink_components.h"

#include <algorithm>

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

void Join(std::vector<int> &parent, int a, int b) {
  a = FindRoot(parent, a);
  b = FindRoot(parent, b);
  if (a != b)
    parent[std::max(a, b)] = std::min(a, b); // the earlier part stays the root
}

} // namespace

std::vector<InkComponent> InkComponentsOf(const cv::Mat &mask) {
  // The parts of each band in a vector of its own sized to them: one vector grown part by part
  // would hold up to twice the page's parts at its last growth.
  std::vector<std::vector<InkComponent>> bands;
  std::vector<int> parent;
  std::vector<int> above(static_cast<std::size_t>(mask.cols), -1); // parts on the row above
  cv::Mat labels, stats, centroids;
  for (int top = 0; top < mask.rows; top += kBandRows) {
    const int rows = std::min(kBandRows, mask.rows - top);
    const int count = cv::connectedComponentsWithStats(mask.rowRange(top, top + rows), labels,
                                                       stats, centroids, 8, CV_32S);
    const int base = static_cast<int>(parent.size()) - 1; // part of label l: base + l
    std::vector<InkComponent> &parts = bands.emplace_back();
    parts.reserve(static_cast<std::size_t>(count - 1));
    for (int label = 1; label < count; ++label) {
      const int *s = stats.ptr<int>(label);
      parts.push_back({{s[cv::CC_STAT_LEFT], top + s[cv::CC_STAT_TOP],
                        s[cv::CC_STAT_LEFT] + s[cv::CC_STAT_WIDTH] - 1,
                        top + s[cv::CC_STAT_TOP] + s[cv::CC_STAT_HEIGHT] - 1},
                       s[cv::CC_STAT_AREA]});
      parent.push_back(base + label);
    }
    const int *first = labels.ptr<int>(0);
    for (int x = 0; x < mask.cols; ++x) {
      if (first[x] == 0)
        continue;
      for (int dx = -1; dx <= 1; ++dx)
        if (x + dx >= 0 && x + dx < mask.cols && above[x + dx] >= 0)
          Join(parent, base + first[x], above[x + dx]);
    }
    const int *last = labels.ptr<int>(rows - 1);
    for (int x = 0; x < mask.cols; ++x)
      above[x] = last[x] == 0 ? -1 : base + last[x];
  }
  // Every part into its root, which comes before it (a root's entry becomes -(its place among
  // the components + 1)); each band goes once its parts are in.
  std::size_t roots = 0;
  for (std::size_t i = 0; i < parent.size(); ++i) {
    parent[i] = FindRoot(parent, static_cast<int>(i));
    roots += parent[i] == static_cast<int>(i) ? 1 : 0;
  }
  std::vector<InkComponent> components;
  components.reserve(roots);
  std::size_t i = 0;
  for (std::vector<InkComponent> &parts : bands) {
    for (const InkComponent &part : parts) {
      const int root = parent[i];
      if (root == static_cast<int>(i)) {
        parent[i++] = -static_cast<int>(components.size()) - 1;
        components.push_back(part);
        continue;
      }
      ++i;
      InkComponent &into = components[static_cast<std::size_t>(-parent[root] - 1)];
      const PageRect &r = part.rect;
      into.rect = {std::min(into.rect.left, r.left), std::min(into.rect.top, r.top),
                   std::max(into.rect.right, r.right), std::max(into.rect.bottom, r.bottom)};
      into.area += part.area;
    }
    std::vector<InkComponent>().swap(parts);
  }
  return components;
}

bool MorePiecesThan(const cv::Mat &mask, std::size_t count) {
  // Pieces seen so far less the joins between them; a piece that does not reach the last row
  // read can join no other, and at most one piece in two pixels of that row can.
  const std::size_t open = static_cast<std::size_t>(mask.cols + 1) / 2;
  std::vector<int> parent;
  std::vector<int> above(static_cast<std::size_t>(mask.cols), -1);
  std::size_t pieces = 0;
  cv::Mat labels;
  for (int top = 0; top < mask.rows; top += kBandRows) {
    const int rows = std::min(kBandRows, mask.rows - top);
    const int labelled = cv::connectedComponents(mask.rowRange(top, top + rows), labels, 8, CV_32S);
    const int base = static_cast<int>(parent.size()) - 1;
    for (int label = 1; label < labelled; ++label)
      parent.push_back(base + label);
    pieces += static_cast<std::size_t>(labelled - 1);
    const int *first = labels.ptr<int>(0);
    for (int x = 0; x < mask.cols; ++x) {
      if (first[x] == 0)
        continue;
      for (int dx = -1; dx <= 1; ++dx) {
        if (x + dx < 0 || x + dx >= mask.cols || above[x + dx] < 0)
          continue;
        const int a = FindRoot(parent, base + first[x]);
        const int b = FindRoot(parent, above[x + dx]);
        if (a != b) {
          parent[std::max(a, b)] = std::min(a, b);
          --pieces;
        }
      }
    }
    if (pieces > count + open)
      return true;
    const int *last = labels.ptr<int>(rows - 1);
    for (int x = 0; x < mask.cols; ++x)
      above[x] = last[x] == 0 ? -1 : base + last[x];
  }
  return pieces > count;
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
