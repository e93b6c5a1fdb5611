/*
 * Turns caller-supplied pixel records and encoded image bytes into matrices and checks the
 * results, the refusals and the quarter and half turns. Raw records go through ImageInfoToGrey or
 * ImageInfoToColor, which return 1 or -1, while the decoders and turns that return a code give 0
 * or -1. Pooled results are pointers whose images belong to a PoolMatHolder, so the holder has to
 * outlive their use. The record checks depend on the global g_nPoolBase, which the fixture sets
 * before each test. Encoded bytes are tried through the two pool decoders and through a temporary
 * file, and costly ones must be refused by all three.
 */
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <quillon/image_intake.h>
#include <quillon/library_log.h>

#include "costly_images.h"

using namespace quillon;

namespace {

class ImageIntakeTest : public ::testing::Test {
protected:
  // Runs before each test, so a test may change the base, as the one that sets it to 0 does,
  // without affecting the next.
  void SetUp() override { g_nPoolBase = 23400000; }
};

// A 4-channel buffer of width x height whose pixels are (b, g, r, 255).
std::vector<unsigned char> Pixels(int width, int height, unsigned char b, unsigned char g,
                                  unsigned char r, int extra = 0) {
  // The cast comes first so that the product is computed in size_t rather than int. The extra
  // bytes follow the last row and make the buffer longer than the picture needs.
  std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * 4 + extra);
  // Fills whole pixels only. Extra bytes in multiples of four are filled as well, and a shorter
  // remainder stays 0.
  for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
    bytes[i] = b;
    bytes[i + 1] = g;
    bytes[i + 2] = r;
    bytes[i + 3] = 255;
  }
  return bytes;
}

// The record points into the caller's vector, which must stay alive and keep its size while the
// record is used. The channel count is left at the default of IMAGE_INFO, and the rows follow each
// other without padding.
IMAGE_INFO Record(std::vector<unsigned char> &bytes, int width, int height) {
  IMAGE_INFO info;
  info.nSize = static_cast<int>(bytes.size());
  info.pData = bytes.data();
  info.nWidth = width;
  info.nHeight = height;
  info.nStep = width * 4;
  return info;
}

TEST_F(ImageIntakeTest, RecordRefusals) {
  // 20 x 10 x 4 = 800 bytes are needed and 816 are given, which the last check of this test
  // expects to be accepted.
  std::vector<unsigned char> bytes = Pixels(20, 10, 0, 0, 0, 16);
  const IMAGE_INFO good = Record(bytes, 20, 10);
  struct Case {
    const char *what;
    void (*spoil)(IMAGE_INFO &);
  } cases[] = {
      {"no size", [](IMAGE_INFO &r) { r.nSize = 0; }},
      {"no width", [](IMAGE_INFO &r) { r.nWidth = 0; }},
      {"negative height", [](IMAGE_INFO &r) { r.nHeight = -5; }},
      {"no channels", [](IMAGE_INFO &r) { r.nChannels = 0; }},
      {"three channels", [](IMAGE_INFO &r) { r.nChannels = 3; }},
      {"no data", [](IMAGE_INFO &r) { r.pData = nullptr; }},
      {"one byte short", [](IMAGE_INFO &r) { r.nSize = 20 * 10 * 4 - 1; }},
      {"beyond four times the base",
       [](IMAGE_INFO &r) {
         // 20 x 2000000 x 4 = 160 million bytes exceed four times the base, 93.6 million. The
         // announced size is raised as well, so that the record is not refused merely for being
         // short. The real buffer stays small, so the refusal has to come before any pixel is
         // read.
         r.nHeight = 2000000;
         r.nSize = INT32_MAX;
       }},
  };
  for (const Case &c : cases) {
    // Each case spoils a fresh copy, so exactly the named fault is present.
    IMAGE_INFO record = good;
    c.spoil(record);
    PoolMatHolder holder;
    cv::Mat *out = nullptr;
    EXPECT_EQ(ImageInfoToGrey(out, holder, record), -1) << c.what;
    EXPECT_EQ(out, nullptr) << c.what;
    cv::Mat colour;
    EXPECT_EQ(ImageInfoToColor(colour, record), -1) << c.what;
    EXPECT_TRUE(colour.empty()) << c.what;
  }
  PoolMatHolder holder;
  cv::Mat *out = nullptr;
  EXPECT_EQ(ImageInfoToGrey(out, holder, good), 1) << "a larger buffer is accepted";
}

