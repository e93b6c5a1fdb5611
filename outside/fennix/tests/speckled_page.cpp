/*
 * Scatters dark marks by trial: a random place is taken only when a grey copy of the page shows
 * clear paper around it, and the mark then goes onto both page and copy. A refused place leaves
 * the count as it was, so the next attempt tries the same size, shade and shape elsewhere.
 */
#include "speckled_page.h"

#include <random>

#include <opencv2/imgproc.hpp>

#include "fennix/grey_image.h"

int AddSpecks(cv::Mat &page, int count, unsigned seed) {
  std::mt19937 random(seed);
  cv::Mat grey = fennix::GreyFromImage(page);
  const int margin = 14;
  int added = 0;
  for (int attempt = 0; attempt < 100000 && added < count; ++attempt) {
    const int size = 1 + added % 10;
    // The bounds keep the clear square inside the page and need a page of at least 38 pixels each
    // way, for the largest speck: 14 + 10 + 14.
    const int x = std::uniform_int_distribution<int>(margin, page.cols - margin - size)(random);
    const int y = std::uniform_int_distribution<int>(margin, page.rows - margin - size)(random);
    const cv::Rect clear(x - margin, y - margin, size + 2 * margin, size + 2 * margin);
    double darkest = 0;
    cv::minMaxLoc(grey(clear), &darkest);
    if (darkest < 250)
      continue;
    const double dark = 20 + 6 * (added % 10);
    const cv::Scalar ink(dark, dark, dark, 255); // a BGRA page stays opaque
    switch (added % 3) {
    case 0:
      cv::rectangle(page, cv::Rect(x, y, size, size), ink, cv::FILLED);
      break;
    case 1:
      cv::circle(page, cv::Point(x + size / 2, y + size / 2), size / 2, ink, cv::FILLED);
      break;
    default:
      cv::line(page, cv::Point(x, y), cv::Point(x + size - 1, y + size / 3), ink, 1);
      break;
    }
    // The grey copy marks the speck too, so later specks keep away from it.
    cv::rectangle(grey, cv::Rect(x, y, size, size), cv::Scalar(0), cv::FILLED);
    ++added;
  }
  return added;
}
