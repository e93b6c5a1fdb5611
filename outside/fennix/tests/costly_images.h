// Small files that cost a decoder far more than their size before any check: PNG text chunks
// and image data that inflate a thousandfold, a progressive JPEG declaring a huge frame, and a
// JPEG of thousands of scans; and bytes a JPEG decoder skips, which must hide none of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A 10 x 10 grey PNG carrying `chunks` text chunks of the type (tEXt, zTXt or a compressed
// iTXt), each of textBytes once inflated.
std::vector<unsigned char> PngWithTextChunks(int chunks, std::size_t textBytes,
                                             const char *type = "zTXt");
// A progressive JPEG of a flat grey page: its scans are a few bytes each.
std::vector<unsigned char> ProgressiveJpeg(int width, int height);
// The JPEG with its frame header rewritten to declare width x height.
std::vector<unsigned char> WithDeclaredSize(std::vector<unsigned char> jpeg, std::uint16_t width,
                                            std::uint16_t height);
// The JPEG with its last scan repeated `copies` more times (a decoder warns and decodes each).
std::vector<unsigned char> WithRepeatedLastScan(const std::vector<unsigned char> &jpeg, int copies);

// Bytes the JPEG decoders skip where a marker belongs, each kind once: a stray byte, a stuffed
// zero followed by strays that read as a length, and a marker without a length followed by a
// stray.
struct StrayBytes {
  std::string name;
  std::vector<unsigned char> bytes;
};
const std::vector<StrayBytes> &JpegStrayBytes();
// Where they hide what the decoder will read: before the progressive frame header and before
// the first scan.
struct StrayPlace {
  unsigned char marker;
  const char *name;
};
inline constexpr StrayPlace kJpegStrayPlaces[] = {{0xC2, "before its frame header"},
                                                  {0xDA, "before its first scan"}};
// The JPEG with the bytes put before its first segment of the marker.
std::vector<unsigned char> WithBytesBefore(std::vector<unsigned char> jpeg, unsigned char marker,
                                           const std::vector<unsigned char> &bytes);

// A 10 x 10 grey PNG whose one IDAT inflates to `inflated` zero bytes (the picture needs 110).
std::vector<unsigned char> PngWithImageData(std::uint64_t inflated);
// A picture of random pixels written interlaced by the PNG library, at the bit depth and of
// the colour type (0 grey, 2 RGB, 6 RGBA).
std::vector<unsigned char> InterlacedPng(std::uint32_t width, std::uint32_t height, int bitDepth,
                                         int colourType);

// JPEG files written by libjpeg as common writers write them.
struct JpegSpec {
  int width = 64;
  int height = 48;
  int components = 3; // 1 grey, 3 YCbCr, 4 CMYK (with the Adobe marker, as writers store it)
  bool ycck = false;  // four components stored as YCCK
  bool progressive = false;
  bool arithmetic = false;
  int restartInterval = 0;       // in MCUs
  bool fullChroma = false;       // 4:4:4 rather than 4:2:0
  const char *icc = nullptr;     // the colour space of an ICC profile carried in APP2 (IccProfile)
  bool iccCut = false;           // the profile declaring more bytes than it holds
  int orientation = 0;           // an EXIF orientation tag, when not 0
  std::size_t trailingBytes = 0; // bytes after the end-of-image marker
};
std::vector<unsigned char> WriteJpeg(const JpegSpec &spec);
// A well-formed ICC profile header with no tags, of the colour space ("RGB ", "GRAY", "CMYK").
std::vector<unsigned char> IccProfile(const char *colourSpace);

// Scans a marker walk does not see but a decoder decodes: after the JPEG's last scan, `scans`
// copies of its last scan header, each followed by FF `marker` and a length that makes a walk
// jump to the same marker `stride` copies further on (the last jumps to the end). A decoder
// with a restart interval set scans past such a marker to the next one; without one libjpeg
// refuses it, where other readers go on.
std::vector<unsigned char> WithHiddenScans(const std::vector<unsigned char> &jpeg, int scans,
                                           unsigned char marker, int stride);
// A small JPEG whose unknown marker's length leads a walk into a comment holding a 16 x 16
// picture, while the real frame after the comment declares 20000 x 20000.
std::vector<unsigned char> UnknownMarkerHidingFrame();
// The JPEG with `copies` of FF 02 00 02 right after its start of image.
std::vector<unsigned char> WithUnknownMarkers(const std::vector<unsigned char> &jpeg, int copies);
// A PNG of 16000 x 16000 RGBA whose image data, `inflated` zero bytes, deflates to little.
std::vector<unsigned char> HugeRgbaPng(std::uint64_t inflated);
// The file without its last `bytes` bytes.
std::vector<unsigned char> CutShort(std::vector<unsigned char> file, std::size_t bytes);

// PNG files of common writers: 16-bit, palette, interlaced, an animation, image data in many
// chunks.
std::vector<unsigned char> PngOf(int bitDepth, int colourType, bool interlaced, int idatChunks,
                                 bool animated);

struct NamedFile {
  std::string name;
  std::vector<unsigned char> bytes;
};
// Hand-made files every intake must refuse at their first fault: scans hidden from a marker walk
// behind unknown markers (with a restart interval, with arithmetic coding, without), a frame
// hidden behind one, a flood of them, PNG image data cut short, a 16000 x 16000 RGBA PNG.
std::vector<NamedFile> HostileImageFiles();
// Files of common writers every intake must still read.
std::vector<NamedFile> RightImageFiles();