TEST_F(ImageIntakeTest, EveryRecordIsRefusedBeforeTheFirstSetUp) {
  // With a base of 0 even this complete 4 x 4 record exceeds the limit.
  g_nPoolBase = 0;
  std::vector<unsigned char> bytes = Pixels(4, 4, 1, 2, 3);
  PoolMatHolder holder;
  cv::Mat *out = nullptr;
  EXPECT_EQ(ImageInfoToGrey(out, holder, Record(bytes, 4, 4)), -1);
}

TEST_F(ImageIntakeTest, GreyUsesLumaWeightsOnBlueGreenRedOrder) {
  // Pure red in B, G, R order: grey 0.299 x 255 = 76.
  std::vector<unsigned char> bytes = Pixels(8, 6, 0, 0, 255);
  PoolMatHolder holder;
  cv::Mat *grey = nullptr;
  ASSERT_EQ(ImageInfoToGrey(grey, holder, Record(bytes, 8, 6)), 1);
  ASSERT_EQ(grey->type(), CV_8UC1);
  EXPECT_EQ(grey->size(), cv::Size(8, 6));
  // The arguments are row, then column, so this is the bottom right pixel of the 8 x 6 image.
  EXPECT_EQ(grey->at<unsigned char>(5, 7), 76);

  cv::Mat colour;
  ASSERT_EQ(ImageInfoToColor(colour, Record(bytes, 8, 6)), 1);
  EXPECT_EQ(colour.type(), CV_8UC4);
  EXPECT_NE(colour.data, bytes.data()) << "a copy, not the caller's buffer";
  EXPECT_EQ(colour.at<cv::Vec4b>(0, 0), cv::Vec4b(0, 0, 255, 255));
}

TEST_F(ImageIntakeTest, TurnsMoveTheCornersAsExpected) {
  cv::Mat image(50, 100, CV_8UC1, cv::Scalar(0));
  image.at<unsigned char>(0, 0) = 9; // top-left
  // One marked pixel on an image that is not square shows both the direction and the swapped
  // sides. Turning by 90 is clockwise: the top left corner goes to x = 49, y = 0 of a 50 x 100
  // image.
  struct Case {
    int angle;
    cv::Size size;
    cv::Point corner;
  } cases[] = {{90, {50, 100}, {49, 0}}, {-90, {50, 100}, {0, 99}}, {180, {100, 50}, {99, 49}}};
  for (const Case &c : cases) {
    cv::Mat turned = image.clone();
    EXPECT_EQ(RotateImage(c.angle, turned), 0);
    EXPECT_EQ(turned.size(), c.size) << c.angle;
    EXPECT_EQ(turned.at<unsigned char>(c.corner), 9) << c.angle;

    PoolMatHolder holder;
    cv::Mat *pooled = MakeFittedPoolMat(holder, 50, 100, CV_8UC1);
    image.copyTo(*pooled);
    cv::Mat *original = pooled;
    EXPECT_EQ(RotatePoolImage(c.angle, pooled, holder), 0);
    // The pooled turn hands back a different image through the pointer, so a copy of the pointer
    // taken before the call does not lead to the turned one.
    EXPECT_NE(pooled, original);
    EXPECT_EQ(pooled->size(), c.size);
    EXPECT_EQ(pooled->at<unsigned char>(c.corner), 9) << c.angle;
  }
  cv::Mat same = image.clone();
  EXPECT_EQ(RotateImage(0, same), 0);
  // Angles other than 0, 90, -90 and 180 are refused and leave the image as it was.
  EXPECT_EQ(RotateImage(-1, same), -1);
  EXPECT_EQ(RotateImage(45, same), -1);
  EXPECT_EQ(same.size(), image.size());
  EXPECT_EQ(same.at<unsigned char>(0, 0), 9);
}

// Turning only the rectangle that UnturnedRegion names must give exactly the pixels cut from
// the turned whole, for every turn, at the edges and inside.
TEST_F(ImageIntakeTest, TurningARegionAloneMatchesCuttingTheTurnedWhole) {
  cv::Mat image(37, 53, CV_8UC1);
  cv::randu(image, 0, 256);
  for (int angle : {0, 90, -90, 180}) {
    cv::Mat whole = image.clone();
    ASSERT_EQ(RotateImage(angle, whole), 0);
    ASSERT_EQ(TurnedSize(angle, image.size()), whole.size()) << angle;
    for (const cv::Rect &region : {cv::Rect(0, 0, whole.cols, whole.rows), cv::Rect(0, 0, 5, 7),
                                   cv::Rect(whole.cols - 9, whole.rows - 4, 9, 4),
                                   cv::Rect(3, 11, 17, 2), cv::Rect(1, 2, 1, 1)}) {
      // The region is given in the turned image. For 90 degrees on this image, 53 wide and 37
      // high, source (x, y) lands on (36 - y, x), so the region at 0, 0 of 5 x 7 comes from the
      // source rectangle at 0, 32 of 7 x 5.
      const cv::Rect source = UnturnedRegion(angle, image.size(), region);
      // The intersection equals the rectangle only if it lies wholly inside the image; otherwise
      // the cut below would throw.
      ASSERT_EQ(source & cv::Rect(0, 0, image.cols, image.rows), source) << angle;
      cv::Mat part = image(source).clone();
      ASSERT_EQ(RotateImage(angle, part), 0);
      EXPECT_EQ(cv::norm(part, whole(region), cv::NORM_INF), 0.0)
          << angle << " " << region.x << "," << region.y;
    }
  }
}

