// The page base: the factory table, the message map, the loading overlay, Deactivate's wait,
// the page switch request, the local-upload page's hand-over and sheets from files.
#include "pages_fixture.h"

#include <content/contentconfig.h>
#include <content/contentexam.h>
#include <content/contentexcept.h>
#include <content/contentlocal.h>
#include <content/contentprint.h>
#include <content/contentprogress.h>
#include <content/contentstatist.h>
#include <content/contenttemplate.h>
#include <content/result/contentanswer.h>
#include <content/result/contentpattern.h>
#include <content/result/contentquantity.h>
#include <content/result/contentrescan.h>
#include <windowmessages.h>

#include <ui/button.h>

#include <win/file_ops.h>
#include <win/global_memory.h>
#include <win/message_queue.h>
#include <win/providers.h>
#include <win/sync.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <typeindex>

using namespace pagetest;

namespace {

using PageBase = PageTest;

// The using-declarations bring in the probe's constructors and make the base's overlay pointer
// public, so tests can see whether an overlay exists and whether it is still the same one.
template <class Page> class LoadingProbe : public Probe<Page> {
public:
  using Probe<Page>::Probe;
  using ContentBase::m_pLoading;
};

} // namespace

TEST_F(PageBase, TheFactoryBuildsEachPageFromItsSkin) {
  struct Case {
    int id;
    std::type_index type;
    const char *skinControl; // a control only that page's skin has
    bool combos;
  };
  const Case cases[] = {
      {PAGE_EXAM, typeid(ContentExam), "ListExam", false},
      {PAGE_TEMPLATE, typeid(ContentTemplate), "LayoutImage", true},
      {PAGE_ANSWER, typeid(ContentAnswer), "WindowEditor", true},
      {PAGE_PATTERN, typeid(ContentPattern), "ComboScanMode", true},
      {PAGE_EXCEPT, typeid(ContentExcept), "ComboSelectExcept", true},
      {PAGE_PROGRESS, typeid(ContentProgress), "ComboCondition", true},
      {PAGE_STATIST, typeid(ContentStatist), "ComboQueryType", true},
      {PAGE_RESCAN, typeid(ContentRescan), "RescanPanel", true},
      {PAGE_QUANTITY, typeid(ContentQuantity), "QuantityArea", true},
      {PAGE_PRINT, typeid(ContentPrint), "ListResult", true},
      {PAGE_LOCAL, typeid(ContentLocal), "webBrowser_control", true},
      {PAGE_CONFIG, typeid(ContentConfig), "TablePage", false},
  };
  for (const Case &c : cases) {
    ContentBase *page = host->OpenPage(c.id);
    ASSERT_NE(page, nullptr) << c.id;
    // Compares the exact dynamic type. A dynamic_cast would be too weak, because ContentQuantity
    // derives from ContentPattern and would pass for it.
    EXPECT_EQ(std::type_index(typeid(*page)), c.type) << c.id;
    EXPECT_EQ(page->GetParent(), host->Layout()) << c.id;
    EXPECT_NE(page->FindSubControl(c.skinControl), nullptr) << c.id;
    // Comparing presence with the flag works both ways: a page marked false must not have the
    // combo.
    EXPECT_EQ(page->FindSubControl("ComboExam") != nullptr, c.combos) << c.id;
    EXPECT_EQ(page->FindSubControl("ComboCourse") != nullptr, c.combos) << c.id;
    Settle();
    // The host remembers one page only, so each is closed before the next one replaces it.
    host->ClosePage();
  }
  // The scan pages share their pipeline's base; batch recognition is a paper-scan page.
  EXPECT_TRUE((std::is_base_of_v<ContentResult, ContentRescan>));
  EXPECT_TRUE((std::is_base_of_v<ContentPattern, ContentQuantity>));
  EXPECT_TRUE((std::is_base_of_v<ContentResult, ContentPattern>));
}

TEST_F(PageBase, AnUnknownIdLeavesARedSquareAndNoPage) {
  for (int id : {0, 13, -1}) {
    // The count before the call is also the index of whatever CreatePage appends, which is how the
    // placeholder is found below.
    const int before = host->Layout()->GetCount();
    EXPECT_EQ(ContentBase::CreatePage(id, &host->Task(), host->Layout()), nullptr) << id;
    ASSERT_EQ(host->Layout()->GetCount(), before + 1) << id;
    auto *square = dynamic_cast<DuiLib::CButtonUI *>(host->Layout()->GetItemAt(before));
    ASSERT_NE(square, nullptr) << id;
    EXPECT_EQ(square->GetFixedWidth(), 100);
    EXPECT_EQ(square->GetFixedHeight(), 100);
    // The colour is in ARGB order: FF alpha and FF red with no green or blue, which is opaque red.
    EXPECT_EQ(square->GetBkColor(), 0xFFFF0000u);
  }
}

