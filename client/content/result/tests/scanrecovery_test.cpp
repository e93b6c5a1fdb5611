// Recovery of unsaved scans from a prepared temp cache: the page offers the listed exam's
// course folder, brings its sheets back through real recognition against devserver, deletes
// only the offered folder on a new scan, merges a split course, and ends a recovery that
// cannot run, is cancelled or is left behind cleanly.
#include "scanbatch_fixture.h"

#include <content/result/tempcachefiles.h>
#include <settings.h>
#include <windowmessages.h>

#include <win/path_sanitiser.h>

#include <ui/label.h>

using namespace scanbatchtest;

namespace {

// The recovery's import waits after its first sheet until the page has handled a cancel, so
// that the cancel comes while sheets are left however fast the import and recognition run.
class CancelAfterFirstSheet : public RowsProbe {
public:
  explicit CancelAfterFirstSheet(WindowTask *task) : RowsProbe(task) { held.Close(); }
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID) override {
    const BOOL handled =
        RowsProbe::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    if (uMsg == WM_RECOVER_CANCEL)
      held.Open();
    return handled;
  }
  // A test that ends early must not leave the import waiting for the page to stop it.
  int Deactivate() override {
    held.Open();
    return RowsProbe::Deactivate();
  }
  pagetest::PutGate held;

protected:
  int ImportSheet(const std::string &front, const std::string &back) override {
    const int pushed = RowsProbe::ImportSheet(front, back);
    if (!m_bFirstDone) {
      m_bFirstDone = true;
      held.Pass();
    }
    return pushed;
  }

private:
  bool m_bFirstDone = false; // the import's thread only
};

class ScanRecoveryTest : public ScanBatchTest {
protected:
  static fs::path CacheRoot() {
    return fs::path(DataRootFolder()) / "tempcache" / win::SanitisePathComponent(g_strUserId);
  }
  // Generated sheets as the scan caches them ("<name>_1.png", "<name>_2.png").
  static fs::path Cache(const std::string &exam, const std::string &course, int sheets) {
    const fs::path folder = CacheRoot() / exam / course;
    fs::create_directories(folder);
    const GeneratedCourse &generated = Generated();
    for (int i = 0; i < sheets; ++i) {
      const auto &scans =
          generated.sheets[static_cast<std::size_t>(i) % generated.sheets.size()].scans;
      for (int side = 0; side < 2; ++side)
        std::ofstream(folder /
                          ("sheet" + std::to_string(i) + "_" + std::to_string(side + 1) + ".png"),
                      std::ios::binary)
            << Png(scans[static_cast<std::size_t>(side)]);
    }
    return folder;
  }
  static std::string NumberOf(int sheet) {
    return Generated().sheets[static_cast<std::size_t>(sheet)].truth.numberText;
  }
  // The two cache files of sheet N of a folder made by Cache().
  static std::vector<std::string> SheetFiles(const fs::path &folder, int sheet) {
    const std::string name = "sheet" + std::to_string(sheet);
    return {(folder / (name + "_1.png")).string(), (folder / (name + "_2.png")).string()};
  }
  // The next start, with three sheets cached of which sheet 0 was saved: it goes, 1 and 2 come
  // back.
  void ExpectOnlySheets1And2Recovered(const fs::path &folder) {
    const Offer offer = OpenPage("RecoverBtn");
    ASSERT_TRUE(offer.shown);
    EXPECT_EQ(offer.note, "恢复数量：2");
    WaitForRecognition(2);
    EXPECT_EQ(RowNumbers(), (std::set<std::string>{NumberOf(1), NumberOf(2)}));
    EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"sheet1_1.png", "sheet1_2.png",
                                                      "sheet2_1.png", "sheet2_2.png"}));
  }
  std::set<std::string> RowNumbers() {
    std::set<std::string> numbers;
    for (const Row &row : Rows())
      numbers.insert(row.paper ? row.paper->answer.examNo : std::string());
    return numbers;
  }
  static std::set<std::string> FilesIn(const fs::path &folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto &entry : fs::directory_iterator(folder, ignored))
      names.insert(entry.path().filename().string());
    return names;
  }
  static CControlUI *In(CWindowWnd &window, const char *name) {
    CControlUI *control =
        dynamic_cast<WindowImplBase &>(window).GetPaintManager()->FindControl(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  static CControlUI *Notice(CWindowWnd &window) {
    return dynamic_cast<WindowImplBase &>(window).GetPaintManager()->FindControl("LabelNotice");
  }

  // What the recovery dialog showed and how it ended.
  struct Offer {
    bool shown = false;
    std::string exam, course, title, note;
    std::string notice;     // beside the question, empty when hidden
    std::string doneNotice; // beside the count
  };
  // Opens the page; a recovery dialog is answered with the button, and after a recovery its
  // end state is read and confirmed. `whileLoading` runs in the loading state.
  template <class Probe = RowsProbe>
  Offer OpenPage(const char *button, std::function<void(CWindowWnd &)> whileLoading = {}) {
    auto offer = std::make_shared<Offer>();
    kit->OnModal([this, offer, button, whileLoading](CWindowWnd &window) {
      offer->shown = true;
      offer->exam = In(window, "LabelExam")->GetText();
      offer->course = In(window, "LabelCourse")->GetText();
      if (CControlUI *notice = Notice(window); notice && notice->IsVisible())
        offer->notice = notice->GetText();
      kit->Click(In(window, button));
      if (std::string(button) != "RecoverBtn")
        return;
      if (whileLoading) {
        whileLoading(window);
        return;
      }
      PumpUntil([&] { return In(window, "OkBtn")->IsVisible(); });
      offer->title = In(window, "LabelInfo")->GetText();
      offer->note = In(window, "LableMsg")->GetText();
      if (CControlUI *notice = Notice(window); notice && notice->IsVisible())
        offer->doneNotice = notice->GetText();
      kit->Click(In(window, "OkBtn"));
    });
    rows = new Probe(&host->Task());
    page = rows;
    host->Adopt(rows);
    Settle();
    kit->OnModal({});
    return *offer;
  }
  void WaitForRecognition(std::size_t papers) {
    PumpUntil([&] {
      return !IsScanRunning() && rows->m_nRecognised == rows->m_nQueued && Rows().size() >= papers;
    });
    Settle();
  }
  bool IsScanRunning() { return ScanButton()->GetTag() == 1; }
  std::string CourseItemData() {
    auto *courses = Find<CComboUI>(page, "ComboCourse");
    const int chosen = courses->GetCurSel();
    return chosen < 0 ? std::string() : std::string(courses->GetItemAt(chosen)->GetUserData());
  }
};

} // namespace

