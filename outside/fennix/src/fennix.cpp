#include "fennix.h"

#include <mutex>

#include <opencv2/core.hpp>

#include "fennix/analysis_settings.h"
#include "fennix/denoise.h"
#include "fennix/grey_image.h"
#include "pixel_input.h"

// The analysis image and the parameters of the next area calls, behind the object's lock.
struct FennixState {
  std::mutex mutex;
  cv::Mat grey; // empty until InterfaceInitiate
  fennix::ClusterGaps gaps;
  fennix::BlockSizeFilter sizes;
};

interfaceP::interfaceP() : m_state(std::make_unique<FennixState>()) {}

interfaceP::~interfaceP() = default;

int interfaceP::InterfaceRGB2Gray(const unsigned char *pixels, int size, int bytesPerPixel,
                                  int width, int height, int stride, std::string &reply,
                                  bool encoded) {
  const auto image = fennix::WrapBgraPixels(pixels, size, bytesPerPixel, width, height, stride);
  if (!image)
    return FENNIX_BAD_ARGUMENT;
  std::lock_guard lock(m_state->mutex);
  const cv::Mat grey = fennix::GreyFromImage(*image);
  if (!encoded) {
    reply.assign(reinterpret_cast<const char *>(grey.data), grey.total());
    return 0;
  }
  std::string png = fennix::EncodeGreyPng(grey);
  if (png.empty())
    return FENNIX_NO_MEMORY;
  reply = std::move(png);
  return 0;
}

int interfaceP::InterfaceInitiate(const unsigned char *pixels, int size, int bytesPerPixel,
                                  int width, int height, int stride) {
  const auto image = fennix::WrapBgraPixels(pixels, size, bytesPerPixel, width, height, stride);
  if (!image)
    return FENNIX_BAD_ARGUMENT;
  std::lock_guard lock(m_state->mutex);
  m_state->grey = fennix::GreyFromImage(*image);
  return 0;
}

int interfaceP::InterfaceDenoise(unsigned char *pixels, int size, int bytesPerPixel, int width,
                                 int height, int stride, int level) {
  auto image = fennix::WrapBgraPixels(pixels, size, bytesPerPixel, width, height, stride);
  if (!image || level < 1)
    return FENNIX_BAD_ARGUMENT;
  std::lock_guard lock(m_state->mutex);
  return fennix::Denoise(*image, level);
}

int interfaceP::InterfaceFirstClusterPara(int horizontal, int vertical) {
  if (horizontal < 0 || vertical < 0)
    return FENNIX_BAD_ARGUMENT;
  std::lock_guard lock(m_state->mutex);
  m_state->gaps = {horizontal, vertical};
  return 0;
}

int interfaceP::InterfaceRectangleLength(int maxWidth, int minWidth, int maxHeight, int minHeight) {
  if (maxWidth < 0 || minWidth < 0 || maxHeight < 0 || minHeight < 0)
    return FENNIX_BAD_ARGUMENT;
  std::lock_guard lock(m_state->mutex);
  m_state->sizes = {maxWidth, minWidth, maxHeight, minHeight};
  return 0;
}
