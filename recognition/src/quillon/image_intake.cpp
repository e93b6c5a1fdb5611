/*
 * Brings page images in, either as records of raw pixels or as encoded bytes, and turns them by
 * quarter turns. A record is checked in full before its memory is wrapped; encoded bytes go to the
 * guarded JPEG decoder or, after the byte check, to the image library. Pooled results are made
 * through the caller's PoolMatHolder, and the out pointer is set only once everything has
 * succeeded. Success is 1 for the record conversions but 0 for decoding and turning; failure is -1
 * in both.
 */
#include <quillon/image_intake.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <span>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <quillon/grey_conversion.h>
#include <quillon/image_bytes_fault.h>
#include <quillon/library_log.h>
#include <quillon/page_limits.h>
#include <win/jpeg_mat.h>

namespace quillon {

bool IsImageRecordAccepted(const IMAGE_INFO &record) { return ImageRecordFault(record).empty(); }

// An empty answer means accepted. The positive-size test must come first, since the products and
// the buffer check below rely on it.
std::string ImageRecordFault(const IMAGE_INFO &record) {
  if (record.nSize <= 0 || record.nWidth <= 0 || record.nHeight <= 0 || record.nChannels <= 0 ||
      !record.pData)
    return "the image record has no pixels";
  if (record.nChannels != 4)
    return "the image has " + std::to_string(record.nChannels) + " bytes a pixel, not 4";
  const long long pixels = static_cast<long long>(record.nWidth) * record.nHeight;
  const std::string size = std::to_string(record.nWidth) + " x " + std::to_string(record.nHeight);
  if (pixels > kLargestPagePixels)
    return "the image of " + size + " pixels is larger than a page may be (at most " +
           std::to_string(kLargestPagePixels) + " pixels)";
  // A second limit, read afresh at each call; the stricter of the two decides.
  if (pixels > g_nPoolBase.load())
    return "the image of " + size + " pixels is larger than a page may be (" +
           std::to_string(g_nPoolBase.load()) + " pixels)";
  const long long rowBytes = static_cast<long long>(record.nWidth) * 4;
  // A step of 0 stands for rows without padding. Any other must cover a whole row, which rules out
  // negative steps too.
  if (record.nStep != 0 && record.nStep < rowBytes)
    return "the image's rows are " + std::to_string(record.nStep) + " bytes apart, fewer than " +
           std::to_string(rowBytes) + " bytes of pixels a row";
  // The last row needs its pixels but no padding: 10 x 3 pixels with a step of 64 need 2 x 64 + 40
  // = 168 bytes.
  if (record.nSize < (record.nHeight - 1) * RowStep(record) + rowBytes)
    return "the image buffer is smaller than its pixels";
  return {};
}

long long RowStep(const IMAGE_INFO &record) {
  return record.nStep != 0 ? record.nStep : static_cast<long long>(record.nWidth) * 4;
}

namespace {

// The record's pixels as an image header, its rows RowStep bytes apart.
cv::Mat WrapRecord(const IMAGE_INFO &record) {
  // No pixels are copied, so the record's buffer must outlive this header.
  return cv::Mat(record.nHeight, record.nWidth, CV_8UC4, record.pData,
                 static_cast<std::size_t>(RowStep(record)));
}

} // namespace

int ImageInfoToGrey(cv::Mat *&out, PoolMatHolder &owner, const IMAGE_INFO &record) {
  if (const std::string fault = ImageRecordFault(record); !fault.empty()) {
    Refuse(fault);
    return -1;
  }
  // BgraToGrey expects its target to have the page's size and type already.
  cv::Mat *grey = MakePoolMat(owner, record.nHeight, record.nWidth, CV_8UC1);
  if (!grey)
    return -1;
  // Converting straight from the caller's buffer gives the same pixels as a pooled copy would.
  BgraToGrey(WrapRecord(record), *grey);
  out = grey;
  return 1;
}

int ImageInfoToColor(cv::Mat &out, const IMAGE_INFO &record) {
  if (!IsImageRecordAccepted(record))
    return -1;
  // The clone owns its pixels, so the caller's buffer may go once this returns.
  out = WrapRecord(record).clone();
  return 1;
}

namespace {

// Bytes the image library must not be handed: a file that would keep it decoding or inflating
// for minutes.
bool Undecodable(const char *bytes, std::size_t length) {
  const std::string fault = ImageBytesFault(reinterpret_cast<const unsigned char *>(bytes), length);
  if (!fault.empty())
    Refuse(fault);
  return !fault.empty();
}

// A JPEG through the guarded decoder, which stops one of too many scans and judges the frame
// it reads before making pixels; empty, with the reason given, when refused.
cv::Mat DecodeJpeg(std::span<const std::uint8_t> bytes, int flags) {
  // Multiplied in 64 bits, because the sides come from the file and their product may not fit an
  // int.
  const auto fits = [](const win::JpegFrameHeader &frame) {
    return static_cast<long long>(frame.width) * frame.height <= kLargestPagePixels;
  };
  win::JpegMat jpeg = win::DecodeJpegMat(bytes, flags, fits);
  const win::JpegDecoded &decoded = jpeg.decoded;
  if (decoded.outcome == win::JpegOutcome::Decoded)
    return std::move(jpeg.pixels);
  // A refusal can have other causes than the size, so the frame is tested again to choose the
  // message that names its dimensions.
  if (decoded.outcome == win::JpegOutcome::Refused && decoded.frame && !fits(*decoded.frame))
    Refuse("the image of " + std::to_string(decoded.frame->width) + " x " +
           std::to_string(decoded.frame->height) +
           " pixels is larger than a page may be (at most " + std::to_string(kLargestPagePixels) +
           " pixels)");
  else
    Refuse(std::string("the image is refused: ") + win::JpegOutcomeText(decoded.outcome) +
           (decoded.message.empty() ? "" : " (" + decoded.message + ")"));
  return {};
}

// The decoder tells failure only by an empty result, so it decodes into a buffer of its own.
cv::Mat Decode(const char *bytes, std::size_t length, int flags) {
  const std::span<const std::uint8_t> encoded(reinterpret_cast<const std::uint8_t *>(bytes),
                                              length);
  // JPEGs take the guarded decoder alone; everything else must pass the byte check before the
  // image library sees it.
  if (win::LooksLikeJpeg(encoded))
    return DecodeJpeg(encoded, flags);
  if (Undecodable(bytes, length))
    return {};
  // The Mat merely wraps the bytes, which imdecode only reads. The length fits an int: both buffer
  // functions check it, and LoadImageViaTempFile calls Decode for JPEGs alone, which have returned
  // above.
  return cv::imdecode(cv::Mat(1, static_cast<int>(length), CV_8UC1, const_cast<char *>(bytes)),
                      flags);
}

} // namespace

// The announced rows, columns and type only size the working buffer; the image keeps the size
// and type it was stored with.
int DecodeImageBuffer(cv::Mat *&out, PoolMatHolder &owner, const char *bytes, std::size_t length,
                      int, int, int, int conversion) {
  if (!bytes || length == 0 || length > static_cast<std::size_t>(INT_MAX))
    return -1;
  const cv::Mat decoded = Decode(bytes, length, cv::IMREAD_COLOR);
  if (decoded.empty())
    return -1;
  cv::Mat *grey = MakeFittedPoolMat(owner, decoded.rows, decoded.cols, CV_8UC1);
  if (!grey)
    return -1;
  // IMREAD_COLOR has made three BGR channels whatever the file held, so the conversion code must
  // lead from those to one channel.
  cv::cvtColor(decoded, *grey, conversion);
  out = grey;
  return 0;
}

int DecodeImageBufferRaw(cv::Mat *&out, PoolMatHolder &owner, const char *bytes, std::size_t length,
                         int, int, int) {
  if (!bytes || length == 0 || length > static_cast<std::size_t>(INT_MAX))
    return -1;
  const cv::Mat decoded = Decode(bytes, length, cv::IMREAD_UNCHANGED);
  if (decoded.empty())
    return -1;
  // copyTo reallocates a target of another size or type, so the pooled image is asked for with
  // exactly the decoded ones, alpha and depth included.
  cv::Mat *image = MakeFittedPoolMat(owner, decoded.rows, decoded.cols, decoded.type());
  if (!image)
    return -1;
  decoded.copyTo(*image);
  out = image;
  return 0;
}

namespace {

// A temporary file of this call's own, removed when the call ends.
class TempFile {
public:
  explicit TempFile(const std::string &folder) {
    // The folder is put in front as it stands, so it must end in its separator. mkstemp overwrites
    // the X's with the name it chose, hence the local copy.
    std::string pattern = folder + "tempXXXXXX";
    m_nFd = mkstemp(pattern.data());
    if (m_nFd >= 0)
      m_strPath = pattern;
  }
  ~TempFile() {
    if (m_nFd >= 0) {
      ::close(m_nFd);
      std::remove(m_strPath.c_str());
    }
  }
  // A copy would close the same descriptor and remove the same file a second time.
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;

