// The one JPEG decoder every program and library hands outside bytes to. What it bounds is
// measured by the decoding itself, never guessed from the markers beforehand: the frame header
// libjpeg reads is the one the caller judges before any pixel memory is made, libjpeg's own
// count of scans ends a decode past kMaxJpegScans, and a marker libjpeg does not know refuses
// the file wherever it stands (between segments libjpeg refuses it itself; inside coded data a
// restart interval would make it scan past the marker to the next one, as often as the file
// likes).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace win {

// The most scans a JPEG may have; a progressive file of the usual encoders has about ten.
inline constexpr int kMaxJpegScans = 100;

// The colour of the samples as stored.
enum class JpegColour { Grey, YCbCr, Rgb, Cmyk, Ycck, Other };

struct JpegFrameHeader {
  unsigned width = 0;
  unsigned height = 0;
  int components = 0;
  JpegColour colour = JpegColour::Other;
};

// The pixels the caller takes, a row of width samples of each: grey, blue-green-red,
// blue-green-red with an opaque fourth byte, or the four stored ink channels (a CMYK or YCCK
// file only, as libjpeg gives them).
enum class JpegPixels { Grey, Bgr, Bgra, Cmyk };

int JpegPixelBytes(JpegPixels pixels);

struct JpegSettings {
  bool fastDct = false;         // the fast integer transform instead of the accurate one
  bool smoothUpsampling = true; // libjpeg's fancy upsampling of subsampled chroma
  bool keepIccProfile = false;  // return the ICC profile the file carries
};

enum class JpegOutcome {
  Decoded,
  NotJpeg,       // no start-of-image marker
  Damaged,       // libjpeg refused the data
  UnknownMarker, // a marker libjpeg does not know
  TooManyScans,  // more than kMaxJpegScans
  WithoutEnd,    // the data ends before the end-of-image marker
  Refused,       // the caller refused the frame header (size or colour)
  NoMemory,      // the caller's pixel memory could not be made
};

// A short English reason for an outcome other than Decoded, for logs and refusals.
const char *JpegOutcomeText(JpegOutcome outcome);

struct JpegDecoded {
  JpegOutcome outcome = JpegOutcome::NotJpeg;
  std::optional<JpegFrameHeader> frame; // once libjpeg has read it
  int warnings = 0;                     // libjpeg's warnings (data it skipped or filled in)
  std::string message;                  // libjpeg's text of its error, else of its first warning
  int orientation = 1;                  // the EXIF orientation tag, 1 to 8
  std::vector<std::uint8_t> iccProfile; // when asked for and carried
};

// Where the rows go. Called inside the decoder, so none of these may throw.
class JpegRows {
public:
  virtual ~JpegRows() = default;
  // After the frame header: the pixels to decode into, or nothing to refuse the picture.
  virtual std::optional<JpegPixels> Choose(const JpegFrameHeader &frame) noexcept = 0;
  // Once every scan is read: memory for the rows of the picture; false when it cannot be made.
  virtual bool Prepare(unsigned width, unsigned height, JpegPixels pixels) noexcept = 0;
  virtual std::uint8_t *Row(unsigned y) noexcept = 0;
  // Row y holds its pixels.
  virtual void Written(unsigned) noexcept {}
};

// Bytes that start with the start-of-image marker, as the decoders take them.
bool LooksLikeJpeg(std::span<const std::uint8_t> bytes);

JpegDecoded DecodeJpeg(std::span<const std::uint8_t> bytes, JpegRows &rows,
                       const JpegSettings &settings = {});

} // namespace win
