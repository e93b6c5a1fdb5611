// The recognition queue and its workers, driven by gates in scripted recognizers: the queue
// bound, stopping, the first error, the worker count, delivery to the UI thread and the
// error bits a paper leaves recognition with.
#include "pipeline_fixture.h"

#include <content/result/sheetintake.h>
#include <windowmessages.h>

#include <ui/button.h>
#include <ui/layouts.h>

#include <win/sync.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace pagetest;
using namespace pipelinetest;

namespace {

constexpr char kTwoPages[] = R"([{"pagenum":65537},{"pagenum":65538}])";

class Pipeline : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    m_liveBlocks = win::GlobalLiveBlockCount();
    page = new TestPipeline(&host->Task());
    page->m_makeRecognizer = [this] { return std::make_unique<ScriptRecognizer>(script); };
    host->Adopt(page);
    page->m_strTemplate = kTwoPages;
    page->m_nTemplatePages = 2;
    page->m_hTemplatePages[0] = TinyPng(200);
    page->m_hTemplatePages[1] = TinyPng(201);
  }
  void TearDown() override {
    script.Permit(1 << 20);
    page->StopWorkers();
    Settle();
    host->ClosePage();
    page = nullptr;
    Settle();
    PageTest::TearDown();
    // Sheets, papers and template pages are all freed again (the editor's remembered
    // template keeps its own copies of the two template pages).
    EXPECT_LE(win::GlobalLiveBlockCount(), m_liveBlocks + 2);
  }

  void StartWith(int threadSetting) {
    ASSERT_EQ(WriteRegistryInt("Thread", threadSetting), 0);
    page->StartWorkers(false);
  }

  RecogScript script;
  TestPipeline *page = nullptr;

private:
  std::size_t m_liveBlocks = 0;
};

TEST_F(Pipeline, AFullQueueHoldsThePusherUntilAWorkerTakesASheetAndAStopReleasesIt) {
  StartWith(1); // three recognition workers
  ASSERT_EQ(page->m_vecThreads.size(), 5u);
  script.Hold();
  for (int i = 0; i < 3; ++i) {
    _IMAGE_EVENT sheet = Sheet(i);
    ASSERT_EQ(page->PushRecogImage(sheet), 1);
  }
  script.WaitHeld(3); // every worker is busy
  for (int i = 3; i < 7; ++i) {
    _IMAGE_EVENT sheet = Sheet(i);
    ASSERT_EQ(page->PushRecogImage(sheet), 1);
  }
  EXPECT_EQ(page->m_lsImage.size(), 4u);

  std::atomic<bool> pushed{false};
  std::size_t matchedWhenPushed = 0;
  int fifth = 0;
  std::thread pusher([&] {
    _IMAGE_EVENT sheet = Sheet(7);
    fifth = page->PushRecogImage(sheet);
    {
      std::lock_guard guard(page->matchLock);
      matchedWhenPushed = page->matched.size();
    }
    pushed = true;
  });
  EXPECT_FALSE(pushed);
  script.Permit(1);
  pusher.join();
  EXPECT_EQ(fifth, 1);
  // Room was made only by a worker that finished its sheet and took the next one.
  EXPECT_GE(matchedWhenPushed, 1u);
  EXPECT_EQ(page->m_nQueued, 8);

  // The queue is full again; a stop releases the next pusher with -1223, and the sheets
  // still queued are freed.
  script.WaitHeld(3);
  int sixth = 0;
  _IMAGE_EVENT refused = Sheet(8);
  std::thread blocked([&] {
    sixth = page->PushRecogImage(refused);
    script.Permit(1 << 20);
  });
  page->StopWorkers();
  blocked.join();
  EXPECT_EQ(sixth, -1223);
  EXPECT_TRUE(page->m_lsImage.empty());
  EXPECT_TRUE(page->m_vecThreads.empty());
}

