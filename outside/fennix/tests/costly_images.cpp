#include "costly_images.h"

#include "png_chunks.h"

#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <zlib.h>

namespace {

using fennix_test::AppendBigEndian;
using fennix_test::AppendChunk;

std::string Deflated(const std::string &data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef *>(out.data()), &size,
            reinterpret_cast<const Bytef *>(data.data()), data.size(), Z_BEST_COMPRESSION);
  out.resize(size);
  return out;
}

} // namespace

std::vector<unsigned char> PngWithTextChunks(int chunks, std::size_t textBytes, const char *type) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  AppendBigEndian(header, 10);
  AppendBigEndian(header, 10);
  header += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey
  AppendChunk(png, "IHDR", header);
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
