#include "template_images.h"

#include <fennix/grey_image.h>

#include <opencv2/imgcodecs.hpp>

namespace vorm {

cv::Mat toGrey(const cv::Mat &decoded) {
  cv::Mat eightBit = decoded;
  if (decoded.depth() == CV_16U)
    decoded.convertTo(eightBit, CV_8U, 1.0 / 257.0);
  else if (decoded.depth() != CV_8U)
    return {};
  // The grey the template analysis measures, as the recognition library's page intake makes it.
  return fennix::GreyFromImage(eightBit);
}

bool TemplateImages::set(int index, std::span<const unsigned char> fileBytes) {
  if (index < 0 || fileBytes.empty())
    return false;
  // The decoder only reads the caller's bytes; the grey image is our own copy.
  const cv::Mat encoded(1, static_cast<int>(fileBytes.size()), CV_8UC1,
                        const_cast<unsigned char *>(fileBytes.data()));
  cv::Mat decoded;
  try {
    decoded = cv::imdecode(encoded, cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception &) {
    return false;
  }
  if (decoded.empty())
    return false;
  cv::Mat grey = toGrey(decoded);
  if (grey.empty())
    return false;
  m_images[index] = std::move(grey);
  return true;
}

std::optional<cv::Mat> TemplateImages::get(int index) const {
  const auto found = m_images.find(index);
  if (found == m_images.end())
    return std::nullopt;
  return found->second;
}

} // namespace vorm
