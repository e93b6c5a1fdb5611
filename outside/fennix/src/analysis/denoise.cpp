#include "fennix/denoise.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "fennix/grey_image.h"
#include "fennix/ink.h"
#include "fennix/ink_components.h"

namespace fennix {

namespace {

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
  const cv::Rect whole(0, 0, image.cols, image.rows);
  int removed = 0;
  ForEachInkComponent(ink, [&](const InkComponent &component) {
    const cv::Rect box = ToCvRect(component.rect);
    if (box.width >= level || box.height >= level)
      return true;
    const cv::Rect neighbourhood =
        cv::Rect(box.x - level, box.y - level, box.width + 2 * level, box.height + 2 * level) &
        whole;
    // Other ink near it (all of its own lies in its box).
    if (MoreInkThan(ink, FromCvRect(neighbourhood), component.area))
      return true;
    // The speck with its fringe of lighter pixels, which the threshold leaves out; no other ink
    // lies that near (the level is at least 2 here: a speck is narrower than it).
    const cv::Rect ring = cv::Rect(box.x - 2, box.y - 2, box.width + 4, box.height + 4) & whole;
    cv::Mat speck = ink(ring).clone();
    cv::dilate(speck, speck, cv::Mat(), cv::Point(-1, -1), 1);
    const cv::Scalar paper = PaperAround(image, grey, ring, speck, threshold);
    PaintPaper(image(ring), speck, paper);
    ++removed;
    return true;
  });
  return removed;
}

} // namespace fennix
