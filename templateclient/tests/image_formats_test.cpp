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

// A float RGB picture in OpenEXR, uncompressed.
std::vector<std::uint8_t> exrImage(unsigned width, unsigned height) {
  FIBITMAP *bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24);
  FIBITMAP *floats = FreeImage_ConvertToRGBF(bitmap);
  FIMEMORY *memory = FreeImage_OpenMemory();
  FreeImage_SaveToMemory(FIF_EXR, floats, memory, EXR_NONE);
  BYTE *data = nullptr;
  DWORD size = 0;
  FreeImage_AcquireMemory(memory, &data, &size);
  std::vector<std::uint8_t> bytes(data, data + size);
  FreeImage_CloseMemory(memory);
  FreeImage_Unload(floats);
  FreeImage_Unload(bitmap);
  return bytes;
}

bool imageLibraryDecodes(std::vector<std::uint8_t> bytes) {
  FIMEMORY *memory = FreeImage_OpenMemory(bytes.data(), static_cast<DWORD>(bytes.size()));
  FIBITMAP *bitmap =
      FreeImage_LoadFromMemory(FreeImage_GetFileTypeFromMemory(memory, 0), memory, 0);
  const bool decoded = bitmap != nullptr;
  FreeImage_Unload(bitmap);
  FreeImage_CloseMemory(memory);
  return decoded;
}

long peakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

} // namespace

TEST_F(BriselImageFormats, OnlyPngAndJpegAreDecodedAndOthersRefusedAtOnce) {
  auto client = connect("formats");
  // Whole files the image library decodes: Photoshop and OpenEXR (whose readers crash or hang
  // on crafted files) and other formats.
  const struct {
    const char *format;
    std::vector<std::uint8_t> bytes;
  } refused[] = {
      {"PSD", encodedImage(40, 30, FIF_PSD)},     {"EXR", exrImage(8, 4)},
      {"TIFF", encodedImage(40, 30, FIF_TIFF)},   {"BMP", encodedImage(40, 30, FIF_BMP)},
      {"TARGA", encodedImage(40, 30, FIF_TARGA)}, {"PPM", encodedImage(40, 30, FIF_PPM)},
  };
  for (const auto &c : refused) {
    SCOPED_TRACE(c.format);
    ASSERT_TRUE(imageLibraryDecodes(c.bytes));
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
