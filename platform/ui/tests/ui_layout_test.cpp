// Layout rules: fixed sizes, shared remainders, padding, inset, child padding and floats.
#include "ui_fixture.h"

#include <ui/layouts.h>
#include <ui/scroll_bar.h>

using namespace DuiLib;

namespace {

// A missing control gives a rectangle of -1s, which no case here expects, so a misspelt name fails
// as a mismatch instead of crashing.
RECT PosOf(uitest::UiTestKit &kit, WindowImplBase &window, const char *name) {
  CControlUI *control = kit.Find(window, name);
  return control ? control->GetPos() : RECT{-1, -1, -1, -1};
}

} // namespace

class LayoutTest : public UiTest {};

TEST_F(LayoutTest, ControlsGoWhereTheSkinSays) {
  // The inset leaves the items 380 by 280: 400 - 2 * 10 wide and 300 - 2 * 10 high. The three
  // floats take neither room nor a childpadding gap, so the filler's sum below counts four items
  // and three gaps.
  auto window = kit->Open(Skin(R"(
    <VerticalLayout name="Root" inset="10,10,10,10" childpadding="5">
      <Control name="Top" height="40"/>
      <HorizontalLayout name="Row" height="50" childpadding="4">
        <Control name="Fixed" width="100"/>
        <Control name="Rest1"/>
        <Control name="Rest2" padding="6,5,0,5"/>
      </HorizontalLayout>
      <Control name="Fill"/>
      <Control name="Bottom" height="20" width="60"/>
      <Control name="FloatTopLeft" float="true" pos="5,6,25,36"/>
      <Control name="FloatRight" float="true" pos="-110,10,-10,40"/>
      <Control name="FloatBottom" float="true" pos="20,-30,70,-5"/>
    </VerticalLayout>)",
                               "400,300"));
  ASSERT_TRUE(window);
  // Edges are left, top, right, bottom in the window. The padding of Rest2 comes off its own slot:
  // left is 247 + 4 + 6 = 257, top 55 + 5 = 60, bottom 105 - 5 = 100. Negative float coordinates
  // count back from the far edge, and the inset does not shift them: -110 becomes 400 - 110 = 290,
  // -30 becomes 300 - 30 = 270.
  struct Case {
    const char *name;
    RECT expected;
  } cases[] = {
      {"Top", {10, 10, 390, 50}},
      {"Row", {10, 55, 390, 105}},
      {"Fixed", {10, 55, 110, 105}},
      // 380 - 100 - 2 * 4 - 6 = 266 shared by two: 133 each.
      {"Rest1", {114, 55, 247, 105}},
      {"Rest2", {257, 60, 390, 100}},
      // 280 - 40 - 50 - 20 - 3 * 5 = 155 left for the filler.
      {"Fill", {10, 110, 390, 265}},
      {"Bottom", {10, 270, 70, 290}},
      {"FloatTopLeft", {5, 6, 25, 36}},
      {"FloatRight", {290, 10, 390, 40}},
      {"FloatBottom", {20, 270, 70, 295}},
  };
  for (const auto &c : cases) {
    RECT pos = PosOf(*kit, *window, c.name);
    EXPECT_TRUE(pos == c.expected)
        << c.name << ": " << pos.left << "," << pos.top << "," << pos.right << "," << pos.bottom;
  }
}

TEST_F(LayoutTest, ResizingTheWindowLaysOutAgain) {
  auto window = kit->Open(Skin(
      R"(<HorizontalLayout><Control name="Left" width="100"/><Control name="Right"/></HorizontalLayout>)"));
  window->GetHostWidget()->resize(600, 200);
  // The resize goes straight to the Qt widget, so the queue is drained before positions are read.
  kit->PumpUntilIdle();
  EXPECT_TRUE(PosOf(*kit, *window, "Right") == (RECT{100, 0, 600, 200}));
}

TEST_F(LayoutTest, HiddenItemsTakeNoRoom) {
  auto window = kit->Open(Skin(
      R"(<VerticalLayout><Control name="A" height="50" visible="false"/><Control name="B" height="50"/></VerticalLayout>)"));
  // The hidden A gives up its 50, and B starts at the top until A is shown.
  EXPECT_EQ(PosOf(*kit, *window, "B").top, 0);
  kit->Find(*window, "A")->SetVisible(true);
  kit->PumpUntilIdle();
  EXPECT_EQ(PosOf(*kit, *window, "B").top, 50);
}

TEST_F(LayoutTest, MinAndMaxBoundAdjustableItems) {
  auto window = kit->Open(Skin(
      R"(<HorizontalLayout><Control name="A" maxwidth="50"/><Control name="B" minwidth="500"/></HorizontalLayout>)"));
  // An even split would give each item 200. A is cut to its maximum of 50, and B gets its minimum
  // of 500 although that reaches past the 400 wide window.
  EXPECT_EQ(PosOf(*kit, *window, "A").right, 50);
  EXPECT_EQ(PosOf(*kit, *window, "B").right - PosOf(*kit, *window, "B").left, 500);
}

TEST_F(LayoutTest, AVerticalLayoutScrollsSidewaysForAnItemWiderThanItself) {
  auto window = kit->Open(Skin(R"(
    <VerticalLayout name="Page" vscrollbar="true" hscrollbar="true">
      <Control name="Wide" width="1000" height="200"/>
    </VerticalLayout>)"));
  auto *page = kit->Find<CVerticalLayoutUI>(*window, "Page");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->GetHorizontalScrollBar()->IsVisible());
  // The item is 200 high in a 300 high page, so no vertical bar appears and the view keeps its
  // full width of 400 for the range below.
  EXPECT_FALSE(page->GetVerticalScrollBar()->IsVisible());
  EXPECT_EQ(page->GetScrollRange().cx, 1000 - 400);
  page->SetScrollPos(SIZE{250, 0});
  kit->PumpUntilIdle();
  EXPECT_EQ(PosOf(*kit, *window, "Wide").left, -250);
  // Narrower content cuts the position back; the item goes where the bar now says.
  kit->Find(*window, "Wide")->SetFixedWidth(500);
  kit->PumpUntilIdle();
  // The range is now 500 - 400 = 100, so the old position of 250 is cut to 100.
  EXPECT_EQ(page->GetScrollPos().cx, 100);
  EXPECT_EQ(PosOf(*kit, *window, "Wide").left, -100);
}
