// The raw-bytes check every program runs before a PNG or JPEG reaches a decoder.
#include <win/image_bytes_check.h>

#include <gtest/gtest.h>

#include "costly_images.h"
#include "huge_png.h"

using win::CheckImageBytes;
using win::ImageBytesVerdict;

namespace win {
void PrintTo(ImageBytesVerdict verdict, std::ostream *out) {
  *out << ImageBytesVerdictText(verdict);
}
} // namespace win

namespace {

struct Case {
  std::string name;
  std::vector<unsigned char> bytes;
  ImageBytesVerdict verdict;
};

void ExpectVerdicts(const std::vector<Case> &cases) {
  for (const auto &c : cases)
    EXPECT_EQ(CheckImageBytes(c.bytes).verdict, c.verdict) << c.name;
}

// The JPEG with the segment of the marker dropped, or given again right after itself.
std::vector<unsigned char> WithSegment(std::vector<unsigned char> jpeg, unsigned char marker,
                                       bool repeated) {
  for (std::size_t at = 2; at + 3 < jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])) {
    if (jpeg[at + 1] != marker)
      continue;
    const auto begin = jpeg.begin() + static_cast<long>(at);
    const auto end = begin + 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
    const std::vector<unsigned char> segment(begin, end);
    if (repeated)
      jpeg.insert(end, segment.begin(), segment.end());
    else
      jpeg.erase(begin, end);
    break;
  }
  return jpeg;
}

} // namespace

TEST(ImageBytesCheck, PngTextIsCountedInflatedAcrossItsChunks) {
  ExpectVerdicts({
      {"no text", BlackPngOfOneBit(100, 100), ImageBytesVerdict::Acceptable},
      {"1 MiB of zTXt", PngWithTextChunks(1, win::kMaxPngTextBytes), ImageBytesVerdict::Acceptable},
      {"a byte more", PngWithTextChunks(1, win::kMaxPngTextBytes + 1),
       ImageBytesVerdict::TooMuchText},
      {"three chunks of 400 KB", PngWithTextChunks(3, 400u << 10), ImageBytesVerdict::TooMuchText},
      {"1000 chunks of 7.9 MB", PngWithTextChunks(1000, 7900000), ImageBytesVerdict::TooMuchText},
      {"tEXt", PngWithTextChunks(3, 400u << 10, "tEXt"), ImageBytesVerdict::TooMuchText},
      {"compressed iTXt", PngWithTextChunks(3, 400u << 10, "iTXt"), ImageBytesVerdict::TooMuchText},
      {"a little iTXt", PngWithTextChunks(3, 1000, "iTXt"), ImageBytesVerdict::Acceptable},
  });
}

// A 10 x 10 grey picture needs 10 rows of a filter byte and 10 pixels.
TEST(ImageBytesCheck, PngImageDataIsInflatedOnlyAsFarAsItsSizeNeeds) {
  ExpectVerdicts({
      {"what 10 x 10 needs", PngWithImageData(110), ImageBytesVerdict::Acceptable},
      {"with the margin", PngWithImageData(110 + win::kPngImageDataMargin),
       ImageBytesVerdict::Acceptable},
      {"a byte more", PngWithImageData(111 + win::kPngImageDataMargin),
       ImageBytesVerdict::TooMuchImageData},
      {"64 MiB", PngWithImageData(64u << 20), ImageBytesVerdict::TooMuchImageData},
      {"16-bit RGB", BlackPngOf16BitRgb(300, 200), ImageBytesVerdict::Acceptable},
      {"1-bit rows of a partial byte", BlackPngOfOneBit(2001, 3), ImageBytesVerdict::Acceptable},
      // Adam7's passes have rows of their own, each with its filter byte: 2,500 bytes more than
      // the plain rows here.
      {"interlaced 1-bit 2000 x 2000", InterlacedPng(2000, 2000, 1, 0),
       ImageBytesVerdict::Acceptable},
      {"interlaced 16-bit RGBA 33 x 17", InterlacedPng(33, 17, 16, 6),
       ImageBytesVerdict::Acceptable},
      {"interlaced RGB 3 x 2 (empty passes)", InterlacedPng(3, 2, 8, 2),
       ImageBytesVerdict::Acceptable},
  });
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
  ExpectVerdicts({
      {"100 scans", WithRepeatedLastScan(progressive, win::kMaxJpegScans - 6),
       ImageBytesVerdict::Acceptable},
      {"101 scans", WithRepeatedLastScan(progressive, win::kMaxJpegScans - 5),
       ImageBytesVerdict::TooManyScans},
      {"20000 scans", WithRepeatedLastScan(progressive, 20000), ImageBytesVerdict::TooManyScans},
      {"no width", WithDeclaredSize(progressive, 0, 48), ImageBytesVerdict::BadJpegFrame},
  });
}