TEST_F(PageBase, TheOverlayIsMadeOnceAndEachShowAndHideSendsOneBusy) {
  auto *page = new LoadingProbe<ContentConfig>(&host->Task());
  host->Adopt(page);
  kit->PumpUntilIdle();
  page->ShowLoading(40, "第一");
  ASSERT_NE(page->m_pLoading, nullptr);
  // Kept to show that the second call changes the text of the same overlay instead of stacking a
  // new one.
  DuiLib::CContainerUI *overlay = page->m_pLoading;
  page->ShowLoading(40, "第二");
  EXPECT_EQ(page->m_pLoading, overlay);
  EXPECT_EQ(overlay->GetItemAt(1)->GetText(), "第二");
  EXPECT_EQ(overlay->GetFixedXY().cy, 40);
  // An overlay that starts 40 down and is 40 shorter than the page ends exactly at the page's
  // bottom edge.
  EXPECT_EQ(overlay->GetFixedHeight(), page->GetHeight() - 40);
  // Two shows have sent a single 1, so busy follows the overlay's appearance and not the number of
  // calls. The two hides below likewise add a single 0.
  EXPECT_EQ(host->busy, std::vector<WPARAM>{1});
  page->ShowLoading(-1, nullptr);
  page->ShowLoading(-1, nullptr);
  EXPECT_EQ(page->m_pLoading, nullptr);
  EXPECT_EQ(host->busy, (std::vector<WPARAM>{1, 0}));
}

TEST_F(PageBase, EachPageAnswersTheMessagesItsMapHolds) {
  struct Case {
    int id;
    UINT message;
    WPARAM wParam;
    DWORD mapId;
    BOOL handled;
  };
  // The same relayout timer is handled by the print page under map 0 and refused under map 1, so
  // the map id matters as much as the message.
  const Case cases[] = {
      {PAGE_PRINT, WM_TIMER, TIMER_RELAYOUT, 0, TRUE},
      {PAGE_PRINT, WM_TIMER, 77, 0, TRUE}, // every timer counts as handled
      {PAGE_PRINT, WM_FIX_HEADER_WIDTH, 0, 0, TRUE},
      {PAGE_PRINT, WM_TIMER, TIMER_RELAYOUT, 1, FALSE},
      {PAGE_PRINT, WM_BROWSER_NAVIGATE, 0, 0, FALSE},
      {PAGE_EXAM, WM_TIMER, TIMER_RELAYOUT, 0, FALSE},
      {PAGE_EXAM, WM_SHOW_LOADING, 0, 0, FALSE},
      {PAGE_CONFIG, WM_SHOW_LOADING, 0, 0, FALSE},
      {PAGE_LOCAL, WM_BROWSER_NAVIGATE, 0, 0, TRUE},
      {PAGE_LOCAL, WM_TIMER, TIMER_RELAYOUT, 0, FALSE},
  };
  for (const Case &c : cases) {
    ContentBase *page = host->OpenPage(c.id);
    Settle();
    LRESULT result = 0;
    EXPECT_EQ(page->ProcessWindowMessage(host->GetHWND(), c.message, c.wParam, 0, result, c.mapId),
              c.handled)
        << c.id << " " << c.message;
    host->ClosePage();
  }

  // The print page's header item keeps the width it has now.
  ContentBase *print = host->OpenPage(PAGE_PRINT);
  Settle();
  DuiLib::CControlUI *header = print->FindSubControl("HeaderItem");
  ASSERT_NE(header, nullptr);
  // SendMessage returns only after the handler has run, so the width can be checked without
  // pumping.
  SendMessage(host->GetHWND(), WM_FIX_HEADER_WIDTH, 0, 0);
  EXPECT_EQ(header->GetFixedWidth(), header->GetWidth());
}

