// Page images read from files into 32-bit BGRA buffers, as the scanning client hands them over.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "Quillon.h"

// Pixel bytes that a decoder writes in full before anything reads them: they grow without being
// zero-filled and keep their memory from one page to the next, so a batch decodes each scan into
// memory it has touched before (every first touch of fresh memory costs a page fault).
class PixelBuffer {
public:
  // Room for this many bytes; what the buffer held is not kept.
  unsigned char *Resize(std::size_t bytes);
  unsigned char *data() const { return m_data.get(); }
  std::size_t size() const { return m_size; }

private:
  std::unique_ptr<unsigned char[]> m_data;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

// One page image; reading the next file into the same record reuses its memory.
struct PageImageFile {
  PixelBuffer bytes;
  IMAGE_INFO info;
  std::vector<unsigned char> encoded; // the file as read
  cv::Mat decoded;                    // its pixels as the image library decodes them
};

// Reads a PNG, JPEG, BMP or TIFF file; false (with a reason) when it cannot be read.
bool ReadPageImage(const std::string &path, PageImageFile &page, std::string &error);
