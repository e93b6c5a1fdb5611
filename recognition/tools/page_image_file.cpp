/*
 * Turns an image file into a 32-bit BGRA buffer plus the IMAGE_INFO that describes it. JPEGs go
 * through win::DecodeJpeg, which writes its rows straight into the page's buffer; PNG, BMP and
 * TIFF files have their header size checked first, then are decoded by OpenCV and converted into
 * that same buffer. Both paths hold the pixel count to one limit and end in SetRecord. The buffers
 * belong to the PageImageFile, so reading another file into it replaces the pixels of the last
 * one.
 */
#include "page_image_file.h"

#include <array>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <quillon/image_bytes_fault.h>
#include <quillon/page_limits.h>
#include <win/guarded_jpeg.h>

namespace {

std::string SizeText(int width, int height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Takes long long so that the product of two int sizes cannot overflow: even INT_MAX times INT_MAX
// stays below 2 to the 62nd.
bool SizeFits(long long width, long long height) {
  return width > 0 && height > 0 && width * height <= quillon::kLargestPagePixels;
}

// Why a page of this size is refused (the library's one limit, told from the header before
// anything is decoded); empty when it fits.
std::string SizeFault(int width, int height, const std::string &path) {
  // Tested apart from the limit because SizeFits is false for both cases, and an empty image must
  // not be called too large.
  if (width <= 0 || height <= 0)
    return "the image has no pixels (" + SizeText(width, height) + "): " + path;
  if (!SizeFits(width, height))
    return "the image is " + SizeText(width, height) +
           " pixels, larger than a scanned page (at most " +
           std::to_string(quillon::kLargestPagePixels) + " pixels): " + path;
  return {};
}

// Most significant byte first: 00 00 01 00 gives 256. The result holds 32 bits, so bytes must be
// at most 4.
unsigned ReadBig(const unsigned char *p, int bytes) {
  unsigned value = 0;
  for (int i = 0; i < bytes; ++i)
    value = (value << 8) | p[i];
  return value;
}

// Walks from the last byte back, so 00 01 00 00 gives 256; the limit of 4 bytes holds here too.
unsigned ReadLittle(const unsigned char *p, int bytes) {
  unsigned value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | p[i];
  return value;
}

// The size a TIFF's first directory announces. Writers put the directory anywhere, often after
// the strips at the end of the file, so it is read where the header points.
std::optional<cv::Size> TiffSize(std::ifstream &in, const unsigned char *header) {
  const bool little = header[0] == 'I';
  const auto number = [&](const unsigned char *p, int width) {
    return little ? ReadLittle(p, width) : ReadBig(p, width);
  };
  const unsigned directory = number(header + 4, 4);
  unsigned char count[2];
  // A file shorter than the 32 bytes HeaderSize asked for has left the stream in a failed state,
  // in which the seek would fail.
  in.clear();
  if (!in.seekg(directory) || !in.read(reinterpret_cast<char *>(count), 2))
    return std::nullopt;
  // At most 65,535 entries of 12 bytes: the directory is read whole.
  std::vector<unsigned char> entries(12 * static_cast<std::size_t>(number(count, 2)));
  if (!in.read(reinterpret_cast<char *>(entries.data()),
               static_cast<std::streamsize>(entries.size())))
    return std::nullopt;
  // -1 marks a size not yet seen, which keeps it apart from an announced 0.
  long long size[2] = {-1, -1};
  for (std::size_t at = 0; at < entries.size(); at += 12) {
    // An entry holds its tag at byte 0, its type at 2, its count at 4 and its value at 8. Tag 256
    // is the width and 257 the height, so tag - 256 is the index into size.
    const unsigned tag = number(&entries[at], 2);
    if (tag != 256 && tag != 257)
      continue;
    const unsigned type = number(&entries[at + 2], 2);
    // Type 3 is a 16-bit value stored in the first two of the four value bytes. In a big-endian
    // file 00 64 00 00 means 100; read as four bytes it would be 6,553,600.
    size[tag - 256] = type == 3 ? number(&entries[at + 8], 2) : number(&entries[at + 8], 4);
  }
  if (size[0] < 0 || size[1] < 0)
    return std::nullopt;
  // Clamped before the cast, since a 32-bit size above INT_MAX would otherwise turn negative.
  return cv::Size(static_cast<int>(std::min<long long>(size[0], INT_MAX)),
                  static_cast<int>(std::min<long long>(size[1], INT_MAX)));
}

// The size a PNG, BMP or TIFF header announces, read before anything is decoded; none for other
// files.
std::optional<cv::Size> HeaderSize(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(32, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // Cut to what was really read, so the length tests below also guard the offsets they read from.
  head.resize(static_cast<std::size_t>(in.gcount()));
  const auto *data = reinterpret_cast<const unsigned char *>(head.data());
  // After the 8-byte signature comes the IHDR chunk: its width is at byte 16 and its height at 20,
  // both big-endian.
  if (head.size() >= 24 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0)
    return cv::Size(static_cast<int>(std::min(ReadBig(data + 16, 4), unsigned(INT_MAX))),
                    static_cast<int>(std::min(ReadBig(data + 20, 4), unsigned(INT_MAX))));
  if (head.size() >= 26 && data[0] == 'B' && data[1] == 'M') {
    const int width = static_cast<int>(ReadLittle(data + 18, 4));
    const int height = static_cast<int>(ReadLittle(data + 22, 4)); // negative: top-down rows
    // INT_MIN has no positive counterpart in an int, so it is replaced before std::abs could
    // overflow. A negative width is passed on as it is, and SizeFault refuses it.
    return cv::Size(width, height == INT_MIN ? INT_MAX : std::abs(height));
  }
  // The number 42 ('*') follows the byte-order letters. A BigTIFF has 43 there and so gets no
  // size.
  if (head.size() >= 8 &&
      (std::memcmp(data, "II*\0", 4) == 0 || std::memcmp(data, "MM\0*", 4) == 0))
    return TiffSize(in, data);
  return std::nullopt;
}

// Opened at the end so that tellg gives the size. An empty file succeeds with no bytes; the vector
// keeps its capacity between pages.
bool ReadFile(const std::string &path, std::vector<unsigned char> &bytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in)
    return false;
  const std::streamsize size = in.tellg();
  in.seekg(0);
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(size, 0)));
  return static_cast<bool>(in.read(reinterpret_cast<char *>(bytes.data()), size));
}

