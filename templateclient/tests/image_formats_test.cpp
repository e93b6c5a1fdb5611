// set_images under hostile images: only PNG and JPEG are decoded, known by their signature
// before any decoding, and their declared size is checked before their pixels are made.
#include "program_support.h"
#include "server_fixture.h"

#include <FreeImage.h>

#include <sys/resource.h>

#include "costly_images.h"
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

namespace {

std::string setImages(const std::vector<std::uint8_t> &bytes) {
  return json{{"type", "set_images"}, {"param", {{{"base64", dataUrl("image/png", bytes)}}}}}
      .dump();
}

struct BitmapUnload {
  void operator()(FIBITMAP *bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapUnload>;

Bitmap imageLibraryLoad(const std::vector<std::uint8_t> &bytes, FREE_IMAGE_FORMAT format) {
  FIMEMORY *memory =
      FreeImage_OpenMemory(const_cast<BYTE *>(bytes.data()), static_cast<DWORD>(bytes.size()));
  Bitmap bitmap(FreeImage_LoadFromMemory(format, memory, 0));
  FreeImage_CloseMemory(memory);
  return bitmap;
}

std::vector<std::uint8_t> pixelsOf(FIBITMAP *bitmap) {
  std::vector<std::uint8_t> pixels;
  for (unsigned y = 0; y < FreeImage_GetHeight(bitmap); ++y) {
    const BYTE *line = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
    pixels.insert(pixels.end(), line, line + FreeImage_GetLine(bitmap));
  }
  return pixels;
}

} // namespace

// Hand-made files that hide their cost from a look at their bytes are refused at their first
// fault, each with a line or two of log however many faults it holds; files of common writers
// are stored.
TEST_F(BriselImageFormats, HandMadeFilesAreRefusedAndCommonOnesStored) {
  auto client = connect("hostile");
  const std::vector<NamedFile> hostile = HostileImageFiles();
  brisel_test::CapturedLog log;
  const long before = peakResidentKilobytes();
  for (const auto &file : hostile) {
    SCOPED_TRACE(file.name);
    EXPECT_EQ(ask(*client, setImages(file.bytes)).value("errorCode", -1), 20005);
  }
  EXPECT_LT(peakResidentKilobytes() - before, 100 * 1024) << "kilobytes more at the peak";
  // A few lines a file, never one for each of its faults.
  const std::string lines = log.text();
  EXPECT_LT(lines.size(), 16u << 10) << lines.substr(0, 2000);
  EXPECT_TRUE(storedImages().empty());
  for (const auto &file : RightImageFiles())
    EXPECT_EQ(ask(*client, setImages(file.bytes)).value("errorCode", -1), 0) << file.name;
}

// A JPEG page is stored with the pixels the image library's own JPEG reader gives.
TEST_F(BriselImageFormats, JpegPagesKeepTheImageLibrarysPixels) {
  auto client = connect("pixels");
  const std::pair<const char *, JpegSpec> specs[] = {
      {"grey", {.components = 1}},
      {"colour 4:2:0", {}},
      {"progressive", {.progressive = true}},
      {"arithmetic coding, restart interval 1", {.arithmetic = true, .restartInterval = 1}},
      {"CMYK", {.components = 4}},
      {"odd size", {.width = 61, .height = 37}},
  };
  for (const auto &[name, spec] : specs) {
    SCOPED_TRACE(name);
    const std::vector<std::uint8_t> jpeg = WriteJpeg(spec);
    const json reply = ask(*client, setImages(jpeg));
    ASSERT_EQ(reply.value("errorCode", -1), 0) << reply.dump();
    const std::string id = reply["data"][0]["id"];
    const Bitmap stored(FreeImage_Load(FIF_PNG, (imageFolder() / (id + ".png")).c_str(), 0));
    const Bitmap expected = imageLibraryLoad(jpeg, FIF_JPEG);
    ASSERT_TRUE(stored && expected);
    EXPECT_EQ(FreeImage_GetBPP(stored.get()), FreeImage_GetBPP(expected.get()));
    EXPECT_EQ(pixelsOf(stored.get()), pixelsOf(expected.get()));
  }
}

// A profile the PNG writer would refuse the page for (made for inks while the page is stored
// in colour, or malformed) is dropped and the page stored; one that fits is kept.
TEST_F(BriselImageFormats, AProfileThatDoesNotFitThePixelsIsDroppedAndThePageStored) {
  auto client = connect("profiles");
  const struct {
    const char *name;
    JpegSpec spec;
    bool kept;
  } cases[] = {
      {"CMYK page, CMYK profile", {.components = 4, .icc = "CMYK"}, false},
      {"colour page, grey profile", {.icc = "GRAY"}, false},
      {"colour page, malformed profile", {.icc = "RGB ", .iccCut = true}, false},
      {"colour page, colour profile", {.icc = "RGB "}, true},
      {"grey page, grey profile", {.components = 1, .icc = "GRAY"}, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const json reply = ask(*client, setImages(WriteJpeg(c.spec)));
    ASSERT_EQ(reply.value("errorCode", -1), 0) << reply.dump();
    const std::string id = reply["data"][0]["id"];
    const std::string stored = brisel_test::readText(imageFolder() / (id + ".png"));
    EXPECT_EQ(stored.find("iCCP") != std::string::npos, c.kept);
  }
}
