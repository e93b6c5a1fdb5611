// The paper-scan list's commands: deleting ticked papers, clearing the batch while a page is
// being put, and confirming a paper beside its twin saved in the local store or on the
// platform.
#include "scansubmit_fixture.h"

#include <content/result/examnoeditor.h>

using namespace scansubmittest;

namespace {

// These tests run the list's delete, clear and upload commands through the page's own buttons and
// row links, with the message-box answers queued beforehand. Papers enter through Recognise;
// afterwards the rows, the page's paper lists and the saved or submitted data are compared, since
// a command has to keep them in step. The twin tests go further: an upload with the number check
// on marks the paper as a duplicate, opening it shows the duplicate editor, and confirming there
// settles both papers.
constexpr std::uint32_t kSavedTwice = 0x80;

class CommandsTest : public SubmitTest {
public:
  void SetUp() override {
    SubmitTest::SetUp();
    AddPlatformStudents();
  }
  void Tick(const _RESULT_NODE *paper) { Tick(RowOf(paper)); }
  void Tick(CControlUI *row) { ClickRowLink(row, 0); }
  // A placeholder row has no paper to look it up by, so it is found by its control name, the exam
  // number. Gives null without a failure when no row matches.
  CListTextElementUI *RowNamed(const std::string &name) {
    for (int i = 0; i < rows->m_pListResult->GetCount(); ++i)
      if (auto *row = dynamic_cast<CListTextElementUI *>(rows->m_pListResult->GetItemAt(i));
          row && row->GetName() == name.c_str())
        return row;
    return nullptr;
  }
  void ClickPage(const char *name) {
    kit->Click(Find(page, name));
    Settle();
  }

