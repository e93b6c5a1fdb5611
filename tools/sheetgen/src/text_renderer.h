// Printed text through FreeType, so titles and captions can carry Chinese as well as Latin.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include <opencv2/core.hpp>

namespace sheetgen {

// The ink box of a text relative to its pen origin on the baseline (top is negative above it).
struct TextExtent {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int advance = 0;
};

enum class FontWeight { Regular, Bold };

// The font: $SHEETGEN_FONT when set, else the CJK font the project installs.
std::filesystem::path DefaultFontPath();

class TextRenderer {
public:
  // Throws std::runtime_error when the font cannot be loaded.
  explicit TextRenderer(const std::filesystem::path &font = DefaultFontPath());
  ~TextRenderer();
  TextRenderer(const TextRenderer &) = delete;
  TextRenderer &operator=(const TextRenderer &) = delete;

  TextExtent Measure(std::string_view utf8, int pixelSize,
                     FontWeight weight = FontWeight::Regular) const;
  // Blends the glyphs into an 8-bit BGR image in the given colour.
  void Draw(cv::Mat &image, std::string_view utf8, cv::Point origin, int pixelSize,
            const cv::Scalar &colour, FontWeight weight = FontWeight::Regular) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace sheetgen