bool IsJpeg(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char magic[3] = {};
  in.read(reinterpret_cast<char *>(magic), 3);
  return in.gcount() == 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
}

// Call it once the pixels have their final size: nSize and pData are taken from page.bytes as it
// stands. pData only borrows that memory, so a later Resize that grows the buffer leaves it
// dangling until the record is set again. Rows are packed: a width of 1000 gives a step of 4000.
void SetRecord(PageImageFile &page, int width, int height) {
  page.info.nSize = static_cast<int>(page.bytes.size());
  page.info.pData = page.bytes.data();
  page.info.nChannels = 4;
  page.info.nBitCount = 32;
  page.info.nWidth = width;
  page.info.nHeight = height;
  page.info.nStep = width * 4;
}

// Rows straight into the page's 32-bit buffer: one copy of the pixels.
class PageRows final : public win::JpegRows {
public:
  explicit PageRows(PageImageFile &page) : m_page(page) {}

  std::optional<win::JpegPixels> Choose(const win::JpegFrameHeader &frame) noexcept override {
    // The size is kept even when the frame is refused, because ReadJpeg needs it to word the
    // reason.
    m_width = static_cast<int>(std::min<unsigned>(frame.width, INT_MAX));
    m_height = static_cast<int>(std::min<unsigned>(frame.height, INT_MAX));
    m_otherColour = frame.colour != win::JpegColour::Grey &&
                    frame.colour != win::JpegColour::YCbCr && frame.colour != win::JpegColour::Rgb;
    if (!SizeFits(m_width, m_height) || m_otherColour)
      return std::nullopt;
    return win::JpegPixels::Bgra;
  }
  bool Prepare(unsigned width, unsigned height, win::JpegPixels) noexcept override {
    // The method is noexcept, so an allocation failure has to become false here; if it escaped,
    // the program would end.
    try {
      m_page.bytes.Resize(std::size_t{width} * height * 4);
      return true;
    } catch (const std::bad_alloc &) {
      return false;
    }
  }
  std::uint8_t *Row(unsigned y) noexcept override {
    // Relies on m_width from Choose and the buffer from Prepare. At a width of 1000, row 2 starts
    // at byte 8000.
    return m_page.bytes.data() + std::size_t{y} * static_cast<std::size_t>(m_width) * 4;
  }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  bool OtherColour() const { return m_otherColour; }

private:
  PageImageFile &m_page;
  int m_width = 0;
  int m_height = 0;
  bool m_otherColour = false;
};

