#include "template_images.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace vorm {

cv::Mat toGrey(const cv::Mat &decoded) {
  cv::Mat eightBit = decoded;
  if (decoded.depth() != CV_8U)
    decoded.convertTo(eightBit, CV_8U, decoded.depth() == CV_16U ? 1.0 / 257.0 : 1.0);
  cv::Mat grey;
  switch (eightBit.channels()) {
  case 1:
    grey = eightBit.clone();
    break;
  case 3:
    cv::cvtColor(eightBit, grey, cv::COLOR_BGR2GRAY);
    break;
  case 4:
    cv::cvtColor(eightBit, grey, cv::COLOR_BGRA2GRAY);
    break;
  default:
    break;
  }
  return grey;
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
