// Shared by the bridge's tests: a private registry, image blocks and JPEG facts.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/mat.hpp>
#include <opencv2/imgcodecs.hpp>

#include <win/global_memory.h>

// Points the registry (and the data folders) at a fresh temporary folder for one test.
class PrivateRegistry {
public:
  PrivateRegistry() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bridge-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      ADD_FAILURE() << "no temporary folder";
    m_folder = pattern;
    if (const char *old = std::getenv("XDG_CONFIG_HOME"))
      m_old = old;
    ::setenv("XDG_CONFIG_HOME", (m_folder / "config").c_str(), 1);
  }
  ~PrivateRegistry() {
    if (m_old.empty())
      ::unsetenv("XDG_CONFIG_HOME");
    else
      ::setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

private:
  std::filesystem::path m_folder;
  std::string m_old;
};

inline HGLOBAL BlockOf(const std::vector<unsigned char> &bytes) {
  HGLOBAL block = GlobalAlloc(GHND, bytes.size());
  std::memcpy(win::GlobalLockGuard(block).data(), bytes.data(), bytes.size());
  return block;
}

// The image encoded as a whole file (".png", ".jpg") in a new block.
inline HGLOBAL EncodedBlock(const cv::Mat &image, const char *extension = ".png") {
  std::vector<unsigned char> bytes;
  cv::imencode(extension, image, bytes);
  return BlockOf(bytes);
}

inline std::vector<unsigned char> BytesOf(HGLOBAL block) {
  const win::GlobalLockGuard guard(block);
  const auto *data = static_cast<const unsigned char *>(guard.data());
  return data == nullptr ? std::vector<unsigned char>()
                         : std::vector<unsigned char>(data, data + guard.size());
}

// The first value of the first quantisation table of a JPEG file, -1 when it has none.
// libjpeg scales its base value 16 to 40 at quality 20 and to 20 at quality 40.
inline int FirstQuantValue(const std::vector<unsigned char> &jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
    return -1;
  for (std::size_t i = 2; i + 5 < jpeg.size();) {
    if (jpeg[i] != 0xFF)
      return -1;
    const int marker = jpeg[i + 1];
    const std::size_t length = (jpeg[i + 2] << 8) | jpeg[i + 3];
    if (marker == 0xDB)
      return jpeg[i + 5];
    i += 2 + length;
  }
  return -1;
}
