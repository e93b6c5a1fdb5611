// Long lists: thousands of rows where only those in view are placed and shown, links and
// hit tests that stay right after scrolling, and emptying and refilling.
#include "ui_fixture.h"

#include <ui/paint_manager.h>

#include <QPointer>
#include <QWidget>

using namespace DuiLib;

namespace {

constexpr int kColumns = 11;

std::string ListSkin() {
  std::string header;
  for (int i = 0; i < kColumns; ++i)
    header += "<ListHeaderItem text=\"列" + std::to_string(i) + "\" width=\"70\"/>";
  return "<VerticalLayout><List name=\"Rows\" itemshowhtml=\"true\" vscrollbar=\"true\">"
         "<ListHeader height=\"30\">" +
         header + "</ListHeader></List></VerticalLayout>";
}

class LongListTest : public UiTest {
protected:
  void SetUp() override {
    UiTest::SetUp();
    window = kit->Open(Skin(ListSkin(), "800,600"), 800, 600);
    ASSERT_TRUE(window);
    list = kit->Find<CListUI>(*window, "Rows");
    ASSERT_TRUE(list);
  }

  // Rows of eleven cells whose last cell is a link naming the row.
  void Fill(int count, const std::string &prefix) {
    for (int i = 0; i < count; ++i) {
      auto *row = new CListTextElementUI;
      row->SetFixedHeight(30);
      list->Add(row);
      for (int c = 0; c + 1 < kColumns; ++c)
        row->SetText(c, (prefix + std::to_string(i) + "-" + std::to_string(c)).c_str());
      row->SetText(kColumns - 1, ("<a " + prefix + std::to_string(i) + ">查看</a>").c_str());
    }
    kit->PumpUntilIdle();
  }

  CListTextElementUI *Row(int index) {
    return dynamic_cast<CListTextElementUI *>(list->GetItemAt(index));
  }

  std::vector<TNotifyUI> Of(const char *kind) const {
    std::vector<TNotifyUI> found;
    for (const auto &msg : window->notifications)
      if (msg.sType == kind)
        found.push_back(msg);
    return found;
  }

  std::unique_ptr<uitest::SkinWindow> window;
  CListUI *list = nullptr;
};

} // namespace

TEST_F(LongListTest, ALinkFarDownWorksAfterScrollingAndRowsOutOfViewHaveNoWidget) {
  Fill(10000, "r");
  ASSERT_EQ(list->GetCount(), 10000);
  EXPECT_NE(Row(0)->GetWidget(), nullptr);
  EXPECT_EQ(Row(5000)->GetWidget(), nullptr) << "a row never in view gets no widget";
  EXPECT_EQ(Row(9999)->GetWidget(), nullptr);
  EXPECT_EQ(list->GetScrollRange().cy, 10000 * 30 - RectHeight(list->GetList()->GetPos()));

  list->EndDown();
  kit->PumpUntilIdle();
  ASSERT_NE(Row(9999)->GetWidget(), nullptr);
  EXPECT_TRUE(Row(9999)->GetWidget()->isVisible());
  EXPECT_FALSE(Row(0)->GetWidget()->isVisible()) << "a row scrolled out is hidden";
  EXPECT_EQ(Row(9999)->GetPos().bottom, list->GetList()->GetPos().bottom);

  window->notifications.clear();
  ASSERT_TRUE(kit->ClickLink(Row(9999), 0));
  auto links = Of("link");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].pSender, Row(9999));
  EXPECT_EQ(*Row(9999)->GetLinkContent(0), "r9999");
  EXPECT_EQ(list->GetCurSel(), 9999);

  // The point a row used to have, before scrolling, now belongs to the row in view there.
  const RECT body = list->GetList()->GetPos();
  POINT pt{body.left + 20, body.top + 45};
  CControlUI *hit = window->GetPaintManager()->FindControl(pt);
  ASSERT_NE(hit, nullptr);
  const int index = list->GetItemIndex(hit);
  EXPECT_GT(index, 9970);
  EXPECT_TRUE(PtInRect(hit->GetPos(), pt));

  // Selecting a row far up scrolls it into view with its links in place.
  list->SelectItem(1234);
  kit->PumpUntilIdle();
  window->notifications.clear();
  ASSERT_TRUE(kit->ClickLink(Row(1234), 0));
  links = Of("link");
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].pSender, Row(1234));
}

TEST_F(LongListTest, EmptyingAndRefillingKeepsRowsAndSelectionRight) {
  Fill(3000, "a");
  list->SelectItem(2500);
  kit->PumpUntilIdle();
  QPointer<QWidget> oldWidget = Row(2500)->GetWidget();
  ASSERT_TRUE(oldWidget);

  list->RemoveAll();
  kit->PumpUntilIdle();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_EQ(list->GetScrollPos().cy, 0);
  EXPECT_FALSE(oldWidget) << "the emptied rows' widgets are gone";

  Fill(40, "b");
  ASSERT_EQ(list->GetCount(), 40);
  EXPECT_EQ(list->GetCurSel(), -1);
  window->notifications.clear();
  kit->Click(Row(3));
  auto selects = Of("itemselect");
  ASSERT_EQ(selects.size(), 1u);
  EXPECT_EQ(selects[0].wParam, 3u);
  EXPECT_EQ(selects[0].lParam, -1) << "nothing was selected after the refill";
  EXPECT_EQ(Row(3)->GetText(0), "b3-0");
  list->EndDown();
  kit->PumpUntilIdle();
  ASSERT_TRUE(kit->ClickLink(Row(39), 0));
  EXPECT_EQ(*Row(39)->GetLinkContent(0), "b39");
  EXPECT_EQ(list->GetCurSel(), 39);

  // A row removed in the middle moves the rest up and the selection with its row.
  list->RemoveAt(10);
  kit->PumpUntilIdle();
  EXPECT_EQ(list->GetCurSel(), 38);
  EXPECT_EQ(Row(10)->GetText(0), "b11-0");
  EXPECT_EQ(Row(38)->GetText(0), "b39-0");
  EXPECT_EQ(Row(38)->GetPos().top, list->GetList()->GetItemRect(38).top);
  EXPECT_EQ(list->GetList()->GetItemRect(38).bottom, list->GetList()->GetPos().bottom);

  // A row moved over the selected one: the selection stays with its row.
  list->SetItemIndex(Row(0), 38);
  EXPECT_EQ(list->GetCurSel(), 37);
  EXPECT_EQ(Row(37)->GetText(0), "b39-0");
  list->SetItemIndex(Row(37), 0);
  EXPECT_EQ(list->GetCurSel(), 0);
}
