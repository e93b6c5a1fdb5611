// Pages into DIB blocks, and pixel-type conversions.
#include <gtest/gtest.h>

#include <twain/page_convert.h>
#include <twain/testing/scripted_source.h>

#include "dsm_client.h"

namespace twain {
namespace {

// Checks page packing, pixel-type conversion and fixed-point numbers on values small enough to
// work out by hand. Each DibCase pairs a bit depth with the palette size and padded row length
// expected for a page 5 pixels wide, and the first test reads the finished block byte by byte
// against them. The other tests cover pages that must be refused and conversions whose output is
// compared whole.
struct DibCase {
  int bits;
  int colours;
  std::size_t stride;
};

TEST(Dib, HeaderPaletteAndRowsBottomUp) {
  for (DibCase c : {DibCase{1, 2, 4}, DibCase{8, 256, 8}, DibCase{24, 0, 16}}) {
    SCOPED_TRACE(c.bits);
    PageImage page{5, 3, c.bits, 300, {}};
    // Page rows are packed to whole bytes: 1, 5 and 15 bytes for 1, 8 and 24 bits. The block pads
    // them to multiples of four, hence strides of 4, 8 and 16.
    const std::size_t rowBytes = (5 * c.bits + 7) / 8;
    page.rows.resize(rowBytes * 3);
    for (std::size_t i = 0; i < page.rows.size(); ++i)
      page.rows[i] = static_cast<std::uint8_t>(i + 1);
    const auto dib = testing::DibBytes(page);
    const auto info = test::InfoOf(dib);
    EXPECT_EQ(+info.biSize, 40u);
    EXPECT_EQ(+info.biWidth, 5);
    EXPECT_EQ(+info.biHeight, 3); // bottom-up
    EXPECT_EQ(+info.biBitCount, c.bits);
    EXPECT_EQ(+info.biClrUsed, static_cast<std::uint32_t>(c.colours));
    // 300 dpi divided by 0.0254 metres per inch is 11811 pixels per metre.
    EXPECT_EQ(+info.biXPelsPerMeter, 11811);
    const std::size_t pixels = 40 + 4 * c.colours;
    ASSERT_EQ(dib.size(), pixels + c.stride * 3);
    if (c.colours > 0) { // grey palette: last entry white
      EXPECT_EQ(dib[pixels - 4], 255);
      EXPECT_EQ(dib[40], 0);
    }
    // The top row of the page is the last row of the block.
    const std::uint8_t *lastRow = &dib[pixels + c.stride * 2];
    if (c.bits == 24) {
      EXPECT_EQ(lastRow[0], page.rows[2]); // blue first
      EXPECT_EQ(lastRow[2], page.rows[0]);
    } else {
      EXPECT_EQ(lastRow[0], page.rows[0]);
    }
  }
}

TEST(Dib, MalformedPagesGiveNoBlock) {
  EXPECT_EQ(MakeDib(PageImage{0, 3, 8, 0, {}}), nullptr);
  // The buffer has the right size for 16 bits, so only the depth can be the reason for refusal;
  // the next page is one byte short of its 16.
  EXPECT_EQ(MakeDib(PageImage{4, 4, 16, 0, std::vector<std::uint8_t>(32)}), nullptr);
  EXPECT_EQ(MakeDib(PageImage{4, 4, 8, 0, std::vector<std::uint8_t>(15)}), nullptr);
}

TEST(PageConvert, BetweenPixelTypes) {
  PageImage colour{2, 1, 24, 0, {255, 0, 0, 255, 255, 255}};
  PageImage grey = ConvertPage(colour, TWPT_GRAY);
  ASSERT_EQ(grey.bitsPerPixel, 8);
  // Red alone weighs 0.299 in the grey value: 255 * 0.299 = 76.
  EXPECT_EQ(grey.rows, (std::vector<std::uint8_t>{76, 255}));
  PageImage bw = ConvertPage(grey, TWPT_BW);
  EXPECT_EQ(bw.bitsPerPixel, 1);
  EXPECT_EQ(bw.rows, (std::vector<std::uint8_t>{0x40})); // only the white pixel is set
  PageImage back = ConvertPage(bw, TWPT_RGB);
  EXPECT_EQ(back.rows, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255}));
}

TEST(Fix32, NegativeWholeTravelsInTheLowWord) {
  // The low word holds the signed whole part, so 0xFF9C is -100, and the high word holds the
  // fraction in 65536ths.
  EXPECT_EQ(Fix32ToDouble(Fix32FromItem(0x0000FF9C)), -100.0);
  EXPECT_EQ(ItemFromFix32(DoubleToFix32(-100)), 0x0000FF9Cu);
  EXPECT_DOUBLE_EQ(Fix32ToDouble(DoubleToFix32(150.5)), 150.5);
}

} // namespace
} // namespace twain