TEST_F(ScanRecoveryTest, TheListedExamsFolderIsOfferedAndItsPairedSheetsComeBack) {
  const fs::path other = Cache("已删除考试[e-9]", "数学[c-9]", 1);
  const fs::path folder = Cache("期中考试[e-1]", "数学[c-math]", 3);
  // A front without its back, and the temporary name of a file still being written.
  std::ofstream(folder / "lonely_1.png") << Png(Generated().sheets[0].scans[0]);
  std::ofstream(folder / "sheet0_1.png.tmp-7-1") << "half";
  const std::set<std::string> cached = FilesIn(folder);

  const Offer offer = OpenPage("RecoverBtn");
  ASSERT_TRUE(offer.shown);
  EXPECT_EQ(offer.exam, "期中考试");
  EXPECT_EQ(offer.course, "数学");
  EXPECT_EQ(offer.title, "恢复完成");
  EXPECT_EQ(offer.note, "恢复数量：3");
  WaitForRecognition(3);

  EXPECT_EQ(rows->m_strExamId, "e-1");
  EXPECT_EQ(rows->m_strCourseId, "c-math");
  EXPECT_EQ(CourseItemData(), "c-math|tpl-2");
  EXPECT_EQ(Rows().size(), 3u) << Describe();
  // An import that ran through ends as a scan does: absentees can be marked, an automatic
  // submit may run.
  EXPECT_EQ(rows->m_nScanState, 2);
  EXPECT_EQ(ScanButton()->GetText(), "开始扫描");
  EXPECT_TRUE(ScanButton()->IsEnabled());
  EXPECT_EQ(rows->m_pLoading, nullptr) << "the loads' overlay went with them";
  EXPECT_TRUE(BoxesShown().empty()) << BoxesShown().front();
  // Each paper knows its two cache files; nothing was written or taken away.
  for (const Row &row : Rows()) {
    ASSERT_NE(row.paper, nullptr);
    ASSERT_EQ(row.paper->cacheFiles.size(), 2u);
    for (const std::string &file : row.paper->cacheFiles)
      EXPECT_EQ(fs::path(file).parent_path(), folder);
  }
  EXPECT_EQ(FilesIn(folder), cached);
  EXPECT_EQ(FilesIn(other).size(), 2u);
}