  bool IsOpen() const { return m_nFd >= 0; }
  const std::string &Path() const { return m_strPath; }
  bool Write(const char *bytes, std::size_t length) {
    // write may take fewer bytes than it was offered, so the remainder is offered again until none
    // is left.
    while (length > 0) {
      const ssize_t written = ::write(m_nFd, bytes, length);
      if (written <= 0)
        return false;
      bytes += written;
      length -= static_cast<std::size_t>(written);
    }
    return true;
  }

private:
  int m_nFd = -1;
  std::string m_strPath;
};

} // namespace

void LoadImageViaTempFile(cv::Mat &out, const char *bytes, std::size_t length,
                          const std::string &folder) {
  // Failure shows only as an empty image, so an earlier picture must not survive an early return.
  out.release();
  if (!bytes || length == 0)
    return;
  // A JPEG is read from memory by the guarded decoder; the file would only be read back.
  if (win::LooksLikeJpeg({reinterpret_cast<const std::uint8_t *>(bytes), length})) {
    out = Decode(bytes, length, cv::IMREAD_COLOR);
    return;
  }
  if (Undecodable(bytes, length))
    return;
  TempFile file(folder);
  if (!file.IsOpen() || !file.Write(bytes, length))
    return;
  // The bytes went out through write, with no buffer of the program's own to flush, so imread
  // finds them by path while the descriptor is still open.
  out = cv::imread(file.Path(), cv::IMREAD_COLOR);
}

namespace {

bool TurnInto(int angle, const cv::Mat &in, cv::Mat &out) {
  switch (angle) {
  case 90:
    cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE);
    return true;
  case -90:
    cv::rotate(in, out, cv::ROTATE_90_COUNTERCLOCKWISE);
    return true;
  case 180:
    cv::rotate(in, out, cv::ROTATE_180);
    return true;
  default:
    return false;
  }
}

} // namespace

