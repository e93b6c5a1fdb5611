/*
 * Builds whole PNG and JPEG files in memory for tests: files whose decoding costs far more than
 * their size suggests, and ordinary ones. PNGs are either put together chunk by chunk as strings,
 * which permits contents the PNG library's writer would not produce, or written by libpng into a
 * vector. JPEGs come from OpenCV or libjpeg, and other functions then splice bytes into the
 * finished file or overwrite them, finding their place by walking marker lengths or searching
 * backwards for a scan header. Random pixels use fixed seeds, so a file's input is the same on
 * each run. The two lists at the end combine these pieces into named files.
 */
#include "costly_images.h"

#include "png_chunks.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <jpeglib.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <png.h>
#include <zlib.h>

namespace {

using fennix_test::AppendBigEndian;
using fennix_test::AppendChunk;
using fennix_test::DeflatedZeros;

// Makes a complete zlib stream, the form that IDAT and compressed text chunks carry. The buffer
// starts at compressBound's worst case, so the result fits; compress2 then stores the real length
// in size, and the string is cut to it.
std::string Deflated(const std::string &data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef *>(out.data()), &size,
            reinterpret_cast<const Bytef *>(data.data()), data.size(), Z_BEST_COMPRESSION);
  out.resize(size);
  return out;
}

// The signature and header of a 10 x 10 grey PNG of 8 bits.
std::string SmallGreyPngHeader() {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  AppendBigEndian(header, 10);
  AppendBigEndian(header, 10);
  // Bit depth 8, then zeros for colour type, compression, filter and interlace. The explicit
  // length 5 matters: without it the string would end at the first zero byte.
  header += std::string("\x08\x00\x00\x00\x00", 5);
  AppendChunk(png, "IHDR", header);
  return png;
}

// Samples per pixel for a PNG colour type: 3 for RGB (2), 4 for RGBA (6), 2 for grey with alpha
// (4). Grey (0) and palette (3) fall through to 1, since a palette pixel is a single index.
int PngChannels(int colourType) {
  return colourType == 2 ? 3 : colourType == 6 ? 4 : colourType == 4 ? 2 : 1;
}

// The PNG library's writer output, kept in the vector behind its io pointer.
void AppendPngBytes(png_structp writer, png_bytep data, png_size_t length) {
  // The io pointer is the address of the caller's output vector given to png_set_write_fn, so that
  // vector must stay in place until the writer is destroyed.
  auto *bytes = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(writer));
  bytes->insert(bytes->end(), data, data + length);
}

} // namespace

std::vector<unsigned char> PngWithTextChunks(int chunks, std::size_t textBytes, const char *type) {
  std::string png = SmallGreyPngHeader();
  // keyword and NUL, then tEXt: the text; zTXt: method 0, the deflated text; iTXt: compressed,
  // method 0, no language, no translated keyword, the deflated text.
  const std::string kind = type;
  const std::string plain(textBytes, 'a');
  // The lengths 8, 9 and 12 count the zero bytes inside the literals, which would otherwise end
  // the string early. For zTXt that is 7 letters, the NUL and the method byte: 9. A type other
  // than tEXt and zTXt gets the iTXt layout.
  const std::string text = kind == "tEXt" ? std::string("Comment\0", 8) + plain
                           : kind == "zTXt"
                               ? std::string("Comment\0\0", 9) + Deflated(plain)
                               : std::string("Comment\0\1\0\0\0", 12) + Deflated(plain);
  // The body is deflated once, above, and the same bytes go into each chunk, so a high count costs
  // no further compression here.
  for (int i = 0; i < chunks; ++i)
    AppendChunk(png, type, text);
  // Ten rows of one filter byte and ten grey pixels: 110 zero bytes, a complete black picture.
  AppendChunk(png, "IDAT", Deflated(std::string(10 * 11, '\0')));
  AppendChunk(png, "IEND", "");
  return std::vector<unsigned char>(png.begin(), png.end());
}

