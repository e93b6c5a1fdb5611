// The grey PNG, written a stripe of rows to a thread: one deflate stream over a page at the size
// limit takes seconds, and the editor makes one every time a page is scanned, turned or denoised.
// Each stripe is deflated on its own and ends on a byte boundary, so the stripes join into the
// one zlib stream the format asks for (its checksum combined from theirs).
#include "fennix/grey_image.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <opencv2/core/utility.hpp>
#include <zlib.h>

namespace fennix {

namespace {

constexpr int kStripeRows = 256;
// The fastest deflate level: the file is only a few percent larger.
constexpr int kDeflateLevel = 1;

void PutBigEndian(std::string &out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The absolute size of a filtered byte taken as signed: the sum over a row predicts how well it
// compresses.
int Weight(std::uint8_t value) { return value < 128 ? value : 256 - value; }

std::uint8_t Paeth(int left, int up, int upLeft) {
  const int estimate = left + up - upLeft;
  const int toLeft = std::abs(estimate - left);
  const int toUp = std::abs(estimate - up);
  const int toUpLeft = std::abs(estimate - upLeft);
  if (toLeft <= toUp && toLeft <= toUpLeft)
    return static_cast<std::uint8_t>(left);
  return static_cast<std::uint8_t>(toUp <= toUpLeft ? up : upLeft);
}

// The row with the filter whose bytes weigh least (none, sub, up, average, Paeth), its type
// byte first.
void FilterRow(const std::uint8_t *row, const std::uint8_t *above, int width,
               std::vector<std::uint8_t> &out, std::vector<std::uint8_t> &candidate) {
  out.assign(static_cast<std::size_t>(width) + 1, 0);
  long best = 0;
  for (int x = 0; x < width; ++x) {
    out[static_cast<std::size_t>(x) + 1] = row[x];
    best += Weight(row[x]);
  }
  candidate.resize(out.size());
  for (std::uint8_t type = 1; type <= 4; ++type) {
    candidate[0] = type;
    long weight = 0;
    for (int x = 0; x < width && weight < best; ++x) {
      const int left = x > 0 ? row[x - 1] : 0;
      const int up = above[x];
      const int upLeft = x > 0 ? above[x - 1] : 0;
      int predicted = 0;
      if (type == 1)
        predicted = left;
      else if (type == 2)
        predicted = up;
      else if (type == 3)
        predicted = (left + up) / 2;
      else
        predicted = Paeth(left, up, upLeft);
      const auto value = static_cast<std::uint8_t>(row[x] - predicted);
      candidate[static_cast<std::size_t>(x) + 1] = value;
      weight += Weight(value);
    }
    if (weight < best) {
      best = weight;
      out.swap(candidate);
    }
  }
}

// One stripe's rows filtered and deflated as raw deflate data ending on a byte boundary (the
// last stripe ends the stream), with its IDAT chunk's CRC and its own part of the checksum.
struct Stripe {
  std::unique_ptr<Bytef[]> deflated; // not cleared first: a page of noise deflates to its size
  std::size_t size = 0;
  std::uint32_t crc = 0;
  uLong adler = 1;
  uLong length = 0; // filtered bytes
};

std::uint32_t ChunkCrc(const char *type, std::string_view data) {
  const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
  if (data.empty()) // zlib reads no bytes as a request for its first value
    return static_cast<std::uint32_t>(crc);
  return static_cast<std::uint32_t>(
      crc32(crc, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
}

// A chunk whose CRC is known already (a stripe's, made on its thread).
void PutChunk(std::string &out, const char *type, std::string_view data, std::uint32_t crc) {
  PutBigEndian(out, static_cast<std::uint32_t>(data.size()));
  out.append(type, 4);
  out.append(data);
  PutBigEndian(out, crc);
}

void PutChunk(std::string &out, const char *type, std::string_view data) {
  PutChunk(out, type, data, ChunkCrc(type, data));
}

std::string_view Deflated(const Stripe &stripe) {
  return {reinterpret_cast<const char *>(stripe.deflated.get()), stripe.size};
}

// False when zlib fails.
bool DeflateStripe(const cv::Mat &grey, int first, int end, bool last, Stripe &stripe) {
  z_stream stream{};
  if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return false;
  const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(grey.cols), 0);
  std::vector<std::uint8_t> filtered;
  std::vector<std::uint8_t> candidate;
  const uLong raw = static_cast<uLong>(end - first) * static_cast<uLong>(grey.cols + 1);
  const uLong bound = deflateBound(&stream, raw) + 16;
  stripe.deflated = std::make_unique_for_overwrite<Bytef[]>(bound);
  stream.next_out = stripe.deflated.get();
  stream.avail_out = static_cast<uInt>(bound);
  bool ok = true;
  for (int y = first; y < end && ok; ++y) {
    const std::uint8_t *above = y > 0 ? grey.ptr<std::uint8_t>(y - 1) : zeros.data();
    FilterRow(grey.ptr<std::uint8_t>(y), above, grey.cols, filtered, candidate);
    stripe.adler = adler32(stripe.adler, filtered.data(), static_cast<uInt>(filtered.size()));
    stripe.length += filtered.size();
    stream.next_in = filtered.data();
    stream.avail_in = static_cast<uInt>(filtered.size());
    const int flush = y + 1 < end ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
    const int status = deflate(&stream, flush);
    ok = stream.avail_in == 0 && (status == Z_OK || status == Z_STREAM_END);
  }
  stripe.size = bound - stream.avail_out;
  deflateEnd(&stream);
  stripe.crc = ChunkCrc("IDAT", Deflated(stripe));
  return ok;
}

} // namespace

std::string EncodeGreyPng(const cv::Mat &grey) {
  if (grey.empty() || grey.type() != CV_8UC1)
    return {};
  const int stripes = (grey.rows + kStripeRows - 1) / kStripeRows;
  std::vector<Stripe> deflated(static_cast<std::size_t>(stripes));
  std::vector<char> failed(deflated.size(), 0);
  cv::parallel_for_(cv::Range(0, stripes), [&](const cv::Range &range) {
    for (int s = range.start; s < range.end; ++s) {
      const int first = s * kStripeRows;
      const int end = std::min(grey.rows, first + kStripeRows);
      if (!DeflateStripe(grey, first, end, s + 1 == stripes, deflated[static_cast<std::size_t>(s)]))
        failed[static_cast<std::size_t>(s)] = 1;
    }
  });
  if (std::find(failed.begin(), failed.end(), 1) != failed.end())
    return {};

  std::size_t size = 100;
  for (const Stripe &stripe : deflated)
    size += stripe.size + 12;
  std::string png;
  png.reserve(size);
  png.append("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutBigEndian(header, static_cast<std::uint32_t>(grey.cols));
  PutBigEndian(header, static_cast<std::uint32_t>(grey.rows));
  header.append({8, 0, 0, 0, 0}); // 8-bit grey, deflate, adaptive filters, not interlaced
  PutChunk(png, "IHDR", header);
  // The zlib stream in IDAT chunks: its header (deflate, 32K window, fastest level), the
  // stripes, and the Adler-32 of all the filtered rows.
  PutChunk(png, "IDAT", std::string_view("\x78\x01", 2));
  uLong adler = 1;
  for (Stripe &stripe : deflated) {
    PutChunk(png, "IDAT", Deflated(stripe), stripe.crc);
    adler = adler32_combine(adler, stripe.adler, static_cast<z_off_t>(stripe.length));
    stripe.deflated.reset();
  }
  std::string checksum;
  PutBigEndian(checksum, static_cast<std::uint32_t>(adler));
  PutChunk(png, "IDAT", checksum);
  PutChunk(png, "IEND", {});
  return png;
}

} // namespace fennix