  // The duplicate editor: the twin's number typed, then its confirm button.
  void ConfirmTwinAs(const std::string &number) {
    // The editor must already be open, which is why callers assert DuplicateEditorOpen first.
    auto *edit = dynamic_cast<CEditUI *>(probe->m_pExamNoEditor->FindSubControl("ResultNumber2"));
    // Emptied first so that the typed number replaces the one shown.
    edit->SetText("");
    kit->Type(edit, number);
    kit->AnswerMessageBoxes({IDOK, IDOK, IDOK});
    kit->Click(probe->m_pExamNoEditor->FindSubControl("ButtonModifyEN"));
    Settle();
  }
  bool DuplicateEditorOpen() { return Find(page, "ExamNoEditor")->IsVisible(); }
};

TEST_F(CommandsTest, DeletingTheTickedPapersTakesThemAndTheirRows) {
  _RESULT_NODE *gone = LinkedPaper("20240001");
  _RESULT_NODE *kept = LinkedPaper("20240002");
  Recognise(gone);
  Recognise(kept);
  ClickPage("ButtonDelete");
  EXPECT_EQ(BoxesShown(), std::vector<std::string>{"提示: 请先选中要删除的数据！"});

  Tick(gone);
  kit->AnswerMessageBoxes({IDNO});
  ClickPage("ButtonDelete");
  EXPECT_EQ(Rows().size(), 2u);

  // Nothing is ticked again here: the refused delete must have left the first tick in place for
  // this one to work.
  kit->AnswerMessageBoxes({IDYES});
  ClickPage("ButtonDelete");
  EXPECT_EQ(BoxesShown().back(), "提示: 是否删除选中的扫描数据？");
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_EQ(RowOf(kept), rows->m_pListResult->GetItemAt(0));
  EXPECT_EQ(rows->m_lsResult, std::list<_RESULT_NODE *>{kept});
}

TEST_F(CommandsTest, ADeleteStopsAtATickedPlaceholder) {
  RoomMode();
  _RESULT_NODE *below = LinkedPaper("1001");
  _RESULT_NODE *above = LinkedPaper("2001"); // another room: a row of its own, on top
  Recognise(below);
  Recognise(above);
  // The list holds seven rows: 2001 on top, five placeholders, and 1001, whose recognised paper
  // stands at the bottom.
  ASSERT_EQ(ExamNumbers(), (std::vector<std::string>{"<a>2001</a>", "1002", "1003", "20240001",
                                                     "20240002", "20240005", "<a>1001</a>"}));
  Tick(above);
  Tick(RowNamed("1002"));
  Tick(below);
  kit->AnswerMessageBoxes({IDYES});
  ClickPage("ButtonDelete");

  // From the last row up: 1001 goes (its row a placeholder again), 1002 stops the command.
  EXPECT_EQ(rows->m_mapRoomPapers.count("1001"), 0u);
  EXPECT_EQ(RowNamed("1001")->GetTag(), 0u);
  // The placeholder that stops the command loses its tick, while 2001, higher up and not yet
  // reached, keeps both its paper and its tick.
  EXPECT_EQ(std::string(RowNamed("1002")->GetUserData()), "0");
  ASSERT_NE(RowOf(above), nullptr);
  EXPECT_EQ(std::string(RowOf(above)->GetUserData()), "1");
  // Still seven, because deleting 1001 turns its row back into a placeholder and does not remove
  // it.
  EXPECT_EQ(Rows().size(), 7u);
}

TEST_F(CommandsTest, ClearingDuringAPutWaitsForItAndFreesThePaperAfterIt) {
  pagetest::PutGate gate;
  gate.Close();
  // Holds back PUT requests alone; the others are answered as usual, so the page can go on
  // working.
  platform.server.SetRequestListener([&](const devserver::RecordedRequest &request) {
    if (request.method == "PUT")
      gate.Pass();
  });
  probe->m_bNetwkLocal = 1;
  probe->m_strTemplateId = "tpl-2";
  Recognise(LinkedPaper("20240001"));
  Recognise(LinkedPaper("20240002"));
  // Makes sure a put is under way before the clear starts; otherwise the clear could finish first
  // and the wait would go untested.
  gate.WaitArrived(1);

  kit->AnswerMessageBoxes({IDYES});
  // Clicked without ClickPage, whose Settle would run while the gate is still closed.
  kit->Click(Find(page, "ButtonClear"));
  // The pause waits for the worker in its put; the put ends meanwhile.
  gate.Open();
  // The button being enabled again marks the end of the clear. The pending uploads are awaited
  // separately, and the Settle after them lets the page handle what they left.
  PumpUntil([&] { return Find(page, "ButtonClear")->IsEnabled(); });
  Settle();
  PumpUntil([&] { return probe->m_nPendingUploads == 0; });
  Settle();

  EXPECT_EQ(BoxesShown(), std::vector<std::string>{"提示: 是否清除未保存的扫描数据？"});
  EXPECT_EQ(Rows().size(), 0u);
  EXPECT_TRUE(probe->m_lsResult.empty());
  EXPECT_TRUE(probe->m_lsUpload.empty());
  // The listener refers to gate, a local of this test, so it must be gone before the test returns.
  // An ASSERT placed above would return early and skip this line.
  platform.server.SetRequestListener(nullptr);
}

TEST_F(CommandsTest, ClearingAnEmptyPageAsksNothing) {
  // Enabled by hand so that the click reaches the command although there are no papers.
  Find(page, "ButtonClear")->SetEnabled(true);
  kit->Click(Find(page, "ButtonClear"));
  PumpUntil([&] { return Find(page, "ButtonClear")->IsEnabled(); });
  EXPECT_TRUE(BoxesShown().empty());
  EXPECT_TRUE(probe->m_strBatchFolder.empty());
}

TEST_F(CommandsTest, ConfirmingALocalTwinRenumbersTheSavedPaperAndSavesThisOne) {
  probe->m_bScanFirst = true;
  Recognise(LinkedPaper("20240001"));
  ClickUpload();
  const Json::Value first = SavedRow("20240001");
  ASSERT_FALSE(first.isNull());

  _RESULT_NODE *again = LinkedPaper("20240001");
  again->keepLocal = true;
  Recognise(again);
  // Copied now, because confirming takes the paper out of the page's list and the node should not
  // be read after that.
  const std::string newPage = again->pagePaths.at(0);
  Option("CheckExamNo")->Selected(true);
  ClickUpload();
  ASSERT_EQ(BoxesShown().back(), "错误: 1名考生试卷已存在，请确认是否存在考号错误。");
  // Tests this one bit; other errors may be set beside it.
  ASSERT_EQ(again->errorMask & kSavedTwice, kSavedTwice);

  Open(again);
  ASSERT_TRUE(DuplicateEditorOpen());
  ConfirmTwinAs("20240002");

  EXPECT_FALSE(DuplicateEditorOpen());
  EXPECT_TRUE(Find(page, "ListResult")->IsVisible());
  const Json::Value moved = SavedRow("20240002");
  ASSERT_FALSE(moved.isNull());
  // The image shows which paper moved: the one saved first now has 20240002, and the new scan has
  // taken over 20240001.
  EXPECT_EQ(moved["origin_image_1"], first["origin_image_1"]);
  EXPECT_EQ(SavedRow("20240001")["origin_image_1"].asString(), newPage);
  EXPECT_EQ(ScanCounters(), (std::pair<std::string, std::string>{"2", "2"}));
  EXPECT_TRUE(probe->m_lsResult.empty());
  EXPECT_EQ(Rows().size(), 0u);
}

TEST_F(CommandsTest, ConfirmingAPlatformTwinPostsBothPapers) {
  // Puts the twin on the platform alone; nothing has been saved locally for this number.
  platform.server.State().WithData([](Json::Value &data) {
    data["scanResults"].append(pagetest::Row({{"examId", "e-1"},
                                              {"examCourseId", "c-math"},
                                              {"examNo", "20240001"},
                                              {"schoolId", "s-1"},
                                              {"status", 0}}));
  });
  _RESULT_NODE *again = LinkedPaper("20240001");
  Recognise(again);
  probe->m_bNetwkLocal = 1;
  Option("CheckExamNo")->Selected(true);
  ClickUpload();
  ASSERT_EQ(again->errorMask & kSavedTwice, kSavedTwice);

  Open(again);
  ASSERT_TRUE(DuplicateEditorOpen());
  ConfirmTwinAs("20240002");

  EXPECT_FALSE(DuplicateEditorOpen());
  std::vector<std::string> numbers = SubmittedNumbers();
  // Sorted because the order in which the two papers are posted is not part of the check.
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers, (std::vector<std::string>{"20240001", "20240002"}));
  EXPECT_EQ(platform.server.RequestsTo("/mark/api/scanner/create_scan_result_batch").size(), 2u);
  EXPECT_TRUE(probe->m_lsResult.empty());
}

} // namespace
