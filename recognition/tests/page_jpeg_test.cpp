// The direct BGR JPEG encoder against the image library's encoder, byte for byte.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <quillon/page_jpeg.h>

using namespace quillon;

namespace {

// A colour page image as the library makes them: grey paper and marks, boxes drawn in colour.
cv::Mat OutputPageLike(cv::Size size, unsigned seed) {
  cv::Mat grey(size, CV_8UC1, cv::Scalar(228));
  cv::RNG rng(seed);
  cv::Mat noise(size, CV_8UC1);
  rng.fill(noise, cv::RNG::NORMAL, 0, 14);
  cv::add(grey, noise, grey);
  cv::Mat page;
  cv::cvtColor(grey, page, cv::COLOR_GRAY2BGR);
  const cv::Scalar colours[] = {{0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {40, 40, 40}};
  for (int i = 0; i < 80; ++i) {
    const cv::Point corner(rng.uniform(0, size.width), rng.uniform(0, size.height));
    cv::rectangle(page, cv::Rect(corner, cv::Size(rng.uniform(6, 50), rng.uniform(6, 30))),
                  colours[i % 4], rng.uniform(-1, 3));
  }
  return page;
}

std::string LibraryJpeg(const cv::Mat &image, const std::string &extension,
                        const std::vector<int> &parameters) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes, parameters));
  return std::string(bytes.begin(), bytes.end());
}

TEST(PageJpegTest, GivesTheImageLibrarysBytes) {
  struct Case {
    cv::Size size;
    std::string extension;
    std::vector<int> parameters;
  };
  const Case cases[] = {
      {{1654, 2339}, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 20}}, // a 200-dpi A4 page
      {{1240, 1754}, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 40}},
      {{37, 23}, ".JPEG", {}}, // the default quality; sizes off the 16-pixel blocks
      {{301, 17}, ".jpe", {cv::IMWRITE_JPEG_QUALITY, 0}},
      {{64, 65}, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 250, cv::IMWRITE_JPEG_QUALITY, 100}},
      {{1, 1}, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 75}},
  };
  unsigned seed = 1;
  for (const Case &c : cases) {
    const cv::Mat page = OutputPageLike(c.size, seed++);
    const std::optional<std::string> direct = EncodeBgrJpeg(page, c.extension, c.parameters);
    ASSERT_TRUE(direct) << c.size << c.extension;
    EXPECT_TRUE(*direct == LibraryJpeg(page, c.extension, c.parameters)) << c.size << c.extension;
  }
  // Rows that do not follow each other in memory: a part of a larger image.
  const cv::Mat whole = OutputPageLike({400, 300}, 99);
  const cv::Mat part = whole(cv::Rect(13, 7, 251, 199));
  const std::vector<int> quality = {cv::IMWRITE_JPEG_QUALITY, 20};
  const std::optional<std::string> direct = EncodeBgrJpeg(part, ".jpg", quality);
  ASSERT_TRUE(direct);
  EXPECT_TRUE(*direct == LibraryJpeg(part, ".jpg", quality));
}

TEST(PageJpegTest, LeavesOtherImagesFormatsAndSettingsToTheImageLibrary) {
  const cv::Mat colour = OutputPageLike({64, 48}, 5);
  cv::Mat grey;
  cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
  cv::Mat withAlpha;
  cv::cvtColor(colour, withAlpha, cv::COLOR_BGR2BGRA);
  const std::vector<int> quality = {cv::IMWRITE_JPEG_QUALITY, 20};
  EXPECT_FALSE(EncodeBgrJpeg(grey, ".jpg", quality));
  EXPECT_FALSE(EncodeBgrJpeg(withAlpha, ".jpg", quality));
  EXPECT_FALSE(EncodeBgrJpeg(cv::Mat(), ".jpg", quality));
  EXPECT_FALSE(EncodeBgrJpeg(colour, ".png", {}));
  EXPECT_FALSE(EncodeBgrJpeg(colour, ".bmp", {}));
  EXPECT_FALSE(EncodeBgrJpeg(colour, ".jpg", {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
  EXPECT_FALSE(EncodeBgrJpeg(colour, ".jpg", {cv::IMWRITE_JPEG_QUALITY, 20, 99}));
  cv::Mat wide;
  colour.convertTo(wide, CV_16UC3);
  EXPECT_FALSE(EncodeBgrJpeg(wide, ".jpg", quality));
}

} // namespace
