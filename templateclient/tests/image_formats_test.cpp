// set_images under hostile images: only PNG and JPEG are decoded, known by their signature
// before any decoding, and their declared size is checked before their pixels are made.
#include "server_fixture.h"

#include <FreeImage.h>

#include <sys/resource.h>

#include "huge_png.h"

using brisel_test::dataUrl;
using brisel_test::encodedImage;
using nlohmann::json;

namespace {

class BriselImageFormats : public brisel_test::ServerFixture {
protected:
  void SetUp() override {
    ServerFixture::SetUp();
    startWorker();
  }
};

std::vector<std::uint8_t> bytesOf(const std::string &text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

long peakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

} // namespace

TEST_F(BriselImageFormats, OnlyPngAndJpegAreDecodedAndOthersRefusedAtOnce) {
  auto client = connect("formats");
  // A Photoshop and an OpenEXR header (their readers crash or hang on crafted files), and
  // formats the image library would decode.
  const struct {
    const char *format;
    std::vector<std::uint8_t> bytes;
  } refused[] = {
      {"PSD", bytesOf(std::string("8BPS\x00\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x20"
                                  "\x00\x00\x00\x20\x00\x08\x00\x03",
                                  26))},
      {"EXR", bytesOf(std::string("\x76\x2f\x31\x01\x02\x00\x00\x00", 8))},
      {"TIFF", encodedImage(40, 30, FIF_TIFF)},
      {"BMP", encodedImage(40, 30, FIF_BMP)},
      {"TARGA", encodedImage(40, 30, FIF_TARGA)},
      {"PPM", encodedImage(40, 30, FIF_PPM)},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.format);
    ASSERT_FALSE(c.bytes.empty());
    const json reply = ask(*client, json{{"type", "set_images"},
                                         {"param", {{{"base64", dataUrl("image/png", c.bytes)}}}}});
    EXPECT_EQ(reply.value("errorCode", -1), 20005);
    EXPECT_FALSE(reply.contains("data"));
  }
  EXPECT_TRUE(storedImages().empty());
  for (int format : {FIF_PNG, FIF_JPEG}) {
    const json reply =
        ask(*client,
            json{{"type", "set_images"},
                 {"param", {{{"base64", dataUrl("image/png", encodedImage(40, 30, format))}}}}});
    EXPECT_EQ(reply.value("errorCode", -1), 0) << format;
  }
}

TEST_F(BriselImageFormats, PicturesDeclaredLargerThanAnA3ScanAreRefusedBeforeDecoding) {
  auto client = connect("bombs");
  const long before = peakResidentKilobytes();
  // 12000 x 12000 at 48 bits a pixel: 864 MB of pixels from a file of about a megabyte.
  const std::vector<std::uint8_t> bomb = BlackPngOf16BitRgb(12000, 12000);
  // Within the sides of a 600-dpi A3 page, but 48 bits a pixel of it.
  const std::vector<std::uint8_t> deep = BlackPngOf16BitRgb(7000, 9900);
  // 30000 x 30000 at one bit a pixel: 900 MB once decoded to 8 bits.
  const std::vector<std::uint8_t> wide = BlackPngOfOneBit(30000, 30000);
  for (const auto *bytes : {&bomb, &deep, &wide}) {
    const json reply = ask(*client, json{{"type", "set_images"},
                                         {"param", {{{"base64", dataUrl("image/png", *bytes)}}}}});
    EXPECT_EQ(reply.value("errorCode", -1), 20005);
  }
  EXPECT_LT(peakResidentKilobytes() - before, 200 * 1024) << "kilobytes more at the peak";
  EXPECT_TRUE(storedImages().empty());
}
