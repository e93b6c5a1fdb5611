// Page views: the image control's zoom, fit, scroll bars and conversions; quarter turns of
// a bitmap; the pager's show, hide and turn, many boxes shown and dropped in slices; region
// boxes over the image, and their clicks.
#include <control/controlpager.h>
#include <control/rotatebitmap.h>
#include <windowmessages.h>

#include <ui/scroll_bar.h>
#include <ui/testing/ui_test_kit.h>
#include <ui/ui_slices.h>

#include <win/desktop.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace DuiLib;

namespace {

using PixelOf = std::function<std::uint32_t(int x, int y)>;

// A page of the given size and 32-bit format whose pixels (BGRA, as 0xAARRGGBB) come from
// the function.
SharedBitmap MakePage(int width, int height, const PixelOf &pixel,
                      Gdiplus::PixelFormat format = Gdiplus::PixelFormat32bppRGB) {
  auto bitmap = std::make_shared<Gdiplus::Bitmap>(width, height, format);
  Gdiplus::BitmapData data;
  EXPECT_EQ(bitmap->LockBits(nullptr, Gdiplus::ImageLockModeWrite, format, &data), Gdiplus::Ok);
  for (int y = 0; y < height; ++y) {
    // Rows are found through Stride, counted in bytes, because a row can be longer than width * 4
    // and the stride can be negative. Hence the byte pointer and the signed offset.
    auto *row = reinterpret_cast<std::uint32_t *>(static_cast<std::uint8_t *>(data.Scan0) +
                                                  static_cast<std::ptrdiff_t>(y) * data.Stride);
    for (int x = 0; x < width; ++x)
      row[x] = pixel(x, y);
  }
  bitmap->UnlockBits(&data);
  return bitmap;
}

SharedBitmap SolidPage(int width, int height, std::uint32_t colour) {
  return MakePage(width, height, [colour](int, int) { return colour; });
}

// Locks a single pixel in the bitmap's own format, so the value comes back unconverted, alpha
// included. The bitmap must not be locked elsewhere at the time.
std::uint32_t PixelAt(const SharedBitmap &bitmap, int x, int y) {
  Gdiplus::BitmapData data;
  Gdiplus::Rect one{x, y, 1, 1};
  EXPECT_EQ(bitmap->LockBits(&one, Gdiplus::ImageLockModeRead, bitmap->GetPixelFormat(), &data),
            Gdiplus::Ok);
  const std::uint32_t value = *static_cast<const std::uint32_t *>(data.Scan0);
  bitmap->UnlockBits(&data);
  return value;
}

// Every pixel tells its place (and, with alpha, a varying transparency).
std::uint32_t PlacePixel(int x, int y) {
  // x sits above the low 12 bits and y within them, so values are unique while both stay below
  // 4096: (5, 7) gives 0xFF005007.
  return 0xFF000000u | (static_cast<std::uint32_t>(x) << 12) | static_cast<std::uint32_t>(y);
}
std::uint32_t PlacePixelWithAlpha(int x, int y) {
  // The alpha runs from 0 at (0, 0) upward, so a turn that blended or premultiplied the colours
  // would change the values.
  return (static_cast<std::uint32_t>((x * 7 + y * 3) % 256) << 24) |
         (static_cast<std::uint32_t>(x) << 12) | static_cast<std::uint32_t>(y);
}

// A pager whose state the tests read.
class TestPager : public ControlPager {
public:
  ControlImage *Image() const { return m_pImage; }
  int Rotation() const { return m_nRotation; }
  const std::list<ControlDrawer *> &Areas() const { return m_lstAreas; }
};

// A test window that records the region boxes' posted clicks.
class RecordingWindow : public uitest::SkinWindow {
public:
  using SkinWindow::SkinWindow;
  std::vector<LPARAM> clickedTags;

protected:
  // Keeps the lParam of each click, which carries the box's tag, in order of arrival. Other
  // messages go on to the base window.
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override {
    if (uMsg == WM_BOX_CLICKED) {
      EXPECT_EQ(wParam, 0u);
      clickedTags.push_back(lParam);
      bHandled = TRUE;
      return 0;
    }
    return SkinWindow::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
  }
};

constexpr std::uint32_t kRed = 0xFFD02020;
constexpr std::uint32_t kBlue = 0xFF2040C0;
// Has to match the bkcolor in the window descriptions, since tests compare grabbed pixels with it
// exactly.
constexpr std::uint32_t kBackground = 0xFFE9EEF3;

// The kit is made first, then OpenWindow builds the window and finds the holder, then AddPager
// puts pages into it. The holder, pagers and boxes are raw pointers into the window's control tree
// and must not be used once the window is reset or the control removed.
class PageViewTest : public ::testing::Test {
protected:
  void SetUp() override { kit = std::make_unique<uitest::UiTestKit>(); }
  void TearDown() override {
    // The window goes before the kit, the reverse of the order in which they were made.
    window.reset();
    kit.reset();
  }

