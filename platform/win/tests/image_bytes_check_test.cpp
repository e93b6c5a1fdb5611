// The raw-bytes check every program runs before a PNG or JPEG reaches a decoder.
#include <win/image_bytes_check.h>

#include <gtest/gtest.h>

#include "costly_images.h"
#include "huge_png.h"

using win::CheckImageBytes;
using win::ImageBytesVerdict;

TEST(ImageBytesCheck, PngTextIsCountedInflatedAcrossItsChunks) {
  const struct {
    const char *name;
    std::vector<unsigned char> bytes;
    ImageBytesVerdict verdict;
  } cases[] = {
      {"no text", BlackPngOfOneBit(100, 100), ImageBytesVerdict::Acceptable},
      {"1 MiB of zTXt", PngWithTextChunks(1, win::kMaxPngTextBytes), ImageBytesVerdict::Acceptable},
      {"a byte more", PngWithTextChunks(1, win::kMaxPngTextBytes + 1),
       ImageBytesVerdict::TooMuchText},
      {"three chunks of 400 KB", PngWithTextChunks(3, 400u << 10), ImageBytesVerdict::TooMuchText},
      {"1000 chunks of 7.9 MB", PngWithTextChunks(1000, 7900000), ImageBytesVerdict::TooMuchText},
      {"tEXt", PngWithTextChunks(3, 400u << 10, "tEXt"), ImageBytesVerdict::TooMuchText},
      {"compressed iTXt", PngWithTextChunks(3, 400u << 10, "iTXt"), ImageBytesVerdict::TooMuchText},
      {"a little iTXt", PngWithTextChunks(3, 1000, "iTXt"), ImageBytesVerdict::Acceptable},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CheckImageBytes(c.bytes).verdict, c.verdict) << c.name;
}

TEST(ImageBytesCheck, JpegScansAreCountedAndItsFrameRead) {
  const std::vector<unsigned char> progressive = ProgressiveJpeg(64, 48);
  const auto plain = CheckImageBytes(progressive);
  EXPECT_EQ(plain.verdict, ImageBytesVerdict::Acceptable);
  ASSERT_TRUE(plain.jpegFrame);
  EXPECT_EQ(plain.jpegFrame->width, 64u);
  EXPECT_EQ(plain.jpegFrame->height, 48u);
  EXPECT_EQ(plain.jpegFrame->components, 1u);

  const auto huge = CheckImageBytes(WithDeclaredSize(progressive, 20000, 20000));
  ASSERT_TRUE(huge.jpegFrame);
  EXPECT_EQ(huge.jpegFrame->width, 20000u);

  // A grey progressive file of the encoder has six scans.
  EXPECT_EQ(CheckImageBytes(WithRepeatedLastScan(progressive, win::kMaxJpegScans - 6)).verdict,
            ImageBytesVerdict::Acceptable);
  EXPECT_EQ(CheckImageBytes(WithRepeatedLastScan(progressive, win::kMaxJpegScans - 5)).verdict,
            ImageBytesVerdict::TooManyScans);
  EXPECT_EQ(CheckImageBytes(WithRepeatedLastScan(progressive, 20000)).verdict,
            ImageBytesVerdict::TooManyScans);
  EXPECT_EQ(CheckImageBytes(WithDeclaredSize(progressive, 0, 48)).verdict,
            ImageBytesVerdict::BadJpegFrame);
}

TEST(ImageBytesCheck, LeavesOtherBytesAndCutFilesToTheDecoder) {
  const std::vector<unsigned char> progressive = ProgressiveJpeg(64, 48);
  const std::vector<unsigned char> cut(progressive.begin(), progressive.begin() + 20);
  const std::vector<unsigned char> png = PngWithTextChunks(1, 1000);
  const std::vector<unsigned char> cutPng(png.begin(), png.begin() + 40);
  const std::vector<unsigned char> text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g'};
  for (const auto *bytes : {&cut, &cutPng, &text}) {
    const auto check = CheckImageBytes(*bytes);
    EXPECT_EQ(check.verdict, ImageBytesVerdict::Acceptable);
    EXPECT_FALSE(check.jpegFrame);
  }
}