TEST_F(ScanRecoveryTest, ANewScanDeletesOnlyTheOfferedCourseFolder) {
  const fs::path chemistry = Cache("期中考试[e-1]", "化学[c-chem]", 1);
  const fs::path math = Cache("期中考试[e-1]", "数学[c-math]", 1);
  const fs::path other = Cache("已删除考试[e-9]", "数学[c-9]", 1);

  const Offer offer = OpenPage("NewBtn");
  ASSERT_TRUE(offer.shown);
  EXPECT_EQ(offer.course, "化学");
  EXPECT_FALSE(fs::exists(chemistry));
  EXPECT_EQ(FilesIn(math).size(), 2u);
  EXPECT_EQ(FilesIn(other).size(), 2u);
  EXPECT_TRUE(Rows().empty());
}

TEST_F(ScanRecoveryTest, ACourseNoLongerListedEndsTheLoadingWithItsReason) {
  const fs::path folder = Cache("期中考试[e-1]", "数学[c-gone]", 1);
  const Offer offer = OpenPage("RecoverBtn");
  ASSERT_TRUE(offer.shown);
  EXPECT_EQ(offer.title, "恢复失败");
  EXPECT_NE(offer.note.find("科目"), std::string::npos) << offer.note;
  EXPECT_EQ(FilesIn(folder).size(), 2u);
  EXPECT_EQ(rows->m_strExamId, "e-1");
  EXPECT_FALSE(IsScanRunning());
}

TEST_F(ScanRecoveryTest, ASplitCourseIsOneMergedItemHoldingBothIds) {
  m_server.State().WithData([](Json::Value &data) {
    for (Json::Value &course : data["courses"])
      if (course["platformCourseId"] == "pc-phys")
        course["hasSplit"] = false;
  });
  StoreTemplate(m_server, Generated(), "tpl-4");
  Cache("期中考试[e-1]", "物理[c-phys-1]", 1);
  const Offer offer = OpenPage("RecoverBtn");
  ASSERT_TRUE(offer.shown);
  EXPECT_EQ(offer.note, "恢复数量：1") << offer.title;
  WaitForRecognition(1);
  EXPECT_EQ(Texts(Find<CComboUI>(page, "ComboCourse")),
            (std::vector<std::string>{"数学", "物理", "化学"}));
  EXPECT_EQ(CourseItemData(), "c-phys-1:c-phys-2|tpl-4:tpl-4");
  EXPECT_EQ(rows->m_strCourseId, "c-phys-1:c-phys-2");
}

TEST_F(ScanRecoveryTest, CancelStopsTheImportKeepsTheCacheAndThePageCanBeLeftAtOnce) {
  const fs::path folder = Cache("期中考试[e-1]", "数学[c-math]", 12);
  const Offer offer = OpenPage("RecoverBtn", [this](CWindowWnd &window) {
    PumpUntil([&] { return rows->m_nQueued >= 1; });
    kit->Click(In(window, "CancelBtn"));
  });
  ASSERT_TRUE(offer.shown);
  EXPECT_EQ(FilesIn(folder).size(), 24u);
  // Leaving while the import may still run: the page stops and waits for it.
  kit->AnswerMessageBoxes({IDYES});
  host->RemovePage();
  page = nullptr;
  rows = nullptr;
  Settle();
}

