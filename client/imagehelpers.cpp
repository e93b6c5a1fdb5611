/*
 * Moves images between global memory blocks, files and a shared bitmap holder. A load decodes into
 * a new bitmap and swaps it into the holder, while a reload works on the bitmap already there, so
 * others sharing that bitmap are affected too. Both saves look up the encoder first and then let
 * the bitmap encode itself. Pixel access is a pair of calls: the BitmapData filled by
 * LockImageBits has to be handed to UnlockImageBits.
 */
#include "imagehelpers.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <new>
#include <span>
#include <vector>

#include <win/code_page.h>
#include <win/error_codes.h>

namespace {

constexpr int kEmptyImage = -1;
constexpr int kNoBitmapObject = -8;

// Gdiplus statuses are positive on failure, so negating them keeps errors apart from sizes; Ok
// stays 0.
int Negated(Gdiplus::Status status) { return -static_cast<int>(status); }

// The encoder and its parameters for a save: 0, or the negative lookup result.
int PrepareEncoder(const char *mimeType, int quality, CLSID &encoder,
                   Gdiplus::EncoderParameters &parameters) {
  const int found = FindImageEncoder(mimeType != nullptr ? mimeType : "image/png", &encoder);
  if (found < 0)
    return found;
  // Quality 0 becomes -1, the request for the encoder's default; a value such as 20 goes through
  // as it is.
  parameters.Quality = quality != 0 ? quality : -1;
  return 0;
}

} // namespace

int LoadBitmapFromHGlobal(SharedBitmap &bitmap, HGLOBAL *block, BOOL handOver) {
  if (block == nullptr)
    return E_INVALIDARG;
  // With hand-over the block is ours from here on, whatever happens.
  win::UniqueHGlobal owned(handOver ? *block : nullptr);
  // The caller's handle is cleared before any decoding, so the caller cannot free the block a
  // second time; the owner above frees it on each way out.
  if (handOver)
    *block = nullptr;
  HGLOBAL source = handOver ? owned.get() : *block;

  // This start value is what a block that cannot be locked reports, because FromMemory then never
  // runs to set a status.
  Gdiplus::Status status = Gdiplus::InvalidParameter;
  std::unique_ptr<Gdiplus::Bitmap> decoded;
  try {
    const win::GlobalLockGuard bytes(source);
    if (bytes.data() != nullptr)
      decoded = Gdiplus::Bitmap::FromMemory(
          std::span(static_cast<const std::byte *>(bytes.data()), bytes.size()), &status);
  } catch (const std::bad_alloc &) {
    return kNoBitmapObject;
  }
  if (!decoded)
    return status == Gdiplus::Ok ? kNoBitmapObject : Negated(status);
  // The holder changes only here, after a complete decode. Others sharing the previous bitmap keep
  // it.
  bitmap = std::move(decoded);
  return 0;
}

int ReloadBitmapFromHGlobal(SharedBitmap &bitmap, HGLOBAL block) {
  // Passes the address of the local handle without hand-over, so the block stays the caller's.
  if (!bitmap)
    return LoadBitmapFromHGlobal(bitmap, &block, FALSE);
  Gdiplus::Status status = Gdiplus::InvalidParameter;
  try {
    const win::GlobalLockGuard bytes(block);
    if (bytes.data() != nullptr)
      status =
          bitmap->Reload(std::span(static_cast<const std::byte *>(bytes.data()), bytes.size()));
  } catch (const std::bad_alloc &) {
    bitmap.reset();
    return kNoBitmapObject;
  }
  if (status == Gdiplus::Ok)
    return 0;
  // Drops this holder's reference only: it must not go on showing a bitmap whose reload failed.
  bitmap.reset();
  return Negated(status);
}

int GetImageSize(const SharedBitmap &bitmap, int *width, int *height) {
  // An empty holder still writes zeros, so the outputs are set on both results; either pointer may
  // be null.
  const int w = bitmap ? static_cast<int>(bitmap->GetWidth()) : 0;
  const int h = bitmap ? static_cast<int>(bitmap->GetHeight()) : 0;
  if (width != nullptr)
    *width = w;
  if (height != nullptr)
    *height = h;
  return bitmap ? 0 : kEmptyImage;
}

