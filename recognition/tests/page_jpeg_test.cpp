// The direct BGR JPEG encoder against the image library's encoder, byte for byte, whichever way
// it feeds the codec.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <quillon/page_jpeg.h>

using namespace quillon;

namespace {

// The colours the library draws its outlines in.
const cv::Scalar kOutlineColours[] = {{0, 255, 0},   {0, 0, 255}, {255, 255, 0}, {255, 0, 255},
                                      {0, 255, 255}, {255, 0, 0}, {0, 0, 0}};

// A colour page image as the library makes them: grey paper and marks, boxes drawn in colour.
cv::Mat OutputPageLike(cv::Size size, unsigned seed) {
  cv::Mat grey(size, CV_8UC1, cv::Scalar(228));
  cv::RNG rng(seed);
  cv::Mat noise(size, CV_8UC1);
  rng.fill(noise, cv::RNG::NORMAL, 0, 14);
  cv::add(grey, noise, grey);
  cv::Mat page;
  cv::cvtColor(grey, page, cv::COLOR_GRAY2BGR);
  for (int i = 0; i < 80; ++i) {
    const cv::Point corner(rng.uniform(0, size.width), rng.uniform(0, size.height));
    cv::rectangle(page, cv::Rect(corner, cv::Size(rng.uniform(6, 50), rng.uniform(6, 30))),
                  kOutlineColours[i % std::size(kOutlineColours)], rng.uniform(-1, 3));
  }
  return page;
}

// Every pixel a random colour (a colour scan's page image).
cv::Mat ColourNoise(cv::Size size, unsigned seed) {
  cv::Mat image(size, CV_8UC3);
  cv::RNG(seed).fill(image, cv::RNG::UNIFORM, 0, 256);
  return image;
}

// Grey pixels, some of them off grey by one in a single channel, and a few saturated ones.
cv::Mat NearlyGrey(cv::Size size, unsigned seed) {
  cv::RNG rng(seed);
  cv::Mat grey(size, CV_8UC1);
  rng.fill(grey, cv::RNG::UNIFORM, 0, 256);
  cv::Mat image;
  cv::cvtColor(grey, image, cv::COLOR_GRAY2BGR);
  for (int y = 0; y < image.rows; ++y)
    for (int x = 0; x < image.cols; ++x) {
      if (rng.uniform(0, 40) != 0)
        continue;
      cv::Vec3b &pixel = image.at<cv::Vec3b>(y, x);
      const int channel = rng.uniform(0, 3);
      pixel[channel] = pixel[channel] == 255 ? 254 : static_cast<uchar>(pixel[channel] + 1);
      if (rng.uniform(0, 4) == 0)
        pixel = cv::Vec3b(255, 0, rng.uniform(0, 2) * 255);
    }
  return image;
}

std::string LibraryJpeg(const cv::Mat &image, const std::string &extension,
                        const std::vector<int> &parameters) {
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(cv::imencode(extension, image, bytes, parameters));
  return std::string(bytes.begin(), bytes.end());
}

void ExpectLibraryBytes(const cv::Mat &image, const std::string &extension,
                        const std::vector<int> &parameters, const std::string &what) {
  const std::string library = LibraryJpeg(image, extension, parameters);
  for (const JpegFeed feed : {JpegFeed::Best, JpegFeed::Planes, JpegFeed::BgrRows}) {
    const std::optional<std::string> direct = EncodeBgrJpeg(image, extension, parameters, feed);
    ASSERT_TRUE(direct) << what;
    EXPECT_TRUE(*direct == library) << what << " feed " << static_cast<int>(feed);
  }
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
    std::ostringstream what;
    what << c.size << c.extension;
    ExpectLibraryBytes(page, c.extension, c.parameters, what.str());
  }
  // Colour throughout, and grey with stray colour: every pixel goes through the conversion.
  for (const int quality : {20, 40, 90}) {
    const std::vector<int> parameters = {cv::IMWRITE_JPEG_QUALITY, quality};
    ExpectLibraryBytes(ColourNoise({333, 101}, quality), ".jpg", parameters, "colour");
    ExpectLibraryBytes(NearlyGrey({250, 77}, quality), ".jpg", parameters, "nearly grey");
  }
  // Rows that do not follow each other in memory: a part of a larger image.
  const cv::Mat whole = OutputPageLike({400, 300}, 99);
  const std::vector<int> quality = {cv::IMWRITE_JPEG_QUALITY, 20};
  ExpectLibraryBytes(whole(cv::Rect(13, 7, 251, 199)), ".jpg", quality, "part");
  ExpectLibraryBytes(ColourNoise({90, 90}, 3)(cv::Rect(1, 2, 47, 33)), ".jpg", quality,
                     "colour part");
}

// The codec pads the right edge and the foot of each plane its own way: every width and height
// modulo 16 (and 32, the wide runs), in colour and grey.
TEST(PageJpegTest, GivesTheImageLibrarysBytesAtEverySizeOffTheBlocks) {
  const std::vector<int> quality = {cv::IMWRITE_JPEG_QUALITY, 40};
  for (int width = 1; width <= 33; ++width)
    for (int height = 1; height <= 33; height += (width % 2 == 0 ? 1 : 5)) {
      const std::string what = std::to_string(width) + "x" + std::to_string(height);
      ExpectLibraryBytes(OutputPageLike({width, height}, width * 100 + height), ".jpg", quality,
                         what);
      ExpectLibraryBytes(ColourNoise({width, height}, width * 100 + height), ".jpg", quality,
                         what + " colour");
    }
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
