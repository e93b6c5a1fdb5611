/*
 * Checks Bitmap and DecodeImageToBgra: decoding from memory, locking and unlocking pixels, saving,
 * sharing and reloading. Inputs are made on the spot, by Qt's writers, by FlatGreyPng through
 * zlib, or by WriteJpeg, and results are compared with known colours, with Qt's own reader or with
 * a freshly decoded bitmap. A bitmap is locked by one caller at a time, and several tests rely on
 * a refused call giving a definite status. Where a failure is expected the status variable mostly
 * starts as Ok, and where success is expected as GenericError, so an unwritten status is noticed.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <gtest/gtest.h>

#include <win/bitmap.h>

#include "costly_images.h"

using namespace Gdiplus;

namespace {

// A 3 x 2 image: red, green, blue / white, black, grey.
QImage SampleImage() {
  // The sides differ and the colours are all distinct, so swapped axes, rows or channels change a
  // checked value.
  QImage image(3, 2, QImage::Format_RGB32);
  image.setPixel(0, 0, qRgb(255, 0, 0));
  image.setPixel(1, 0, qRgb(0, 255, 0));
  image.setPixel(2, 0, qRgb(0, 0, 255));
  image.setPixel(0, 1, qRgb(255, 255, 255));
  image.setPixel(1, 1, qRgb(0, 0, 0));
  image.setPixel(2, 1, qRgb(128, 128, 128));
  return image;
}

std::vector<std::byte> Encode(const QImage &image, const char *format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(writer.write(image)) << format;
  const auto *data = reinterpret_cast<const std::byte *>(bytes.constData());
  // Copied out, since the byte array ends with this function.
  return {data, data + bytes.size()};
}

// Takes the length from the view. A plain literal ends at its first zero byte, so data holding
// zeros must come as a view with an explicit length, as kGif does.
std::vector<std::byte> Bytes(std::string_view text) {
  const auto *data = reinterpret_cast<const std::byte *>(text.data());
  return {data, data + text.size()};
}

// A 1 x 1 GIF whose only pixel is black (Qt writes no GIF).
const std::string_view kGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                            ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                            34);

const CLSID &EncoderFor(const char *mime) {
  for (const ImageCodecInfo &codec : GetImageEncoders())
    if (codec.MimeType == mime)
      return codec.Clsid;
  // An unknown type fails the test but still returns the first encoder, as a reference has to
  // refer to something.
  ADD_FAILURE() << mime;
  return GetImageEncoders()[0].Clsid;
}

// A grey PNG of the given size whose pixels are all black, compressed row by row: a file of a
// few hundred kilobytes may declare a picture of gigabytes.
std::vector<std::byte> FlatGreyPng(std::uint32_t width, std::uint32_t height) {
  std::vector<std::byte> png = Bytes("\x89PNG\r\n\x1a\n");
  // Appends one PNG chunk: the length of the data, the type, the data and a checksum. The length
  // leaves out the type, while the checksum covers type and data.
  auto chunk = [&png](const char *type, const std::vector<unsigned char> &data) {
    auto put32 = [&png](std::uint32_t value) {
      for (int shift = 24; shift >= 0; shift -= 8)
        png.push_back(static_cast<std::byte>(value >> shift));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    // Type and data are joined so that one crc32 call covers both.
    std::vector<unsigned char> typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    for (unsigned char byte : typed)
      png.push_back(static_cast<std::byte>(byte));
    put32(static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
  };
  std::vector<unsigned char> header;
  // PNG numbers are big-endian: a width of 7016 is written as 00 00 1B 68.
  for (std::uint32_t value : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8)
      header.push_back(static_cast<unsigned char>(value >> shift));
  header.insert(header.end(), {8, 0, 0, 0, 0}); // 8-bit grey, no interlace
  chunk("IHDR", header);

  z_stream stream{};
  EXPECT_EQ(deflateInit(&stream, Z_DEFAULT_COMPRESSION), Z_OK);
  // Each PNG row is a filter byte and then its pixels, hence width + 1; zero means no filter and
  // black. The same row serves for the whole picture, so memory stays small however large the
  // declared size.
  std::vector<unsigned char> row(width + 1, 0), out(1 << 16), compressed;
  // Runs one step past the last row: that step has no input and only finishes the stream.
  for (std::uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    stream.next_in = row.data();
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    // A full output buffer may mean that more is waiting, so deflate is called again until it
    // leaves some room.
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      // deflate has moved next_out forward, so this range is exactly what the call produced.
      compressed.insert(compressed.end(), out.data(), stream.next_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  chunk("IDAT", compressed);
  chunk("IEND", {});
  return png;
}

} // namespace

TEST(Bitmap, APictureLargerThanAnA3PageAt600DpiIsRefusedFromItsHeader) {
  // 16000 x 16000 in about 250 KB: decoded, a gigabyte.
  const std::vector<std::byte> huge = FlatGreyPng(16000, 16000);
  // The file itself is small, so the refusal below can only come from the size it declares.
  EXPECT_LT(huge.size(), 1u << 20);
  // 71,010,000 pixels, against 69,605,736 for the A3 scan accepted below, so the limit is
  // approached closely from both sides.
  const std::vector<std::byte> justOver = FlatGreyPng(7101, 10000);
  for (const std::vector<std::byte> *input : {&huge, &justOver}) {
    Status status = Ok;
    EXPECT_FALSE(Bitmap::FromMemory(*input, &status));
    EXPECT_EQ(status, ValueOverflow);
  }

  // A scan of an A3 page at 600 dpi is a page; reloaded with a huge one, the bitmap holds none.
  Status status = GenericError;
  std::unique_ptr<Bitmap> a3 = Bitmap::FromMemory(FlatGreyPng(7016, 9921), &status);
  ASSERT_EQ(status, Ok);
  EXPECT_EQ(a3->GetWidth(), 7016u);
  // Reload fails in the same way as FromMemory, but the bitmap already held a page; the width of 0
  // shows that the old picture is gone too.
  EXPECT_EQ(a3->Reload(huge), ValueOverflow);
  EXPECT_EQ(a3->GetWidth(), 0u);
}

TEST(Bitmap, DecodesEveryFormatIntoBgra) {
  // JPEG is lossy: only its size is compared.
  const std::pair<const char *, bool> formats[] = {
      {"bmp", true}, {"png", true}, {"tiff", true}, {"jpeg", false}};
  for (const auto &[format, exact] : formats) {
    Status status = GenericError;
    std::unique_ptr<Bitmap> bitmap = Bitmap::FromMemory(Encode(SampleImage(), format), &status);
    ASSERT_EQ(status, Ok) << format;
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetWidth(), 3u);
    EXPECT_EQ(bitmap->GetHeight(), 2u);
    // The format names the bitmap's own pixels; the lock below asks for another 32-bit one and
    // gets it.
    EXPECT_EQ(bitmap->GetPixelFormat(), PixelFormat32bppRGB);
    BitmapData data;
    // A null rectangle locks the whole bitmap.
    ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    const auto *row = static_cast<const std::uint8_t *>(data.Scan0);
    if (exact) {
      // Blue, green, red, alpha in memory.
      EXPECT_EQ(std::vector<int>(row, row + 4), (std::vector<int>{0, 0, 255, 255})) << format;
      // Bytes 8 to 11 are the third pixel, pure blue. Together with the red first pixel this
      // catches swapped red and blue.
      EXPECT_EQ(std::vector<int>(row + 8, row + 12), (std::vector<int>{255, 0, 0, 255}));
    }
    EXPECT_EQ(bitmap->UnlockBits(&data), Ok);
  }

  Status status = GenericError;
  std::unique_ptr<Bitmap> gif = Bitmap::FromMemory(Bytes(kGif), &status);
  ASSERT_EQ(status, Ok);
  EXPECT_EQ(gif->GetWidth(), 1u);
}

// A JPEG with an EXIF segment whose orientation tag says "turn a quarter".
std::vector<std::byte> JpegWithOrientationTag() {
  std::vector<std::byte> jpeg = Encode(SampleImage(), "jpeg");
  // The segment's length, 00 22, is 34: the 36 bytes without the two of the marker. The view's
  // length is given because the text contains zero bytes, so both numbers must change with the
  // content.
  const std::string_view exif("\xFF\xE1\x00\x22"
                              "Exif\0\0"
                              "MM\x00\x2A\x00\x00\x00\x08"
                              "\x00\x01"
                              "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
                              "\x00\x00\x00\x00",
                              36);
  const std::vector<std::byte> segment = Bytes(exif);
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end()); // after the start marker
  return jpeg;
}

TEST(Bitmap, OrientationTagIsNotApplied) {
  const std::vector<std::byte> jpeg = JpegWithOrientationTag();
  {
    // The tag is there: a reader that applies it turns the image.
    QByteArray bytes(reinterpret_cast<const char *>(jpeg.data()), jpeg.size());
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Turned by a quarter, the 3 x 2 image is 2 wide. Without this check the test would also pass
    // if the tag were malformed and simply ignored.
    ASSERT_EQ(reader.read().width(), 2);
  }
  Status status = GenericError;
  std::unique_ptr<Bitmap> bitmap = Bitmap::FromMemory(jpeg, &status);
  ASSERT_EQ(status, Ok);
  // The stored size is kept, as the sides would be swapped if the tag were applied.
  EXPECT_EQ(bitmap->GetWidth(), 3u);
  EXPECT_EQ(bitmap->GetHeight(), 2u);
}

TEST(Bitmap, UndecodableBytesAreRefused) {
  std::vector<std::byte> png = Encode(SampleImage(), "png");
  // The first 40 bytes of a PNG are the signature (8), the whole header chunk (25) and 7 bytes of
  // what follows, so the size can be read but no pixel can.
  const std::vector<std::vector<std::byte>> inputs = {
      {},
      Bytes("definitely not an image"),
      std::vector<std::byte>(png.begin(), png.begin() + 40), // cut short
      Encode(SampleImage(), "ico"),                          // a format we do not read
  };
  for (const std::vector<std::byte> &input : inputs) {
    Status status = Ok;
    EXPECT_FALSE(Bitmap::FromMemory(input, &status)) << input.size();
    EXPECT_EQ(status, InvalidParameter);
  }
}

TEST(Bitmap, DecodesWithTheGivenStride) {
  const std::vector<std::byte> png = Encode(SampleImage(), "png");
  BgraImage image;
  // A stride of 0 asks for the smallest one, 3 pixels of 4 bytes.
  ASSERT_EQ(DecodeImageToBgra(png, 0, image), Ok);
  EXPECT_EQ(image.stride, 12);
  ASSERT_EQ(DecodeImageToBgra(png, 16, image), Ok);
  EXPECT_EQ(image.stride, 16);
  // Two rows of 16 bytes, the last 4 of each being padding.
  ASSERT_EQ(image.pixels.size(), 32u);
  EXPECT_EQ(std::vector<int>(image.pixels.begin() + 12, image.pixels.begin() + 16),
            (std::vector<int>{0, 0, 0, 0})); // padding
  EXPECT_EQ(std::vector<int>(image.pixels.begin() + 16, image.pixels.begin() + 20),
            (std::vector<int>{255, 255, 255, 255})); // second row starts at the stride
  // 8 bytes cannot hold a row of 12, so the stride is refused and not widened.
  EXPECT_EQ(DecodeImageToBgra(png, 8, image), InvalidParameter);
}

TEST(Bitmap, LockThroughCallerBufferAndWriteBack) {
  std::unique_ptr<Bitmap> bitmap = Bitmap::FromMemory(Encode(SampleImage(), "png"), nullptr);
  ASSERT_TRUE(bitmap);
  // Filled with a value that is not expected from the bitmap, so that bytes written outside the
  // rectangle would show.
  std::vector<std::uint8_t> buffer(2 * 20, 0xEE);
  BitmapData data;
  data.Scan0 = buffer.data();
  // With a caller's buffer, Scan0 and Stride are inputs: rows lie 20 bytes apart although the
  // rectangle fills only 8 of them.
  data.Stride = 20;
  const Rect rect{1, 0, 2, 2};
  ASSERT_EQ(bitmap->LockBits(&rect,
                             ImageLockModeRead | ImageLockModeWrite | ImageLockModeUserInputBuf,
                             PixelFormat32bppRGB, &data),
            Ok);
  EXPECT_EQ(buffer[1], 255);  // green of pixel (1, 0)
  EXPECT_EQ(buffer[8], 0xEE); // beyond the rectangle's row: untouched
  // A second lock is refused while the first is held, even one for reading only.
  BitmapData second;
  EXPECT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppRGB, &second), WrongState);
  // Offsets count from the rectangle, not the bitmap: 20 is its second row and 4 its second pixel,
  // which is (2, 1) in the bitmap because the rectangle starts at x = 1.
  buffer[20 + 4] = 10; // pixel (2, 1): blue 10
  // The lock included writing, so this is the moment the caller's buffer goes back into the
  // bitmap.
  ASSERT_EQ(bitmap->UnlockBits(&data), Ok);
  EXPECT_EQ(bitmap->UnlockBits(&data), WrongState);

  ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppRGB, &data), Ok);
  // Now the whole bitmap is locked, so the same pixel lies at the second row plus 2 pixels of 4
  // bytes.
  EXPECT_EQ(static_cast<const std::uint8_t *>(data.Scan0)[data.Stride + 8], 10);
  bitmap->UnlockBits(&data);

  // Starts inside, but x = 2 with a width of 2 ends at 4, beyond the 3 columns. It is refused and
  // not clipped.
  const Rect outside{2, 1, 2, 1};
  EXPECT_EQ(bitmap->LockBits(&outside, ImageLockModeRead, PixelFormat32bppRGB, &data),
            InvalidParameter);
  // A pixel format the lock does not offer has a status of its own, apart from that for a bad
  // rectangle.
  EXPECT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, 0x00021808, &data), NotImplemented);
}

TEST(Bitmap, EncodesPngLosslesslyAndJpegWithQuality) {
  std::unique_ptr<Bitmap> bitmap = Bitmap::FromMemory(Encode(SampleImage(), "bmp"), nullptr);
  ASSERT_TRUE(bitmap);
  std::vector<std::byte> png;
  ASSERT_EQ(bitmap->Save(png, EncoderFor("image/png")), Ok);
  QImage decoded = QImage::fromData(reinterpret_cast<const uchar *>(png.data()),
                                    static_cast<int>(png.size()), "PNG");
  EXPECT_EQ(decoded.pixel(2, 1), qRgb(128, 128, 128));

  // Large and varied enough for the JPEG quality to show in the file size; with the tiny sample
  // the headers would outweigh the pixels.
  QImage large(64, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      large.setPixel(x, y, qRgb(x * 4, y * 4, (x * y) % 256));
  std::unique_ptr<Bitmap> photo = Bitmap::FromMemory(Encode(large, "png"), nullptr);
  std::vector<std::byte> low;
  std::vector<std::byte> high;
  EncoderParameters lowQuality{10};
  EncoderParameters highQuality{95};
  ASSERT_EQ(photo->Save(low, EncoderFor("image/jpeg"), &lowQuality), Ok);
  ASSERT_EQ(photo->Save(high, EncoderFor("image/jpeg"), &highQuality), Ok);
  EXPECT_LT(low.size(), high.size());

  EXPECT_EQ(bitmap->Save(png, CLSID{}), InvalidParameter);
  // A file that cannot be written is reported as Win32Error, so callers can tell it from a wrong
  // argument.
  EXPECT_EQ(bitmap->Save(std::filesystem::path("/nonexistent/dir/x.png"), EncoderFor("image/png")),
            Win32Error);
}

TEST(Bitmap, GreySourcesStayGrey) {
  QImage grey(4, 4, QImage::Format_Grayscale8);
  grey.fill(90);
  std::unique_ptr<Bitmap> bitmap = Bitmap::FromMemory(Encode(grey, "png"), nullptr);
  ASSERT_TRUE(bitmap);
  std::vector<std::byte> png;
  ASSERT_EQ(bitmap->Save(png, EncoderFor("image/png")), Ok);
  QImage decoded = QImage::fromData(reinterpret_cast<const uchar *>(png.data()),
                                    static_cast<int>(png.size()), "PNG");
  // Locks hand out 32-bit pixels, yet a grey source must be saved as 8-bit grey again and not grow
  // into a colour file.
  EXPECT_EQ(decoded.format(), QImage::Format_Grayscale8);
}

TEST(Bitmap, EncoderTableHasTheUsualMimeTypes) {
  std::vector<std::string> mimes;
  for (const ImageCodecInfo &codec : GetImageEncoders())
    mimes.push_back(codec.MimeType);
  // The whole list is compared, so its order counts as well. TIFF and GIF can be read, as tested
  // above, but have no encoder.
  EXPECT_EQ(mimes, (std::vector<std::string>{"image/bmp", "image/jpeg", "image/png"}));
}

TEST(Bitmap, BlankBitmap) {
  Bitmap blank(2, 2);
  // A constructor returns no status, so success or failure has to be asked for afterwards.
  EXPECT_EQ(blank.GetLastStatus(), Ok);
  Bitmap invalid(0, 2);
  EXPECT_EQ(invalid.GetLastStatus(), InvalidParameter);
  BitmapData data;
  // An invalid bitmap answers a lock with an error, so callers get no pointer to pixels that do
  // not exist.
  EXPECT_EQ(invalid.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data),
            InvalidParameter);
}

TEST(Bitmap, SharedPixelsStayAsTheyWereWhenTheBitmapIsWrittenLater) {
  Bitmap bitmap(3, 2, PixelFormat32bppRGB);
  // Held across the write below: the bitmap must then write to pixels of its own and not to those
  // this image still shows.
  const QImage shared = bitmap.SharedPixels();
  ASSERT_FALSE(shared.isNull());
  // A new bitmap is opaque black: alpha is FF although the format has no alpha of its own.
  EXPECT_EQ(shared.pixel(1, 1), 0xFF000000u);
  BitmapData data;
  ASSERT_EQ(bitmap.LockBits(nullptr, ImageLockModeWrite, PixelFormat32bppRGB, &data), Ok);
  EXPECT_TRUE(bitmap.SharedPixels().isNull()); // not while locked
  static_cast<std::uint32_t *>(data.Scan0)[0] = 0xFFFFFFFFu;
  bitmap.UnlockBits(&data);
  // The image taken earlier still has the old pixel, while a newly shared one shows the white just
  // written.
  EXPECT_EQ(shared.pixel(0, 0), 0xFF000000u);
  EXPECT_EQ(bitmap.SharedPixels().pixel(0, 0), 0xFFFFFFFFu);
  EXPECT_TRUE(Bitmap(0, 1).SharedPixels().isNull());
}

namespace {

// Every pixel of a locked bitmap, row by row without padding.
std::vector<std::uint8_t> PixelsOf(Bitmap &bitmap, const void **scan0 = nullptr) {
  BitmapData data;
  EXPECT_EQ(bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
  std::vector<std::uint8_t> pixels;
  for (unsigned y = 0; y < data.Height; ++y) {
    // Rows are stepped by stride but copied by width, so bitmaps with different padding can be
    // compared.
    const auto *row = static_cast<const std::uint8_t *>(data.Scan0) + y * data.Stride;
    pixels.insert(pixels.end(), row, row + data.Width * 4);
  }
  // The address serves only for comparison with a later one; the lock ends below, so it must not
  // be read through.
  if (scan0 != nullptr)
    *scan0 = data.Scan0;
  bitmap.UnlockBits(&data);
  return pixels;
}

// A 64 x 48 image of the format whose pixels change with shift.
QImage Gradient(QImage::Format format, int shift) {
  QImage image(64, 48, format);
  // An indexed image needs its colours before pixels are set; the four entries match the remainder
  // of 4 used below.
  if (format == QImage::Format_Indexed8)
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(10, 20, 30)});
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      // A grey row holds one byte per pixel, so it can be written directly.
      if (format == QImage::Format_Grayscale8)
        image.scanLine(y)[x] = static_cast<uchar>((x * 3 + y + shift) % 256);
      else if (format == QImage::Format_Indexed8)
        image.setPixel(x, y, (x + y + shift) % 4);
      else
        image.setPixel(x, y, qRgba((x * 4 + shift) % 256, y * 5, 90, 200));
    }
  return image;
}

} // namespace

// Scans of a batch are decoded one after another into the same memory, with the pixels
// FromMemory gives, whatever the format; a failed decode leaves no image behind.
TEST(Bitmap, ReloadDecodesIntoTheSameMemory) {
  const std::pair<QImage::Format, const char *> kinds[] = {
      {QImage::Format_RGB32, "jpeg"},     {QImage::Format_RGB32, "png"},
      {QImage::Format_Grayscale8, "png"}, {QImage::Format_Grayscale8, "jpeg"},
      {QImage::Format_ARGB32, "png"},     {QImage::Format_Indexed8, "png"}};
  for (const auto &[format, codec] : kinds) {
    const std::vector<std::byte> first = Encode(Gradient(format, 0), codec);
    // The shift must change the picture in each format: 7 moves the indexed colours by 3, whereas
    // a multiple of 4 would leave them as they were.
    const std::vector<std::byte> second = Encode(Gradient(format, 7), codec);
    std::unique_ptr<Bitmap> bitmap = Bitmap::FromMemory(first, nullptr);
    ASSERT_TRUE(bitmap) << codec;
    const void *before = nullptr;
    // Called only for the address of the pixels before the reload.
    PixelsOf(*bitmap, &before);
    ASSERT_EQ(bitmap->Reload(second), Ok) << codec;
    // The reference result: reloading must give the pixels and the pixel format that decoding from
    // scratch does.
    std::unique_ptr<Bitmap> fresh = Bitmap::FromMemory(second, nullptr);
    const void *after = nullptr;
    EXPECT_EQ(PixelsOf(*bitmap, &after), PixelsOf(*fresh)) << codec << " " << format;
    EXPECT_EQ(bitmap->GetPixelFormat(), fresh->GetPixelFormat()) << codec << " " << format;
    if (format != QImage::Format_Indexed8) { // converted by Qt, into new memory
      EXPECT_EQ(after, before) << codec << " " << format;
    }
  }

  std::unique_ptr<Bitmap> bitmap =
      Bitmap::FromMemory(Encode(Gradient(QImage::Format_RGB32, 0), "png"), nullptr);
  ASSERT_TRUE(bitmap);
  BitmapData data;
  ASSERT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppRGB, &data), Ok);
  // Reloading would replace memory that the lock holder is still using, so it is refused until the
  // bitmap is unlocked.
  EXPECT_EQ(bitmap->Reload(Encode(SampleImage(), "png")), WrongState);
  bitmap->UnlockBits(&data);
  EXPECT_EQ(bitmap->Reload(Bytes("definitely not an image")), InvalidParameter);
  EXPECT_EQ(bitmap->GetLastStatus(), InvalidParameter);
  // After a failed reload there is nothing left to lock, not even the previous picture.
  EXPECT_EQ(bitmap->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppRGB, &data),
            InvalidParameter);
  // The failure is not final: the same bitmap takes the next good file, here one of another size.
  ASSERT_EQ(bitmap->Reload(Encode(SampleImage(), "png")), Ok);
  EXPECT_EQ(bitmap->GetWidth(), 3u);
  EXPECT_EQ(PixelsOf(*bitmap),
            PixelsOf(*Bitmap::FromMemory(Encode(SampleImage(), "png"), nullptr)));
}

namespace {

// A noisy 301 x 203 image (odd sizes cross the chroma blocks' edges).
QImage Noisy(QImage::Format format) {
  QImage image(301, 203, format);
  // A fixed seed gives the same picture on each run, so a difference in pixels can be reproduced.
  unsigned seed = 12345;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      // The multiplication overflows on purpose; unsigned arithmetic wraps around by definition.
      seed = seed * 1103515245u + 12345u;
      // Keeps the top 6 of 32 bits, a value from 0 to 63, because the low bits of such a generator
      // repeat quickly.
      const int noise = static_cast<int>(seed >> 26);
      if (format == QImage::Format_Grayscale8)
        image.scanLine(y)[x] = static_cast<uchar>((x + y * 2 + noise) % 256);
      else
        image.setPixel(x, y, qRgb((x + noise) % 256, (y * 3) % 256, (x * y + noise) % 256));
    }
  return image;
}

// Unlike Encode, sets what changes the decoder's path: quality, progressive scans and chroma
// subsampling. An empty subsampling leaves the choice to Qt's writer.
std::vector<std::byte> EncodeJpeg(const QImage &image, int quality, bool progressive,
                                  const QString &subsampling) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(quality);
  writer.setProgressiveScanWrite(progressive);
  writer.setSubType(subsampling.toLatin1());
  EXPECT_TRUE(writer.write(image));
  const auto *data = reinterpret_cast<const std::byte *>(bytes.constData());
  return {data, data + bytes.size()};
}

// What the image reader makes of the bytes, as opaque BGRA.
std::vector<std::uint8_t> ReaderPixels(const std::vector<std::byte> &bytes) {
  // No format is named, so Qt recognises it from the content. Bytes it cannot read give a null
  // image and therefore an empty result.
  QImage image = QImage::fromData(reinterpret_cast<const uchar *>(bytes.data()),
                                  static_cast<int>(bytes.size()))
                     .convertToFormat(QImage::Format_ARGB32);
  // On a little-endian machine Format_ARGB32 lies in memory as blue, green, red, alpha, the order
  // PixelsOf returns.
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < image.height(); ++y)
    pixels.insert(pixels.end(), image.constScanLine(y), image.constScanLine(y) + image.width() * 4);
  return pixels;
}

} // namespace

// Scans are decoded by our own JPEG path: its pixels must be the image reader's, or a sheet
// would read differently depending on which path decoded it.
TEST(Bitmap, JpegPixelsEqualTheImageReaders) {
  struct Case {
    QImage::Format format;
    int quality;
    bool progressive;
    const char *subsampling;
  };
  const Case cases[] = {
      {QImage::Format_RGB32, 75, false, ""},      {QImage::Format_RGB32, 95, false, "4:4:4"},
      {QImage::Format_RGB32, 60, true, "4:2:0"},  {QImage::Format_RGB32, 85, false, "4:2:2"},
      {QImage::Format_Grayscale8, 80, false, ""}, {QImage::Format_Grayscale8, 70, true, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.format << " q" << c.quality << " p" << c.progressive << " " << c.subsampling);
    const std::vector<std::byte> bytes =
        EncodeJpeg(Noisy(c.format), c.quality, c.progressive, c.subsampling);
    std::unique_ptr<Bitmap> bitmap = Bitmap::FromMemory(bytes, nullptr);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetWidth(), 301u);
    // Grey JPEG files are expected to report this format as well.
    EXPECT_EQ(bitmap->GetPixelFormat(), PixelFormat32bppRGB);
    // Exact equality, although JPEG is lossy: both sides decode the same bytes, so any difference
    // comes from the decoding.
    EXPECT_EQ(PixelsOf(*bitmap), ReaderPixels(bytes));
  }
  // Other writers' files, ink ones among them, which the image reader read before.
  const std::pair<const char *, JpegSpec> others[] = {
      {"CMYK", {.components = 4}},
      {"YCCK", {.components = 4, .ycck = true}},
      {"arithmetic coding", {.progressive = true, .arithmetic = true}},
      {"restart interval 1", {.restartInterval = 1}},
      {"ICC profile", {.icc = "RGB "}},
  };
  for (const auto &[name, spec] : others) {
    SCOPED_TRACE(name);
    const std::vector<unsigned char> jpeg = WriteJpeg(spec);
    const std::vector<std::byte> bytes(reinterpret_cast<const std::byte *>(jpeg.data()),
                                       reinterpret_cast<const std::byte *>(jpeg.data()) +
                                           jpeg.size());
    std::unique_ptr<Bitmap> bitmap = Bitmap::FromMemory(bytes, nullptr);
    ASSERT_TRUE(bitmap);
    // For the ink files this covers the conversion to RGB too, as both sides are compared as BGRA.
    EXPECT_EQ(PixelsOf(*bitmap), ReaderPixels(bytes));
  }

  // A file cut short is refused before decoding (its markers never reach the end of the
  // image), as are bytes after the start marker that make no JPEG.
  std::vector<std::byte> cut = EncodeJpeg(Noisy(QImage::Format_RGB32), 75, false, "");
  // Half the file keeps its start and headers but loses the end marker, so it looks like a JPEG at
  // first.
  cut.resize(cut.size() / 2);
  Status status = Ok;
  EXPECT_FALSE(Bitmap::FromMemory(cut, &status));
  EXPECT_EQ(status, InvalidParameter);
  // Set back to Ok, or the status left by the previous call would satisfy the check.
  status = Ok;
  EXPECT_FALSE(Bitmap::FromMemory(Bytes("\xFF\xD8\xFF\xE0 not really a JPEG"), &status));
  EXPECT_EQ(status, InvalidParameter);
}
