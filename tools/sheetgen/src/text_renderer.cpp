/*
 * Lays out and paints one line of UTF-8 text with FreeType. Walk is the common path: it decodes
 * the text, loads one glyph at a time and hands it to a visitor with its pen position, so Measure
 * and Draw place glyphs alike. Positions are whole pixels from an origin on the baseline, with y
 * growing downwards. Each load overwrites the face's glyph slot, so a visitor must finish with a
 * glyph before it returns, and one renderer must not serve two threads at once.
 */
#include "text_renderer.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

namespace sheetgen {
namespace {

std::vector<char32_t> DecodeUtf8(std::string_view text) {
  std::vector<char32_t> points;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    // An impossible lead byte or a sequence cut off by the end yields one replacement character
    // and moves on one byte, so the loop always advances.
    if (length == 0 || i + length > text.size()) {
      points.push_back(U'\uFFFD');
      ++i;
      continue;
    }
    // The mask strips the length bits of the lead: E4 B8 AD has length 3 and mask 0F, leaving 4,
    // then 138 and 4E2D in hexadecimal.
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = true;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      valid = valid && (next >> 6) == 0x2;
      point = (point << 6) | (next & 0x3F);
    }
    points.push_back(valid ? point : U'\uFFFD');
    // After a bad sequence only the lead is skipped, so a valid character right behind it is still
    // read.
    i += valid ? length : 1;
  }
  return points;
}

} // namespace

std::filesystem::path DefaultFontPath() {
  if (const char *custom = std::getenv("SHEETGEN_FONT"); custom != nullptr && *custom != '\0')
    return custom;
  return "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
}

struct TextRenderer::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  // The face belongs to the library and has to go first. This also runs when the TextRenderer
  // constructor throws, since impl_ is already built by then; hence the null tests.
  ~Impl() {
    if (face != nullptr)
      FT_Done_Face(face);
    if (library != nullptr)
      FT_Done_FreeType(library);
  }

  // Renders one glyph; false when the font has no usable bitmap for it. Bold strokes are the
  // outline widened, as a printer's bold face is drawn from a regular one.
  bool Load(char32_t point, int pixelSize, FontWeight weight) const {
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0)
      return false;
    if (weight == FontWeight::Regular)
      return FT_Load_Char(face, point, FT_LOAD_RENDER) == 0;
    // Widening needs an outline, so embedded bitmaps are refused and rendering waits until after
    // the widening.
    if (FT_Load_Char(face, point, FT_LOAD_NO_BITMAP) != 0)
      return false;
    FT_GlyphSlot_Embolden(face->glyph);
    return FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
  }

  template <typename Visit>
  void Walk(std::string_view text, int pixelSize, FontWeight weight, Visit visit) const {
    int pen = 0;
    for (char32_t point : DecodeUtf8(text)) {
      if (!Load(point, pixelSize, weight))
        continue;
      const FT_GlyphSlot slot = face->glyph;
      visit(pen, slot);
      // The advance is in 64ths of a pixel: 832 >> 6 is 13. A glyph that failed to load has not
      // moved the pen.
      pen += static_cast<int>(slot->advance.x >> 6);
    }
  }
};

TextRenderer::TextRenderer(const std::filesystem::path &font) : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->library) != 0)
    throw std::runtime_error("FreeType could not be initialised");
  if (FT_New_Face(impl_->library, font.c_str(), 0, &impl_->face) != 0)
    throw std::runtime_error("font cannot be loaded: " + font.string() +
                             " (set SHEETGEN_FONT to a TrueType font with CJK glyphs)");
}

// Defined here because Impl must be a complete type when impl_ is destroyed.
TextRenderer::~TextRenderer() = default;

TextExtent TextRenderer::Measure(std::string_view utf8, int pixelSize, FontWeight weight) const {
  TextExtent extent;
  bool any = false;
  int pen = 0;
  impl_->Walk(utf8, pixelSize, weight, [&](int x, FT_GlyphSlot slot) {
    // Set before the test for an empty bitmap, so a trailing space counts towards the advance
    // though not the box.
    pen = x + static_cast<int>(slot->advance.x >> 6);
    const FT_Bitmap &bitmap = slot->bitmap;
    if (bitmap.width == 0 || bitmap.rows == 0)
      return;
    const int left = x + slot->bitmap_left;
    // bitmap_top counts upwards from the baseline, hence the sign: 14 rows with a top of 14 span
    // -14 to -1, both ends included.
    const int top = -slot->bitmap_top;
    const int right = left + static_cast<int>(bitmap.width) - 1;
    const int bottom = top + static_cast<int>(bitmap.rows) - 1;
    if (!any) {
      extent = {left, top, right, bottom, 0};
      any = true;
    } else {
      extent.left = std::min(extent.left, left);
      extent.top = std::min(extent.top, top);
      extent.right = std::max(extent.right, right);
      extent.bottom = std::max(extent.bottom, bottom);
    }
  });
  extent.advance = pen;
  return extent;
}

void TextRenderer::Draw(cv::Mat &image, std::string_view utf8, cv::Point origin, int pixelSize,
                        const cv::Scalar &colour, FontWeight weight) const {
  CV_Assert(image.type() == CV_8UC3);
  impl_->Walk(utf8, pixelSize, weight, [&](int x, FT_GlyphSlot slot) {
    const FT_Bitmap &bitmap = slot->bitmap;
    const int left = origin.x + x + slot->bitmap_left;
    const int top = origin.y - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const int y = top + static_cast<int>(row);
      if (y < 0 || y >= image.rows)
        continue;
      // Rows are pitch bytes apart, which can be more than width.
      const unsigned char *coverage = bitmap.buffer + row * bitmap.pitch;
      auto *pixels = image.ptr<cv::Vec3b>(y);
      for (unsigned column = 0; column < bitmap.width; ++column) {
        const int px = left + static_cast<int>(column);
        if (px < 0 || px >= image.cols || coverage[column] == 0)
          continue;
        // Coverage 51 gives 0.2, so black over 200 leaves 160.
        const double alpha = coverage[column] / 255.0;
        for (int c = 0; c < 3; ++c)
          pixels[px][c] =
              cv::saturate_cast<uchar>(pixels[px][c] * (1.0 - alpha) + colour[c] * alpha);
      }
    }
  });
}

} // namespace sheetgen
