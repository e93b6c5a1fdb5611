// The scan preview of the paper-scan page: saved pages shown in saving order, dropped while
// the option is off, back in front after its close button, deaf to Escape, and closed in
// the middle of a burst.
#include "scanpage_fixture.h"

using namespace scanpagetest;

namespace {

// Save writes page files and appends their paths to m_lsReview, the queue shared with the page
// under m_hmData. Pumping the UI thread lets the queue drain, and the hook records in shown each
// path the window displays.
class ReviewTest : public ScanPageTest {
protected:
  void SetUp() override {
    ScanPageTest::SetUp();
    OpenPattern();
    ASSERT_NE(page->m_pReview, nullptr);
    Hook(page->m_pReview);
  }

  // The hook belongs to one window object, so a window made anew has to be hooked again.
  void Hook(DlgReview *review) {
    review->SetShownHook([this](const std::string &path) { shown.push_back(path); });
  }

  // Page files as the pipeline saves them, queued under its lock.
  std::vector<std::string> Save(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      // The counter runs on across calls, so a later Save in the same test never overwrites a page
      // that may still be queued.
      const fs::path file = SuiteFolder() / ("page-" + std::to_string(m_saved++) + ".png");
      fs::create_directories(file.parent_path());
      const HGLOBAL png = pipelinetest::TinyPng(40 + i);
      std::ofstream(file, std::ios::binary) << pipelinetest::BytesOf(png);
      // The handle is the caller's to free, and its bytes have been written to the file by now.
      GlobalFree(png);
      paths.push_back(file.string());
    }
    // The whole batch goes in under one hold of the mutex, so a reader that takes it sees either
    // none of these pages or all of them in saving order.
    WaitForSingleObject(page->m_hmData, INFINITE);
    page->m_lsReview.insert(page->m_lsReview.end(), paths.begin(), paths.end());
    ReleaseMutex(page->m_hmData);
    return paths;
  }
  bool QueueEmpty() {
    WaitForSingleObject(page->m_hmData, INFINITE);
    const bool empty = page->m_lsReview.empty();
    ReleaseMutex(page->m_hmData);
    return empty;
  }
  // The pointer is tested first because a system close sets m_pReview to null.
  bool Visible() { return page->m_pReview && IsWindowVisible(page->m_pReview->GetHWND()); }

  std::vector<std::string> shown;

private:
  int m_saved = 0;
};

} // namespace

TEST_F(ReviewTest, SavedPagesAreShownInSavingOrder) {
  kit->Click(Option("CheckReview"));
  const std::vector<std::string> paths = Save(3);
  PumpUntil([&] { return shown.size() == 3; });
  EXPECT_EQ(shown, paths);
  EXPECT_TRUE(Visible());
  auto *label = kit->Find(*page->m_pReview, "LabelCenter");
  ASSERT_NE(label, nullptr);
  EXPECT_FALSE(label->IsVisible()) << "an image is shown";
}

TEST_F(ReviewTest, PagesSavedWhileTheOptionIsOffAreDroppedForGood) {
  Save(2);
  // The queue must be seen empty while the option is still off; otherwise the two early pages
  // could be shown after the click.
  PumpUntil([&] { return QueueEmpty(); });
  kit->Click(Option("CheckReview"));
  const std::vector<std::string> later = Save(1);
  PumpUntil([&] { return shown.size() == 1; });
  EXPECT_EQ(shown, later);
}

TEST_F(ReviewTest, TheCloseButtonHidesItUntilTheOptionIsOnAgain) {
  kit->Click(Option("CheckReview"));
  Save(1);
  PumpUntil([&] { return shown.size() == 1; });
  ASSERT_TRUE(Visible());
  kit->Click(kit->Find(*page->m_pReview, "TitleShut"));
  Settle();
  EXPECT_FALSE(Visible());
  EXPECT_FALSE(Option("CheckReview")->IsSelected());
  ASSERT_NE(page->m_pReview, nullptr) << "hidden, not closed";

  Save(1);
  // The page is dropped while the window is hidden, so shown stays at 1 and the page saved after
  // the next click makes it 2.
  PumpUntil([&] { return QueueEmpty(); });
  Settle();
  EXPECT_FALSE(Visible());
  kit->Click(Option("CheckReview"));
  Save(1);
  PumpUntil([&] { return shown.size() == 2; });
  EXPECT_TRUE(Visible());
}

TEST_F(ReviewTest, EscapeDoesNotCloseIt) {
  kit->Click(Option("CheckReview"));
  Save(1);
  PumpUntil([&] { return shown.size() == 1; });
  kit->SendKey(*page->m_pReview, VK_ESCAPE);
  Settle();
  ASSERT_NE(page->m_pReview, nullptr);
  EXPECT_TRUE(Visible());
}

TEST_F(ReviewTest, ClosingInTheMiddleOfABurstReturnsAndTheSystemCloseUnchecksTheOption) {
  kit->Click(Option("CheckReview"));
  Save(40);
  // Waiting for the first page only lets the close arrive while the rest of the 40 may still be
  // queued.
  PumpUntil([&] { return !shown.empty(); });
  // SendMessage returns after the message has been handled, so the pointer can be checked on the
  // next line.
  page->m_pReview->SendMessage(WM_CLOSE);
  EXPECT_EQ(page->m_pReview, nullptr);
  EXPECT_LT(shown.size(), 40u);
  EXPECT_FALSE(Option("CheckReview")->IsSelected());

  // Turned on again, the window is made anew.
  kit->Click(Option("CheckReview"));
  ASSERT_NE(page->m_pReview, nullptr);
  Hook(page->m_pReview);
  // How many pages of the burst were shown depends on timing, so the new page is counted from
  // here.
  const std::size_t before = shown.size();
  const std::vector<std::string> next = Save(1);
  PumpUntil([&] { return shown.size() == before + 1; });
  EXPECT_EQ(shown.back(), next[0]);
}