  // A 900 x 600 holder (the container that holds the pages) in a window.
  void OpenWindow(const char *body = R"(<VerticalLayout name="Holder" bkcolor="#FFE9EEF3"/>)",
                  int width = 900, int height = 600) {
    window = std::make_unique<RecordingWindow>(std::string("<Window size=\"") +
                                               std::to_string(width) + "," +
                                               std::to_string(height) + "\">" + body + "</Window>");
    ASSERT_TRUE(window->Create(nullptr, "SkinWindow", UI_WNDSTYLE_FRAME, 0, 0, 0, width, height));
    kit->PumpUntilIdle();
    holder = kit->Find<CContainerUI>(*window, "Holder");
    // An ASSERT in a helper returns from the helper only; the calling test runs on.
    ASSERT_NE(holder, nullptr);
  }
  TestPager *AddPager(const SharedBitmap &page, const char *name = "ImageLayoutCurrent") {
    auto *pager = new TestPager;
    // The holder owns the pager from here on. It is placed before it gets its image, and ShowPage
    // is needed because SetImage leaves the page hidden.
    holder->Add(pager);
    pager->SetImage(page, false, name);
    pager->ShowPage();
    kit->PumpUntilIdle();
    return pager;
  }
  // A region box laid out over the image rect.
  ControlDrawer *AddBox(TestPager *pager, int tag, const RECT &area) {
    EXPECT_EQ(pager->AddArea(tag, area), 0);
    kit->PumpUntilIdle();
    // New boxes are added at the end of the list, so the last one is the box just made.
    return pager->Areas().back();
  }
  QRgb GrabAt(int x, int y) { return kit->Grab(*window).pixel(x, y); }

