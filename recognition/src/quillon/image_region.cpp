/*
 * Cuts rectangles out of images after clipping them to the image, and compares two images row by
 * row.
 */
#include <quillon/image_region.h>

#include <cstring>

namespace quillon {

cv::Rect ToCvRect(const TemplateRect &rect) {
  return {rect.left, rect.top, rect.Width(), rect.Height()};
}

cv::Rect ClipToImage(const cv::Rect &region, const cv::Size &size) {
  if (region.width <= 0 || region.height <= 0)
    return {};
  // Wide arithmetic: rectangles from a template text can lie anywhere in the int range.
  const long long left = std::max<long long>(region.x, 0);
  const long long top = std::max<long long>(region.y, 0);
  const long long right = std::min<long long>(static_cast<long long>(region.x) + region.width,
                                              static_cast<long long>(size.width));
  const long long bottom = std::min<long long>(static_cast<long long>(region.y) + region.height,
                                               static_cast<long long>(size.height));
  // On an image 100 wide, a region at x = -5 with width 20 gives left 0 and right 15, so 15
  // columns remain; one starting at x = 100 has right equal to left and comes back empty.
  if (right <= left || bottom <= top)
    return {};
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
          static_cast<int>(bottom - top)};
}

cv::Mat CopyRegion(const cv::Mat &source, const cv::Rect &region) {
  const cv::Rect inside = ClipToImage(region, source.size());
  if (inside.empty())
    return {};
  return source(inside).clone();
}

bool SamePixels(const cv::Mat &a, const cv::Mat &b) {
  if (a.size() != b.size() || a.type() != b.type())
    return false;
  // Only pixel bytes are compared, since a row may be followed by padding or, in a view, by the
  // larger image's pixels.
  const std::size_t rowBytes = a.cols * a.elemSize();
  for (int y = 0; y < a.rows; ++y)
    if (std::memcmp(a.ptr(y), b.ptr(y), rowBytes) != 0)
      return false;
  return true;
}

} // namespace quillon
