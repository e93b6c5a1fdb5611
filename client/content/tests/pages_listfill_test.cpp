// The list pages' shared fill: rows a slice at a time, in order, with the finish once; a
// newer fill or a cancel stops what is left; the empty row.
#include <content/listfill.h>

#include <ui/list.h>
#include <ui/testing/ui_test_kit.h>
#include <ui/ui_slices.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace DuiLib;

namespace {

class ListFillTest : public ::testing::Test {
protected:
  void SetUp() override {
    uitest::EnsureApplication();
    kit = std::make_unique<uitest::UiTestKit>();
    window = kit->Open("<Window size=\"400,300\"><VerticalLayout><List name=\"Rows\" "
                       "vscrollbar=\"true\"/></VerticalLayout></Window>");
    list = kit->Find<CListUI>(*window, "Rows");
  }

  // A row that takes a while to make, so that a fill needs several slices.
  ListFill::AddRow SlowRows(std::vector<std::size_t> &added) {
    return [this, &added](std::size_t index) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      auto *row = new CListLabelElementUI;
      row->SetText(std::to_string(index).c_str());
      list->Add(row);
      added.push_back(index);
    };
  }

  std::unique_ptr<uitest::UiTestKit> kit;
  std::unique_ptr<uitest::SkinWindow> window;
  CListUI *list = nullptr;
};

} // namespace

TEST_F(ListFillTest, RowsComeInSlicesInOrderAndTheFinishRunsOnceAfterTheLast) {
  std::vector<std::size_t> added;
  int finished = 0;
  ListFill fill;
  fill.Start(60, SlowRows(added), [&] {
    EXPECT_EQ(added.size(), 60u) << "the finish comes after the last row";
    ++finished;
  });
  EXPECT_TRUE(fill.Running());
  EXPECT_GT(added.size(), 0u) << "the first slice runs at once";
  EXPECT_LT(added.size(), 60u) << "the rest waits for the window's other work";
  EXPECT_GT(PendingSlices(), 0);
  kit->PumpUntilIdle();
  EXPECT_FALSE(fill.Running());
  EXPECT_EQ(finished, 1);
  ASSERT_EQ(list->GetCount(), 60);
  for (std::size_t i = 0; i < added.size(); ++i)
    ASSERT_EQ(added[i], i);

  // Nothing at all still finishes.
  fill.Start(0, SlowRows(added), [&] { ++finished; });
  EXPECT_EQ(finished, 2);
}

TEST_F(ListFillTest, ANewerFillOrACancelStopsWhatIsLeft) {
  std::vector<std::size_t> older, newer;
  int olderFinished = 0, newerFinished = 0;
  ListFill fill;
  fill.Start(60, SlowRows(older), [&] { ++olderFinished; });
  const std::size_t before = older.size();
  list->RemoveAll();
  fill.Start(20, SlowRows(newer), [&] { ++newerFinished; });
  kit->PumpUntilIdle();
  EXPECT_EQ(older.size(), before) << "the older load's rows stop";
  EXPECT_EQ(olderFinished, 0);
  EXPECT_EQ(newer.size(), 20u);
  EXPECT_EQ(newerFinished, 1);
  EXPECT_EQ(list->GetCount(), 20);

  fill.Start(60, SlowRows(older), [&] { ++olderFinished; });
  fill.Cancel();
  kit->PumpUntilIdle();
  EXPECT_LT(list->GetCount(), 80);
  EXPECT_EQ(olderFinished, 0);
  EXPECT_FALSE(fill.Running());

  {
    ListFill ended; // the page goes while its fill is under way
    ended.Start(60, SlowRows(older), [&] { ++olderFinished; });
  }
  kit->PumpUntilIdle();
  EXPECT_EQ(olderFinished, 0);
}

TEST_F(ListFillTest, AnEmptyListShowsOneRowThatSaysSo) {
  ShowEmptyListRow(list);
  kit->PumpUntilIdle();
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetItemAt(0)->GetText(), "暂无数据");
  kit->Click(list->GetItemAt(0));
  EXPECT_EQ(list->GetCurSel(), -1) << "nothing to select";
}
