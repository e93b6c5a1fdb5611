#include "template_images.h"

#include <fennix/denoise.h>
#include <fennix/grey_image.h>

#include <opencv2/imgcodecs.hpp>

namespace vorm {

namespace {

// Specks smaller than this many pixels go, as the template editor denoises its pages.
constexpr int kDenoiseLevel = 12;

} // namespace

cv::Mat toGrey(const cv::Mat &decoded) {
  cv::Mat eightBit = decoded;
  if (decoded.depth() == CV_16U)
    decoded.convertTo(eightBit, CV_8U, 1.0 / 257.0);
  else if (decoded.depth() != CV_8U)
    return {};
  // The grey the template analysis measures, as the recognition library's page intake makes it.
  return fennix::GreyFromImage(eightBit);
}

fennix::ImageFileStatus TemplateImages::set(int index, std::span<const unsigned char> fileBytes) {
  using fennix::ImageFileStatus;
  if (index < 0 || fileBytes.empty())
    return ImageFileStatus::NotAnImage;
  fennix::ImageFile file = fennix::DecodeImageFile(fileBytes, cv::IMREAD_UNCHANGED);
  if (file.status != ImageFileStatus::Decoded)
    return file.status;
  // The grey image is our own copy.
  cv::Mat grey = toGrey(file.pixels);
  if (grey.empty())
    return ImageFileStatus::NotAnImage;
  m_images[index] = Image{std::move(grey), {}};
  return ImageFileStatus::Decoded;
}

std::optional<cv::Mat> TemplateImages::get(int index) const {
  const auto found = m_images.find(index);
  if (found == m_images.end())
    return std::nullopt;
  return found->second.grey;
}

std::optional<cv::Mat> TemplateImages::denoised(int index) {
  const auto found = m_images.find(index);
  if (found == m_images.end())
    return std::nullopt;
  Image &image = found->second;
  if (image.denoised.empty()) {
    cv::Mat cleaned = image.grey.clone();
    if (fennix::Denoise(cleaned, kDenoiseLevel) < 0)
      return std::nullopt;
    image.denoised = std::move(cleaned);
  }
  return image.denoised;
}

} // namespace vorm
