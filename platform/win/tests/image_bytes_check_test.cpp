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

// The header is judged before anything is inflated: a picture beyond the largest page is never
// inflated at all, and a smaller one only as far as its size needs.
TEST(ImageBytesCheck, APictureLargerThanAnyPageIsRefusedFromItsHeader) {
  ExpectVerdicts({
      {"16000 x 16000 RGBA", HugeRgbaPng(1u << 20), ImageBytesVerdict::PictureTooLarge},
      {"20000 x 20000 of one bit", BlackPngOfOneBit(20000, 20000),
       ImageBytesVerdict::PictureTooLarge},
      {"7016 x 9921 of one bit", BlackPngOfOneBit(7016, 9921), ImageBytesVerdict::Acceptable},
  });
}

// Files as common writers make them.
TEST(ImageBytesCheck, PngFilesOfCommonWritersAreAcceptable) {
  ExpectVerdicts({
      {"16-bit RGB", PngOf(16, 2, false, 1, false), ImageBytesVerdict::Acceptable},
      {"16-bit grey and alpha", PngOf(16, 4, false, 1, false), ImageBytesVerdict::Acceptable},
      {"palette", PngOf(8, 3, false, 1, false), ImageBytesVerdict::Acceptable},
      {"interlaced RGBA", PngOf(8, 6, true, 1, false), ImageBytesVerdict::Acceptable},
      {"animated", PngOf(8, 2, false, 1, true), ImageBytesVerdict::Acceptable},
      {"image data in many chunks", PngOf(8, 2, false, 40, false), ImageBytesVerdict::Acceptable},
  });
}

// A cut file is judged on what it holds: image data cut short is counted as far as it goes, and
// what is within bounds is left to the decoder, as are JPEG and other bytes.
TEST(ImageBytesCheck, LeavesOtherBytesAndCutPngFilesToTheDecoder) {
  const std::vector<unsigned char> png = PngWithTextChunks(1, 1000);
  const std::vector<unsigned char> cutPng(png.begin(), png.begin() + 40);
  const std::vector<unsigned char> text = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g'};
  const std::vector<unsigned char> jpeg = WithRepeatedLastScan(ProgressiveJpeg(64, 48), 1000);
  ExpectVerdicts({
      {"cut in its text", cutPng, ImageBytesVerdict::Acceptable},
      {"cut in its image data", CutShort(PngOf(8, 2, false, 1, false), 30),
       ImageBytesVerdict::Acceptable},
      {"text", text, ImageBytesVerdict::Acceptable},
      {"a JPEG of 1000 scans", jpeg, ImageBytesVerdict::Acceptable},
      // 64 MiB of image data without its checksum and end, or cut inside.
      {"image data beyond its size, no checksum", CutShort(PngWithImageData(64u << 20), 16),
       ImageBytesVerdict::TooMuchImageData},
      {"cut in image data beyond its size", CutShort(PngWithImageData(64u << 20), 2000),
       ImageBytesVerdict::TooMuchImageData},
  });
}
