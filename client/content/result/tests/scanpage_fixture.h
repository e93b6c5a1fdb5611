// The paper-scan page in a test window: scripted exams and courses, SANE without devices so
// that the scanner list holds only the sources a test adds, scripted recognizers, and the
// desktop providers (file dialogs, processes, clipboard) answering from the test.
#pragma once

#include "pipeline_fixture.h"

#include <content/result/contentpattern.h>
#include <content/result/dlgreview.h>
#include <content/result/vendordriver.h>
#include <globals.h>

#include <twain/testing/scripted_source.h>

#include <ui/list.h>

#include <win/desktop.h>
#include <win/providers.h>

#include <deque>
#include <fstream>

namespace scanpagetest {

namespace fs = std::filesystem;
using namespace DuiLib;

// The page with what the tests read and set, and the sheets that reached it.
class PatternProbe : public ContentPattern {
public:
  using ContentBase::m_strCourseId;
  using ContentBase::m_strDataDir;
  using ContentBase::m_strExamId;
  using ContentBase::m_strMessage;
  using ContentBase::m_strTempCacheDir;
  using ContentPattern::ContentPattern;
  using ContentPattern::m_bRepeatCheck;
  using ContentPattern::m_lsResult;
  using ContentPattern::m_mapRoomPapers;
  using ContentPattern::m_nBusy;
  using ContentPattern::m_nCheckMode;
  using ContentPattern::m_nScanState;
  using ContentPattern::m_pReview;
  using ContentResult::m_hmData;
  using ContentResult::m_lsReview;
  using ContentResult::m_makeRecognizer;
  using ContentResult::m_nFirstError;
  using ContentResult::m_nRunning;

  // Sheets recognised, with the temp cache's PNG count when each arrived and the cache
  // copies each paper took.
  std::mutex lock;
  std::vector<std::size_t> cachedWhenMatched;
  std::vector<std::vector<std::string>> cacheFilesMatched;

  int OnImageMatchT(_RESULT_NODE *node, int result, _IMAGE_EVENT *event) override {
    std::size_t cached = 0;
    std::error_code ignored;
    for (const auto &entry : fs::directory_iterator(m_strTempCacheDir, ignored))
      cached += entry.path().extension() == ".png";
    std::lock_guard guard(lock);
    cachedWhenMatched.push_back(cached);
    cacheFilesMatched.push_back(node->cacheFiles);
    return ContentPattern::OnImageMatchT(node, result, event);
  }
  // Serves the UI thread (the notice is modal on it) until every driver check has ended.
  void WaitDriverChecks() {
    for (HANDLE thread : m_vecDriverThreads)
      WaitForSingleObject(thread, INFINITE);
  }
  std::size_t Matched() {
    std::lock_guard guard(lock);
    return cachedWhenMatched.size();
  }
};

using pagetest::CtrlHeld;

// A machine registry of the test's own.
inline fs::path SuiteFolder() {
  return fs::temp_directory_path() / ("scanpage-" + std::to_string(::getpid()));
}

class ScanPageTest : public pagetest::PageTest {
public:
  void SetUp() override {
    fs::create_directories(SuiteFolder());
    ::setenv("XDG_CONFIG_DIRS", (SuiteFolder() / "machine").c_str(), 1);
    PageTest::SetUp();
    g_strLastScanner.clear();
    g_strUserId = "u-1";
    g_strUserRoles = "XXJS";
    DriverNoticeFlags().declined = false;
    server.exams = {pagetest::Exam("e-1", "期中联考")};
    server.courses["e-1"] = {pagetest::Course("c-1", "数学")};

    Providers providers = CurrentProviders();
    providers.openFile = [this](const OpenFileRequest &) -> std::optional<std::string> {
      std::lock_guard guard(m_lock);
      if (chosenFiles.empty())
        return std::nullopt;
      std::optional<std::string> next = chosenFiles.front();
      chosenFiles.pop_front();
      return next;
    };
    providers.startProcess = [this](const ProcessRequest &request) {
      std::lock_guard guard(m_lock);
      started.push_back(request.argv);
      return ProcessOutcome{true, 0, 0};
    };
    providers.setClipboardText = [this](const std::string &text) {
      clipboard.push_back(text);
      return true;
    };
    m_providers.emplace(providers);
  }

