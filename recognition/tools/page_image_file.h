// Page images read from files into 32-bit BGRA buffers, as the scanning client hands them over.
#pragma once

#include <string>
#include <vector>

#include "Quillon.h"

struct PageImageFile {
  std::vector<unsigned char> bytes;
  IMAGE_INFO info;
};

// Reads a PNG, JPEG, BMP or TIFF file; false (with a reason) when it cannot be read.
bool ReadPageImage(const std::string &path, PageImageFile &page, std::string &error);