  std::unique_ptr<uitest::UiTestKit> kit;
  std::unique_ptr<RecordingWindow> window;
  CContainerUI *holder = nullptr;
};

// --- The image control's zoom, fit and scroll bars -----------------------------------------

TEST_F(PageViewTest, ZoomStepsStayWithinTheirRangeAndSizeTheControl) {
  OpenWindow();
  TestPager *pager = AddPager(SolidPage(40, 30, kRed));
  // Zoom counts in thousandths and is held to 200 to 5000: 4900 + 200 stops at 5000, 300 - 200 at
  // 200. At 5000 the 40 x 30 page measures 200 x 150.
  struct Case {
    int from, step, expected;
  } cases[] = {{4900, 200, 5000}, {300, -200, 200}, {1000, 100, 1100}, {250, -100, 200}};
  for (const Case &c : cases) {
    // Zoom takes a step, not a target, so the difference to the current value brings the page to
    // the case's starting point.
    pager->Zoom(c.from - pager->GetZoom(), false);
    ASSERT_EQ(pager->GetZoom(), c.from);
    EXPECT_EQ(pager->Zoom(c.step, false), c.expected) << c.from << " + " << c.step;
    kit->PumpUntilIdle();
    EXPECT_EQ(pager->Image()->GetWidth(), 40 * c.expected / 1000);
    EXPECT_EQ(pager->Image()->GetHeight(), 30 * c.expected / 1000);
  }
}

TEST_F(PageViewTest, FitTakesTheContainerRoundedDownToTensAndStepThousandIsActualSize) {
  OpenWindow();
  TestPager *pager = AddPager(SolidPage(2480, 3508, kRed));
  // 900000 / 2480 = 362 -> 360, 600000 / 3508 = 171 -> 170.
  EXPECT_EQ(pager->Zoom(0, true), 170);
  // With the second argument set the step is not added: 1000 means actual size, and -300 fits the
  // page again instead of giving 700.
  EXPECT_EQ(pager->Zoom(1000, true), 1000);
  EXPECT_EQ(pager->Zoom(-300, true), 170);
}

TEST_F(PageViewTest, FitKeepsTheZoomWithoutAnImageOrAContainerSize) {
  OpenWindow();
  // An empty holder still gives the pager an image control, whose zoom starts at 1000; the step of
  // 500 makes 1500, and the fit has nothing to measure and leaves it.
  TestPager *pager = AddPager(SharedBitmap());
  pager->Zoom(500, false);
  EXPECT_EQ(pager->Zoom(0, true), 1500);
  EXPECT_STREQ(pager->Image()->GetBkImage(), "");

  // Has an image but no parent, so there is no container size to fit to and the zoom stays at its
  // initial 1000.
  ControlImage alone("Unplaced");
  alone.SetImage(SolidPage(100, 100, kRed), false);
  EXPECT_EQ(alone.Zoom(0, true), 1000);
}

TEST_F(PageViewTest, ScrollBarsOnlyAlongTheAxesTheImageExceeds) {
  OpenWindow();
  struct Case {
    int width, height, zoom;
    bool horizontal, vertical;
  } cases[] = {
      {400, 300, 1000, false, false}, {400, 300, 2000, false, false}, // 800 x 600 fits
      {400, 300, 2500, true, true},   {1000, 200, 1000, true, false},
      {200, 1000, 1000, false, true},
  };
  for (const Case &c : cases) {
    TestPager *pager = AddPager(SolidPage(c.width, c.height, kRed));
    pager->Zoom(c.zoom - pager->GetZoom(), false);
    kit->PumpUntilIdle();
    // A bar may be missing altogether or exist but be hidden; both count as not shown.
    auto shown = [](CScrollBarUI *bar) { return bar != nullptr && bar->IsVisible(); };
    EXPECT_EQ(shown(pager->GetHorizontalScrollBar()), c.horizontal)
        << c.width << "x" << c.height << " at " << c.zoom;
    EXPECT_EQ(shown(pager->GetVerticalScrollBar()), c.vertical)
        << c.width << "x" << c.height << " at " << c.zoom;
    if (c.horizontal && c.vertical) {
      // The whole image can be scrolled into view, and no further.
      const RECT page = pager->GetPos();
      // Each bar takes 10 pixels from the other axis. On a 900 x 600 page the 1000 x 750 image
      // gives ranges of 1000 - 890 = 110 and 750 - 590 = 160.
      EXPECT_EQ(pager->GetHorizontalScrollBar()->GetScrollRange(),
                c.width * c.zoom / 1000 - (RectWidth(page) - 10));
      EXPECT_EQ(pager->GetVerticalScrollBar()->GetScrollRange(),
                c.height * c.zoom / 1000 - (RectHeight(page) - 10));
    }
    // Takes the page out, so the next case's pager has the holder to itself instead of sharing its
    // height.
    holder->Remove(pager);
    kit->PumpUntilIdle();
  }
}

// --- Conversions ---------------------------------------------------------------------------

class ConversionTest : public PageViewTest {
protected:
  // A 1000 x 800 page at 200 % scrolled to (40, 70); beside it, optionally, the check
  // dialog's own bars at 7 and 9.
  void OpenScrolled(bool checkDialogBars) {
    OpenWindow();
    if (checkDialogBars)
      for (auto [name, pos] : {std::pair{"ScrollHorizontal", 7}, std::pair{"ScrollVertical", 9}}) {
        auto *bar = new CScrollBarUI;
        bar->SetName(name);
        // Floating keeps the bar out of the vertical layout, so the pager still gets the whole
        // holder.
        bar->SetFloat(true);
        bar->SetFixedWidth(10);
        bar->SetFixedHeight(10);
        bar->SetScrollRange(100);
        holder->Add(bar);
        bar->SetScrollPos(pos);
      }
    pager = AddPager(SolidPage(1000, 800, kRed));
    // A step of 1000 on top of the initial 1000 makes 200 %, at which the 2000 x 1600 image leaves
    // room to scroll both ways.
    pager->Zoom(1000, false);
    kit->PumpUntilIdle();
    pager->SetScrollPos(SIZE{40, 70});
    kit->PumpUntilIdle();
    // The expected numbers in the tests rest on this exact position, so a clamped scroll has to
    // show up here first.
    ASSERT_EQ(pager->GetScrollPos().cx, 40);
    ASSERT_EQ(pager->GetScrollPos().cy, 70);
  }
  TestPager *pager = nullptr;
};

// To the image the scroll is added and the zoom divided out: (10 + 40) / 2 = 25 and (20 + 70) / 2
// = 45. On the way back the check dialog's bars are subtracted too, so with them 25 becomes 25 * 2
// - 40 - 7 = 3. A round trip therefore returns the first rect only without those bars.
TEST_F(ConversionTest, RectsConvertBothWaysWithTheScrollPosition) {
  for (bool bars : {false, true}) {
    SCOPED_TRACE(bars ? "with the check dialog's bars" : "without them");
    OpenScrolled(bars);
    RECT rect{10, 20, 110, 220};
    EXPECT_EQ(pager->Image()->ConvertRect(rect, true), 0);
    EXPECT_TRUE(rect == (RECT{25, 45, 75, 145}));
    EXPECT_EQ(pager->Image()->ConvertRect(rect, false), 0);
    const LONG hx = bars ? 7 : 0, vy = bars ? 9 : 0;
    EXPECT_TRUE(rect == (RECT{10 - hx, 20 - vy, 110 - hx, 220 - vy}))
        << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom;
    // MapRect takes the image coordinates as four numbers and must agree with ConvertRect towards
    // the view, the extra bars included.
    RECT mapped;
    EXPECT_EQ(pager->Image()->MapRect(mapped, 25, 45, 75, 145), 0);
    EXPECT_TRUE(mapped == rect);
    // Closes this window before the next round opens its own; pager and holder dangle until then.
    window.reset();
  }
}

TEST_F(ConversionTest, ARectWithNegativeWidthAndHeightIsRefused) {
  OpenScrolled(false);
  // Refused in both directions, and the rect is left as it was passed in.
  RECT both{100, 100, 50, 50};
  EXPECT_EQ(pager->Image()->ConvertRect(both, true), -1);
  EXPECT_TRUE(both == (RECT{100, 100, 50, 50}));
  EXPECT_EQ(pager->Image()->ConvertRect(both, false), -1);
  EXPECT_TRUE(both == (RECT{100, 100, 50, 50}));
  // One negative side is still converted, and stays negative: left (100 + 40) / 2 = 70, right (50
  // + 40) / 2 = 45.
  RECT one{100, 100, 50, 150}; // only the width is negative
  EXPECT_EQ(pager->Image()->ConvertRect(one, true), 0);
  EXPECT_TRUE(one == (RECT{70, 85, 45, 110}));
}

// A point is first held to the page and then converted, so one above and left of it gives the
// scrolled corner (40 / 2, 70 / 2) = (20, 35), not (0, 0). At the far end the result is the
// image's width and height, one past its last pixel.
TEST_F(ConversionTest, ViewPointsGoToImagePixelsClampedToTheImage) {
  OpenScrolled(false);
  const RECT page = pager->GetPos();
  struct Case {
    POINT view, image;
  } cases[] = {
      {{page.left + 10, page.top + 20}, {25, 45}},
      {{page.left - 50, page.top - 50}, {20, 35}}, // left of and above the page: its corner
      {{page.left + 5000, page.top + 5000}, {1000, 800}},
  };
  for (const Case &c : cases) {
    int x = c.view.x, y = c.view.y;
    EXPECT_EQ(pager->MapPoint(x, y), 0);
    EXPECT_EQ(x, c.image.x) << c.view.x;
    EXPECT_EQ(y, c.image.y) << c.view.y;
  }
}

// --- Quarter turns ---------------------------------------------------------------------------

TEST(RotateBitmap, QuarterTurnsMovePixelsAsDrawnInBothFormats) {
  // Unequal sides, so a turn that mixed up width and height would be noticed.
  constexpr int W = 7, H = 4;
  for (auto [format, pixel] : {std::pair{Gdiplus::PixelFormat32bppRGB, &PlacePixel},
                               std::pair{Gdiplus::PixelFormat32bppARGB, &PlacePixelWithAlpha}}) {
    for (bool left : {true, false}) {
      SCOPED_TRACE(std::string(left ? "left" : "right") +
                   (format == Gdiplus::PixelFormat32bppARGB ? ", ARGB" : ", RGB"));
      SharedBitmap page = MakePage(W, H, pixel, format);
      // Keeps the first bitmap alive, so the comparison after the turn cannot meet a new bitmap at
      // a reused address.
      const SharedBitmap source = page;
      ASSERT_EQ(RotateBitmap90(page, left), 0);
      ASSERT_NE(page, source);
      ASSERT_EQ(page->GetWidth(), static_cast<unsigned>(H));
      ASSERT_EQ(page->GetHeight(), static_cast<unsigned>(W));
      EXPECT_EQ(page->GetPixelFormat(), format);
      // The loops run over the turned bitmap, W high and H wide. Its pixel (0, 0) comes from (6,
      // 0), the top right corner, after a left turn, and from (0, 3), the bottom left one, after a
      // right turn.
      for (int y = 0; y < W; ++y)
        for (int x = 0; x < H; ++x)
          ASSERT_EQ(PixelAt(page, x, y), left ? pixel(W - 1 - y, x) : pixel(y, H - 1 - x))
              << x << "," << y;
      // Three more turns the same way give the first pixels back.
      for (int turn = 0; turn < 3; ++turn)
        ASSERT_EQ(RotateBitmap90(page, left), 0);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          ASSERT_EQ(PixelAt(page, x, y), pixel(x, y));
    }
  }
}

// The lock held here keeps RotateBitmap90 from locking the source, so it fails with -8. An empty
// holder gives -122. In both cases the holder must still hold what it held before.
TEST(RotateBitmap, ALockedSourceOrAnEmptyHolderLeavesTheHolderAlone) {
  SharedBitmap page = MakePage(5, 3, PlacePixel);
  const SharedBitmap before = page;
  Gdiplus::BitmapData data;
  ASSERT_EQ(
      page->LockBits(nullptr, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat32bppRGB, &data),
      Gdiplus::Ok);
  EXPECT_EQ(RotateBitmap90(page, true), -8);
  EXPECT_EQ(page, before);
  page->UnlockBits(&data);
  EXPECT_EQ(page->GetWidth(), 5u);

  SharedBitmap empty;
  EXPECT_EQ(RotateBitmap90(empty, false), -122);
  EXPECT_EQ(empty, nullptr);
}

// --- The pager -----------------------------------------------------------------------------

TEST_F(PageViewTest, APagerWithoutImageAnswersItsDefaults) {
  OpenWindow();
  auto *pager = new TestPager;
  holder->Add(pager);
  // Filled beforehand, to show that a failing GetImage does not clear the caller's holder.
  SharedBitmap image = SolidPage(2, 2, kRed);
  EXPECT_EQ(pager->GetImage(image), -1);
  EXPECT_NE(image, nullptr);
  // The 100 lies under the image control's floor of 200: without an image that range does not
  // apply.
  EXPECT_EQ(pager->Zoom(100, false), 100);
  EXPECT_EQ(pager->GetZoom(), 100);
  EXPECT_EQ(pager->Rotate(true, true), 0);
  EXPECT_EQ(pager->Rotation(), 0);
}

TEST_F(PageViewTest, SetImageLeavesThePageHiddenUntilShownAndHidePageCanDropTheBackground) {
  OpenWindow();
  auto *pager = new TestPager;
  holder->Add(pager);
  const SharedBitmap page = SolidPage(300, 200, kRed);
  EXPECT_EQ(pager->SetImage(page, false, "ImageLayoutCurrent"), 0);
  kit->PumpUntilIdle();
  EXPECT_FALSE(pager->IsVisible());
  EXPECT_EQ(GrabAt(50, 50), kBackground);
  // The pager hands back the very bitmap it was given, not a copy, which is why drawing on it
  // later in this test can reach the page.
  SharedBitmap held;
  EXPECT_EQ(pager->GetImage(held), 0);
  EXPECT_EQ(held, page);
  EXPECT_FALSE(pager->Image()->IsMouseEnabled());

  pager->ShowPage();
  kit->PumpUntilIdle();
  EXPECT_TRUE(pager->IsVisible());
  EXPECT_EQ(GrabAt(50, 50), kRed);

  pager->HidePage(false);
  kit->PumpUntilIdle();
  EXPECT_FALSE(pager->IsVisible());
  EXPECT_STREQ(pager->Image()->GetBkImage(), "ImageLayoutCurrent");
  // Only the name of the background is dropped; the bitmap stays with the pager.
  pager->HidePage(true);
  EXPECT_STREQ(pager->Image()->GetBkImage(), "");
  pager->ShowPage(); // the image is still held and shows again
  kit->PumpUntilIdle();
  EXPECT_EQ(GrabAt(50, 50), kRed);

  // The same holder handed over again after drawing on it shows what was drawn.
  Gdiplus::BitmapData data;
  ASSERT_EQ(
      page->LockBits(nullptr, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppRGB, &data),
      Gdiplus::Ok);
  for (unsigned y = 0; y < data.Height; ++y)
    std::fill_n(reinterpret_cast<std::uint32_t *>(static_cast<std::uint8_t *>(data.Scan0) +
                                                  static_cast<std::ptrdiff_t>(y) * data.Stride),
                data.Width, kBlue);
  page->UnlockBits(&data);
  // Pointer and name are the same as before, so a shortcut that compared either would go on
  // showing red.
  pager->SetImage(page, false, "ImageLayoutCurrent");
  pager->ShowPage();
  kit->PumpUntilIdle();
  EXPECT_EQ(GrabAt(50, 50), kBlue);
}

TEST_F(PageViewTest, APageOfManyBoxesShowsThemAfterItAndLosesThemBeforeItASliceAtATime) {
  OpenWindow();
  TestPager *few = AddPager(SolidPage(300, 200, kRed));
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(few->AddArea(i + 1, RECT{10 + i * 40, 10, 40 + i * 40, 30}), 0);
  few->HidePage(false);
  few->ShowPage();
  // Checked without pumping in between: for a few boxes ShowPage has to finish the work itself.
  for (ControlDrawer *box : few->Areas())
    EXPECT_TRUE(box->IsVisible()) << "a page of a few boxes shows them at once";
  holder->Remove(few);
  kit->PumpUntilIdle();

  constexpr int kBoxes = 3000;
  TestPager *pager = AddPager(SolidPage(1500, 1000, kRed));
  for (int i = 0; i < kBoxes; ++i) {
    // Lays the boxes out in 60 columns and 50 rows, 25 and 20 pixels apart, which just fills the
    // 1500 x 1000 page. Box 61 (i = 60) starts the second row at (0, 20).
    const LONG left = i % 60 * 25, top = i / 60 * 20;
    ASSERT_EQ(pager->AddArea(i + 1, RECT{left, top, left + 20, top + 15}), 0);
  }
  pager->HidePage(false);
  kit->PumpUntilIdle();
  auto shownBoxes = [pager] {
    return static_cast<int>(std::count_if(pager->Areas().begin(), pager->Areas().end(),
                                          [](ControlDrawer *box) { return box->IsVisible(); }));
  };
  // A probe between the UI thread's slices notes the boxes shown, then the boxes gone: work
  // that holds the thread shows it none or all of them, never a part.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Takes a count only when it differs from the last, so a failure prints the progress and not
  // every probe.
  std::vector<int> seen;
  // A std::function, so that the lambda can post itself again by reference. It and the locals it
  // uses must outlive the posted slices; PumpUntilIdle runs them before the test goes on.
  std::function<void()> probe = [&] {
    const int shown = shownBoxes();
    if (seen.empty() || seen.back() != shown)
      seen.push_back(shown);
    // The deadline ends the chain if the boxes never all show; otherwise the probe would repost
    // itself for good and the pump would never go idle.
    if (shown < kBoxes && std::chrono::steady_clock::now() < deadline)
      DuiLib::PostSlice(probe);
  };
  pager->ShowPage();
  EXPECT_TRUE(pager->IsVisible());
  // Posted after ShowPage, so the probe takes its turns among the slices that show the boxes.
  DuiLib::PostSlice(probe);
  kit->PumpUntilIdle();
  EXPECT_EQ(shownBoxes(), kBoxes);
  EXPECT_TRUE(
      std::any_of(seen.begin(), seen.end(), [](int shown) { return shown > 0 && shown < kBoxes; }))
      << "boxes seen shown between slices: " << ::testing::PrintToString(seen);

  // Hidden while its boxes still show, shown again: they all show.
  pager->HidePage(false);
  // No pumping between these calls, so work left over from one is still waiting when the next
  // reverses it. Slices of an outdated show or hide must not decide the final state.
  pager->ShowPage();
  pager->HidePage(false);
  kit->PumpUntilIdle();
  pager->ShowPage();
  kit->PumpUntilIdle();
  EXPECT_EQ(shownBoxes(), kBoxes);

  int gone = 0;
  // Stays -1 while the page lives; its OnDestroy then records how many boxes had gone by that
  // moment.
  int goneBeforePage = -1;
  for (ControlDrawer *box : pager->Areas())
    box->OnDestroy += CDelegate(box, {}, [&gone](void *) { return ++gone, true; });
  pager->OnDestroy += CDelegate(pager, {}, [&](void *) { return goneBeforePage = gone, true; });
  seen.clear();
  // The earlier probe has stopped reposting, so the variable can be reused. This one reads only
  // the local counters, because the pager and its boxes are being destroyed while it runs.
  probe = [&] {
    if (seen.empty() || seen.back() != gone)
      seen.push_back(gone);
    if (goneBeforePage < 0 && std::chrono::steady_clock::now() < deadline)
      DuiLib::PostSlice(probe);
  };
  // From here on pager must not be touched.
  holder->Remove(pager);
  DuiLib::PostSlice(probe);
  kit->PumpUntilIdle();
  EXPECT_EQ(goneBeforePage, kBoxes) << "the boxes go before their page";
  EXPECT_TRUE(
      std::any_of(seen.begin(), seen.end(), [](int count) { return count > 0 && count < kBoxes; }))
      << "boxes seen gone between slices: " << ::testing::PrintToString(seen);
}

TEST_F(PageViewTest, RotatingLeftFromZeroGives270AndRightFrom270GivesZero) {
  OpenWindow();
  constexpr int W = 60, H = 40;
  const SharedBitmap original = MakePage(W, H, PlacePixel);
  TestPager *pager = AddPager(original);
  // The second argument asks for a confirmation, but a page without boxes has nothing to lose and
  // turns without a question.
  EXPECT_EQ(pager->Rotate(true, true), 0);
  EXPECT_EQ(pager->Rotation(), 270);
  SharedBitmap turned;
  pager->GetImage(turned);
  ASSERT_EQ(turned->GetWidth(), static_cast<unsigned>(H));
  // After a left turn the source's top right pixel is at the top left, and its bottom left pixel
  // at the bottom right.
  EXPECT_EQ(PixelAt(turned, 0, 0), PlacePixel(W - 1, 0));
  EXPECT_EQ(PixelAt(turned, H - 1, W - 1), PlacePixel(0, H - 1));
  kit->PumpUntilIdle();
  EXPECT_EQ(pager->Image()->GetWidth(), H);
  EXPECT_EQ(pager->Image()->GetHeight(), W);
  // The page is at actual size and unscrolled, so window pixels equal bitmap pixels and the drawn
  // image can be compared with the turned one.
  EXPECT_EQ(GrabAt(0, 0), PlacePixel(W - 1, 0));
  EXPECT_EQ(GrabAt(H - 1, W - 1), PlacePixel(0, H - 1));

  EXPECT_EQ(pager->Rotate(false, true), 0);
  EXPECT_EQ(pager->Rotation(), 0);
  SharedBitmap back;
  pager->GetImage(back);
  EXPECT_EQ(PixelAt(back, 5, 7), PlacePixel(5, 7));
}

TEST_F(PageViewTest, TurningAPageWithBoxesAsksFirstUnlessTold) {
  OpenWindow();
  const SharedBitmap original = MakePage(300, 200, PlacePixel);
  TestPager *pager = AddPager(original);
  const RECT area{10, 20, 60, 50};
  pager->AddArea(3, area);

  // The answer is set before the call, because Rotate shows the box and waits for its result.
  // Cancelling returns 1 and leaves image, rotation and boxes alone.
  kit->AnswerMessageBoxes({IDCANCEL});
  EXPECT_EQ(pager->Rotate(true, true), 1);
  ASSERT_EQ(kit->MessageBoxes().size(), 1u);
  EXPECT_EQ(kit->MessageBoxes()[0].text, "旋转后将清除所有标记");
  EXPECT_EQ(kit->MessageBoxes()[0].caption, "提示");
  EXPECT_EQ(kit->MessageBoxes()[0].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONINFORMATION));
  SharedBitmap held;
  pager->GetImage(held);
  EXPECT_EQ(held, original);
  EXPECT_EQ(pager->Rotation(), 0);
  EXPECT_EQ(pager->Areas().size(), 1u);

