#include <control/rotatebitmap.h>

#include <QImage>
#include <QTransform>

#include <cstdint>
#include <cstring>

namespace {

// Unlocks a bitmap's pixels when it goes out of scope.
class PixelLock {
public:
  PixelLock(Gdiplus::Bitmap &bitmap, unsigned mode, Gdiplus::PixelFormat format)
      : m_bitmap(bitmap), m_status(bitmap.LockBits(nullptr, mode, format, &m_data)) {}
  ~PixelLock() {
    if (m_status == Gdiplus::Ok)
      m_bitmap.UnlockBits(&m_data);
  }
  PixelLock(const PixelLock &) = delete;
  PixelLock &operator=(const PixelLock &) = delete;

  Gdiplus::Status Status() const { return m_status; }
  int Stride() const { return m_data.Stride; }
  std::uint8_t *Row(int y) const {
    return static_cast<std::uint8_t *>(m_data.Scan0) +
           static_cast<std::ptrdiff_t>(y) * m_data.Stride;
  }

private:
  Gdiplus::Bitmap &m_bitmap;
  Gdiplus::BitmapData m_data;
  Gdiplus::Status m_status;
};

constexpr int kBytesPerPixel = 4; // every bitmap of ours holds 32-bit pixels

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
    // Target (x, y) comes from source (W - 1 - y, x) turning left, (y, H - 1 - x) right:
    // Qt's quarter turns copy the pixels unchanged, in cache-friendly tiles.
    const QImage view(source.Row(0), width, height, source.Stride(), QImage::Format_ARGB32);
    const QImage rotated = view.transformed(QTransform().rotate(toLeft ? -90 : 90));
    if (rotated.isNull())
      return -static_cast<int>(Gdiplus::OutOfMemory);
    for (int y = 0; y < width; ++y)
      std::memcpy(target.Row(y), rotated.constScanLine(y),
                  static_cast<std::size_t>(height) * kBytesPerPixel);
  }
  image = std::move(turned);
  return 0;
}
