// Pagers of template boxes in an offscreen window that answers the boxes' messages as the
// template pages do: it keeps each page's recognised text (WM_BOX_OCR_RESULT) and hands it
// back when a page is written (WM_BOX_CONTENT); it records selections and, as the check
// dialog does, marks a selected box's content.
#pragma once

#include <control/controlpager.h>
#include <windowmessages.h>

#include <ui/testing/ui_test_kit.h>

#include <json/reader.h>
#include <json/value.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace templatetest {

using namespace DuiLib;

// A pager whose state and box making the tests reach.
class TestPager : public ControlPager {
public:
  using ControlPager::CreateArea;
  // The pager's live list, not a copy: adding or removing boxes while iterating over it can
  // invalidate the iteration.
  const std::list<ControlDrawer *> &Areas() const { return m_lstAreas; }
  void SetRotation(int rotation) { m_nRotation = rotation; }
  int Rotation() const { return m_nRotation; }
  int AreaType() const { return m_nAreaType; }
  int PageIdType() const { return m_nPageIdType; }
  int ChoiceLayout() const { return m_nChoiceLayout; }
  const std::string &OcrText() const { return m_strOcrText; }
  // Returns a separate vector in list order, so a test may change the pager while walking it. The
  // pointers are still the pager's boxes.
  std::vector<ControlDrawer *> AreasOfKind(int kind) const {
    std::vector<ControlDrawer *> boxes;
    for (ControlDrawer *box : m_lstAreas)
      if (box->GetKind() == kind)
        boxes.push_back(box);
    return boxes;
  }
};

class PageWindow : public uitest::SkinWindow {
public:
  // The class name does more than register the window: it also decides whether a selected box gets
  // its border coloured.
  PageWindow(std::string skin, std::string className)
      : SkinWindow(std::move(skin)), m_className(std::move(className)) {}

  // Keyed by page key, so several pagers in one window keep their texts apart.
  std::map<unsigned long, std::string> ocrTexts;
  // Box and lParam of each selection, in order of arrival. The pointers are not owned and must not
  // be followed once the box is gone.
  std::vector<std::pair<ControlDrawer *, LPARAM>> selected;
  int contentRequests = 0;

protected:
  LPCTSTR GetWindowClassName() const override { return m_className.c_str(); }
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override {
    switch (uMsg) {
    case WM_BOX_OCR_RESULT:
      // wParam carries the address of the sender's string. The text is copied, so it outlives the
      // message, and a later result for the same page replaces it.
      ocrTexts[static_cast<unsigned long>(lParam)] = *reinterpret_cast<std::string *>(wParam);
      bHandled = TRUE;
      return 0;
    case WM_BOX_CONTENT:
      // The kept text is appended to whatever the caller's string already holds. A page with no
      // result yet adds nothing, though the lookup leaves an empty entry for it in the map.
      ++contentRequests;
      *reinterpret_cast<std::string *>(wParam) += ocrTexts[static_cast<unsigned long>(lParam)];
      bHandled = TRUE;
      return 0;
    case WM_BOX_SELECTED: {
      auto *box = reinterpret_cast<ControlDrawer *>(wParam);
      selected.emplace_back(box, lParam);
      // Under any other class name the selection is just recorded and the box keeps its look.
      if (m_className == "CheckTemplateWindow" && box->GetContent())
        box->GetContent()->SetBorderColor(0xFFEE0000);
      bHandled = TRUE;
      return 0;
    }
    default:
      return SkinWindow::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    }
  }

private:
  std::string m_className;
};

// A white page of the size.
inline SharedBitmap BlankPage(int width, int height) {
  auto bitmap = std::make_shared<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppRGB);
  Gdiplus::BitmapData data;
  EXPECT_EQ(
      bitmap->LockBits(nullptr, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppRGB, &data),
      Gdiplus::Ok);
  for (int y = 0; y < height; ++y) {
    // Rows are found through Stride, which is in bytes and need not equal width times four.
    // Widening y first keeps the product from overflowing an int.
    auto *row = reinterpret_cast<std::uint32_t *>(static_cast<std::uint8_t *>(data.Scan0) +
                                                  static_cast<std::ptrdiff_t>(y) * data.Stride);
    std::fill(row, row + width, 0xFFFFFFFFu);
  }
  bitmap->UnlockBits(&data);
  return bitmap;
}

inline Json::Value ParseJson(const std::string &text) {
  Json::Value value;
  const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
  // that returns one. Bad text therefore fails the test but still returns to the caller.
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, nullptr)) << text;
  return value;
}

// The order is left, top, right, bottom: Rect(10, 20, 110, 60) gives [10,20,110,60], a box 100
// wide and 40 high.
inline Json::Value Rect(int l, int t, int r, int b) {
  Json::Value rect(Json::arrayValue);
  for (int edge : {l, t, r, b})
    rect.append(edge);
  return rect;
}

class PagerFixture : public ::testing::Test {
protected:
  void SetUp() override { kit = std::make_unique<uitest::UiTestKit>(); }
  void TearDown() override {
    // The window goes before the kit it was run with; the declaration order below gives the same
    // sequence if TearDown is skipped.
    window.reset();
    kit.reset();
  }

  // A window whose "Holder" takes the pagers; the check dialog's class makes its boxes the
  // check dialog's.
  void OpenWindow(const char *className = "SkinWindow", int width = 900, int height = 700) {
    // The size is given both in the skin and to Create, so the two have to change together.
    window = std::make_unique<PageWindow>(
        std::string("<Window size=\"") + std::to_string(width) + "," + std::to_string(height) +
            "\"><VerticalLayout name=\"Holder\" bkcolor=\"#FFE9EEF3\"/></Window>",
        className);
    ASSERT_TRUE(window->Create(nullptr, className, UI_WNDSTYLE_FRAME, 0, 0, 0, width, height));
    // Pending layout and creation events are run before the holder is looked up.
    kit->PumpUntilIdle();
    holder = kit->Find<CContainerUI>(*window, "Holder");
    ASSERT_NE(holder, nullptr);
  }
  TestPager *AddPager(unsigned long pageKey = 0x10001) {
    // The holder takes ownership, so tests must not delete the pager, and the pointer is good
    // until the window is destroyed. The key is set once the pager is in the window.
    auto *pager = new TestPager;
    holder->Add(pager);
    pager->SetPageKey(pageKey);
    kit->PumpUntilIdle();
    return pager;
  }

  std::unique_ptr<uitest::UiTestKit> kit;
  std::unique_ptr<PageWindow> window;
  // Points into the window's control tree; set by OpenWindow, which has to run before AddPager.
  CContainerUI *holder = nullptr;
};

} // namespace templatetest