  // Without asking, the box stays at its image rect over the turned image.
  EXPECT_EQ(pager->Rotate(false, false), 0);
  EXPECT_EQ(kit->MessageBoxes().size(), 1u);
  EXPECT_EQ(pager->Rotation(), 90);
  ASSERT_EQ(pager->Areas().size(), 1u);
  // The rect is not turned along with the image: the same numbers now lie on a page of 200 x 300.
  EXPECT_TRUE(pager->Areas().front()->GetRect() == area);

  // The left turn takes the rotation from 90 back to 0. MessageBoxes keeps the earlier entry, so
  // two are expected.
  kit->AnswerMessageBoxes({IDOK});
  EXPECT_EQ(pager->Rotate(true, true), 0);
  EXPECT_EQ(kit->MessageBoxes().size(), 2u);
  EXPECT_TRUE(pager->Areas().empty());
  EXPECT_EQ(pager->Rotation(), 0);
  kit->PumpUntilIdle();
  EXPECT_EQ(pager->GetCount(), 1); // only the image is left among the children
}

// Both pages carry the default name "ImageLayoutCurrent", so an image looked up by name alone
// would show the wrong page here.
TEST_F(PageViewTest, TwoPagersSharingTheImageNameEachShowTheirOwnPage) {
  OpenWindow();
  TestPager *first = AddPager(SolidPage(400, 300, kRed));
  first->HidePage(false);
  TestPager *second = AddPager(SolidPage(400, 300, kBlue));
  EXPECT_EQ(GrabAt(100, 100), kBlue);
  second->HidePage(false);
  first->ShowPage();
  kit->PumpUntilIdle();
  EXPECT_EQ(GrabAt(100, 100), kRed);
  // Dropping the first page's background must not take away the second's, which has the same name.
  first->HidePage(true);
  second->ShowPage();
  kit->PumpUntilIdle();
  EXPECT_EQ(GrabAt(100, 100), kBlue);
}