// Covers both sides of the wait: the worker needs the UI thread while the UI thread waits for the
// worker, and the completion must not reach a page that has already been left.
TEST_F(PageBase, DeactivateWaitsForASlowTaskServesItsMessagesAndDropsItsCompletion) {
  auto *print = new LoadingProbe<ContentPrint>(&host->Task());
  host->Adopt(print);
  Settle();
  // Forgets what opening the page sent, leaving only the messages caused by Deactivate.
  host->busy.clear();

  // Written on the worker and read on the UI thread, hence atomic.
  std::atomic<bool> workEnded{false};
  bool completed = false;
  HWND window = host->GetHWND();
  print->RunAsync(
      0,
      [window, &workEnded](int) {
        // Keeps the work running long enough for Deactivate to start waiting on it.
        Sleep(50);
        // A worker's sent message reaches the waiting UI thread.
        SendMessage(window, WM_SHOW_LOADING, 0, reinterpret_cast<LPARAM>("正在保存"));
        workEnded = true;
        return 0;
      },
      [&completed](int, int) { completed = true; });
  EXPECT_EQ(print->Deactivate(), 0);
  EXPECT_TRUE(workEnded);
  EXPECT_EQ(host->Task().PendingCount(), 0);
  EXPECT_EQ(host->busy, (std::vector<WPARAM>{1, 0})) << "shown while waiting, removed after";
  EXPECT_EQ(print->m_pLoading, nullptr);
  // Gives a completion still in the queue its chance to run, so that the check below means it was
  // dropped and not merely late.
  kit->PumpUntilIdle();
  EXPECT_FALSE(completed);
}

TEST_F(PageBase, RequestPagePostsTheSwitchToTheMainWindow) {
  ContentBase *page = host->OpenPage(PAGE_EXAM);
  EXPECT_TRUE(page->RequestPage(PAGE_STATIST));
  // The request is posted and not sent, so the host records it only when the queue is served.
  kit->PumpUntilIdle();
  EXPECT_EQ(host->switchedPages, std::vector<LPARAM>{PAGE_STATIST});
}

TEST_F(PageBase, TheLocalPageGetsTheHandedOverExamBeforeItsContentIsBuilt) {
  auto *page = dynamic_cast<ContentLocal *>(host->OpenPage(PAGE_LOCAL, "E7"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->Parameters()["pre_scan_id"], "E7");
}

TEST_F(PageBase, ASheetComesFromTwoFilesOrNotAtAll) {
  std::ofstream(folder / "front.jpg", std::ios::binary) << "FRONT";
  std::ofstream(folder / "back.jpg", std::ios::binary) << "BACK!!";
  std::deque<std::optional<std::string>> answers;
  Providers providers;
  // Stands in for the file dialog and hands out the answers in order, the front's first and then
  // the back's. An empty optional means that no file was chosen.
  providers.openFile = [&answers](const OpenFileRequest &) {
    std::optional<std::string> answer = answers.front();
    answers.pop_front();
    return answer;
  };
  ScopedProviders scope(providers);
  ContentBase *page = host->OpenPage(PAGE_EXAM);

  answers = {(folder / "front.jpg").string(), (folder / "back.jpg").string()};
  HGLOBAL sheet[2] = {nullptr, nullptr};
  ASSERT_EQ(page->LoadSheetsFromFiles(sheet), 2);
  for (auto [block, text] : {std::pair{sheet[0], "FRONT"}, std::pair{sheet[1], "BACK!!"}}) {
    // The caller owns the returned blocks. The guard is declared after the owner and is therefore
    // destroyed first, unlocking the block before it is freed.
    win::UniqueHGlobal owned(block);
    win::GlobalLockGuard lock(block);
    // The texts have five and six characters, so swapped sides or a wrong block size would show.
    EXPECT_EQ(std::string(static_cast<const char *>(lock.data()), lock.size()), text);
  }

  // Counted after the first sheet's blocks are gone, so any rise below comes from a failed load.
  const std::size_t live = win::GlobalLiveBlockCount();
  // The back is first not chosen and then names a file that does not exist. Both must end in -1
  // with the already loaded front released and its slot null.
  for (auto back : {std::optional<std::string>(), std::optional((folder / "gone.jpg").string())}) {
    answers = {(folder / "front.jpg").string(), back};
    HGLOBAL half[2] = {nullptr, nullptr};
    EXPECT_EQ(page->LoadSheetsFromFiles(half), -1);
    EXPECT_EQ(half[0], nullptr);
    EXPECT_EQ(win::GlobalLiveBlockCount(), live) << "the front's block is given back";
  }
}
