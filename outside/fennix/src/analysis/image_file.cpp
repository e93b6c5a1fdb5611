#include "fennix/image_file.h"

#include <climits>
#include <memory>
#include <new>
#include <optional>

#include <FreeImage.h>
#include <opencv2/imgcodecs.hpp>

#include "fennix/image_size_limit.h"
#include <win/image_bytes_check.h>
#include <win/jpeg_mat.h>

namespace fennix {

namespace {

struct MemoryClose {
  void operator()(FIMEMORY *memory) const { FreeImage_CloseMemory(memory); }
};
struct BitmapUnload {
  void operator()(FIBITMAP *bitmap) const { FreeImage_Unload(bitmap); }
};

struct DeclaredSize {
  unsigned width = 0;
  unsigned height = 0;
  unsigned bitsPerPixel = 0;
};

// The size the file's header declares, read without the pixels; nothing for bytes of no format
// whose reader can stop after the header (such a reader would make every pixel to tell).
std::optional<DeclaredSize> ReadDeclaredSize(std::span<const unsigned char> bytes) {
  std::unique_ptr<FIMEMORY, MemoryClose> memory(
      FreeImage_OpenMemory(const_cast<BYTE *>(bytes.data()), static_cast<DWORD>(bytes.size())));
  if (!memory)
    return std::nullopt;
  const FREE_IMAGE_FORMAT format =
      FreeImage_GetFileTypeFromMemory(memory.get(), static_cast<int>(bytes.size()));
  if (format == FIF_UNKNOWN || format == FIF_JPEG || !FreeImage_FIFSupportsNoPixels(format))
    return std::nullopt;
  std::unique_ptr<FIBITMAP, BitmapUnload> header(
      FreeImage_LoadFromMemory(format, memory.get(), FIF_LOAD_NOPIXELS));
  if (!header)
    return std::nullopt;
  return DeclaredSize{FreeImage_GetWidth(header.get()), FreeImage_GetHeight(header.get()),
                      FreeImage_GetBPP(header.get())};
}

// A JPEG through the guarded decoder, its frame header judged before any pixel is made.
ImageFile DecodeJpegFile(std::span<const unsigned char> bytes, int flags) {
  bool tooLarge = false;
  win::JpegMat jpeg = win::DecodeJpegMat(bytes, flags, [&](const win::JpegFrameHeader &frame) {
    tooLarge = !WithinImageSizeLimit(frame.width, frame.height, 8 * frame.components);
    return !tooLarge;
  });
  switch (jpeg.decoded.outcome) {
  case win::JpegOutcome::Decoded:
    return {ImageFileStatus::Decoded, std::move(jpeg.pixels)};
  case win::JpegOutcome::TooManyScans:
    return {ImageFileStatus::TooLarge, {}};
  case win::JpegOutcome::Refused:
    return {tooLarge ? ImageFileStatus::TooLarge : ImageFileStatus::NotAnImage, {}};
  case win::JpegOutcome::NoMemory:
    return {ImageFileStatus::NoMemory, {}};
  default:
    return {ImageFileStatus::NotAnImage, {}};
  }
}

} // namespace

ImageFile DecodeImageFile(std::span<const unsigned char> bytes, int flags) {
  ImageFile file;
  try {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX))
      return file;
    if (win::LooksLikeJpeg(bytes))
      return DecodeJpegFile(bytes, flags);
    // PNG text and image data beyond bounds are refused before a decoder spends on them.
    if (win::CheckImageBytes(bytes).verdict != win::ImageBytesVerdict::Acceptable) {
      file.status = ImageFileStatus::TooLarge;
      return file;
    }
    const auto declared = ReadDeclaredSize(bytes);
    if (!declared)
      return file;
    if (!WithinImageSizeLimit(declared->width, declared->height, declared->bitsPerPixel)) {
      file.status = ImageFileStatus::TooLarge;
      return file;
    }
    // The decoder only reads the caller's bytes.
    const cv::Mat encoded(1, static_cast<int>(bytes.size()), CV_8UC1,
                          const_cast<unsigned char *>(bytes.data()));
    file.pixels = cv::imdecode(encoded, flags);
    // The codecs may read a file another way than its header said: the pixels decide.
    if (!file.pixels.empty() &&
        !WithinImageSizeLimit(file.pixels.cols, file.pixels.rows, 8 * file.pixels.channels())) {
      file.pixels.release();
      file.status = ImageFileStatus::TooLarge;
      return file;
    }
    file.status = file.pixels.empty() ? ImageFileStatus::NotAnImage : ImageFileStatus::Decoded;
  } catch (const std::bad_alloc &) {
    file = {ImageFileStatus::NoMemory, {}};
  } catch (const cv::Exception &error) {
    file = {error.code == cv::Error::StsNoMem ? ImageFileStatus::NoMemory
                                              : ImageFileStatus::NotAnImage,
            {}};
  }
  return file;
}

} // namespace fennix
