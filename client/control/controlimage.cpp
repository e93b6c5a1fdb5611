#include <control/controlimage.h>
#include <control/rotatebitmap.h>

#include <ui/container.h>
#include <ui/paint_manager.h>
#include <ui/scroll_bar.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

using namespace DuiLib;

constexpr int kMinZoom = 200;
constexpr int kMaxZoom = 5000;
constexpr int kActualSize = 1000;
constexpr QRgb kTransparentBackground = 0xFFFF0000;

// The bitmap as an opaque picture for the toolkit: transparent pixels over red; an opaque
// bitmap's pixels are shared, not copied. Nothing when the holder is empty or its pixels
// cannot be read.
std::optional<QImage> ToOpaqueImage(const SharedBitmap &image) {
  if (!image)
    return std::nullopt;
  const QImage pixels = image->SharedPixels();
  if (pixels.isNull())
    return std::nullopt;
  if (!pixels.hasAlphaChannel())
    return pixels;
  QImage opaque(pixels.size(), QImage::Format_RGB32);
  if (opaque.isNull())
    return std::nullopt;
  opaque.fill(kTransparentBackground);
  QPainter painter(&opaque);
  painter.drawImage(0, 0, pixels);
  return opaque;
}

// The bar is a child of the container itself: a search through the pages' boxes would cost
// every box placed a walk over all of them.
int ScrollPosOf(CContainerUI *container, const char *name) {
  for (int i = 0; container && i < container->GetCount(); ++i)
    if (CControlUI *child = container->GetItemAt(i); child->GetName() == name)
      if (auto *bar = dynamic_cast<CScrollBarUI *>(child))
        return bar->GetScrollPos();
  return 0;
}

} // namespace

ControlImage::ControlImage(std::string imageName) : m_strImageName(std::move(imageName)) {
  SetMouseEnabled(false); // the page takes the mouse
}

ControlImage::~ControlImage() = default;

CContainerUI *ControlImage::Page() const {
  return m_pParent ? static_cast<CContainerUI *>(m_pParent->GetInterface(DUI_CTR_CONTAINER))
                   : nullptr;
}

SIZE ControlImage::PageContainerSize() const {
  CContainerUI *page = Page();
  if (!page)
    return SIZE{};
  const CControlUI *holder = page->GetParent() ? page->GetParent() : page;
  return SIZE{holder->GetWidth(), holder->GetHeight()};
}

int ControlImage::SetImage(const SharedBitmap &image, bool fit) {
  m_image = image;
  m_pictureOf = nullptr; // the caller may have drawn on the bitmap it hands over again
  return Render(fit);
}

int ControlImage::Render(bool fit) {
  if (m_pictureOf != m_image.get() || m_picture.isNull()) {
    std::optional<QImage> picture = ToOpaqueImage(m_image);
    m_picture = picture ? std::move(*picture) : QImage();
    m_pictureOf = m_image.get();
  }
  if (m_pManager && !m_picture.isNull()) {
    m_pManager->RemoveImage(m_strImageName.c_str());
    m_pManager->AddImage(m_strImageName.c_str(), m_picture);
    SetBkImage(m_strImageName.c_str());
    NeedUpdate();
    NeedParentUpdate();
  } else {
    SetBkImage("");
  }
  return Zoom(0, fit);
}

int ControlImage::ClearImage() {
  SetBkImage("");
  NeedParentUpdate();
  return 0;
}

int ControlImage::GetImage(SharedBitmap &image) const {
  image = m_image;
  return 0;
}