bool IsImageEmpty(const SharedBitmap &bitmap) { return !bitmap; }

int FindImageEncoder(const char *mimeType, CLSID *clsid) {
  if (mimeType == nullptr || clsid == nullptr)
    return Negated(Gdiplus::InvalidParameter);
  const std::wstring wanted = win::MultiByteToWide(mimeType, CP_ACP);
  for (const Gdiplus::ImageCodecInfo &codec : Gdiplus::GetImageEncoders()) {
    const std::wstring mime = win::MultiByteToWide(codec.MimeType, CP_ACP);
    // The sizes are compared first because std::equal reads as many characters from the wanted
    // type as the codec's type has. "IMAGE/PNG" matches "image/png".
    if (mime.size() == wanted.size() &&
        std::equal(mime.begin(), mime.end(), wanted.begin(),
                   [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); })) {
      *clsid = codec.Clsid;
      return 0;
    }
  }
  return -static_cast<int>(ERROR_NOT_FOUND);
}

int SaveImageToMemory(const SharedBitmap &bitmap, HGLOBAL *result, const char *mimeType,
                      int quality) {
  if (!bitmap)
    return kEmptyImage;
  if (result == nullptr)
    return E_INVALIDARG;
  CLSID encoder;
  Gdiplus::EncoderParameters parameters;
  if (const int prepared = PrepareEncoder(mimeType, quality, encoder, parameters); prepared < 0)
    return prepared;
  // The size is known only after encoding, so the bytes are collected here and the block is then
  // allocated to fit.
  std::vector<std::byte> encoded;
  if (const Gdiplus::Status status = bitmap->Save(encoded, encoder, &parameters);
      status != Gdiplus::Ok)
    return Negated(status);
  win::UniqueHGlobal block(GlobalAlloc(GHND, encoded.size()));
  if (!block)
    return E_OUTOFMEMORY;
  {
    // The inner scope ends the lock before the handle is released to the caller. On the early
    // return the block is freed by its owner.
    const win::GlobalLockGuard target(block.get());
    if (target.data() == nullptr)
      return E_OUTOFMEMORY;
    std::memcpy(target.data(), encoded.data(), encoded.size());
  }
  *result = block.release();
  return static_cast<int>(encoded.size());
}

int SaveImageToFile(const SharedBitmap &bitmap, const wchar_t *path, const char *mimeType,
                    int quality) {
  if (!bitmap)
    return kEmptyImage;
  if (path == nullptr)
    return E_INVALIDARG;
  CLSID encoder;
  Gdiplus::EncoderParameters parameters;
  if (const int prepared = PrepareEncoder(mimeType, quality, encoder, parameters); prepared < 0)
    return prepared;
  const std::filesystem::path file(win::WideToMultiByte(path, CP_UTF8));
  // The status is not negated here, so callers have to test for nonzero rather than for a negative
  // result.
  return static_cast<int>(bitmap->Save(file, encoder, &parameters));
}

int LockImageBits(const SharedBitmap &bitmap, void **bits, Gdiplus::BitmapData *data, bool write,
                  int bitsPerPixel) {
  if (!bitmap)
    return kEmptyImage;
  if (bits == nullptr || data == nullptr || bitsPerPixel != 32)
    return Negated(Gdiplus::InvalidParameter);
  const unsigned mode =
      write ? Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeWrite : Gdiplus::ImageLockModeRead;
  *data = Gdiplus::BitmapData();
  if (const Gdiplus::Status status =
          bitmap->LockBits(nullptr, mode, Gdiplus::PixelFormat32bppARGB, data);
      status != Gdiplus::Ok)
    return Negated(status);
  *bits = data->Scan0;
  // With a stride of 400 bytes and 50 rows this gives 20000.
  return data->Stride * static_cast<int>(data->Height);
}

int UnlockImageBits(const SharedBitmap &bitmap, Gdiplus::BitmapData *data) {
  if (!bitmap)
    return kEmptyImage;
  const Gdiplus::Status status = bitmap->UnlockBits(data);
  return status == Gdiplus::Ok ? 0 : Negated(status);
}