TEST_F(Pipeline, ARefusedSheetsImagesAreFreedByThePipeline) {
  // The scanner lets go of every pair it hands over, whatever the answer; the fixture's
  // tear-down finds every block freed again.
  const std::size_t before = win::GlobalLiveBlockCount();
  _IMAGE_EVENT early = Sheet(1); // no pipeline yet
  EXPECT_EQ(page->PushRecogImage(early), -1223);
  StartWith(0);
  page->StopWorkers();
  _IMAGE_EVENT late = Sheet(2); // the pipeline has stopped
  EXPECT_EQ(page->PushRecogImage(late), -1223);
  for (const _IMAGE_EVENT *sheet : {&early, &late})
    EXPECT_EQ(sheet->pageImages[0], nullptr);
  EXPECT_EQ(win::GlobalLiveBlockCount(), before);
}

TEST_F(Pipeline, TheFirstRefusedSheetsResultIsKept) {
  StartWith(0);
  page->answers = {-5, -7, 0};
  _IMAGE_EVENT first = Sheet(0);
  ASSERT_EQ(page->PushRecogImage(first), 1);
  // Two workers: the second sheet goes in once the first one's refusal is recorded.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (page->m_nFirstError == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1)); // polled: no event marks it
  ASSERT_EQ(page->m_nFirstError, -5);
  _IMAGE_EVENT second = Sheet(1);
  ASSERT_EQ(page->PushRecogImage(second), 1);
  page->WaitMatched(2);
  page->StopWorkers(); // the workers record their results before they end
  EXPECT_EQ(page->m_nFirstError, -5);
  EXPECT_EQ(page->m_nRecognised, 0);
  EXPECT_TRUE(page->papers.empty());
}

TEST_F(Pipeline, TheThreadSettingCountsTheRecognitionWorkers) {
  struct Case {
    std::optional<int> setting;
    bool defaultCount;
    std::size_t workers;
  };
  // Without a choice, or on the batch page, one worker per core (at least two).
  const std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
  const Case cases[] = {{2, false, 4},  {std::nullopt, false, cores},
                        {0, false, 2},  {2, true, cores},
                        {-2, false, 1}, {500, false, 62}};
  for (const Case &c : cases) {
    if (c.setting)
      WriteRegistryInt("Thread", *c.setting);
    else
      WriteRegistryValue("Thread", nullptr, 0);
    page->StartWorkers(c.defaultCount);
    EXPECT_EQ(page->m_vecThreads.size(), c.workers + 2) << c.setting.value_or(-99);
    page->StopWorkers();
  }
}

TEST_F(Pipeline, AcceptedPapersReachTheUiThreadAndAResetDropsThoseStillOnTheirWay) {
  StartWith(0);
  _IMAGE_EVENT first = Sheet(1);
  ASSERT_EQ(page->PushRecogImage(first), 1);
  PumpUntil([&] { return page->shown.size() == 1; });
  EXPECT_EQ(page->shown[0].first, page->papers.front());
  EXPECT_EQ(page->shownOnThread[0], GetCurrentThreadId());
  EXPECT_EQ(page->progress.back(), std::make_pair(1, 0));
  EXPECT_EQ(page->m_nRecognised, 1);
  // The controls come back once no worker runs.
  PumpUntil([&] { return page->FindSubControl("ComboExam")->IsEnabled(); });

  // Accepted, posted, then the page is reset before the UI thread sees it.
  page->progress.clear();
  _IMAGE_EVENT second = Sheet(2);
  ASSERT_EQ(page->PushRecogImage(second), 1);
  page->WaitMatched(2); // the worker holds m_hmData until it has posted
  page->Reset(false, 0);
  EXPECT_EQ(page->m_nRecognised, 0);
  EXPECT_EQ(page->progress, (std::vector<std::pair<int, int>>{{0, 0}}));

  // Taken by a worker before the reset: its paper goes nowhere.
  script.Hold();
  _IMAGE_EVENT third = Sheet(3);
  ASSERT_EQ(page->PushRecogImage(third), 1);
  script.WaitHeld(1);
  page->Reset(false, 0);
  script.Permit(1);
  page->StopWorkers();
  Settle();
  EXPECT_EQ(page->shown.size(), 1u);
  EXPECT_EQ(page->matched.size(), 2u);
  EXPECT_EQ(page->papers.size(), 2u); // the page's own, freed with it
}

