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
