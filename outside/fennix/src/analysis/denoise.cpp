#include "fennix/denoise.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "fennix/grey_image.h"
#include "fennix/ink.h"

namespace fennix {

namespace {

// Whether any ink of another component lies in window.
bool HasOtherInk(const cv::Mat &labels, const cv::Rect &window, int label) {
  for (int y = window.y; y < window.y + window.height; ++y) {
    const int *row = labels.ptr<int>(y);
    for (int x = window.x; x < window.x + window.width; ++x)
      if (row[x] != 0 && row[x] != label)
        return true;
  }
  return false;
}

// The paper's grey around a speck: the mean of the pixels of the ring that are not ink.
cv::Scalar PaperAround(const cv::Mat &image, const cv::Mat &grey, const cv::Rect &ring,
                       const cv::Mat &speck, int threshold) {
  cv::Mat paper = (grey(ring) >= threshold) & ~speck;
  if (cv::countNonZero(paper) == 0)
    return cv::Scalar::all(255);
  return cv::mean(image(ring), paper);
}

// Sets the colour of the masked pixels; the alpha of BGRA pixels stays.
void PaintPaper(cv::Mat target, const cv::Mat &mask, const cv::Scalar &paper) {
  const int channels = std::min(target.channels(), 3);
  for (int y = 0; y < target.rows; ++y) {
    uchar *pixel = target.ptr<uchar>(y);
    const uchar *inside = mask.ptr<uchar>(y);
    for (int x = 0; x < target.cols; ++x, pixel += target.channels())
      if (inside[x])
        for (int c = 0; c < channels; ++c)
          pixel[c] = cv::saturate_cast<uchar>(paper[c]);
  }
}

} // namespace

bool IsDenoiseLevel(int level, cv::Size page) {
  return level >= 1 && level <= std::max(page.width, page.height);
}

int Denoise(cv::Mat &image, int level) {
  if (image.depth() != CV_8U ||
      (image.channels() != 1 && image.channels() != 3 && image.channels() != 4))
    return -1;
  if (image.empty())
    return level >= 1 ? 0 : -1;
  if (!IsDenoiseLevel(level, image.size()))
    return -1;
  const cv::Mat grey = GreyFromImage(image);
  const int threshold = InkThreshold(grey);
  const cv::Mat ink = InkMask(grey, threshold);
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
  const cv::Rect whole(0, 0, image.cols, image.rows);
  int removed = 0;
  for (int label = 1; label < count; ++label) {
    const cv::Rect box(
        stats.at<int>(label, cv::CC_STAT_LEFT), stats.at<int>(label, cv::CC_STAT_TOP),
        stats.at<int>(label, cv::CC_STAT_WIDTH), stats.at<int>(label, cv::CC_STAT_HEIGHT));
    if (box.width >= level || box.height >= level)
      continue;
    const cv::Rect neighbourhood =
        cv::Rect(box.x - level, box.y - level, box.width + 2 * level, box.height + 2 * level) &
        whole;
    if (HasOtherInk(labels, neighbourhood, label))
      continue;
    // The speck with its fringe of lighter pixels, which the threshold leaves out.
    const cv::Rect ring = cv::Rect(box.x - 2, box.y - 2, box.width + 4, box.height + 4) & whole;
    cv::Mat speck = labels(ring) == label;
    cv::dilate(speck, speck, cv::Mat(), cv::Point(-1, -1), 1);
    const cv::Scalar paper = PaperAround(image, grey, ring, speck, threshold);
    PaintPaper(image(ring), speck, paper);
    ++removed;
  }
  return removed;
}

} // namespace fennix
