#include "costly_images.h"

#include "png_chunks.h"

#include <random>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <png.h>
#include <zlib.h>

namespace {

using fennix_test::AppendBigEndian;
using fennix_test::AppendChunk;
using fennix_test::DeflatedZeros;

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
  header += std::string("\x08\x00\x00\x00\x00", 5);
  AppendChunk(png, "IHDR", header);
  return png;
}

} // namespace

std::vector<unsigned char> PngWithTextChunks(int chunks, std::size_t textBytes, const char *type) {
  std::string png = SmallGreyPngHeader();
  // keyword and NUL, then tEXt: the text; zTXt: method 0, the deflated text; iTXt: compressed,
  // method 0, no language, no translated keyword, the deflated text.
  const std::string kind = type;
  const std::string plain(textBytes, 'a');
  const std::string text = kind == "tEXt" ? std::string("Comment\0", 8) + plain
                           : kind == "zTXt"
                               ? std::string("Comment\0\0", 9) + Deflated(plain)
                               : std::string("Comment\0\1\0\0\0", 12) + Deflated(plain);
  for (int i = 0; i < chunks; ++i)
    AppendChunk(png, type, text);
  AppendChunk(png, "IDAT", Deflated(std::string(10 * 11, '\0')));
  AppendChunk(png, "IEND", "");
  return std::vector<unsigned char>(png.begin(), png.end());
}

std::vector<unsigned char> ProgressiveJpeg(int width, int height) {
  const cv::Mat grey(height, width, CV_8UC1, cv::Scalar(200));
  std::vector<unsigned char> jpeg;
  cv::imencode(".jpg", grey, jpeg, {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
  return jpeg;
}

std::vector<unsigned char> WithDeclaredSize(std::vector<unsigned char> jpeg, std::uint16_t width,
                                            std::uint16_t height) {
  // Marker segments from after SOI: FF, marker, length; the frame header holds precision,
  // height and width.
  for (std::size_t at = 2; at + 9 < jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])) {
    if (jpeg[at + 1] >= 0xC0 && jpeg[at + 1] <= 0xC2) {
      jpeg[at + 5] = height >> 8, jpeg[at + 6] = height & 0xFF;
      jpeg[at + 7] = width >> 8, jpeg[at + 8] = width & 0xFF;
      break;
    }
  }
  return jpeg;
}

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

std::vector<unsigned char> WithBytesBefore(std::vector<unsigned char> jpeg, unsigned char marker,
                                           const std::vector<unsigned char> &bytes) {
  // The encoder's segments from after SOI up to the first scan lie end to end.
  for (std::size_t at = 2; at + 3 < jpeg.size(); at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3])) {
    if (jpeg[at + 1] == marker) {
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
  const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : 1;
  std::vector<unsigned char> row((std::size_t{width} * channels * bitDepth + 7) / 8);
  std::mt19937 random(7);
  for (auto &byte : row)
    byte = static_cast<unsigned char>(random());
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp writer, png_bytep data, png_size_t length) {
        auto *bytes = static_cast<std::vector<unsigned char> *>(png_get_io_ptr(writer));
        bytes->insert(bytes->end(), data, data + length);
      },
      nullptr);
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