TEST_F(Pipeline, AResultForAnotherPageIsLeftUntouched) {
  StartWith(0);
  _RESULT_NODE stranger;
  LRESULT result = 0;
  EXPECT_TRUE(page->ProcessWindowMessage(nullptr, WM_RECOG_RESULT,
                                         reinterpret_cast<WPARAM>(&stranger), 0, result));
  EXPECT_TRUE(page->shown.empty());
}

TEST_F(Pipeline, ErrorBitsFollowWhatRecognitionRead) {
  struct Case {
    const char *what;
    std::function<void(RecogScript &, TestPipeline &)> arrange;
    std::function<void(const Matched &, const _IMAGE_EVENT &)> check;
  };
  // Scans of the sheet, kept to compare with what the paper holds.
  std::string scans[2];
  const Case cases[] = {
      {"not attached: the paper keeps copies of the scans",
       [](RecogScript &s, TestPipeline &) { s.attach = -3; },
       [&](const Matched &m, const _IMAGE_EVENT &) {
         EXPECT_LT(m.result, 0);
         EXPECT_TRUE(m.errorMask & (1u << 1));
         EXPECT_EQ(m.pages[0], scans[0]);
         EXPECT_EQ(m.pages[1], scans[1]);
       }},
      {"absent: no objective or elective anomaly",
       [](RecogScript &s, TestPipeline &) {
         s.fetch =
             R"([{"absent":{"rect":[20,1,2,3]},"choice":[{"index":1,"value":[0,0,0,1]}]},{}])";
         s.levels = {{20, 2}};
       },
       [](const Matched &m, const _IMAGE_EVENT &) {
         EXPECT_EQ(m.answer.isAbsent, 1);
         EXPECT_EQ(m.errorMask & ((1u << 9) | (1u << 10)), 0u);
         EXPECT_EQ(m.status, 0);
       }},
      {"doubtful objective answer",
       [](RecogScript &s, TestPipeline &) {
         s.fetch = R"([{"choice":[{"index":1,"value":[0,0,0,1]}]},{}])";
       },
       [](const Matched &m, const _IMAGE_EVENT &) {
         EXPECT_TRUE(m.errorMask & (1u << 10));
         EXPECT_EQ(m.status, 1);
       }},
      {"two answers to a single-answer question",
       [](RecogScript &s, TestPipeline &p) {
         s.fetch =
             R"([{"choice":[{"index":1,"value":[2,2,0,0]},{"index":2,"value":[2,2,0,0]}]},{}])";
         p.m_mapQuestionTypes = {{"1", 2}, {"2", 3}};
       },
       [](const Matched &m, const _IMAGE_EVENT &) {
         EXPECT_EQ(m.answer.objectiveAnswers.at("2").value, "AB");
         EXPECT_TRUE(m.errorMask & (1u << 21));
         EXPECT_EQ(m.status, 3);
       }},
      {"the template does not set up", [](RecogScript &s, TestPipeline &) { s.setup = -4; },
       [](const Matched &m, const _IMAGE_EVENT &) {
         EXPECT_EQ(m.result, -4);
         EXPECT_EQ(m.errorMask, 1u << 22);
         EXPECT_TRUE(m.pages[0].empty());
       }},
  };
  StartWith(0);
  std::size_t count = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard guard(script.lock);
      script.setup = 0;
      script.attach = 1;
      script.fetch = "[{},{}]";
      script.levels.clear();
    }
    page->m_mapQuestionTypes.clear();
    c.arrange(script, *page);
    _IMAGE_EVENT sheet = Sheet(static_cast<int>(10 * count));
    scans[0] = BytesOf(sheet.pageImages[0]);
    scans[1] = BytesOf(sheet.pageImages[1]);
    ASSERT_EQ(page->PushRecogImage(sheet), 1);
    page->WaitMatched(++count);
    std::lock_guard guard(page->matchLock);
    c.check(page->matched.back(), sheet);
  }
}

} // namespace