// PNG loses nothing, so the tests can compare decoded pixels with the drawn ones exactly.
std::vector<unsigned char> EncodedPng(const cv::Mat &image) {
  std::vector<unsigned char> png;
  cv::imencode(".png", image, png);
  return png;
}

TEST_F(ImageIntakeTest, DecodesBuffers) {
  cv::Mat colour(30, 40, CV_8UC3, cv::Scalar(10, 20, 200));
  const std::vector<unsigned char> png = EncodedPng(colour);
  const char *bytes = reinterpret_cast<const char *>(png.data());

  PoolMatHolder holder;
  cv::Mat *grey = nullptr;
  // The announced size is given as rows, then columns: 30, 40 here, while cv::Size below has the
  // width first.
  ASSERT_EQ(DecodeImageBuffer(grey, holder, bytes, png.size(), 30, 40, CV_8UC3, cv::COLOR_BGR2GRAY),
            0);
  EXPECT_EQ(grey->size(), cv::Size(40, 30));
  EXPECT_EQ(grey->channels(), 1);

  cv::Mat *raw = nullptr;
  ASSERT_EQ(DecodeImageBufferRaw(raw, holder, bytes, png.size(), 30, 40, CV_8UC3), 0);
  EXPECT_EQ(raw->at<cv::Vec3b>(29, 39), cv::Vec3b(10, 20, 200));

  // Announced sizes that are wrong still give the image as stored.
  ASSERT_EQ(DecodeImageBufferRaw(raw, holder, bytes, png.size(), 7, 7, CV_8UC1), 0);
  EXPECT_EQ(raw->size(), cv::Size(40, 30));

  EXPECT_EQ(DecodeImageBuffer(grey, holder, nullptr, 10, 30, 40, CV_8UC3, cv::COLOR_BGR2GRAY), -1);
  EXPECT_EQ(DecodeImageBufferRaw(raw, holder, bytes, 0, 30, 40, CV_8UC3), -1);
  // The array's length includes the terminating zero, which does no harm here.
  const char junk[] = "not an image at all";
  EXPECT_EQ(DecodeImageBufferRaw(raw, holder, junk, sizeof junk, 30, 40, CV_8UC3), -1);
}

// Bytes that would keep the decoder busy for minutes are refused with the reason by every decode
// of encoded bytes, before the decoder sees them: however bytes the JPEG decoder skips hide
// them, while such bytes alone do not refuse a file.
TEST_F(ImageIntakeTest, CostlyBytesAreRefusedBeforeDecoding) {
  const std::vector<unsigned char> progressive = ProgressiveJpeg(80, 64);
  const std::vector<unsigned char> manyScans = WithRepeatedLastScan(progressive, 1000);
  struct Case {
    std::string name;
    std::vector<unsigned char> bytes;
    std::string reason;
  };
  // A 10 x 10 image needs less than a kilobyte of inflated data, so small dimensions in the header
  // must not be enough to let 64 MiB through.
  std::vector<Case> cases = {
      {"1000 scans", manyScans, "more than 100 scans"},
      {"a PNG of 10 x 10 whose image data inflates to 64 MiB", PngWithImageData(64u << 20),
       "PNG image data"},
      {"a JPEG without frame header", {0xFF, 0xD8, 0xFF, 0xD9}, "refused"},
  };
  for (auto &file : HostileImageFiles())
    cases.push_back({file.name, std::move(file.bytes), "refused"});
  // Every kind of stray bytes is tried at every place in the file with too many scans. The
  // expected reason stays the scan count, which proves that the scans behind the stray bytes were
  // still counted.
  for (const auto &stray : JpegStrayBytes())
    for (const auto &place : kJpegStrayPlaces)
      cases.push_back({stray.name + " " + place.name,
                       WithBytesBefore(manyScans, place.marker, stray.bytes),
                       "more than 100 scans"});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const char *bytes = reinterpret_cast<const char *>(c.bytes.data());
    PoolMatHolder holder;
    cv::Mat *out = nullptr;
    // Without this, a reason left by the previous case could satisfy the check below.
    ClearRefusal();
    EXPECT_EQ(
        DecodeImageBuffer(out, holder, bytes, c.bytes.size(), 64, 80, CV_8UC3, cv::COLOR_BGR2GRAY),
        -1);
    EXPECT_NE(Refusal().find(c.reason), std::string::npos) << Refusal();
    EXPECT_EQ(DecodeImageBufferRaw(out, holder, bytes, c.bytes.size(), 64, 80, CV_8UC1), -1);
    cv::Mat loaded;
    LoadImageViaTempFile(loaded, bytes, c.bytes.size(),
                         std::filesystem::temp_directory_path().string() + "/");
    EXPECT_TRUE(loaded.empty());
  }

  const std::vector<unsigned char> strayed = WithBytesBefore(progressive, 0xDA, {0x00});
  PoolMatHolder holder;
  cv::Mat *out = nullptr;
  ASSERT_EQ(DecodeImageBufferRaw(out, holder, reinterpret_cast<const char *>(strayed.data()),
                                 strayed.size(), 64, 80, CV_8UC1),
            0);
  EXPECT_EQ(out->size(), cv::Size(80, 64));
}