// Through the guarded decoder, which stops at too many scans or an unknown marker; its warnings
// (damaged or missing data that it filled in with grey) refuse the image as well.
bool ReadJpeg(const std::vector<unsigned char> &encoded, PageImageFile &page,
              std::string &problem) {
  PageRows rows(page);
  const win::JpegDecoded decoded = win::DecodeJpeg(encoded, rows);
  if (decoded.outcome == win::JpegOutcome::Refused) {
    // An empty problem tells ReadPageImage that the colour was not the reason; it then words the
    // fault from the size left in page.info.
    problem = rows.OtherColour() ? "the JPEG's colour space is not grey or colour" : std::string();
    page.info.nWidth = rows.Width();
    page.info.nHeight = rows.Height();
    return false;
  }
  // A decode that finished but gave warnings is reported with the decoder's message; other
  // outcomes are named by JpegOutcomeText, with the message added when there is one.
  if (decoded.outcome != win::JpegOutcome::Decoded || decoded.warnings > 0) {
    problem = std::string("the JPEG data is damaged (") +
              (decoded.outcome == win::JpegOutcome::Decoded
                   ? decoded.message
                   : std::string(win::JpegOutcomeText(decoded.outcome)) +
                         (decoded.message.empty() ? "" : ": " + decoded.message)) +
              ")";
    return false;
  }
  SetRecord(page, rows.Width(), rows.Height());
  return true;
}

} // namespace

// Allocates only to grow: requests for 800, 600 and 800 bytes take one block. A growing call
// invalidates pointers from earlier ones.
unsigned char *PixelBuffer::Resize(std::size_t bytes) {
  if (bytes > m_capacity) {
    m_data.reset(); // the old block goes before the new one is taken
    m_data = std::make_unique_for_overwrite<unsigned char[]>(bytes);
    m_capacity = bytes;
  }
  m_size = bytes;
  return m_data.get();
}

bool ReadPageImage(const std::string &path, PageImageFile &page, std::string &error) {
  std::error_code missing;
  // The error_code overload reports a bad path as false instead of throwing. Folders are turned
  // away here too.
  if (!std::filesystem::is_regular_file(path, missing)) {
    error = "no such file: " + path;
    return false;
  }
  page.info = IMAGE_INFO();
  if (IsJpeg(path)) {
    if (!ReadFile(path, page.encoded)) {
      error = "cannot read " + path;
      return false;
    }
    std::string problem;
    if (ReadJpeg(page.encoded, page, problem))
      return true;
    error = problem.empty() ? SizeFault(page.info.nWidth, page.info.nHeight, path)
                            : problem + ": " + path;
    // Drops the size ReadJpeg lent for the message, so a refused page does not look like a filled
    // record.
    page.info = IMAGE_INFO();
    return false;
  }
  // Only images whose size the header tells are decoded: any other could be far too large.
  const std::optional<cv::Size> size = HeaderSize(path);
  if (!size) {
    error = "not a readable PNG, JPEG, BMP or TIFF image: " + path;
    return false;
  }
  if (std::string fault = SizeFault(size->width, size->height, path); !fault.empty()) {
    error = fault;
    return false;
  }
  if (!ReadFile(path, page.encoded)) {
    error = "cannot read " + path;
    return false;
  }
  if (std::string fault = quillon::ImageBytesFault(page.encoded.data(), page.encoded.size());
      !fault.empty()) {
    error = fault + ": " + path;
    return false;
  }
  // Decoded into the page's own image, which keeps its memory for the next page of this size.
  cv::Mat &image = page.decoded;
  bool decoded = false;
  try {
    // The image is passed as the destination so that its memory can be reused; emptiness of the
    // returned matrix is what tells a failed decode.
    decoded =
        !page.encoded.empty() && !cv::imdecode(page.encoded, cv::IMREAD_COLOR, &image).empty();
  } catch (const cv::Exception &failure) {
    error = "cannot decode the image (" + failure.err + "): " + path;
    return false;
  }
  if (!decoded) {
    error = "not a readable PNG, JPEG, BMP or TIFF image: " + path;
    return false;
  }
  // Checked again on the decoded image, since its real size, not the announced one, decides how
  // much memory the BGRA copy takes.
  if (std::string fault = SizeFault(image.cols, image.rows, path); !fault.empty()) {
    error = fault;
    return false;
  }
  // This matrix only wraps page.bytes. Its size and type match what cvtColor produces, so the
  // pixels land in that buffer; with a mismatch OpenCV would allocate its own and leave page.bytes
  // unfilled.
  cv::Mat bgra(image.rows, image.cols, CV_8UC4,
               page.bytes.Resize(static_cast<std::size_t>(image.rows) * image.cols * 4));
  cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA);
  SetRecord(page, image.cols, image.rows);
  return true;
}
