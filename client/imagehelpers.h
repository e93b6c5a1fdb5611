// Image operations on a shared bitmap: decoding bytes held in global memory, size,
// emptiness, the encoder of a MIME type, encoding into global memory or a file, and
// locking the pixels at 32 bits per pixel. Results: 0 or a positive value on success;
// negative on failure: -1 for an empty holder, the negated bitmap status, -1168 for a MIME
// type without encoder, or a failing COM result.
#pragma once

#include <memory>

#include <win/bitmap.h>
#include <win/global_memory.h>
#include <win/guid.h>

using SharedBitmap = std::shared_ptr<Gdiplus::Bitmap>;

// Decodes the block's bytes into the holder (replacing what it held). With handOver set the
// block belongs to this call: it is freed and *block set to null, whatever the outcome.
// 0, -8 when no bitmap object could be made, or the negated status of bytes that do not
// decode (the holder is then left as it was).
int LoadBitmapFromHGlobal(SharedBitmap &bitmap, HGLOBAL *block, BOOL handOver);

// Decodes the block's bytes (which stay the caller's) into the holder's bitmap in place of its
// pixels, reusing their memory for an image of the same size; an empty holder gets a new
// bitmap. 0, or as LoadBitmapFromHGlobal (after a failure the holder is empty).
int ReloadBitmapFromHGlobal(SharedBitmap &bitmap, HGLOBAL block);

// Width and height in pixels: 0; -1 (and 0 x 0) for an empty holder.
int GetImageSize(const SharedBitmap &bitmap, int *width, int *height);
bool IsImageEmpty(const SharedBitmap &bitmap);

// 0 with the encoder's CLSID for the MIME type (compared without case), -1168 when no
// encoder has it.
int FindImageEncoder(const char *mimeType, CLSID *clsid);

// Encodes the image (MIME type null: "image/png"; quality 0: the encoder's default) into a
// new movable block stored in *result, which then belongs to the caller: the encoded size,
// or a negative value with *result untouched.
int SaveImageToMemory(const SharedBitmap &bitmap, HGLOBAL *result, const char *mimeType,
                      int quality);

// Encodes the image into the file: 0; the positive status of a failed save; or a negative
// value before saving.
int SaveImageToFile(const SharedBitmap &bitmap, const wchar_t *path, const char *mimeType,
                    int quality);

// Locks the whole image at 32 bits per pixel (BGRA) for reading, or for writing when
// write is set: stride x height with *bits and *data filled, or a negative value.
int LockImageBits(const SharedBitmap &bitmap, void **bits, Gdiplus::BitmapData *data, bool write,
                  int bitsPerPixel);
// Unlocks what LockImageBits locked: 0, or a negative value.
int UnlockImageBits(const SharedBitmap &bitmap, Gdiplus::BitmapData *data);