  void TearDown() override {
    if (host && host->Page()) {
      kit->AnswerMessageBoxes({IDYES});
      host->RemovePage();
      Settle();
    }
    m_providers.reset();
    fs::remove_all(SuiteFolder() / "machine");
    PageTest::TearDown();
  }

  // A fresh page, built and activated as the main window does; its recognizers scripted.
  PatternProbe *OpenPattern() {
    page = new PatternProbe(&host->Task());
    page->m_makeRecognizer = [this] {
      return std::make_unique<pipelinetest::ScriptRecognizer>(recog);
    };
    host->Adopt(page);
    Settle();
    return page;
  }

  // Rows in the result list as the paper rows will show them: exam number in column 2,
  // name in column 3.
  void AddRows(int count, const std::string &examNo = "2024", const std::string &name = "") {
    auto *list = Find<CListUI>(page, "ListResult");
    for (int i = 0; i < count; ++i) {
      auto *row = new CListTextElementUI;
      list->Add(row);
      row->SetText(2, examNo.c_str());
      row->SetText(3, name.c_str());
    }
  }
  void AddPaper() {
    auto *node = new _RESULT_NODE;
    node->pageImages.assign(2, nullptr);
    WaitForSingleObject(page->m_hmData, INFINITE);
    page->m_lsResult.push_back(node);
    ReleaseMutex(page->m_hmData);
  }

  void Choose(const char *combo, int index) {
    Find<CComboUI>(page, combo)->SelectItem(index);
    Settle();
  }
  COptionUI *Option(const char *name) { return Find<COptionUI>(page, name); }
  CButtonUI *ScanButton() { return Find<CButtonUI>(page, "ButtonScan"); }

  // As if the course's template were in: the scan button waits for it.
  void ReadyToScan() {
    page->m_strExamId = "e-1";
    page->m_strCourseId = "c-1";
    // The template's load would make the data folder: the test's own, never the working folder.
    page->m_strDataDir = (folder / "data" / "varnel" / "").string();
    fs::create_directories(page->m_strDataDir);
    ScanButton()->SetEnabled(true);
  }
  // Starts a scan with the button and serves the UI thread until the scan thread has ended.
  void ScanToTheEnd() {
    kit->Click(ScanButton());
    PumpUntil([&] { return ScanButton()->GetTag() == 0; });
    Settle();
  }

  // Picks the exam of that id on the page, answering a question that comes with `answer`.
  void PickExamAnswering(ContentBase *shown, const std::string &examId, int answer) {
    auto *exams = Find<CComboUI>(shown, "ComboExam");
    const int index = shown->FindItemByUserData(examId, exams);
    ASSERT_GE(index, 0) << examId;
    kit->AnswerMessageBoxes({answer});
    exams->SelectItem(index, false);
    Settle();
  }
  std::string ChosenExam(ContentBase *shown) {
    auto *exams = Find<CComboUI>(shown, "ComboExam");
    return exams->GetCurSel() < 0
               ? std::string()
               : std::string(exams->GetItemAt(exams->GetCurSel())->GetUserData());
  }
  // Every course the combo lists is one of devserver's exam e-3 (their ids start "c-tpl-").
  static void ExpectOnlyTheNewExamsCourses(CComboUI *courses) {
    ASSERT_GT(courses->GetCount(), 0);
    for (int i = 0; i < courses->GetCount(); ++i)
      EXPECT_TRUE(std::string(courses->GetItemAt(i)->GetUserData()).starts_with("c-tpl-"))
          << courses->GetItemAt(i)->GetUserData();
  }

  std::vector<std::string> BoxesShown() const {
    std::vector<std::string> shown;
    for (const auto &box : kit->MessageBoxes())
      shown.push_back(box.caption + ": " + box.text);
    return shown;
  }

  PatternProbe *page = nullptr;
  pipelinetest::RecogScript recog;
  std::deque<std::string> chosenFiles; // answers of the file dialogs, in order
  std::vector<std::vector<std::string>> started;
  std::vector<std::string> clipboard;

private:
  std::mutex m_lock;
  std::optional<ScopedProviders> m_providers;
};

} // namespace scanpagetest