std::vector<unsigned char> ProgressiveJpeg(int width, int height) {
  // cv::Mat takes rows before columns, hence height first.
  const cv::Mat grey(height, width, CV_8UC1, cv::Scalar(200));
  std::vector<unsigned char> jpeg;
  cv::imencode(".jpg", grey, jpeg, {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
  return jpeg;
}

// Changes only the declared size in a copy of the file; the scans still hold the original picture.
// A file in which the walk meets no frame header comes back unchanged.
std::vector<unsigned char> WithDeclaredSize(std::vector<unsigned char> jpeg, std::uint16_t width,
                                            std::uint16_t height) {
  // Marker segments from after SOI: FF, marker, length; the frame header holds precision,
  // height and width.
  for (std::size_t at = 2; at + 9 < jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])) {
    // C0 to C2 are the baseline, extended and progressive frame headers. The walk advances by 2
    // plus the length because a segment's length counts its own two bytes but not the marker's.
    if (jpeg[at + 1] >= 0xC0 && jpeg[at + 1] <= 0xC2) {
      // Big-endian, as JPEG stores its numbers: 20000 is 0x4E20, written as 4E 20.
      jpeg[at + 5] = height >> 8, jpeg[at + 6] = height & 0xFF;
      jpeg[at + 7] = width >> 8, jpeg[at + 8] = width & 0xFF;
      break;
    }
  }
  return jpeg;
}

// The input must end with the two-byte end-of-image marker and contain a scan. That marker is left
// off while the copies are appended and put back once at the end, since a decoder stops at the
// first one it meets. With copies at 0 the result equals the input.
std::vector<unsigned char> WithRepeatedLastScan(const std::vector<unsigned char> &jpeg,
                                                int copies) {
  // Entropy-coded data holds no FF DA, so the last one starts the last scan.
  std::size_t sos = jpeg.size() - 2;
  while (sos > 0 && !(jpeg[sos] == 0xFF && jpeg[sos + 1] == 0xDA))
    --sos;
  std::vector<unsigned char> out(jpeg.begin(), jpeg.end() - 2); // without EOI
  for (int i = 0; i < copies; ++i)
    out.insert(out.end(), jpeg.begin() + static_cast<long>(sos), jpeg.end() - 2);
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

const std::vector<StrayBytes> &JpegStrayBytes() {
  static const std::vector<StrayBytes> kinds = {
      {"a stray 00", {0x00}},
      {"FF 00 00 04", {0xFF, 0x00, 0x00, 0x04}},
      {"FF 01 00", {0xFF, 0x01, 0x00}},
  };
  return kinds;
}

// The marker has to belong to a segment no later than the first scan header, because past that
// point entropy-coded data follows and lengths no longer lead from segment to segment. If the walk
// does not find it, the file is returned unchanged.
std::vector<unsigned char> WithBytesBefore(std::vector<unsigned char> jpeg, unsigned char marker,
                                           const std::vector<unsigned char> &bytes) {
  // The encoder's segments from after SOI up to the first scan lie end to end.
  for (std::size_t at = 2; at + 3 < jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])) {
    if (jpeg[at + 1] == marker) {
      // The bytes go in front of the marker's FF, outside the length of the segment before, so a
      // reader meets them exactly where it expects a marker. The loop must stop here, as the
      // insertion has shifted what follows.
      jpeg.insert(jpeg.begin() + static_cast<long>(at), bytes.begin(), bytes.end());
      break;
    }
  }
  return jpeg;
}

std::vector<unsigned char> PngWithImageData(std::uint64_t inflated) {
  std::string png = SmallGreyPngHeader();
  AppendChunk(png, "IDAT", DeflatedZeros(inflated));
  AppendChunk(png, "IEND", "");
  return std::vector<unsigned char>(png.begin(), png.end());
}

