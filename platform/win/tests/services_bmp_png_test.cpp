// The temp cache's PNG encoder of scanned pages: the same pixels and resolution as the image
// writer's file of the same BMP, and every BMP it does not take left to the image writer.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <QImage>
#include <gtest/gtest.h>

#include <win/bitmap.h>
#include <win/bmp_png.h>

namespace {

// The cases fill this by position, as in {13, 5, 8, 7874, 0, true}, so a new field belongs at the
// end; anywhere else it would shift their values.
struct BmpSpec {
  int width = 13; // rows padded to four bytes
  int height = 5; // negative: top row first
  int bits = 8;
  std::int32_t perMetre = 7874;
  std::uint32_t compression = 0;
  bool reversedPalette = false;
};

// Writes the low byte first, as BMP fields are stored, and does not check that four bytes remain.
// A negative number cast by the caller keeps its two's complement form: -5 is written as FB FF FF
// FF.
void Put32(std::vector<std::byte> &out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<std::byte>(value >> (8 * i));
}

// A BMP file of varied samples, as a scanner's driver hands pages over.
std::vector<std::byte> Bmp(const BmpSpec &spec) {
  const int rows = spec.height < 0 ? -spec.height : spec.height;
  // Rounds a row up to whole 32-bit words: 13 pixels of 8 bits are 104 bits, and 135 / 32 gives 4
  // words, so 16 bytes with 3 of padding. 7 pixels of 24 bits take 24 bytes, also with 3 of
  // padding.
  const std::size_t stride = (static_cast<std::size_t>(spec.width) * spec.bits + 31) / 32 * 4;
  const std::size_t palette = spec.bits <= 8 ? (std::size_t{1} << spec.bits) * 4 : 0;
  const std::size_t offset = 14 + 40 + palette;
  std::vector<std::byte> out(offset + stride * rows);
  out[0] = std::byte{'B'};
  out[1] = std::byte{'M'};
  Put32(out, 2, static_cast<std::uint32_t>(out.size()));
  Put32(out, 10, static_cast<std::uint32_t>(offset));
  Put32(out, 14, 40);
  Put32(out, 18, static_cast<std::uint32_t>(spec.width));
  Put32(out, 22, static_cast<std::uint32_t>(spec.height));
  // This field and the next are two bytes wide; the vector starts zeroed, so the low byte is
  // enough.
  out[26] = std::byte{1};
  out[28] = static_cast<std::byte>(spec.bits);
  Put32(out, 30, spec.compression);
  Put32(out, 34, static_cast<std::uint32_t>(stride * rows));
  Put32(out, 38, static_cast<std::uint32_t>(spec.perMetre));
  Put32(out, 42, static_cast<std::uint32_t>(spec.perMetre));
  const std::size_t colours = palette / 4;
  for (std::size_t i = 0; i < colours; ++i) {
    // With 256 entries this gives i, a plain grey ramp, or 255 - i when reversed; with two entries
    // it gives 0 and 255.
    const auto grey = static_cast<std::uint8_t>(spec.reversedPalette ? 255 - i * 255 / (colours - 1)
                                                                     : i * 255 / (colours - 1));
    for (int c = 0; c < 3; ++c)
      out[54 + 4 * i + c] = static_cast<std::byte>(grey);
  }
  // Rows start with 0, 101, 202 and so on, so rows taken in the wrong order do not match. The
  // padding is filled too, so reading it as pixels would show.
  for (int y = 0; y < rows; ++y)
    for (std::size_t x = 0; x < stride; ++x)
      out[offset + y * stride + x] = static_cast<std::byte>((x * 37 + y * 101 + x * y) % 256);
  return out;
}

// The file the image writer makes of the same BMP.
std::vector<std::byte> WriterPng(const std::vector<std::byte> &bmp) {
  Gdiplus::Status status = Gdiplus::GenericError;
  const auto bitmap = Gdiplus::Bitmap::FromMemory(bmp, &status);
  EXPECT_EQ(status, Gdiplus::Ok);
  CLSID png{};
  for (const Gdiplus::ImageCodecInfo &codec : Gdiplus::GetImageEncoders())
    if (codec.MimeType == "image/png")
      png = codec.Clsid;
  std::vector<std::byte> encoded;
  EXPECT_EQ(bitmap->Save(encoded, png, nullptr), Gdiplus::Ok);
  return encoded;
}

QImage Decoded(const std::vector<std::byte> &png) {
  return QImage::fromData(reinterpret_cast<const uchar *>(png.data()), static_cast<int>(png.size()),
                          "PNG");
}

} // namespace

TEST(BmpPng, ScannedGreyAndColourPagesKeepThePixelsAndResolutionOfTheImageWriter) {
  struct Case {
    const char *name;
    BmpSpec spec;
  } const cases[] = {
      {"grey, bottom row first", {13, 5, 8}},
      {"grey, top row first", {13, -5, 8}},
      {"colour", {7, 3, 24}},
      {"colour, top row first", {7, -3, 24}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::byte> bmp = Bmp(c.spec);
    const auto fast = win::EncodeBmpAsPng(bmp);
    ASSERT_TRUE(fast);
    const QImage mine = Decoded(*fast);
    const QImage writers = Decoded(WriterPng(bmp));
    ASSERT_FALSE(mine.isNull());
    // Compared before the conversion below, which would hide a difference in sample format.
    EXPECT_EQ(mine.format(), writers.format());
    EXPECT_EQ(mine.size(), writers.size());
    EXPECT_EQ(mine.dotsPerMeterX(), writers.dotsPerMeterX());
    EXPECT_EQ(mine.dotsPerMeterY(), writers.dotsPerMeterY());
    EXPECT_EQ(mine.convertToFormat(QImage::Format_RGB32),
              writers.convertToFormat(QImage::Format_RGB32));
  }
}

TEST(BmpPng, OtherPagesAreLeftToTheImageWriter) {
  struct Case {
    const char *name;
    BmpSpec spec;
    std::size_t cut = 0; // bytes taken off the end
  } const cases[] = {
      {"black and white", {13, 5, 1}},   {"another palette", {13, 5, 8, 7874, 0, true}},
      {"no resolution", {13, 5, 8, 0}},  {"run-length coded", {13, 5, 8, 7874, 1}},
      {"rows cut short", {13, 5, 8}, 3}, {"colour rows cut short", {7, 3, 24}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::byte> bmp = Bmp(c.spec);
    // Only the data shrinks; the header still gives the full size. The grey page loses just the 3
    // padding bytes of its last stored row and the colour page one padding byte, so a file is
    // refused even with all its pixels there.
    bmp.resize(bmp.size() - c.cut);
    EXPECT_FALSE(win::EncodeBmpAsPng(bmp));
  }
  // The dereference relies on the default spec being a page the encoder takes.
  const std::vector<std::byte> png = *win::EncodeBmpAsPng(Bmp({}));
  EXPECT_FALSE(win::EncodeBmpAsPng(png)) << "a PNG is no BMP";
  EXPECT_FALSE(win::EncodeBmpAsPng({}));
}
