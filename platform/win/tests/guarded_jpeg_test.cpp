// The one JPEG decoder every intake uses: hostile files are refused at their first fault,
// whatever hides it from a look at the markers, and files of common writers give the pixels the
// image codecs give.
#include <win/guarded_jpeg.h>
#include <win/jpeg_mat.h>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "costly_images.h"

using win::JpegOutcome;

namespace win {
// GoogleTest finds this by argument-dependent lookup, so it must stand in the namespace of
// JpegOutcome; failures then show words instead of a number.
void PrintTo(JpegOutcome outcome, std::ostream *out) { *out << JpegOutcomeText(outcome); }
} // namespace win

namespace {

// Rows a test can see: how often pixel memory was asked for.
class CountingRows final : public win::JpegRows {
public:
  // A frame with either side above largestSide is turned down in Choose; a side equal to it still
  // passes.
  explicit CountingRows(unsigned largestSide) : m_largestSide(largestSide) {}
  std::optional<win::JpegPixels> Choose(const win::JpegFrameHeader &frame) noexcept override {
    // An empty answer is how the decoder is told to refuse the frame; the test below sees it as
    // JpegOutcome::Refused with Prepare never called.
    if (frame.width > m_largestSide || frame.height > m_largestSide)
      return std::nullopt;
    // Three-component files are asked for as grey too, which is enough here because no test looks
    // at these pixels.
    return frame.components == 4 ? win::JpegPixels::Cmyk : win::JpegPixels::Grey;
  }
  bool Prepare(unsigned width, unsigned, win::JpegPixels pixels) noexcept override {
    ++prepared;
    // Room for one row only, since Row hands out the same memory for each row and later rows
    // overwrite earlier ones.
    m_row.resize(std::size_t{width} * win::JpegPixelBytes(pixels));
    return true;
  }
  std::uint8_t *Row(unsigned) noexcept override { return m_row.data(); }
  int prepared = 0;

private:
  unsigned m_largestSide;
  std::vector<std::uint8_t> m_row;
};

win::JpegDecoded Decode(const std::vector<unsigned char> &bytes, CountingRows &rows) {
  return win::DecodeJpeg(bytes, rows);
}

// Doubles the first segment with the given marker, placing the copy right behind it. If the marker
// is not met, the bytes come back unchanged.
std::vector<unsigned char> WithSegmentRepeated(std::vector<unsigned char> jpeg,
                                               unsigned char marker) {
  // Starts behind the two bytes of the start marker. A segment's length is big-endian and counts
  // its own two bytes but not the marker's, so 00 43 means 67 and the next segment is 69 bytes on.
  for (std::size_t at = 2; at + 3 < jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])) {
    if (jpeg[at + 1] != marker)
      continue;
    const auto begin = jpeg.begin() + static_cast<long>(at);
    // Copied out first, because inserting a vector's own range into itself is undefined.
    const std::vector<unsigned char> segment(begin, begin + 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]));
    jpeg.insert(begin + static_cast<long>(segment.size()), segment.begin(), segment.end());
    // Going on would land on the copy just inserted, repeat that one, and never end.
    break;
  }
  return jpeg;
}

} // namespace

// Each hostile file ends at its first fault, before the pixel memory of a frame too large is
// asked for.
TEST(GuardedJpeg, HostileFilesAreRefusedAtTheirFirstFault) {
  // Grey, progressive and with a restart after each unit, so that the hidden scans are also tried
  // where the decoder looks for restart markers.
  const JpegSpec restarts{.components = 1, .progressive = true, .restartInterval = 1};
  const std::vector<unsigned char> progressive = ProgressiveJpeg(64, 48);
  const std::vector<unsigned char> manyScans = WithRepeatedLastScan(progressive, 1000);
  struct Case {
    std::string name;
    std::vector<unsigned char> bytes;
    JpegOutcome outcome;
  };
  // The two entries beside win::kMaxJpegScans test the limit from both sides: one repeated scan
  // more turns Decoded into TooManyScans. A missing end marker is told apart from damage by
  // WithoutEnd.
  std::vector<Case> cases = {
      {"scans behind FF 02 in coded data, restart interval set",
       WithHiddenScans(WriteJpeg(restarts), 20000, 0x02, 4000), JpegOutcome::UnknownMarker},
      {"scans behind FF 7F in coded data, restart interval set",
       WithHiddenScans(WriteJpeg(restarts), 20000, 0x7F, 4000), JpegOutcome::UnknownMarker},
      {"scans behind FF 02, arithmetic coding",
       WithHiddenScans(
           WriteJpeg(
               {.components = 1, .progressive = true, .arithmetic = true, .restartInterval = 1}),
           20000, 0x02, 4000),
       JpegOutcome::UnknownMarker},
      {"scans behind FF 02, no restart interval", WithHiddenScans(progressive, 20000, 0x02, 4000),
       JpegOutcome::UnknownMarker},
      {"an unknown marker hiding a 20000 x 20000 frame", UnknownMarkerHidingFrame(),
       JpegOutcome::UnknownMarker},
      {"100,000 unknown markers", WithUnknownMarkers(progressive, 100000),
       JpegOutcome::UnknownMarker},
      {"100 scans", WithRepeatedLastScan(progressive, win::kMaxJpegScans - 6),
       JpegOutcome::Decoded},
      {"101 scans", WithRepeatedLastScan(progressive, win::kMaxJpegScans - 5),
       JpegOutcome::TooManyScans},
      {"1000 scans", manyScans, JpegOutcome::TooManyScans},
      {"declaring 20000 x 20000", WithDeclaredSize(progressive, 20000, 20000),
       JpegOutcome::Refused},
      {"nothing but its start and end", {0xFF, 0xD8, 0xFF, 0xD9}, JpegOutcome::Damaged},
      {"two frame headers", WithSegmentRepeated(progressive, 0xC2), JpegOutcome::Damaged},
      {"no end-of-image marker", CutShort(progressive, 2), JpegOutcome::WithoutEnd},
      {"cut in its scans", CutShort(progressive, 40), JpegOutcome::WithoutEnd},
  };
  // Bytes the decoder skips where a marker belongs hide no scan.
  for (const auto &stray : JpegStrayBytes())
    for (const auto &place : kJpegStrayPlaces)
      cases.push_back({"1000 scans behind " + stray.name + " " + place.name,
                       WithBytesBefore(manyScans, place.marker, stray.bytes),
                       JpegOutcome::TooManyScans});
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each case so the count starts at zero; 10000 lets the 64 x 48 files through and
    // stops the 20000 x 20000 one.
    CountingRows rows(10000);
    const win::JpegDecoded decoded = Decode(c.bytes, rows);
    EXPECT_EQ(decoded.outcome, c.outcome) << decoded.message;
    // Even files that fail late, such as those cut in their scans, must fail before pixel memory
    // is asked for.
    EXPECT_EQ(rows.prepared, c.outcome == JpegOutcome::Decoded ? 1 : 0);
  }
}