TEST_F(ScanRecoveryTest, AClearOrASaveAfterACancelledRecoveryKeepsTheSheetsNotYetRecovered) {
  // Four sheets of distinct examinees: a save refuses a batch that holds a number twice.
  const fs::path folder = Cache("期中考试[e-1]", "数学[c-math]", 4);
  std::size_t left = 8;
  for (const char *end : {"ButtonClear", "ButtonUpload"}) {
    SCOPED_TRACE(end);
    const Offer offer = OpenPage<CancelAfterFirstSheet>("RecoverBtn", [this](CWindowWnd &window) {
      PumpUntil([&] { return static_cast<CancelAfterFirstSheet *>(rows)->held.Arrived() > 0; });
      kit->Click(In(window, "CancelBtn"));
    });
    ASSERT_TRUE(offer.shown);
    PumpUntil([&] { return !IsScanRunning() && rows->m_nRecognised == rows->m_nQueued; });
    Settle();
    ASSERT_EQ(Rows().size(), 1u) << "the cancel stops the import after the sheet in hand\n"
                                 << Describe();
    PumpUntil([&] { return rows->m_nPendingUploads == 0; });
    kit->AnswerMessageBoxes({IDYES, IDYES, IDYES});
    // The probe keeps ButtonUpload's clicks from the page: the page gets this one.
    TNotifyUI click;
    click.sType = DUI_MSGTYPE_CLICK;
    click.pSender = Find(page, end);
    rows->PatternProbe::Notify(click);
    PumpUntil([&] { return Rows().empty() && !(rows->m_nBusy & 0x2); });
    Settle();
    left -= 2;
    EXPECT_EQ(FilesIn(folder).size(), left);
    kit->AnswerMessageBoxes({IDYES});
    host->RemovePage();
    page = nullptr;
    rows = nullptr;
    Settle();
  }
  EXPECT_FALSE(m_server.State().DataMember("scanResults").empty())
      << "the save went to the platform";
  // The next start offers what is left.
  const Offer offer = OpenPage("RecoverBtn");
  ASSERT_TRUE(offer.shown);
  EXPECT_EQ(offer.note, "恢复数量：2");
}

TEST_F(ScanRecoveryTest, SheetsOfASaveCutShortAreSkippedWhenThePlatformHoldsThem) {
  const fs::path folder = Cache("期中考试[e-1]", "数学[c-math]", 3);
  // Sheets 0 and 1 were in flight; the platform took sheet 0.
  ASSERT_EQ(WriteCachedSaves(folder.string(), {{NumberOf(0), "c-math", SheetFiles(folder, 0)},
                                               {NumberOf(1), "c-math", SheetFiles(folder, 1)}}),
            0);
  m_server.State().WithData([&](Json::Value &data) {
    data["scanResults"].append(JsonRow({{"examCourseId", "c-math"}, {"examNo", NumberOf(0)}}));
  });

  ExpectOnlySheets1And2Recovered(folder);
}

// A save that could not ask the platform first, its three sheets noted: the platform now
// holds sheet 0 with the pages this save posted, sheet 1 with another paper's pages, and never
// saw sheet 2. Sheet 0 is noted under `numberOf0`, as the operator typed it.
class FailedCheckSave {
public:
  FailedCheckSave(devserver::DevServer &server, const fs::path &folder,
                  const std::function<std::string(int)> &numberOf, const std::string &numberOf0)
      : m_stored(server.BaseUrl("") + "/varn-dev/papers/") {
    std::vector<CachedSave> saves;
    for (int sheet = 0; sheet < 3; ++sheet) {
      const std::string number = sheet == 0 ? numberOf0 : numberOf(sheet);
      std::vector<std::string> files;
      for (int side : {1, 2})
        files.push_back(
            (folder / ("sheet" + std::to_string(sheet) + "_" + std::to_string(side) + ".png"))
                .string());
      CachedSave &save = saves.emplace_back(number, "c-math", files);
      save.heldBefore = save.heldUnchecked = true;
      save.pageUrls = {Page("own", sheet, 1), Page("own", sheet, 2)};
    }
    EXPECT_EQ(WriteCachedSaves(folder.string(), saves), 0);
    server.State().WithData([&](Json::Value &data) {
      for (const auto &[sheet, whose] : {std::pair{0, "own"}, std::pair{1, "other"}}) {
        const std::string number = sheet == 0 ? numberOf0 : numberOf(sheet);
        data["scanResults"].append(JsonRow({{"examCourseId", "c-math"}, {"examNo", number}}));
        for (int side : {1, 2})
          data["studentPapers"].append(JsonRow({{"examCourseId", "c-math"},
                                                {"examNo", number},
                                                {"pageNum", side},
                                                {"url", Page(whose, sheet, side)}}));
      }
    });
  }

private:
  std::string Page(const char *whose, int sheet, int side) const {
    return m_stored + whose + std::to_string(sheet) + "_" + std::to_string(side) + ".png";
  }
  std::string m_stored;
};

