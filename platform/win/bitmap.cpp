/*
 * Decodes image bytes into 32-bit BGRA pixels, lends those pixels out under a lock and encodes
 * them again as BMP, JPEG or PNG. Decoding goes through DecodeInto, which checks the bytes, offers
 * them to the JPEG decoder and leaves other formats to Qt. Bitmap holds the result with a status,
 * a grey flag and the lock state. Reload decodes into the existing images to reuse their memory,
 * while FromMemory and DecodeImageToBgra start with fresh ones. A successful LockBits needs its
 * UnlockBits before the next LockBits or Reload, and SharedPixels returns a null image in between.
 */
#include <win/bitmap.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <win/file_ops.h>
#include <win/image_bytes_check.h>
#include <win/jpeg_decode.h>

namespace Gdiplus {
namespace {

// Our own class ids of the encoders; callers only compare them.
constexpr CLSID kBmpEncoder{
    0x6f1c3a01, 0x52d4, 0x4b8e, {0x9a, 0x10, 0x7d, 0x2e, 0x41, 0x0b, 0x80, 0x01}};
constexpr CLSID kJpegEncoder{
    0x6f1c3a01, 0x52d4, 0x4b8e, {0x9a, 0x10, 0x7d, 0x2e, 0x41, 0x0b, 0x80, 0x02}};
constexpr CLSID kPngEncoder{
    0x6f1c3a01, 0x52d4, 0x4b8e, {0x9a, 0x10, 0x7d, 0x2e, 0x41, 0x0b, 0x80, 0x03}};

// The array is static because GetImageEncoders hands out a span over it, which must stay valid
// after the call.
const std::array<ImageCodecInfo, 3> &Encoders() {
  static const std::array<ImageCodecInfo, 3> encoders = {{
      {kBmpEncoder, "BMP", "*.BMP;*.DIB;*.RLE", "image/bmp"},
      {kJpegEncoder, "JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF", "image/jpeg"},
      {kPngEncoder, "PNG", "*.PNG", "image/png"},
  }};
  return encoders;
}

// The names are those QImageWriter knows; null tells Save that the class id is not one of ours.
const char *WriterFormat(const CLSID &encoder) {
  if (encoder == kBmpEncoder)
    return "bmp";
  if (encoder == kJpegEncoder)
    return "jpeg";
  if (encoder == kPngEncoder)
    return "png";
  return nullptr;
}

// JPEG never reaches the image reader: the guarded decoder reads every one.
bool IsDecodableFormat(const QByteArray &format) {
  static const std::array<const char *, 5> formats = {"bmp", "png", "tiff", "tif", "gif"};
  for (const char *known : formats)
    if (format == known)
      return true;
  return false;
}

// The most pixels a decoded picture may have: a 600-dpi A3 page (7016 x 9921) with a little
// room. A file declaring more is refused from its header (ValueOverflow), however small the
// file is.
constexpr std::int64_t kLargestDecodedPixels = win::kLargestPicturePixels;
constexpr std::size_t kLargestDecodedBytes = static_cast<std::size_t>(kLargestDecodedPixels) * 4;

void SetAllocationLimit() {
  // Qt's own bound (256 MB by default) is set to the largest page's 32-bit pixels, a second
  // guard behind the header check.
  static std::once_flag once;
  std::call_once(once, [] {
    // The limit is in megabytes, and the shift rounds down, so one is added to keep the largest
    // picture within it. A 7016 x 9921 page takes 278,422,944 bytes: the shift gives 265, the
    // limit becomes 266.
    QImageReader::setAllocationLimit(static_cast<int>((kLargestDecodedBytes >> 20) + 1));
  });
}

// Widened before multiplying: 100000 x 100000 pixels would overflow a 32-bit int and could pass as
// small.
bool WithinLargestPicture(const QSize &size) {
  return static_cast<std::int64_t>(size.width()) * size.height() <= kLargestDecodedPixels;
}

// Premultiplied 32-bit formats are left out on purpose: their colour bytes differ, so they must go
// through the conversion.
bool Is32Bit(const QImage &image) {
  return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
}

// Grey rows widened to opaque BGRA in target, reusing its memory when it has the size already
// (the same pixels as Qt's conversion).
Status WidenGrey(const QImage &grey, QImage &target) {
  if (target.size() != grey.size() || target.format() != QImage::Format_RGB32)
    target = QImage(grey.size(), QImage::Format_RGB32);
  if (target.isNull())
    return OutOfMemory;
  for (int y = 0; y < grey.height(); ++y) {
    const uchar *from = grey.constScanLine(y);
    // scanLine detaches a shared image first, so a QImage given out earlier by SharedPixels keeps
    // its old pixels.
    auto *to = reinterpret_cast<std::uint32_t *>(target.scanLine(y));
    // The multiplication repeats the grey byte in blue, green and red: 0x80 becomes 0x808080, and
    // with the alpha byte 0xFF808080.
    for (int x = 0; x < grey.width(); ++x)
      to[x] = 0xFF000000u | from[x] * 0x010101u;
  }
  return Ok;
}

// Decodes the bytes into target as 32-bit pixels (Format_ARGB32 for images with
// transparency, else Format_RGB32). 32-bit images are read straight into target and others
// into spare first; a read into an image of the same size and format reuses its memory, so a
// bitmap decoding one scan after another takes no fresh pages.
Status DecodeInto(std::span<const std::byte> data, QImage &target, QImage &spare, bool &grey) {
  // The upper bound keeps the length within a 32-bit int. This return leaves target untouched, so
  // callers clear the image themselves on failure.
  if (data.empty() || data.size() > static_cast<std::size_t>(INT32_MAX))
    return InvalidParameter;
  SetAllocationLimit();
  // PNG text and image data beyond bounds are refused before a decoder spends on them.
  if (win::CheckImageBytes({reinterpret_cast<const std::uint8_t *>(data.data()), data.size()})
          .verdict != win::ImageBytesVerdict::Acceptable)
    return ValueOverflow;
  // JPEG is tried first; only NotHandled goes on to Qt. The failures drop target so that no partly
  // decoded picture remains.
  switch (jpeg::DecodeToBgra(data, target, grey, kLargestDecodedBytes)) {
  case jpeg::Outcome::Decoded:
    return Ok;
  case jpeg::Outcome::Corrupt:
    target = QImage();
    return InvalidParameter;
  case jpeg::Outcome::TooLarge:
    target = QImage();
    return ValueOverflow;
  case jpeg::Outcome::OutOfMemory:
    target = QImage();
    return OutOfMemory;
  case jpeg::Outcome::NotHandled:
    break;
  }
  try {
    // fromRawData does not copy: the caller's bytes must outlive the reader, which they do as both
    // end within this call.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data.data()),
                                               static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Pixels stay in their stored orientation; orientation metadata is not applied.
    reader.setAutoTransform(false);
    if (!IsDecodableFormat(reader.format()))
      return InvalidParameter;
    // From the header, before a pixel is allocated.
    if (const QSize declared = reader.size(); declared.isValid() && !WithinLargestPicture(declared))
      return ValueOverflow;
    // The announced format is known before decoding and only picks the destination. It may be
    // invalid or differ from the result, so the format actually read is tested again below.
    const QImage::Format announced = reader.imageFormat();
    const bool direct = announced == QImage::Format_RGB32 || announced == QImage::Format_ARGB32;
    QImage &read = direct ? target : spare;
    if (!reader.read(&read) || read.isNull()) {
      read = QImage();
      return InvalidParameter;
    }
    if (!WithinLargestPicture(read.size())) { // a header that did not say
      read = QImage();
      return ValueOverflow;
    }
    // Taken from the image as read, before widening to 32 bits. A palette holding only greys
    // counts as well as Grayscale8.
    grey = read.depth() <= 8 && read.isGrayscale();
    if (Is32Bit(read)) {
      if (&read != &target)
        std::swap(read, target); // the old pixels wait in spare for a read of their size
      return Ok;
    }
    if (read.format() == QImage::Format_Grayscale8)
      return WidenGrey(read, target);
    // Palette, 16-bit and other formats end here. Alpha is kept when the source has it, and a null
    // result means the allocation failed.
    target =
        read.convertToFormat(read.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return target.isNull() ? OutOfMemory : Ok;
  } catch (const std::bad_alloc &) {
    return OutOfMemory;
  }
}

struct Decoded {
  QImage image;
  bool grey = false;
  Status status = Ok;
};

// Decodes into fresh images for callers with no memory to reuse. The image is null unless the
// status is Ok, even where DecodeInto stopped with pixels in place.
Decoded Decode(std::span<const std::byte> data) {
  Decoded decoded;
  QImage spare;
  decoded.status = DecodeInto(data, decoded.image, spare, decoded.grey);
  if (decoded.status != Ok)
    decoded.image = QImage();
  return decoded;
}

// Both formats use four bytes per pixel in the same order, so locking in either one needs no
// conversion.
bool IsLockableFormat(PixelFormat format) {
  return format == PixelFormat32bppARGB || format == PixelFormat32bppRGB;
}

} // namespace

std::span<const ImageCodecInfo> GetImageEncoders() { return Encoders(); }

struct Bitmap::Impl {
  QImage image; // Format_ARGB32 or Format_RGB32: BGRA bytes in memory
  QImage spare; // what Reload last read in another format, kept for the next read
  // Set while the pixels are known to be grey; Save then encodes one channel instead of colour.
  bool grey = false;
  Status status = Ok;
  bool locked = false;
  // Flags and area are kept from LockBits because UnlockBits works from these, not from what the
  // caller's BitmapData then says.
  unsigned lockFlags = 0;
  Rect lockRect;
};

// Starts with status Ok but a null image, so width and height are 0 and LockBits finds no valid
// area.
Bitmap::Bitmap() : impl_(std::make_unique<Impl>()) {}

// A constructor cannot return a status, so failures are left for GetLastStatus and the image stays
// null.
Bitmap::Bitmap(int width, int height, PixelFormat format) : Bitmap() {
  if (width <= 0 || height <= 0 || !IsLockableFormat(format)) {
    impl_->status = InvalidParameter;
    return;
  }
  impl_->image = QImage(
      width, height, format == PixelFormat32bppARGB ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (impl_->image.isNull()) {
    impl_->status = OutOfMemory;
    return;
  }
  // Opaque black, in the ARGB format too.
  impl_->image.fill(0xFF000000u);
}

Bitmap::~Bitmap() = default;

// Null on failure; the status, when asked for, is written in both cases.
std::unique_ptr<Bitmap> Bitmap::FromMemory(std::span<const std::byte> data, Status *status) {
  Decoded decoded = Decode(data);
  if (status != nullptr)
    *status = decoded.status;
  if (decoded.status != Ok)
    return nullptr;
  std::unique_ptr<Bitmap> bitmap(new Bitmap());
  bitmap->impl_->image = std::move(decoded.image);
  bitmap->impl_->grey = decoded.grey;
  return bitmap;
}

Status Bitmap::Reload(std::span<const std::byte> data) {
  // While locked, Scan0 may point into the pixels that decoding would overwrite or free. This
  // refusal leaves picture and status as they were.
  if (impl_->locked)
    return WrongState;
  bool grey = false;
  const Status status = DecodeInto(data, impl_->image, impl_->spare, grey);
  impl_->status = status;
  impl_->grey = status == Ok && grey;
  // A failed reload also loses the previous picture. The bitmap can still be used: a later
  // successful Reload sets the status back to Ok.
  if (status != Ok)
    impl_->image = QImage();
  return status;
}

Status Bitmap::GetLastStatus() const { return impl_->status; }

unsigned Bitmap::GetWidth() const { return static_cast<unsigned>(impl_->image.width()); }

unsigned Bitmap::GetHeight() const { return static_cast<unsigned>(impl_->image.height()); }

// A null image reports PixelFormat32bppRGB, so the format alone does not show that there is a
// picture.
PixelFormat Bitmap::GetPixelFormat() const {
  return impl_->image.format() == QImage::Format_ARGB32 ? PixelFormat32bppARGB
                                                        : PixelFormat32bppRGB;
}

// Lends an area of the pixels in one of two ways: a pointer straight into the image, or a copy in
// a buffer the caller supplies. A null rect means the whole picture. The lock state is set only
// after the checks pass, so a refused call needs no UnlockBits.
Status Bitmap::LockBits(const Rect *rect, unsigned flags, PixelFormat format,
                        BitmapData *lockedData) {
  if (impl_->status != Ok || lockedData == nullptr ||
      (flags & (ImageLockModeRead | ImageLockModeWrite)) == 0)
    return InvalidParameter;
  if (!IsLockableFormat(format))
    return NotImplemented;
  if (impl_->locked)
    return WrongState;
  const Rect whole{0, 0, impl_->image.width(), impl_->image.height()};
  const Rect area = rect != nullptr ? *rect : whole;
  // Subtracting avoids the overflow that X + Width could have. In a picture 100 wide, X 90 leaves
  // 10, so Width 11 is refused.
  if (area.X < 0 || area.Y < 0 || area.Width <= 0 || area.Height <= 0 ||
      area.Width > whole.Width - area.X || area.Height > whole.Height - area.Y)
    return InvalidParameter;
  const int rowBytes = area.Width * 4;
  if ((flags & ImageLockModeUserInputBuf) != 0) {
    if (lockedData->Scan0 == nullptr || lockedData->Stride < rowBytes)
      return InvalidParameter;
    // Without the read flag the buffer is left as the caller filled it; with the write flag
    // UnlockBits copies it back.
    if ((flags & ImageLockModeRead) != 0)
      for (int y = 0; y < area.Height; ++y)
        std::memcpy(static_cast<std::uint8_t *>(lockedData->Scan0) +
                        static_cast<std::ptrdiff_t>(y) * lockedData->Stride,
                    impl_->image.constScanLine(area.Y + y) + area.X * 4, rowBytes);
  } else {
    // A write lock uses scanLine, which detaches from images shared earlier, so they do not
    // change. A read lock avoids that copy, and its pointer must therefore not be written through.
    uchar *first = (flags & ImageLockModeWrite) != 0
                       ? impl_->image.scanLine(area.Y)
                       : const_cast<uchar *>(impl_->image.constScanLine(area.Y));
    lockedData->Scan0 = first + area.X * 4;
    // The stride is that of the whole image, even when the area is narrower.
    lockedData->Stride = static_cast<int>(impl_->image.bytesPerLine());
  }
  lockedData->Width = static_cast<unsigned>(area.Width);
  lockedData->Height = static_cast<unsigned>(area.Height);
  lockedData->PixelFormat = format;
  impl_->locked = true;
  impl_->lockFlags = flags;
  impl_->lockRect = area;
  // The caller may write colour, so the grey flag is dropped already here; keeping it would make
  // Save lose that colour.
  if ((flags & ImageLockModeWrite) != 0)
    impl_->grey = false;
  return Ok;
}

Status Bitmap::UnlockBits(BitmapData *lockedData) {
  if (!impl_->locked)
    return WrongState;
  if (lockedData == nullptr)
    return InvalidParameter;
  const unsigned flags = impl_->lockFlags;
  const Rect area = impl_->lockRect;
  // Only a write through the caller's buffer needs copying back; a direct lock has changed the
  // image in place.
  if ((flags & ImageLockModeUserInputBuf) != 0 && (flags & ImageLockModeWrite) != 0) {
    // Returns with the lock still held, so the caller can call again with a valid buffer.
    if (lockedData->Scan0 == nullptr || lockedData->Stride < area.Width * 4)
      return InvalidParameter;
    for (int y = 0; y < area.Height; ++y)
      std::memcpy(impl_->image.scanLine(area.Y + y) + area.X * 4,
                  static_cast<const std::uint8_t *>(lockedData->Scan0) +
                      static_cast<std::ptrdiff_t>(y) * lockedData->Stride,
                  static_cast<std::size_t>(area.Width) * 4);
  }
  impl_->locked = false;
  return Ok;
}

// QImage shares its pixels, so this copies none; a later write lock detaches the bitmap from them.
// During a lock the pixels may be changing through Scan0, hence the null image.
QImage Bitmap::SharedPixels() const {
  if (impl_->status != Ok || impl_->locked)
    return QImage();
  return impl_->image;
}

Status Bitmap::Save(std::vector<std::byte> &encoded, const CLSID &encoder,
                    const EncoderParameters *parameters) const {
  if (impl_->status != Ok)
    return WrongState;
  const char *format = WriterFormat(encoder);
  if (format == nullptr)
    return InvalidParameter;
  try {
    // A grey picture goes to the writer with one byte per pixel, not as colour with three equal
    // channels.
    const QImage image =
        impl_->grey ? impl_->image.convertToFormat(QImage::Format_Grayscale8) : impl_->image;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Values above 100 are cut to 100, so 150 acts as 100. A negative value or null parameters
    // keep the writer's default.
    if (parameters != nullptr && parameters->Quality >= 0)
      writer.setQuality(static_cast<int>(std::min(parameters->Quality, 100L)));
    if (!writer.write(image))
      return GenericError;
    const auto *begin = reinterpret_cast<const std::byte *>(bytes.constData());
    // encoded is replaced only after the writer succeeds; earlier failures leave its contents
    // alone.
    encoded.assign(begin, begin + bytes.size());
  } catch (const std::bad_alloc &) {
    return OutOfMemory;
  }
  return Ok;
}

Status Bitmap::Save(const std::filesystem::path &file, const CLSID &encoder,
                    const EncoderParameters *parameters) const {
  std::vector<std::byte> encoded;
  // Encoding finishes in memory before the file is touched, so an encoding failure leaves an
  // existing file as it was.
  const Status status = Save(encoded, encoder, parameters);
  if (status != Ok)
    return status;
  return win::WriteFileBytes(file, encoded.data(), encoded.size()) < 0 ? Win32Error : Ok;
}

// Decodes into a plain buffer with the row length the caller wants; 0 means rows without padding.
// For a width of 3 a row needs 12 bytes: stride 16 leaves 4 zero bytes after each, stride 8 is
// refused.
Status DecodeImageToBgra(std::span<const std::byte> data, int stride, BgraImage &image) {
  Decoded decoded = Decode(data);
  if (decoded.status != Ok)
    return decoded.status;
  const int width = decoded.image.width();
  const int height = decoded.image.height();
  const int rowBytes = width * 4;
  if (stride == 0)
    stride = rowBytes;
  if (stride < rowBytes)
    return InvalidParameter;
  try {
    image.pixels.assign(static_cast<std::size_t>(stride) * height, 0);
  } catch (const std::bad_alloc &) {
    return OutOfMemory;
  }
  for (int y = 0; y < height; ++y)
    std::memcpy(image.pixels.data() + static_cast<std::size_t>(y) * stride,
                decoded.image.constScanLine(y), rowBytes);
  // The dimensions are set last, so they change only once the pixels they describe are in place.
  image.width = width;
  image.height = height;
  image.stride = stride;
  return Ok;
}

} // namespace Gdiplus