TEST_F(PageViewTest, AnImageControlAloneShowsAFittedImageUntilCleared) {
  OpenWindow(
      R"(<VerticalLayout name="Holder" bkcolor="#FFE9EEF3"><VerticalLayout name="Plain"/></VerticalLayout>)");
  auto *plain = kit->Find<CContainerUI>(*window, "Plain");
  auto *image = new ControlImage("PreviewImage");
  plain->Add(image);
  // Transparent pixels show on red.
  const SharedBitmap page = MakePage(
      1800, 2400, [](int x, int) { return x < 900 ? kBlue : 0x00000000u; },
      Gdiplus::PixelFormat32bppARGB);
  // With the fit asked for, SetImage returns the zoom: 900 / 1800 gives 500 and 600 / 2400 gives
  // 250, and the smaller makes the image 450 x 600.
  EXPECT_EQ(image->SetImage(page, true), 250); // min(500, 250)
  kit->PumpUntilIdle();
  EXPECT_EQ(image->GetWidth(), 450);
  EXPECT_EQ(image->GetHeight(), 600);
  // At a quarter of its size, x = 100 shows image column 400, in the blue half, and x = 350 column
  // 1400, in the transparent one. x = 600 lies beyond the image's 450 pixels.
  EXPECT_EQ(GrabAt(100, 300), kBlue);
  EXPECT_EQ(GrabAt(350, 300), 0xFFFF0000u);
  EXPECT_EQ(GrabAt(600, 300), kBackground);
  EXPECT_EQ(image->ClearImage(), 0);
  kit->PumpUntilIdle();
  EXPECT_EQ(GrabAt(100, 300), kBackground);
}

// --- Region boxes ----------------------------------------------------------------------------

// The view rect of an image rect, from where the image control actually lies.
RECT ExpectedView(TestPager *pager, const RECT &area) {
  // The control's own position already contains the scroll, so only the zoom has to be applied to
  // the area.
  const RECT image = pager->Image()->GetPos();
  const int zoom = pager->GetZoom();
  return RECT{image.left + area.left * zoom / 1000, image.top + area.top * zoom / 1000,
              image.left + area.right * zoom / 1000, image.top + area.bottom * zoom / 1000};
}

::testing::AssertionResult LiesOver(const RECT &actual, const RECT &expected) {
  // One pixel of tolerance per edge allows for rounding: 333 at a zoom of 1100 is 366.3.
  if (std::abs(actual.left - expected.left) <= 1 && std::abs(actual.top - expected.top) <= 1 &&
      std::abs(actual.right - expected.right) <= 1 &&
      std::abs(actual.bottom - expected.bottom) <= 1)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "content at " << actual.left << "," << actual.top << "," << actual.right << ","
         << actual.bottom << ", area at " << expected.left << "," << expected.top << ","
         << expected.right << "," << expected.bottom;
}

TEST_F(PageViewTest, ARegionBoxStaysOverItsAreaThroughZoomsAndScrolls) {
  OpenWindow();
  TestPager *pager = AddPager(MakePage(1200, 900, PlacePixel));
  // Uneven numbers, so that most zooms leave a remainder and rounding errors would show.
  const RECT area{333, 217, 498, 301};
  ControlDrawer *box = AddBox(pager, 7, area);
  EXPECT_EQ(box->GetKind(), AREA_REGION);
  EXPECT_EQ(box->GetContent()->GetTag(), 7u);
  EXPECT_TRUE(LiesOver(box->GetContent()->GetPos(), ExpectedView(pager, area)));

  // The zoom goes through 1100, 1200, 900, 1600, 600 and 2900, inside its range throughout, so no
  // step is cut short.
  for (int step : {100, 100, -300, 700, -1000, 2300}) {
    pager->Zoom(step, false);
    kit->PumpUntilIdle();
    EXPECT_TRUE(LiesOver(box->GetContent()->GetPos(), ExpectedView(pager, area)))
        << "after a step of " << step << " to " << pager->GetZoom();
  }
  pager->Zoom(0, true);
  kit->PumpUntilIdle();
  EXPECT_TRUE(LiesOver(box->GetContent()->GetPos(), ExpectedView(pager, area))) << "fitted";

  // At 1500 the image measures 1800 x 1350 and exceeds the page on both axes, so both bars exist
  // for the calls below.
  pager->Zoom(1500 - pager->GetZoom(), false);
  kit->PumpUntilIdle();
  pager->GetHorizontalScrollBar()->SetScrollPos(210);
  pager->GetVerticalScrollBar()->SetScrollPos(95);
  // The bars were moved directly, so the boxes are told to follow.
  pager->RefreshAreas();
  kit->PumpUntilIdle();
  ASSERT_EQ(pager->GetScrollPos().cx, 210);
  EXPECT_TRUE(LiesOver(box->GetContent()->GetPos(), ExpectedView(pager, area))) << "scrolled";
}

TEST_F(PageViewTest, ABoxStaysOverItsAreaWhenZoomingOutAtTheEndOfTheScrollRange) {
  OpenWindow();
  // Wider than the page only: one bar, whose range the page's layout sets.
  TestPager *pager = AddPager(MakePage(2000, 300, PlacePixel));
  const RECT area{1700, 100, 1800, 200};
  ControlDrawer *box = AddBox(pager, 4, area);
  // Scrolls to the very end: on a page 900 wide the range is 2000 - 900 = 1100. Zooming out to 900
  // leaves 1800 - 900 = 900, so the old position is no longer valid.
  pager->SetScrollPos(SIZE{pager->GetScrollRange().cx, 0});
  pager->RefreshAreas();
  kit->PumpUntilIdle();
  ASSERT_GT(pager->GetScrollPos().cx, 0);
  pager->Zoom(-100, false);
  kit->PumpUntilIdle();
  // The image lies where the bar says, and the box over its area.
  EXPECT_EQ(pager->Image()->GetPos().left, pager->GetPos().left - pager->GetScrollPos().cx);
  // A box placed by the position from before the zoom would be off by the amount the range shrank.
  EXPECT_TRUE(LiesOver(box->GetContent()->GetPos(), ExpectedView(pager, area)));
}

TEST_F(PageViewTest, ANarrowBoxGetsRoomForItsButtonsAndAnAreaOffTheTopLeftStaysCovered) {
  OpenWindow();
  TestPager *pager = AddPager(MakePage(1200, 900, PlacePixel));
  const RECT narrow{600, 400, 650, 420};
  ControlDrawer *box = AddBox(pager, 1, narrow);
  // The control is wider than its area and 35 pixels higher, while its content keeps the area's 50
  // pixels. Position checks therefore use GetContent and not the box itself.
  EXPECT_EQ(box->GetWidth(), 160);
  EXPECT_EQ(box->GetHeight(), 20 + 35);
  EXPECT_EQ(box->GetContent()->GetWidth(), 50);

  pager->SetScrollPos(SIZE{40, 70});
  pager->RefreshAreas();
  kit->PumpUntilIdle();
  const RECT partly{5, 10, 105, 90}; // 35 px left of and 60 px above the visible part
  ControlDrawer *cut = AddBox(pager, 2, partly);
  const RECT page = pager->GetPos();
  // The content keeps its place beyond the page's edge; clamping it there would shift it off the
  // area.
  EXPECT_LT(cut->GetContent()->GetPos().left, page.left);
  EXPECT_LT(cut->GetContent()->GetPos().top, page.top);
  EXPECT_TRUE(LiesOver(cut->GetContent()->GetPos(), ExpectedView(pager, partly)));
  // The box added before the scroll has to have moved along as well.
  EXPECT_TRUE(LiesOver(box->GetContent()->GetPos(), ExpectedView(pager, narrow)));
}

TEST_F(PageViewTest, APressOnABoxPostsItsQuestionNumberAndElsewhereNothing) {
  OpenWindow();
  TestPager *pager = AddPager(MakePage(800, 500, PlacePixel));
  pager->AddArea(12, RECT{100, 100, 200, 140});
  pager->AddArea(31, RECT{400, 300, 430, 320});
  kit->PumpUntilIdle();
  const RECT page = pager->GetPos();
  kit->ClickAt(*window, POINT{page.left + 150, page.top + 120});
  // The second box's area is only 30 wide; this point lies inside it.
  kit->ClickAt(*window, POINT{page.left + 415, page.top + 310});
  EXPECT_EQ(window->clickedTags, (std::vector<LPARAM>{12, 31}));

  // The page itself, and the strip of a box's control under its content.
  kit->ClickAt(*window, POINT{page.left + 600, page.top + 50});
  // y = 160 is below the area's bottom edge at 140, but within the 35 pixels the control adds
  // there.
  kit->ClickAt(*window, POINT{page.left + 150, page.top + 160});
  // x = 520 is past the area's right edge at 430, but within the control's minimum width of 160,
  // which reaches to 560.
  kit->ClickAt(*window, POINT{page.left + 520, page.top + 310});
  EXPECT_EQ(window->clickedTags.size(), 2u);
}

} // namespace