// Where a marker belongs, the decoder skips stray bytes, fill and stuffed zeros and reads the
// marker after them: the check must see the same scans and frame, before the frame header, the
// first scan and right after the start of image alike.
TEST(ImageBytesCheck, BytesTheJpegDecoderSkipsHideNoScanAndNoFrame) {
  const std::vector<unsigned char> progressive = ProgressiveJpeg(64, 48);
  const std::vector<unsigned char> manyScans = WithRepeatedLastScan(progressive, 1000);
  const std::vector<unsigned char> huge = WithDeclaredSize(progressive, 20000, 20000);
  std::vector<StrayPlace> places(std::begin(kJpegStrayPlaces), std::end(kJpegStrayPlaces));
  places.push_back({0xE0, "right after the start of image"}); // before the encoder's APP0
  for (const auto &stray : JpegStrayBytes()) {
    SCOPED_TRACE(stray.name);
    for (const auto &place : places) {
      SCOPED_TRACE(place.name);
      const std::vector<unsigned char> hiding =
          WithBytesBefore(manyScans, place.marker, stray.bytes);
      ASSERT_EQ(hiding.size(), manyScans.size() + stray.bytes.size());
      EXPECT_EQ(CheckImageBytes(hiding).verdict, ImageBytesVerdict::TooManyScans);
      const auto large = CheckImageBytes(WithBytesBefore(huge, place.marker, stray.bytes));
      EXPECT_EQ(large.verdict, ImageBytesVerdict::Acceptable);
      EXPECT_EQ(large.jpegFrame.value_or(win::JpegFrame{}).width, 20000u);
    }
  }
  // Fill before a marker and restart markers are skipped as well.
  EXPECT_EQ(CheckImageBytes(WithBytesBefore(manyScans, 0xDA, {0xFF, 0xFF, 0xFF})).verdict,
            ImageBytesVerdict::TooManyScans);
  EXPECT_EQ(CheckImageBytes(WithBytesBefore(manyScans, 0xDA, {0xFF, 0xD3, 0x00})).verdict,
            ImageBytesVerdict::TooManyScans);
}

TEST(ImageBytesCheck, JpegWithoutOneFrameOrItsEndIsRefused) {
  const std::vector<unsigned char> progressive = ProgressiveJpeg(64, 48);
  std::vector<unsigned char> scanBeforeFrame = WithSegment(progressive, 0xC2, false);
  const std::vector<unsigned char> frame = {0xFF, 0xC2, 0x00, 0x0B, 0x08, 0x00, 0x30,
                                            0x00, 0x40, 0x01, 0x01, 0x11, 0x00};
  scanBeforeFrame.insert(scanBeforeFrame.end() - 2, frame.begin(), frame.end());
  std::size_t firstScan = 2;
  while (!(progressive[firstScan] == 0xFF && progressive[firstScan + 1] == 0xDA))
    ++firstScan;
  ExpectVerdicts({
      {"nothing but its start and end", {0xFF, 0xD8, 0xFF, 0xD9}, ImageBytesVerdict::BadJpegFrame},
      {"no frame header", WithSegment(progressive, 0xC2, false), ImageBytesVerdict::BadJpegFrame},
      {"two frame headers", WithSegment(progressive, 0xC2, true), ImageBytesVerdict::BadJpegFrame},
      {"the frame header after the scans", scanBeforeFrame, ImageBytesVerdict::BadJpegFrame},
      {"cut in its first scan",
       std::vector<unsigned char>(progressive.begin(),
                                  progressive.begin() + static_cast<long>(firstScan) + 16),
       ImageBytesVerdict::JpegWithoutEnd},
      {"no end-of-image marker",
       std::vector<unsigned char>(progressive.begin(), progressive.end() - 2),
       ImageBytesVerdict::JpegWithoutEnd},
  });
}

TEST(ImageBytesCheck, LeavesOtherBytesAndCutPngFilesToTheDecoder) {
  const std::vector<unsigned char> png = PngWithTextChunks(1, 1000);
  const std::vector<unsigned char> cutPng(png.begin(), png.begin() + 40);
  const std::vector<unsigned char> text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g'};
  for (const auto *bytes : {&cutPng, &text}) {
    const auto check = CheckImageBytes(*bytes);
    EXPECT_EQ(check.verdict, ImageBytesVerdict::Acceptable);
    EXPECT_FALSE(check.jpegFrame);
  }
}
