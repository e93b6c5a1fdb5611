/*
 * Turns a bitmap by copying its pixels into a new one with the sides swapped. PixelLock holds
 * source and target locked during the copy, and the holder is changed only after both are
 * released. Pixels move as 32-bit units, so the format must have four bytes per pixel.
 */
#include <control/rotatebitmap.h>

#include <algorithm>
#include <cstdint>

namespace {

// Unlocks a bitmap's pixels when it goes out of scope.
class PixelLock {
public:
  // LockBits writes into m_data while m_status is being initialised, so m_data must stay declared
  // before m_status.
  PixelLock(Gdiplus::Bitmap &bitmap, unsigned mode, Gdiplus::PixelFormat format)
      : m_bitmap(bitmap), m_status(bitmap.LockBits(nullptr, mode, format, &m_data)) {}
  // Only a lock that succeeded may be undone.
  ~PixelLock() {
    if (m_status == Gdiplus::Ok)
      m_bitmap.UnlockBits(&m_data);
  }
  PixelLock(const PixelLock &) = delete;
  PixelLock &operator=(const PixelLock &) = delete;

  Gdiplus::Status Status() const { return m_status; }
  // The offset is computed in ptrdiff_t, so large images do not overflow int and a negative stride
  // works too.
  std::uint8_t *Row(int y) const {
    return static_cast<std::uint8_t *>(m_data.Scan0) +
           static_cast<std::ptrdiff_t>(y) * m_data.Stride;
  }

private:
  Gdiplus::Bitmap &m_bitmap;
  Gdiplus::BitmapData m_data;
  Gdiplus::Status m_status;
};

} // namespace

int RotateBitmap90(SharedBitmap &image, bool toLeft) {
  if (!image)
    return -122;
  const int width = static_cast<int>(image->GetWidth());
  const int height = static_cast<int>(image->GetHeight());
  const Gdiplus::PixelFormat format = image->GetPixelFormat();
  auto turned = std::make_shared<Gdiplus::Bitmap>(height, width, format);
  if (turned->GetLastStatus() != Gdiplus::Ok)
    return -122;
  {
    PixelLock source(*image, Gdiplus::ImageLockModeRead, format);
    if (source.Status() != Gdiplus::Ok)
      return -static_cast<int>(source.Status());
    PixelLock target(*turned, Gdiplus::ImageLockModeWrite, format);
    if (target.Status() != Gdiplus::Ok)
      return -static_cast<int>(target.Status());
    // Target (x, y) comes from source (W - 1 - y, x) turning left, (y, H - 1 - x) right;
    // in square tiles, so that the column-wise side stays in the cache.
    constexpr int kTile = 64;
    for (int ty = 0; ty < width; ty += kTile)
      for (int tx = 0; tx < height; tx += kTile)
        for (int y = ty; y < std::min(ty + kTile, width); ++y) {
          auto *out = reinterpret_cast<std::uint32_t *>(target.Row(y));
          for (int x = tx; x < std::min(tx + kTile, height); ++x) {
            // For a source 3 wide and 2 high, target (0, 0) comes from (2, 0) turning left and
            // from (0, 1) turning right.
            const int sx = toLeft ? width - 1 - y : y;
            const int sy = toLeft ? x : height - 1 - x;
            out[x] = reinterpret_cast<const std::uint32_t *>(source.Row(sy))[sx];
          }
        }
  }
  image = std::move(turned);
  return 0;
}
