// Printed titles of round and box-shaped characters (O, D, B, 0, 8, 口, 国, 回) drawn as a choice
// area: their closed strokes pass for bubbles one by one, but differ in size or lie unevenly, as
// the bubbles of a printed row never do.
#include <array>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "editor_calls.h"
#include "fennix.h"
#include "fennix/page_rect.h"
#include "layout_pages.h"
#include "sheetgen/sheet.h"

namespace {

using fennix::PageRect;

// The generator draws its text in $SHEETGEN_FONT while one lives; the former font afterwards.
class FontForText {
public:
  explicit FontForText(const std::string &font) {
    if (const char *former = std::getenv("SHEETGEN_FONT"))
      former_ = former;
    if (!font.empty())
      setenv("SHEETGEN_FONT", font.c_str(), 1);
  }
  ~FontForText() {
    if (former_)
      setenv("SHEETGEN_FONT", former_->c_str(), 1);
    else
      unsetenv("SHEETGEN_FONT");
  }
  FontForText(const FontForText &) = delete;
  FontForText &operator=(const FontForText &) = delete;

private:
  std::optional<std::string> former_;
};

struct TitleFont {
  std::string name;
  std::string file;  // empty: the generator's own (CJK) font
  bool bold = false; // the generator's bold: the outline widened
  bool latinOnly = false;
};

void PrintTo(const TitleFont &font, std::ostream *out) { *out << font.name; }

class TitleChoiceTest : public ::testing::TestWithParam<TitleFont> {};

TEST_P(TitleChoiceTest, ATitleOfRoundAndBoxShapedCharactersHasNoQuestion) {
  const TitleFont &font = GetParam();
  const std::vector<std::string> titles = {"MID-TERM 2025 BIOLOGY 0808", "BIOLOGY MID-TERM 2025",
                                           "中国国际教育园区回民中学答题卡",
                                           "2025年全国大学英语四六级考试答题卡"};
  for (const std::string &title : titles) {
    if (font.latinOnly && static_cast<unsigned char>(title.back()) >= 0x80)
      continue;
    for (const int dpi : {150, 200, 300}) {
      sheetgen::LayoutSpec layout = TestLayout("a4-200");
      layout.dpi = dpi;
      layout.titleSizeMm = 6.0; // 35 px at 150 dpi, 47 at 200, 71 at 300
      layout.boldTitle = font.bold;
      layout.frontTitle = title;
      layout.backTitle = title;
      sheetgen::SheetTemplate sheet;
      std::array<cv::Mat, 2> pages;
      {
        const FontForText drawnIn(font.file);
        sheet = sheetgen::PlaceLayout(layout);
        pages = sheetgen::RenderTemplatePages(sheet);
      }
      for (int side = 0; side < 2; ++side) {
        cv::Mat bgra, kept;
        cv::cvtColor(pages[side], bgra, cv::COLOR_BGR2BGRA);
        interfaceP fennix;
        ASSERT_EQ(fennix::SetUpAsEditor(fennix, bgra, kept), 0);
        const sheetgen::TemplateRect &printed = sheet.pages[side].titleRect;
        for (const int margin : {0, 6, 16})
          for (const char *call : {"row", "col", "special"}) {
            std::string reply;
            EXPECT_EQ(fennix::AreaCall(
                          fennix, call,
                          fennix::Grow({printed.left, printed.top, printed.right, printed.bottom},
                                       margin),
                          reply),
                      FENNIX_NOT_FOUND)
                << title << " at " << dpi << " dpi, side " << side << ", margin " << margin << ", "
                << call << ": " << reply;
          }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, TitleChoiceTest,
    ::testing::Values(
        TitleFont{"generator", "", false, false}, TitleFont{"generator_bold", "", true, false},
        TitleFont{"sans_bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", false, true},
        TitleFont{"sans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false, true}),
    [](const ::testing::TestParamInfo<TitleFont> &info) { return info.param.name; });

} // namespace