namespace {

TEST_F(Pipeline, RunningWorkersSwitchOffThePageAndTheNavigationItemsEnabledAtFirst) {
  // The main window's navigation: a hidden item, a disabled one and two that take part.
  auto *items = new DuiLib::CHorizontalLayoutUI;
  items->SetName("LayouItem");
  items->SetFixedHeight(30);
  std::vector<DuiLib::CControlUI *> item;
  for (int i = 0; i < 4; ++i) {
    item.push_back(new DuiLib::CButtonUI);
    item.back()->SetFixedWidth(i == 0 ? 1 : 80);
    items->Add(item.back());
  }
  item[2]->SetEnabled(false);
  page->AddAt(items, 0);
  Settle();

  StartWith(0);
  script.Hold();
  _IMAGE_EVENT sheet = Sheet(1);
  ASSERT_EQ(page->PushRecogImage(sheet), 1);
  script.WaitHeld(1);
  DuiLib::CControlUI *exam = page->FindSubControl("ComboExam");
  PumpUntil([&] { return !exam->IsEnabled(); });
  EXPECT_FALSE(page->FindSubControl("ComboCourse")->IsEnabled());
  EXPECT_TRUE(item[0]->IsEnabled());
  EXPECT_FALSE(item[1]->IsEnabled());
  EXPECT_FALSE(item[3]->IsEnabled());

  script.Permit(1);
  PumpUntil([&] { return exam->IsEnabled(); });
  EXPECT_TRUE(item[1]->IsEnabled());
  EXPECT_TRUE(item[3]->IsEnabled());
  EXPECT_FALSE(item[2]->IsEnabled()); // disabled before the first scan, left alone

  // Left while a sheet is in recognition: the controls come back with the stop.
  _IMAGE_EVENT next = Sheet(2);
  ASSERT_EQ(page->PushRecogImage(next), 1);
  script.WaitHeld(1);
  PumpUntil([&] { return !exam->IsEnabled(); });
  std::thread release([&] { script.Permit(1); });
  page->StopWorkers();
  release.join();
  EXPECT_TRUE(exam->IsEnabled());
  EXPECT_TRUE(item[1]->IsEnabled());
}

} // namespace

namespace {

TEST_F(Pipeline, ATemplateFromTheCheckDialogReplacesTheOldOneWithItsOwnFlags) {
  page->m_hTemplatePages[2] = TinyPng(202);
  page->m_hTemplatePages[3] = TinyPng(203);
  page->m_nTemplatePages = 4;
  page->m_uPageFlags = 0x10 | 0x80;
  auto send = [&](std::map<int, HGLOBAL> &images, const std::string &text) {
    LRESULT result = 99;
    EXPECT_TRUE(page->ProcessWindowMessage(nullptr, WM_TEMPLATE_CONFIG,
                                           reinterpret_cast<WPARAM>(&images),
                                           reinterpret_cast<LPARAM>(&text), result));
    return result;
  };

  // Not two pages: nothing happens and the block stays the sender's.
  std::map<int, HGLOBAL> one{{0, TinyPng(1)}};
  EXPECT_EQ(send(one, kTwoPages), 0);
  EXPECT_NE(one[0], nullptr);
  GlobalFree(one[0]);
  EXPECT_EQ(page->m_nTemplatePages, 4);

  // A page without its number: refused, the old template stays, the blocks are freed.
  const std::size_t before = win::GlobalLiveBlockCount();
  std::map<int, HGLOBAL> refused{{0, TinyPng(3)}, {1, TinyPng(4)}};
  EXPECT_EQ(send(refused, R"([{"pagenum":65537},{"iscolor":true}])"), -1);
  EXPECT_EQ(win::GlobalLiveBlockCount(), before);
  EXPECT_EQ(page->m_nTemplatePages, 4);
  EXPECT_EQ(page->m_uPageFlags, 0x10u | 0x80u);

  const std::string text =
      R"([{"pagenum":65537,"absent":{},"isSingle":true,"barcode":{"type":3}},{"pagenum":65538}])";
  std::map<int, HGLOBAL> images{{1, TinyPng(6)}, {0, TinyPng(5)}};
  const HGLOBAL front = images[0];
  EXPECT_EQ(send(images, text), 0);
  EXPECT_EQ(images[0], nullptr); // the page's now
  EXPECT_EQ(page->m_hTemplatePages[0], front);
  EXPECT_EQ(page->m_hTemplatePages[2], nullptr);
  EXPECT_EQ(page->m_hTemplatePages[3], nullptr);
  EXPECT_EQ(page->m_nTemplatePages, 2);
  EXPECT_EQ(page->m_strTemplate, text);
  // The old template's colour flags do not stay; the switch follows the last page.
  EXPECT_EQ(page->m_uPageFlags, 0x2u);
  EXPECT_FALSE(page->m_bColorTemplate);
  EXPECT_FALSE(page->m_bColorScan);
  EXPECT_TRUE(page->m_bBarcodeExamNo);
  EXPECT_FALSE(ContentResult::IsSingle());
}

} // namespace

