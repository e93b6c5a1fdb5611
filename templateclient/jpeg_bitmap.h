// JPEG uploads decoded by the guarded decoder into the image library's bitmaps, with the
// image library's own JPEG settings and pixel layout, so a stored page is what it stored before.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include <FreeImage.h>

#include <win/guarded_jpeg.h>

struct FreeImageUnload {
  void operator()(FIBITMAP *bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, FreeImageUnload>;

struct JpegBitmap {
  win::JpegDecoded decoded; // with the ICC profile the file carries
  Bitmap bitmap;            // 8-bit grey or 24-bit colour; set when decoded
};

// takes judges the frame header before any pixel is made.
JpegBitmap decodeJpegBitmap(std::span<const std::uint8_t> bytes,
                            const std::function<bool(const win::JpegFrameHeader &)> &takes);