std::vector<unsigned char> InterlacedPng(std::uint32_t width, std::uint32_t height, int bitDepth,
                                         int colourType) {
  std::vector<unsigned char> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const int channels = PngChannels(colourType);
  // Bits per row rounded up to whole bytes: 10 grey pixels of 1 bit need (10 + 7) / 8 = 2 bytes.
  // This one row serves for the whole height.
  std::vector<unsigned char> row((std::size_t{width} * channels * bitDepth + 7) / 8);
  std::mt19937 random(7);
  for (auto &byte : row)
    byte = static_cast<unsigned char>(random());
  // libpng reports an error by jumping back here, and the caller then gets an empty vector. The
  // vectors are built before this point so that a jump skips no destructor.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendPngBytes, nullptr);
  png_set_IHDR(png, info, width, height, bitDepth, colourType, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The library picks each pass's pixels out of the whole rows handed to it.
  for (int pass = png_set_interlace_handling(png); pass > 0; --pass)
    for (std::uint32_t y = 0; y < height; ++y)
      png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {

// A picture with edges and gradients in every channel, so each decoder setting shows.
std::vector<unsigned char> PatternRows(int width, int height, int components) {
  std::vector<unsigned char> rows(static_cast<std::size_t>(width) * height * components);
  std::mt19937 random(11);
  // Each sample is a gradient, with bit 0x40 flipped on alternate 8 x 8 squares, plus noise of 0
  // to 23, cut to a byte. For x = 8, y = 0, c = 0: 24 ^ 0x40 = 88, so the sample lies between 88
  // and 111.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        rows[(static_cast<std::size_t>(y) * width + x) * components + c] =
            static_cast<unsigned char>(
                ((x * (3 + c) + y * (5 - c)) ^ ((x / 8 + y / 8) % 2 ? 0x40 : 0)) + random() % 24);
  return rows;
}

// Call between jpeg_start_compress and the first scanline, the only time libjpeg accepts extra
// markers. The orientation fills the first two bytes of the entry's four-byte value field; the
// last four zeros say that no further directory follows.
void AppendExifOrientation(jpeg_compress_struct &codec, int orientation) {
  // A big-endian TIFF header and one directory entry: orientation, a SHORT.
  const unsigned char exif[] = {
      'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
      8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, static_cast<unsigned char>(orientation),
      0,   0,   0,   0,    0,    0};
  jpeg_write_marker(&codec, JPEG_APP0 + 1, exif, sizeof exif);
}

} // namespace

std::vector<unsigned char> WriteJpeg(const JpegSpec &spec) {
  jpeg_compress_struct codec{};
  jpeg_error_mgr errors{};
  // The standard error manager ends the process on a fatal error, so there is no failure result
  // for callers to check.
  codec.err = jpeg_std_error(&errors);
  jpeg_create_compress(&codec);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and enlarges the buffer itself. The pointer and size are final only after
  // jpeg_finish_compress, and freeing the buffer is left to this function.
  jpeg_mem_dest(&codec, &buffer, &size);
  codec.image_width = static_cast<JDIMENSION>(spec.width);
  codec.image_height = static_cast<JDIMENSION>(spec.height);
  codec.input_components = spec.components;
  codec.in_color_space = spec.components == 1   ? JCS_GRAYSCALE
                         : spec.components == 3 ? JCS_RGB
                                                : JCS_CMYK;
  // Derives its settings from the input colour space, so that must be set first. It also
  // overwrites the compression parameters, so the options from the spec have to follow it.
  jpeg_set_defaults(&codec);
  if (spec.ycck)
    jpeg_set_colorspace(&codec, JCS_YCCK);
  jpeg_set_quality(&codec, 90, TRUE);
  // The defaults sample luma 2 x 2 for each chroma sample; setting all factors to 1 gives 4:4:4.
  // This comes after the colour space is chosen, because that call resets the factors.
  if (spec.fullChroma)
    for (int c = 0; c < codec.num_components; ++c)
      codec.comp_info[c].h_samp_factor = codec.comp_info[c].v_samp_factor = 1;
  codec.arith_code = spec.arithmetic ? TRUE : FALSE;
  codec.restart_interval = static_cast<unsigned>(spec.restartInterval);
  // The scan script depends on the number of components and the colour space, so both must be
  // settled by now.
  if (spec.progressive)
    jpeg_simple_progression(&codec);
  jpeg_start_compress(&codec, TRUE);
  if (spec.orientation != 0)
    AppendExifOrientation(codec, spec.orientation);
  if (spec.icc != nullptr) {
    std::vector<unsigned char> profile = IccProfile(spec.icc);
    // Only the profile's own size field now says 200, while 132 bytes are passed on. The APP2
    // segment's length still matches its contents, so the JPEG structure stays intact.
    if (spec.iccCut)
      profile[3] = 200;
    jpeg_write_icc_profile(&codec, profile.data(), static_cast<unsigned>(profile.size()));
  }
  std::vector<unsigned char> rows = PatternRows(spec.width, spec.height, spec.components);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (codec.next_scanline < codec.image_height) {
    JSAMPROW row =
        rows.data() + static_cast<std::size_t>(codec.next_scanline) * spec.width * spec.components;
    jpeg_write_scanlines(&codec, &row, 1);
  }
  jpeg_finish_compress(&codec);
  jpeg_destroy_compress(&codec);
  std::vector<unsigned char> jpeg(buffer, buffer + size);
  std::free(buffer);
  jpeg.insert(jpeg.end(), spec.trailingBytes, 0x5A);
  return jpeg;
}

std::vector<unsigned char> IccProfile(const char *colourSpace) {
  // A 128-byte header and a four-byte tag count, left at zero.
  std::vector<unsigned char> profile(132, 0);
  // Copies exactly four characters without a terminator, so the colour space must have four, as
  // "RGB " does with its trailing space.
  const auto put = [&](std::size_t at, const char *text) { std::memcpy(&profile[at], text, 4); };
  profile[3] = 132;                  // its size
  profile[8] = 2, profile[9] = 0x10; // version 2.1
  put(12, std::strcmp(colourSpace, "CMYK") == 0 ? "prtr" : "mntr");
  put(16, colourSpace);
  put(20, "XYZ ");
  put(36, "acsp");
  // The D50 illuminant.
  const unsigned char d50[] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
  // Three big-endian fixed-point numbers with 16 fraction bits: 0xF6D6 / 65536 is about 0.9642,
  // then 1.0, then 0xD32D / 65536, about 0.8249.
  std::memcpy(&profile[68], d50, sizeof d50);
  return profile;
}

// The input must end with its end-of-image marker and contain a scan. The length written after
// each marker has two bytes, so stride times the size of one copy may be at most 65537.
std::vector<unsigned char> WithHiddenScans(const std::vector<unsigned char> &jpeg, int scans,
                                           unsigned char marker, int stride) {
  std::size_t sos = jpeg.size() - 2;
  while (sos > 0 && !(jpeg[sos] == 0xFF && jpeg[sos + 1] == 0xDA))
    --sos;
  // The scan header's marker plus its length. With one component the length is 8, so the header
  // takes 10 bytes and each copy 14.
  const std::size_t headerLength = 2 + (jpeg[sos + 2] << 8 | jpeg[sos + 3]);
  const std::vector<unsigned char> header(jpeg.begin() + static_cast<long>(sos),
                                          jpeg.begin() + static_cast<long>(sos + headerLength));
  // Each copy: the scan header, then FF marker and a length; a walk jumps from after the
  // marker by the length.
  const std::size_t copy = header.size() + 4;
  std::vector<unsigned char> out(jpeg.begin(), jpeg.end() - 2);
  const std::size_t first = out.size();
  for (int i = 0; i < scans; ++i) {
    out.insert(out.end(), header.begin(), header.end());
    const std::size_t markerAt = out.size();
    const std::size_t target =
        i + stride < scans ? first + (i + stride) * copy + header.size() : first + scans * copy;
    // The length counts from just after the marker's two bytes. With 14-byte copies and a stride
    // of 4000 it is 56000 - 2 = 55998, which lands on the FF of the marker 4000 copies on. Of
    // 20000 copies a walk thus touches the markers of 0, 4000, 8000, 12000 and 16000, then the
    // end. The very last copy gets length 2, an empty segment.
    const std::size_t length = target - markerAt - 2;
    out.insert(out.end(), {0xFF, marker, static_cast<unsigned char>(length >> 8),
                           static_cast<unsigned char>(length & 0xFF)});
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

std::vector<unsigned char> UnknownMarkerHidingFrame() {
  // The comment holds a whole 16 x 16 file but its start of image.
  const std::vector<unsigned char> small = WriteJpeg({.width = 16, .height = 16, .components = 1});
  const std::vector<unsigned char> large =
      WithDeclaredSize(WriteJpeg({.width = 64, .height = 48, .components = 1}), 20000, 20000);
  // Start of image, FF 02 with length 6, then the comment marker. Those 6 bytes are the length
  // itself, FF FE and the comment's length, so a walk resumes at the small picture's first
  // segment. A reader that ignores the length of FF 02 finds the comment instead and skips to the
  // large frame.
  std::vector<unsigned char> out = {0xFF, 0xD8, 0xFF, 0x02, 0x00, 0x06, 0xFF, 0xFE};
  // Less the start of image that is left out, plus the length field, which counts itself.
  const std::size_t comment = small.size() - 2 + 2;
  out.push_back(static_cast<unsigned char>(comment >> 8));
  out.push_back(static_cast<unsigned char>(comment & 0xFF));
  // A walk jumps from the unknown marker's length over the comment's marker and length.
  out.insert(out.end(), small.begin() + 2, small.end());
  out.insert(out.end(), large.begin() + 2, large.end());
  return out;
}

// Each copy is a four-byte segment with an empty body, its length of 2 covering only itself, so
// 100000 copies add 400000 bytes.
std::vector<unsigned char> WithUnknownMarkers(const std::vector<unsigned char> &jpeg, int copies) {
  std::vector<unsigned char> out(jpeg.begin(), jpeg.begin() + 2);
  for (int i = 0; i < copies; ++i)
    out.insert(out.end(), {0xFF, 0x02, 0x00, 0x02});
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// The declared picture would need 16000 rows of 64001 bytes, about 1 GB, whatever amount of image
// data is supplied.
std::vector<unsigned char> HugeRgbaPng(std::uint64_t inflated) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  AppendBigEndian(header, 16000);
  AppendBigEndian(header, 16000);
  header += std::string("\x08\x06\x00\x00\x00", 5);
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", DeflatedZeros(inflated));
  AppendChunk(png, "IEND", "");
  return std::vector<unsigned char>(png.begin(), png.end());
}

std::vector<unsigned char> CutShort(std::vector<unsigned char> file, std::size_t bytes) {
  // The minimum keeps the subtraction from wrapping below zero; cutting more than the file holds
  // leaves it empty.
  file.resize(file.size() - std::min(bytes, file.size()));
  return file;
}

std::vector<unsigned char> PngOf(int bitDepth, int colourType, bool interlaced, int idatChunks,
                                 bool animated) {
  constexpr std::uint32_t kWidth = 37;
  constexpr std::uint32_t kHeight = 23;
  std::vector<unsigned char> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A 16-bit sample takes two bytes, so the pattern is made twice as wide: for RGB, 74 x 3 = 222
  // bytes, the same as the rowBytes computed below.
  const std::vector<unsigned char> pattern = PatternRows(
      static_cast<int>(kWidth) * (bitDepth / 8 > 1 ? 2 : 1), kHeight, PngChannels(colourType));
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, AppendPngBytes, nullptr);
  png_set_IHDR(png, info, kWidth, kHeight, bitDepth, colourType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // All 256 entries are filled because the pattern's bytes serve as indices and can take any
  // value. The third component wraps: entry 100 is 100, 155, 188.
  if (colourType == 3) {
    png_color palette[256];
    for (int i = 0; i < 256; ++i)
      palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
                    static_cast<png_byte>(i * 7)};
    png_set_PLTE(png, info, palette, 256);
  }
  // Small deflate output pieces make the image data many IDAT chunks.
  if (idatChunks > 1)
    png_set_compression_buffer_size(png, 64);
  png_write_info(png, info);
  // Written after png_write_info and before the first row, so both chunks stand ahead of the image
  // data, which makes the default image the animation's frame.
  if (animated) {
    // Animation chunks: one frame, the default image, played once; readers without animation
    // skip them.
    const unsigned char control[] = {'a', 'c', 'T', 'L', 0, 0, 0, 1, 0, 0, 0, 0};
    png_write_chunk(png, control, control + 4, 8);
    // Sequence number 0, then the picture's full width and height, each in the last byte of its
    // four-byte field. libpng adds the length and checksum.
    const unsigned char frame[] = {'f',     'c', 'T', 'L', 0, 0, 0, 0, 0, 0, 0, kWidth, 0, 0, 0,
                                   kHeight, 0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0,      1, 0, 0};
    png_write_chunk(png, frame, frame + 4, 26);
  }
  const std::size_t rowBytes = (std::size_t{kWidth} * PngChannels(colourType) * bitDepth + 7) / 8;
  // Seven passes when interlaced, one otherwise; each pass is handed all the rows.
  for (int pass = png_set_interlace_handling(png); pass > 0; --pass)
    for (std::uint32_t y = 0; y < kHeight; ++y)
      png_write_row(png, const_cast<unsigned char *>(pattern.data()) + y * rowBytes);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<NamedFile> HostileImageFiles() {
  const JpegSpec restarts{.components = 1, .progressive = true, .restartInterval = 1};
  const JpegSpec arithmetic{
      .components = 1, .progressive = true, .arithmetic = true, .restartInterval = 1};
  // The cut of 16 bytes removes the 12-byte IEND chunk and the 4-byte checksum of IDAT, leaving
  // the deflated data whole.
  return {
      {"scans behind FF 02, restart interval set",
       WithHiddenScans(WriteJpeg(restarts), 20000, 0x02, 4000)},
      {"scans behind FF 7F, restart interval set",
       WithHiddenScans(WriteJpeg(restarts), 20000, 0x7F, 4000)},
      {"scans behind FF 02, arithmetic coding",
       WithHiddenScans(WriteJpeg(arithmetic), 20000, 0x02, 4000)},
      {"scans behind FF 02, no restart interval",
       WithHiddenScans(ProgressiveJpeg(64, 48), 20000, 0x02, 4000)},
      {"an unknown marker hiding a 20000 x 20000 frame", UnknownMarkerHidingFrame()},
      {"100,000 unknown markers", WithUnknownMarkers(ProgressiveJpeg(64, 48), 100000)},
      {"64 MiB of PNG image data cut before its checksum",
       CutShort(PngWithImageData(64u << 20), 16)},
      {"a PNG of 16000 x 16000 RGBA", HugeRgbaPng(16u << 20)},
  };
}

std::vector<NamedFile> RightImageFiles() {
  // Fields not named keep the spec's defaults, a 64 x 48 colour picture. That is 12 MCUs at 4:2:0,
  // so interval 1 puts a restart marker between each two, whereas interval 64 is declared but
  // exceeds even the 48 blocks of a luma-only scan, so no restart marker occurs.
  return {
      {"progressive JPEG", WriteJpeg({.progressive = true})},
      {"JPEG, restart interval 1", WriteJpeg({.restartInterval = 1})},
      {"progressive JPEG, restart interval 64",
       WriteJpeg({.progressive = true, .restartInterval = 64})},
      {"JPEG, arithmetic coding", WriteJpeg({.progressive = true, .arithmetic = true})},
      {"JPEG with EXIF orientation", WriteJpeg({.orientation = 6})},
      {"JPEG with an ICC profile", WriteJpeg({.icc = "RGB "})},
      {"JPEG with trailing bytes", WriteJpeg({.components = 1, .trailingBytes = 5000})},
      {"CMYK JPEG", WriteJpeg({.components = 4})},
      {"16-bit PNG", PngOf(16, 2, false, 1, false)},
      {"palette PNG", PngOf(8, 3, false, 1, false)},
      {"interlaced PNG", PngOf(8, 6, true, 1, false)},
      {"animated PNG", PngOf(8, 2, false, 1, true)},
      {"PNG of many IDAT chunks", PngOf(8, 0, false, 40, false)},
  };
}
