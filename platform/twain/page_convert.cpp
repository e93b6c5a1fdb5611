/*
 * Converts between 1-, 8- and 24-bit pages with 8-bit grey as the common middle step: both
 * ToColour and ToBlackAndWhite first call ToGrey. ConvertPage picks the target depth and treats a
 * pixel type other than black and white or grey as colour. Rows are packed without padding beyond
 * the last byte, and a set bit in a 1-bit page is white.
 */
#include <twain/page_convert.h>

namespace twain {

namespace {

PageImage ToGrey(const PageImage &page) {
  if (page.bitsPerPixel == 8)
    return page;
  PageImage grey{page.width, page.height, 8, page.dpi, {}};
  grey.rows.resize(static_cast<std::size_t>(page.width) * page.height);
  const std::size_t oneBitRow = (page.width + 7) / 8;
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x) {
      std::uint8_t value;
      if (page.bitsPerPixel == 1) {
        const std::uint8_t byte = page.rows[oneBitRow * y + x / 8];
        // The leftmost pixel is the high bit: x = 9 is bit 6 of the row's second byte.
        value = (byte >> (7 - x % 8)) & 1 ? 255 : 0;
      } else {
        const std::uint8_t *rgb = &page.rows[(static_cast<std::size_t>(page.width) * y + x) * 3];
        // The weights sum to 1000 and 500 rounds to nearest: pure red gives 76745 / 1000 = 76.
        value =
            static_cast<std::uint8_t>((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
      }
      grey.rows[static_cast<std::size_t>(page.width) * y + x] = value;
    }
  return grey;
}

PageImage ToColour(const PageImage &page) {
  if (page.bitsPerPixel == 24)
    return page;
  PageImage grey = ToGrey(page);
  PageImage colour{page.width, page.height, 24, page.dpi, {}};
  colour.rows.resize(grey.rows.size() * 3);
  for (std::size_t i = 0; i < grey.rows.size(); ++i)
    colour.rows[3 * i] = colour.rows[3 * i + 1] = colour.rows[3 * i + 2] = grey.rows[i];
  return colour;
}

PageImage ToBlackAndWhite(const PageImage &page) {
  if (page.bitsPerPixel == 1)
    return page;
  PageImage grey = ToGrey(page);
  PageImage bw{page.width, page.height, 1, page.dpi, {}};
  const std::size_t rowBytes = (page.width + 7) / 8;
  // Starts all black, so only pixels of 128 or more need their bit set; 127 stays black.
  bw.rows.assign(rowBytes * page.height, 0);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      if (grey.rows[static_cast<std::size_t>(page.width) * y + x] >= 128)
        bw.rows[rowBytes * y + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  return bw;
}

} // namespace

PageImage ConvertPage(PageImage page, TW_UINT16 pixelType) {
  const int bits = pixelType == TWPT_BW ? 1 : pixelType == TWPT_GRAY ? 8 : 24;
  if (page.bitsPerPixel == bits)
    return page;
  switch (pixelType) {
  case TWPT_BW:
    return ToBlackAndWhite(page);
  case TWPT_GRAY:
    return ToGrey(page);
  default:
    return ToColour(page);
  }
}

} // namespace twain