int ControlImage::Zoom(int step, bool fit) {
  int width = 0, height = 0;
  GetImageSize(m_image, &width, &height);
  const SIZE container = PageContainerSize();
  int zoom = std::clamp(m_nZoom + step, kMinZoom, kMaxZoom);
  if (fit && step == kActualSize) {
    zoom = kActualSize;
  } else if (fit) {
    if (width > 0 && height > 0 && container.cx > 0 && container.cy > 0) {
      const int fitted =
          std::min(container.cx * 1000 / width / 10 * 10, container.cy * 1000 / height / 10 * 10);
      // A container far smaller than the image would fit at 0: keep the zoom instead.
      zoom = fitted > 0 ? fitted : m_nZoom;
    } else {
      zoom = m_nZoom;
    }
  }
  m_nZoom = zoom;

  const int fixedWidth = width * zoom / 1000;
  const int fixedHeight = height * zoom / 1000;
  SetFixedWidth(fixedWidth);
  SetFixedHeight(fixedHeight);
  // The toolkit caps sizes without a maximum at 9999; a page at a high zoom is larger.
  SetMaxWidth(std::max(fixedWidth, 1));
  SetMaxHeight(std::max(fixedHeight, 1));

  if (CContainerUI *page = Page()) {
    const int dx = fixedWidth - container.cx;
    const int dy = fixedHeight - container.cy;
    page->EnableScrollBar(dy > 0, dx > 0);
    if (CScrollBarUI *bar = page->GetHorizontalScrollBar())
      bar->SetScrollRange(bar->GetFixedHeight() + dx);
    if (CScrollBarUI *bar = page->GetVerticalScrollBar())
      bar->SetScrollRange(bar->GetFixedWidth() + dy);
    // Lays the page out now, so its scroll position is the one the view shows when the
    // boxes over the image are placed next.
    page->SetPos(page->GetPos(), false);
  }
  return zoom;
}

int ControlImage::Rotate(bool toLeft) {
  const int turned = RotateBitmap90(m_image, toLeft);
  return turned == 0 ? Render(false) : turned;
}

int ControlImage::ConvertRect(RECT &rect, bool toImage) {
  // In 64 bits and clamped back: a rect from a template or a far scroll never overflows.
  std::int64_t w = std::int64_t(rect.right) - rect.left;
  std::int64_t h = std::int64_t(rect.bottom) - rect.top;
  if (w < 0 && h < 0)
    return -1;
  CContainerUI *page = Page();
  const SIZE scroll = page ? page->GetScrollPos() : SIZE{};
  const std::int64_t zoom = m_nZoom;
  std::int64_t left = 0, top = 0;
  if (toImage) {
    left = (std::int64_t(rect.left) + scroll.cx) * 1000 / zoom;
    top = (std::int64_t(rect.top) + scroll.cy) * 1000 / zoom;
    w = w * 1000 / zoom;
    h = h * 1000 / zoom;
  } else {
    // Only the template check dialog has these bars, beside its pages.
    CContainerUI *around =
        page && page->GetParent()
            ? static_cast<CContainerUI *>(page->GetParent()->GetInterface(DUI_CTR_CONTAINER))
            : nullptr;
    left =
        std::int64_t(rect.left) * zoom / 1000 - scroll.cx - ScrollPosOf(around, "ScrollHorizontal");
    top = std::int64_t(rect.top) * zoom / 1000 - scroll.cy - ScrollPosOf(around, "ScrollVertical");
    w = w * zoom / 1000;
    h = h * zoom / 1000;
  }
  const auto clamped = [](std::int64_t value) {
    constexpr std::int64_t kLimit = std::int64_t(1) << 29; // differences still fit
    return static_cast<LONG>(std::clamp(value, -kLimit, kLimit));
  };
  rect.left = clamped(left);
  rect.top = clamped(top);
  rect.right = clamped(left + w);
  rect.bottom = clamped(top + h);
  return 0;
}

int ControlImage::ViewToImage(int &x, int &y) {
  if (CContainerUI *page = Page()) {
    x -= page->GetPos().left;
    y -= page->GetPos().top;
  }
  x = std::max(x, 0);
  y = std::max(y, 0);
  RECT rect{x, y, x, y};
  ConvertRect(rect, true);
  int width = 0, height = 0;
  GetImageSize(m_image, &width, &height);
  x = std::min(static_cast<int>(rect.left), std::max(width, 0));
  y = std::min(static_cast<int>(rect.top), std::max(height, 0));
  return 0;
}

int ControlImage::MapRect(RECT &rect, int left, int top, int right, int bottom) {
  rect = RECT{left, top, right, bottom};
  ConvertRect(rect, false);
  return 0;
}
