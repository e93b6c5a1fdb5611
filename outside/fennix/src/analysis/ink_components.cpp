#include "fennix/ink_components.h"

#include <algorithm>
#include <functional>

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

} // namespace

bool ForEachInkComponent(const cv::Mat &mask,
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
  cv::Mat labels, stats, centroids;
  for (int top = 0; top < mask.rows; top += kBandRows) {
    const int rows = std::min(kBandRows, mask.rows - top);
    const int count = cv::connectedComponentsWithStats(mask.rowRange(top, top + rows), labels,
                                                       stats, centroids, 8, CV_32S);
    const int base = static_cast<int>(open.size()) - 1; // node of the band's label l: base + l
    const std::size_t nodes = open.size() + static_cast<std::size_t>(count - 1);
    parent.resize(nodes);
    whole.assign(open.begin(), open.end());
    whole.reserve(nodes);
    for (std::size_t i = 0; i < nodes; ++i)
      parent[i] = static_cast<int>(i);
    for (int label = 1; label < count; ++label) {
      const int *s = stats.ptr<int>(label);
      whole.push_back({{s[cv::CC_STAT_LEFT], top + s[cv::CC_STAT_TOP],
                        s[cv::CC_STAT_LEFT] + s[cv::CC_STAT_WIDTH] - 1,
                        top + s[cv::CC_STAT_TOP] + s[cv::CC_STAT_HEIGHT] - 1},
                       s[cv::CC_STAT_AREA]});
    }
    const int *first = labels.ptr<int>(0);
    for (int x = 0; x < mask.cols; ++x) {
      if (first[x] == 0)
        continue;
      for (int dx = -1; dx <= 1; ++dx) {
        if (x + dx < 0 || x + dx >= mask.cols || above[x + dx] < 0)
          continue;
        const int a = FindRoot(parent, base + first[x]);
        const int b = FindRoot(parent, above[x + dx]);
        if (a != b)
          parent[std::max(a, b)] = std::min(a, b);
      }
    }
    // Every node into its root, which comes before it.
    for (std::size_t i = 0; i < nodes; ++i) {
      parent[i] = FindRoot(parent, static_cast<int>(i));
      if (parent[i] != static_cast<int>(i))
        whole[parent[i]] = Joined(whole[parent[i]], whole[i]);
    }
    const int *last = labels.ptr<int>(rows - 1);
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
  }
  for (const InkComponent &component : open)
    if (!visit(component))
      return false;
  return true;
}

bool MorePiecesThan(const cv::Mat &mask, std::size_t count) {
  std::size_t pieces = 0;
  return !ForEachInkComponent(mask, [&](const InkComponent &) { return ++pieces <= count; });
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