// Files of common writers decode to the image codecs' pixels, so what the library reads of a
// page stays the same.
TEST_F(ImageIntakeTest, FilesOfCommonWritersDecodeAsTheImageCodecsDecodeThem) {
  const std::string folder = std::filesystem::temp_directory_path().string() + "/";
  for (const auto &file : RightImageFiles()) {
    SCOPED_TRACE(file.name);
    const char *bytes = reinterpret_cast<const char *>(file.bytes.data());
    // The reference grey is made from the decoded colour image, as DecodeImageBuffer is asked to
    // do; letting the codec decode to grey itself could round differently.
    const cv::Mat colour = cv::imdecode(file.bytes, cv::IMREAD_COLOR);
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    PoolMatHolder holder;
    cv::Mat *out = nullptr;
    ASSERT_EQ(DecodeImageBuffer(out, holder, bytes, file.bytes.size(), 64, 80, CV_8UC3,
                                cv::COLOR_BGR2GRAY),
              0);
    EXPECT_EQ(cv::norm(*out, grey, cv::NORM_INF), 0);
    // The pool holds 8-bit images only.
    if (const cv::Mat unchanged = cv::imdecode(file.bytes, cv::IMREAD_UNCHANGED);
        unchanged.depth() == CV_8U) {
      ASSERT_EQ(DecodeImageBufferRaw(out, holder, bytes, file.bytes.size(), 64, 80, CV_8UC1), 0);
      // The announced type was CV_8UC1, yet the raw decode must keep the channels stored in the
      // file.
      ASSERT_EQ(out->type(), unchanged.type());
      EXPECT_EQ(cv::norm(*out, unchanged, cv::NORM_INF), 0);
    }
    cv::Mat loaded;
    LoadImageViaTempFile(loaded, bytes, file.bytes.size(), folder);
    ASSERT_FALSE(loaded.empty());
    EXPECT_EQ(cv::norm(loaded, colour, cv::NORM_INF), 0);
  }
}

TEST_F(ImageIntakeTest, TempFileDecodeLeavesNothingBehind) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / "quillon-intake-test";
  // Clears what an interrupted run may have left, because the test ends by requiring an empty
  // folder.
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string prefix = folder.string() + "/";

  cv::Mat colour(12, 16, CV_8UC3, cv::Scalar(1, 2, 3));
  const std::vector<unsigned char> png = EncodedPng(colour);
  cv::Mat out;
  LoadImageViaTempFile(out, reinterpret_cast<const char *>(png.data()), png.size(), prefix);
  EXPECT_EQ(out.size(), cv::Size(16, 12));
  EXPECT_EQ(out.type(), CV_8UC3);

  const char junk[] = "junk";
  // The matrix still holds the PNG from the call before, so a failed load has to empty it rather
  // than leave the old picture.
  LoadImageViaTempFile(out, junk, sizeof junk, prefix);
  EXPECT_TRUE(out.empty());
  LoadImageViaTempFile(out, reinterpret_cast<const char *>(png.data()), png.size(),
                       prefix + "missing/");
  EXPECT_TRUE(out.empty());
  // Covers the successful load and both failures; it also shows that the folder named missing was
  // not created.
  EXPECT_TRUE(fs::is_empty(folder));
  fs::remove_all(folder);
}

} // namespace
