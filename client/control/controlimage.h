// One page image shown as a control's background at a zoom (per mille, 1000 = 100 %),
// inside a scrollable page, with the conversions between view coordinates (relative to the
// page) and image pixels. The page editor's pager holds one; the preview shows one alone.
#pragma once

#include <imagehelpers.h>

#include <ui/control.h>

#include <QImage>

#include <string>

namespace DuiLib {
class CContainerUI;
}

class ControlImage : public DuiLib::CControlUI {
public:
  // The rendered bitmap is registered in the window's paint manager under imageName.
  explicit ControlImage(std::string imageName);
  ~ControlImage() override;

  // Keeps a copy of the holder and renders it; the zoom.
  int SetImage(const SharedBitmap &image, bool fit);
  // Registers the bitmap as this control's background (transparent pixels on red) and sizes
  // the control for the zoom (fitted to the page's container when asked); the zoom. An empty
  // or unconvertible holder leaves no background and the zoom as it was.
  int Render(bool fit);
  // Shows no background (the image itself is kept); 0.
  int ClearImage();
  // A copy of the holder; 0.
  int GetImage(SharedBitmap &image) const;
  int GetZoom() const { return m_nZoom; }
  // Adds step, kept in 200..5000. With fit, a step of 1000 is actual size and any other
  // fits the image into the container holding the page (rounded down to tens; the zoom is
  // kept when either has no size). Sizes the control and the page's scroll bars; the zoom.
  int Zoom(int step, bool fit);
  // Turns the image a quarter turn and renders it again: 0, or the turn's or render's result.
  int Rotate(bool toLeft);

  // A view point (window client coordinates) to image pixels, clamped to the image; 0.
  int ViewToImage(int &x, int &y);
  // An image rect to view coordinates relative to the page; 0.
  int MapRect(RECT &rect, int left, int top, int right, int bottom);
  // Converts between view coordinates relative to the page and image pixels, with the page's
  // scroll position: 0, or -1 (rect unchanged) when width and height are both negative.
  int ConvertRect(RECT &rect, bool toImage);

protected:
  SharedBitmap m_image;
  int m_nZoom = 1000;
  std::string m_strImageName;

private:
  // The picture last made of m_image, so that showing the page again registers it without
  // converting the bitmap anew (pages share names; each shows its own when shown).
  QImage m_picture;
  const Gdiplus::Bitmap *m_pictureOf = nullptr;
  DuiLib::CContainerUI *Page() const;
  SIZE PageContainerSize() const;
};
