// For the template editor's tests: generated pages as page images and back, and a window in
// which a scripted mouse draws on pagers.
#pragma once

#include "template_test_support.h"

#include <imagehelpers.h>

#include <ui/key_state.h>

#include <sheetgen/sheet_template.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace templatetest {

// The image as a page image, decoded as a stored page is.
inline SharedBitmap BitmapOf(const cv::Mat &image) {
  std::vector<unsigned char> png;
  cv::imencode(".png", image, png);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, png.size());
  std::memcpy(GlobalLock(block), png.data(), png.size());
  GlobalUnlock(block);
  SharedBitmap bitmap;
  EXPECT_EQ(LoadBitmapFromHGlobal(bitmap, &block, TRUE), 0);
  return bitmap;
}

// A page image's pixels as 32-bit rows (empty when they cannot be locked).
inline cv::Mat PixelsOf(const SharedBitmap &bitmap) {
  void *bits = nullptr;
  Gdiplus::BitmapData data{};
  if (LockImageBits(bitmap, &bits, &data, false, 32) <= 0)
    return {};
  cv::Mat pixels = cv::Mat(static_cast<int>(data.Height), static_cast<int>(data.Width), CV_8UC4,
                           bits, static_cast<std::size_t>(data.Stride))
                       .clone();
  UnlockImageBits(bitmap, &data);
  return pixels;
}

inline RECT Grown(const sheetgen::TemplateRect &r, int by) {
  return RECT{r.left - by, r.top - by, r.right + by, r.bottom + by};
}

// The left button reads as held (the asynchronous key state) while leftDown is set.
class DrawingFixture : public PagerFixture {
protected:
  void SetUp() override {
    PagerFixture::SetUp();
    OpenWindow("SkinWindow", 1400, 1000);
    m_previous = SetAsyncButtonState([this](int vk) { return vk == VK_LBUTTON && leftDown; });
  }
  void TearDown() override {
    SetAsyncButtonState(m_previous);
    PagerFixture::TearDown();
  }

  // The view point of an image point on the page.
  static POINT View(ControlPager *page, int x, int y) {
    RECT view{};
    page->MapRect(view, RECT{x, y, x + 1, y + 1});
    return POINT{view.left, view.top};
  }
  void Mouse(ControlPager *page, int type, POINT pt, WORD keys) {
    window->GetPaintManager()->DispatchMouse(page, type, pt, keys);
    kit->PumpUntilIdle();
  }

  bool leftDown = false;

private:
  AsyncButtonState m_previous;
};

} // namespace templatetest