int RotateImage(int angle, cv::Mat &image) {
  if (angle == 0)
    return 0;
  cv::Mat turned;
  if (!TurnInto(angle, image, turned))
    return -1;
  // Only the header is replaced: other Mats that share the old pixels keep the unturned picture.
  image = turned;
  return 0;
}

// Brings multiples of 90 from -360 to 360 to the four angles the turning functions know: 270
// becomes -90, -270 becomes 90, -180 becomes 180. An angle of -1 counts as no turn; others give
// nullopt.
std::optional<int> QuarterTurn(int angle) {
  if (angle == -1)
    return 0;
  if (angle % 90 != 0 || angle < -360 || angle > 360)
    return std::nullopt;
  // The remainder keeps its sign in C++, so 360 is added: -90 gives 270, returned as -90.
  const int turn = (angle % 360 + 360) % 360; // 0, 90, 180 or 270
  return turn == 270 ? -90 : turn;
}

cv::Size TurnedSize(int angle, cv::Size size) {
  return angle == 90 || angle == -90 ? cv::Size(size.height, size.width) : size;
}

// Takes a region of the turned image back to the unturned one, whose size is given. For 90 and a
// size of 100 x 200, the region at (10, 20), 30 wide and 40 high, comes from (20, 200 - 10 - 30 =
// 160), 40 wide and 30 high.
cv::Rect UnturnedRegion(int angle, cv::Size size, const cv::Rect &region) {
  switch (angle) {
  case 90: // turned (x, y) shows unturned (y, rows - 1 - x)
    return {region.y, size.height - region.x - region.width, region.height, region.width};
  case -90: // turned (x, y) shows unturned (cols - 1 - y, x)
    return {size.width - region.y - region.height, region.x, region.height, region.width};
  case 180:
    return {size.width - region.x - region.width, size.height - region.y - region.height,
            region.width, region.height};
  default:
    return region;
  }
}

int RotatePoolImage(int angle, cv::Mat *&image, PoolMatHolder &owner) {
  if (angle == 0)
    return 0;
  // Unknown angles are refused before a pooled image is made, so TurnInto cannot fail below and
  // its result needs no test.
  if (angle != 90 && angle != -90 && angle != 180)
    return -1;
  if (!image || image->empty())
    return -1;
  const bool quarter = angle != 180;
  // A quarter turn swaps the sides, and cv::rotate would reallocate a target of the wrong size.
  cv::Mat *turned = MakeFittedPoolMat(owner, quarter ? image->cols : image->rows,
                                      quarter ? image->rows : image->cols, image->type());
  if (!turned)
    return -1;
  TurnInto(angle, *image, *turned);
  image = turned;
  return 0;
}

} // namespace quillon