TEST(GuardedJpeg, TellsTheFrameItReadAndTheProfileItCarries) {
  CountingRows rows(10000);
  // The size is beyond what the rows accept, yet the frame header is still reported. Different
  // width and height would show the two being swapped.
  const auto huge = Decode(WithDeclaredSize(ProgressiveJpeg(64, 48), 20000, 30000), rows);
  ASSERT_TRUE(huge.frame);
  EXPECT_EQ(huge.frame->width, 20000u);
  EXPECT_EQ(huge.frame->height, 30000u);
  EXPECT_EQ(huge.frame->colour, win::JpegColour::Grey);

  const std::vector<unsigned char> profile = IccProfile("RGB ");
  const auto withProfile =
      win::DecodeJpeg(WriteJpeg({.components = 4, .icc = "RGB "}), rows, {.keepIccProfile = true});
  EXPECT_EQ(withProfile.outcome, JpegOutcome::Decoded);
  // The colour comes from the four components, not from the profile, which is marked "RGB " here.
  EXPECT_EQ(withProfile.frame->colour, win::JpegColour::Cmyk);
  EXPECT_EQ(withProfile.iccProfile, profile);
}

// Files as common writers make them: the same pixels as the image codecs' decoder, for each way
// the libraries ask for them.
TEST(GuardedJpeg, FilesOfCommonWritersGiveTheImageCodecsPixels) {
  // An empty spec is the default colour file; the others change just what their name says, so a
  // failure points at one feature.
  std::vector<std::pair<std::string, JpegSpec>> specs = {
      {"grey", {.components = 1}},
      {"colour 4:2:0", {}},
      {"colour 4:4:4", {.fullChroma = true}},
      {"progressive", {.progressive = true}},
      {"progressive grey", {.components = 1, .progressive = true}},
      {"restart interval 1", {.restartInterval = 1}},
      {"restart interval 64, progressive", {.progressive = true, .restartInterval = 64}},
      {"arithmetic coding", {.arithmetic = true}},
      {"arithmetic coding, progressive", {.progressive = true, .arithmetic = true}},
      {"ICC profile", {.icc = "RGB "}},
      {"trailing bytes", {.trailingBytes = 1000}},
      {"CMYK", {.components = 4}},
      {"YCCK", {.components = 4, .ycck = true}},
      {"odd size", {.width = 61, .height = 37}},
  };
  // The sides differ, 40 x 24, so the orientations from 5 to 8, which swap them, already show in
  // the size.
  for (int orientation = 1; orientation <= 8; ++orientation)
    specs.push_back({"EXIF orientation " + std::to_string(orientation),
                     {.width = 40, .height = 24, .orientation = orientation}});
  for (const auto &[name, spec] : specs) {
    const std::vector<unsigned char> jpeg = WriteJpeg(spec);
    // The flags also differ in orientation: IMREAD_UNCHANGED leaves the EXIF tag unapplied, while
    // the other two turn the picture.
    for (const int flags : {cv::IMREAD_COLOR, cv::IMREAD_GRAYSCALE, cv::IMREAD_UNCHANGED}) {
      SCOPED_TRACE(name + ", flags " + std::to_string(flags));
      const cv::Mat expected = cv::imdecode(jpeg, flags);
      const win::JpegMat decoded = win::DecodeJpegMat(jpeg, flags);
      ASSERT_EQ(decoded.decoded.outcome, JpegOutcome::Decoded) << decoded.decoded.message;
      // Size and type are asserted first because cv::norm throws when they differ.
      ASSERT_EQ(decoded.pixels.size(), expected.size());
      ASSERT_EQ(decoded.pixels.type(), expected.type());
      // NORM_INF is the largest difference of any single channel value, so zero means identical
      // pixels.
      EXPECT_EQ(cv::norm(decoded.pixels, expected, cv::NORM_INF), 0);
    }
  }
}
