// Bitmaps in the manner of GDI+: decoded from BMP, PNG, JPEG, TIFF or GIF bytes (the first
// frame; orientation tags are not applied) into 32-bit BGRA pixels, locked for reading or
// writing in place or through the caller's own buffer and stride, and encoded as BMP, PNG
// or JPEG (with a quality) by the encoder table's CLSIDs. Results are GDI+ status numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <win/guid.h>

class QImage;

namespace Gdiplus {

enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
};

using PixelFormat = int;
inline constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;

enum ImageLockMode : unsigned {
  ImageLockModeRead = 0x0001,
  ImageLockModeWrite = 0x0002,
  ImageLockModeUserInputBuf = 0x0004, // the caller gives Scan0 and Stride
};

struct Rect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

struct BitmapData {
  unsigned Width = 0;
  unsigned Height = 0;
  int Stride = 0;
  int PixelFormat = 0; // a PixelFormat value
  void *Scan0 = nullptr;
  std::uintptr_t Reserved = 0;
};

struct ImageCodecInfo {
  CLSID Clsid;
  std::string FormatDescription;
  std::string FilenameExtension;
  std::string MimeType;
};

// The installed encoders: BMP, JPEG and PNG.
std::span<const ImageCodecInfo> GetImageEncoders();

struct EncoderParameters {
  long Quality = -1; // JPEG quality 0 to 100; -1 for the encoder's default
};

class Bitmap {
public:
  // Nothing when the bytes do not decode (the reason in *status: InvalidParameter for bytes
  // that are no image of a known format, OutOfMemory when the pixels cannot be held).
  static std::unique_ptr<Bitmap> FromMemory(std::span<const std::byte> data, Status *status);

  // A new opaque black image; GetLastStatus() tells whether it could be made.
  Bitmap(int width, int height, PixelFormat format = PixelFormat32bppARGB);
  ~Bitmap();
  Bitmap(const Bitmap &) = delete;
  Bitmap &operator=(const Bitmap &) = delete;

  // Decodes the bytes as FromMemory does, in place of this bitmap's pixels and into their memory
  // when the new image has the same size, so a bitmap that decodes one scan of a batch after
  // another takes no fresh memory. After a failure the bitmap holds no image (GetLastStatus
  // tells why); WrongState while it is locked.
  Status Reload(std::span<const std::byte> data);

  Status GetLastStatus() const;
  unsigned GetWidth() const;
  unsigned GetHeight() const;
  // PixelFormat32bppARGB when the image has transparency, else PixelFormat32bppRGB.
  PixelFormat GetPixelFormat() const;

  // Locks a rectangle (null: the whole image) at 32 bits per pixel (either 32-bit format;
  // others are NotImplemented). Without ImageLockModeUserInputBuf, Scan0 points into the
  // image; with it, the pixels are copied into (read) or, at UnlockBits, from (write) the
  // caller's Scan0 with its Stride. One lock at a time (WrongState otherwise).
  Status LockBits(const Rect *rect, unsigned flags, PixelFormat format, BitmapData *lockedData);
  Status UnlockBits(BitmapData *lockedData);

  // The pixels as a Qt image that shares the bitmap's memory until either side writes
  // (a later write lock of the bitmap then copies its own pixels first): a null image while
  // the bitmap is locked or when it could not be made. For showing without a copy.
  QImage SharedPixels() const;

  Status Save(std::vector<std::byte> &encoded, const CLSID &encoder,
              const EncoderParameters *parameters = nullptr) const;
  Status Save(const std::filesystem::path &file, const CLSID &encoder,
              const EncoderParameters *parameters = nullptr) const;

private:
  Bitmap();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Decodes into 32-bit BGRA rows of the given stride (0: width x 4; a smaller stride is
// InvalidParameter); bytes between a row's end and the stride are zero.
struct BgraImage {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::uint8_t> pixels;
};
Status DecodeImageToBgra(std::span<const std::byte> data, int stride, BgraImage &image);

} // namespace Gdiplus