TEST_F(ScanRecoveryTest,
       AfterAFailedCheckEverySheetComesBackAndTheOfferNamesTheNumbersHeldWithItsPages) {
  const fs::path folder = Cache("期中考试[e-1]", "数学[c-math]", 3);
  FailedCheckSave save(m_server, folder, NumberOf, NumberOf(0));

  const Offer offer = OpenPage("RecoverBtn");
  ASSERT_TRUE(offer.shown);
  EXPECT_EQ(offer.notice, "平台已有以下考号上次保存的图片，成绩未确认：\n" + NumberOf(0));
  EXPECT_EQ(offer.note, "恢复数量：3");
  WaitForRecognition(3);
  EXPECT_EQ(RowNumbers(), (std::set<std::string>{NumberOf(0), NumberOf(1), NumberOf(2)}));
  EXPECT_EQ(FilesIn(folder).size(), 6u) << "every sheet stays until the batch is saved";
}

TEST_F(ScanRecoveryTest, ASheetComesBackUnderTheNumberItsSaveWasPostingItWith) {
  const fs::path folder = Cache("期中考试[e-1]", "数学[c-math]", 3);
  // Sheet 0 was typed as examinee 4's number.
  FailedCheckSave save(m_server, folder, NumberOf, NumberOf(3));

  const Offer offer = OpenPage("RecoverBtn");
  ASSERT_TRUE(offer.shown);
  EXPECT_EQ(offer.notice, "平台已有以下考号上次保存的图片，成绩未确认：\n" + NumberOf(3));
  WaitForRecognition(3);
  EXPECT_EQ(RowNumbers(), (std::set<std::string>{NumberOf(3), NumberOf(1), NumberOf(2)}));
  // Examinee 4's: no number fault is left on it.
  for (const Row &row : Rows())
    EXPECT_EQ(row.paper->errorMask & (0x8u | 0x10u | 0x20u), 0u) << row.paper->answer.examNo;
}

TEST_F(ScanRecoveryTest, WhenThePagesCannotBeListedTheOfferSaysWhyEverySheetComesBack) {
  const fs::path folder = Cache("期中考试[e-1]", "数学[c-math]", 3);
  FailedCheckSave save(m_server, folder, NumberOf, NumberOf(0));
  m_server.AddFault(devserver::Fault::Status("/mark/api/scanner/find_student_paper", 500));
  const Offer offer = OpenPage("RecoverBtn");
  ASSERT_TRUE(offer.shown);
  EXPECT_NE(offer.notice.find("上次保存的结果未能核对（平台试卷图片查询失败"), std::string::npos)
      << offer.notice;
  EXPECT_NE(offer.notice.find("已保存的试卷也一并恢复"), std::string::npos) << offer.notice;
  EXPECT_EQ(offer.note, "恢复数量：3");
  EXPECT_EQ(offer.doneNotice, offer.notice);
}

TEST_F(ScanRecoveryTest, WhenTheNumbersCannotBeCheckedTheOfferSaysWhyEverySheetComesBack) {
  const fs::path folder = Cache("期中考试[e-1]", "数学[c-math]", 3);
  FailedCheckSave save(m_server, folder, NumberOf, NumberOf(0));
  m_server.AddFault(devserver::Fault::Status("/mark/api/scanner/check_exist/c-math", 500));
  const Offer offer = OpenPage("RecoverBtn");
  ASSERT_TRUE(offer.shown);
  EXPECT_NE(offer.notice.find("上次保存的结果未能核对（平台考号查询失败"), std::string::npos)
      << offer.notice;
  EXPECT_EQ(offer.note, "恢复数量：3");
  EXPECT_EQ(FilesIn(folder).count("saving.json"), 1u) << "the note stays for the next start";
}
