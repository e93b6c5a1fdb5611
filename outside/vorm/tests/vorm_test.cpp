// libvorm's template images and its denoise reply, through the C interface.
#include <vorm.h>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <openssl/evp.h>

#include <string>
#include <vector>

namespace {

std::vector<unsigned char> pngOf(const cv::Mat &image) {
  std::vector<unsigned char> png;
  cv::imencode(".png", image, png);
  return png;
}

cv::Mat decodeBase64Png(const std::string &text) {
  std::vector<unsigned char> bytes(text.size());
  const int length =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char *>(text.data()),
                      static_cast<int>(text.size()));
  if (length < 0)
    return {};
  // EVP_DecodeBlock keeps the padding's zero bytes; PNG ignores what follows its end.
  bytes.resize(static_cast<std::size_t>(length));
  return cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
}

const cv::Point kSpecks[] = {{5, 5}, {140, 100}, {70, 50}};

// A white page with a black frame and a few one-pixel specks.
cv::Mat speckledPage() {
  cv::Mat page(120, 160, CV_8UC3, cv::Scalar(255, 255, 255));
  cv::rectangle(page, cv::Rect(20, 20, 100, 60), cv::Scalar(0, 0, 0), 3);
  for (const cv::Point speck : kSpecks)
    page.at<cv::Vec3b>(speck) = cv::Vec3b(0, 0, 0);
  return page;
}

} // namespace

TEST(Vorm, KeepsItsOwnCopyOfEachTemplateImage) {
  ASSERT_EQ(initImageProcessor(), 0);
  clearTemplateImage();
  std::vector<unsigned char> png = pngOf(speckledPage());
  ASSERT_EQ(setTemplateImage(1, png.data(), static_cast<int>(png.size())), 0);
  std::fill(png.begin(), png.end(), 0); // the caller frees its bytes after the call
  const char *text = getDenoiseBase64(1);
  ASSERT_NE(text, nullptr);
  const cv::Mat denoised = decodeBase64Png(text);
  ASSERT_FALSE(denoised.empty());
  EXPECT_EQ(denoised.size(), cv::Size(160, 120));
  EXPECT_EQ(denoised.channels(), 1);
  // The specks are gone, the frame stays.
  for (const cv::Point speck : kSpecks)
    EXPECT_GT(denoised.at<unsigned char>(speck), 200) << speck;
  EXPECT_LT(denoised.at<unsigned char>(cv::Point(20, 50)), 50);
  EXPECT_EQ(getDenoiseBase64(0), nullptr);
  clearTemplateImage();
  EXPECT_EQ(getDenoiseBase64(1), nullptr);
}

TEST(Vorm, RefusesWhatIsNoImage) {
  const unsigned char notAnImage[] = "not an image";
  std::vector<unsigned char> png = pngOf(speckledPage());
  EXPECT_LT(setTemplateImage(0, notAnImage, sizeof notAnImage), 0);
  EXPECT_LT(setTemplateImage(0, nullptr, 10), 0);
  EXPECT_LT(setTemplateImage(-1, png.data(), static_cast<int>(png.size())), 0);
  EXPECT_LT(setTemplateImage(0, png.data(), 0), 0);
  EXPECT_EQ(getDenoiseBase64(0), nullptr);
  EXPECT_EQ(getDenoiseBase64(-1), nullptr);
}