// The scan's intake: every sheet put is handed on before Finish returns, each with no cache
// copies but its own, and a refusal stops the scan at the next sheet put once it is known,
// which is still handed on (its cache copy is written before the queue refuses it).
TEST(SheetIntake, EverySheetPutIsHandedOnOnceAndARefusalReachesTheScanAtItsNextSheet) {
  const std::size_t liveBlocks = win::GlobalLiveBlockCount();
  std::mutex lock;
  std::vector<int> handed;
  int refuse = 0;
  const auto handOn = [&](_IMAGE_EVENT &sheet) {
    const int shade = std::stoi(sheet.frontName);
    EXPECT_TRUE(sheet.cacheFiles.empty() && !sheet.cached) << "another sheet's cache copies";
    FreePageImages(sheet);
    std::lock_guard guard(lock);
    handed.push_back(shade);
    return shade == refuse ? -1223 : 1;
  };

  {
    SheetIntake intake(handOn, 2, 1);
    // The scanner's event lives on from sheet to sheet with the last one's copies.
    _IMAGE_EVENT event;
    event.cached = true;
    event.cacheFiles = {"earlier_1.png", "earlier_2.png"};
    for (int shade : {10, 20, 30, 40}) {
      const _IMAGE_EVENT sheet = Sheet(shade);
      event.pageImages[0] = sheet.pageImages[0];
      event.pageImages[1] = sheet.pageImages[1];
      event.frontName = std::to_string(shade);
      EXPECT_EQ(intake.Put(event), 1);
      EXPECT_EQ(event.pageImages[0], nullptr);
    }
    EXPECT_EQ(intake.Finish(), 1);
    std::sort(handed.begin(), handed.end());
    EXPECT_EQ(handed, (std::vector<int>{10, 20, 30, 40}));
    _IMAGE_EVENT late = Sheet(50);
    EXPECT_EQ(intake.Put(late), -1);
  }

  handed.clear();
  refuse = 10;
  // One thread with room for one sheet: the third Put waits until the second is taken, which
  // is after the first's refusal was recorded; the second may come before or after it.
  SheetIntake intake(handOn, 1, 1);
  _IMAGE_EVENT first = Sheet(10);
  first.frontName = "10";
  EXPECT_EQ(intake.Put(first), 1);
  _IMAGE_EVENT second = Sheet(20);
  second.frontName = "20";
  const int secondAnswer = intake.Put(second);
  EXPECT_TRUE(secondAnswer == 1 || secondAnswer == -1223) << secondAnswer;
  _IMAGE_EVENT third = Sheet(30);
  third.frontName = "30";
  EXPECT_EQ(intake.Put(third), -1223);
  EXPECT_EQ(intake.Finish(), -1223);
  EXPECT_EQ(handed, (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(win::GlobalLiveBlockCount(), liveBlocks);
}
