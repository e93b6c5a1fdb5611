// The paper-scan page's life and options: leaving it, the check mode and its put-back, the
// repeat and scan-mode refusals, the interlocked options of the two named scanners, the
// copy key and the notice of scans not uploaded yet.
#include "scanpage_fixture.h"

#include <store/localdatabase.h>
#include <windowmessages.h>

#include <ui/label.h>
#include <ui/markup_text.h>

using namespace scanpagetest;
using twain::testing::ScopedScriptedSource;
using twain::testing::SourceScript;

namespace {

// Only the product name is set; the rest of the script keeps its defaults. The scanner test finds
// the device in ComboDevice by this same text.
SourceScript Named(const std::string &name) {
  SourceScript script;
  script.productName = name;
  return script;
}

} // namespace

TEST_F(ScanPageTest, AnActivatedPageWaitsForItsTemplateWithItsPreviewHidden) {
  OpenPattern();
  for (const char *name : {"ButtonScan", "ButtonUpload", "ButtonCheckTemplate"})
    EXPECT_FALSE(Find(page, name)->IsEnabled()) << name;
  // An ASSERT, because the next line goes through the pointer.
  ASSERT_NE(page->m_pReview, nullptr);
  EXPECT_FALSE(IsWindowVisible(page->m_pReview->GetHWND()));
  EXPECT_EQ(Find<CComboUI>(page, "ComboCheck")->GetCurSel(), 0);
  EXPECT_EQ(Find<CComboUI>(page, "ComboScanMode")->GetCurSel(), 0);
  EXPECT_EQ(Find<CListUI>(page, "ListResult")->GetHeader()->GetCount(), 12);

  // Choosing a course loads it; the buttons still wait.
  Pick(Find<CComboUI>(page, "ComboExam"), 0);
  Pick(Find<CComboUI>(page, "ComboCourse"), 0);
  EXPECT_EQ(page->m_strCourseId, "c-1");
  for (const char *name : {"ButtonScan", "ButtonUpload", "ButtonDelete", "ButtonClear"})
    EXPECT_FALSE(Find(page, name)->IsEnabled()) << name;
}

// Each case puts the page into one state, queues an answer and closes the page, then compares the
// return value and the boxes that this close added.
TEST_F(ScanPageTest, LeavingAsksOnlyWhenPapersWouldBeLost) {
  struct Case {
    const char *what;
    std::function<void(ScanPageTest &)> arrange;
    int answer;
    // What ClosePage returns: 0 when the page may go, -1 when it stays. The two refusals give -1
    // although Yes is the queued answer.
    int result;
    std::vector<std::string> boxes;
  };
  const Case cases[] = {
      {"nothing held", [](ScanPageTest &) {}, IDYES, 0, {}},
      {"scan running",
       [](ScanPageTest &t) { t.ScanButton()->SetTag(1); },
       IDYES,
       -1,
       {"错误: 请先停止扫描"}},
      {"submit running",
       [](ScanPageTest &t) { t.page->m_nBusy = 0x2; },
       IDYES,
       -1,
       {"错误: 正在提交数据"}},
      {"papers kept",
       [](ScanPageTest &t) { t.AddPaper(); },
       IDNO,
       -1,
       {"提示: 退出试卷扫描页面会清除未保存的扫描数据\r\n是否退出？"}},
      {"papers let go",
       [](ScanPageTest &t) { t.AddPaper(); },
       IDYES,
       0,
       {"提示: 退出试卷扫描页面会清除未保存的扫描数据\r\n是否退出？"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    OpenPattern();
    c.arrange(*this);
    // The record of boxes grows through the whole loop, so only those past this count belong to
    // the case. When "papers kept" starts, the two refusals before it have already shown one box
    // each.
    const std::size_t before = BoxesShown().size();
    kit->AnswerMessageBoxes({c.answer});
    EXPECT_EQ(host->ClosePage(), c.result);
    const std::vector<std::string> shown = BoxesShown();
    EXPECT_EQ(std::vector<std::string>(shown.begin() + static_cast<long>(before), shown.end()),
              c.boxes);
    // A refused page is still open and must go before the next round opens another. The running
    // marks are cleared first, and a Yes is queued in case removal asks about the paper still
    // held.
    if (c.result < 0) {
      ScanButton()->SetTag(0);
      page->m_nBusy = 0;
      kit->AnswerMessageBoxes({IDYES});
      host->RemovePage();
    }
    Settle();
  }
}

TEST_F(ScanPageTest, ChangingTheCheckModeClearsTheRowsOrPutsTheModeBack) {
  OpenPattern();
  // An empty list: the mode changes silently, room mode shows its controls.
  Choose("ComboCheck", 1);
  EXPECT_TRUE(BoxesShown().empty());
  EXPECT_EQ(Find<CComboUI>(page, "ComboCheck")->GetCurSel(), 1);
  EXPECT_TRUE(Option("CheckRepeat")->IsVisible());
  EXPECT_TRUE(Find(page, "ButtonAbsent")->IsVisible());

  // Rows and No: the old mode is back, and its controls with it.
  AddRows(2);
  // The answer is queued before the choice, since the question comes up while Choose is still
  // running.
  kit->AnswerMessageBoxes({IDNO});
  Choose("ComboCheck", 0);
  EXPECT_EQ(BoxesShown(), (std::vector<std::string>{"询问: 是否清除数据"}));
  // Index 1 although 0 was just chosen: the refused choice has been undone. The room controls and
  // both rows must agree with that, or the page would show one mode and work in another.
  EXPECT_EQ(Find<CComboUI>(page, "ComboCheck")->GetCurSel(), 1);
  EXPECT_TRUE(Option("CheckRepeat")->IsVisible());
  EXPECT_TRUE(Find(page, "ButtonAbsent")->IsVisible());
  EXPECT_EQ(Find<CListUI>(page, "ListResult")->GetCount(), 2);

  // Rows and Yes: the rows go and the new mode stays.
  kit->AnswerMessageBoxes({IDYES});
  Choose("ComboCheck", 0);
  EXPECT_EQ(Find<CComboUI>(page, "ComboCheck")->GetCurSel(), 0);
  EXPECT_FALSE(Option("CheckRepeat")->IsVisible());
  EXPECT_EQ(Find<CListUI>(page, "ListResult")->GetCount(), 0);

  // While a scan runs the mode is put back without a question.
  ScanButton()->SetTag(1);
  Choose("ComboCheck", 1);
  // Only the newest box is looked at, because the two questions from the steps above are still in
  // the record.
  EXPECT_EQ(BoxesShown().back(), "提示: 请先停止扫描");
  EXPECT_EQ(Find<CComboUI>(page, "ComboCheck")->GetCurSel(), 0);
  EXPECT_FALSE(Find(page, "ButtonAbsent")->IsVisible());
  ScanButton()->SetTag(0);
}

TEST_F(ScanPageTest, TheRepeatCheckAndTheScanModeKeepTheirStateWhileTheBatchHoldsData) {
  OpenPattern();
  // The repeat option is visible only in check mode 1, so that mode is chosen while the list is
  // still empty and no question comes up.
  Choose("ComboCheck", 1);
  COptionUI *repeat = Option("CheckRepeat");
  kit->Click(repeat);
  EXPECT_TRUE(repeat->IsSelected());
  EXPECT_TRUE(page->m_bRepeatCheck);

  AddRows(1);
  // A second click would normally switch the option off. With a row in the list, both the option
  // and m_bRepeatCheck must stay on, so that what is shown and what is used do not drift apart.
  kit->Click(repeat);
  EXPECT_EQ(BoxesShown(), (std::vector<std::string>{"提示: 请先清空列表数据"}));
  EXPECT_TRUE(repeat->IsSelected()) << "the option keeps the state it had";
  EXPECT_TRUE(page->m_bRepeatCheck);

  // The scan mode's list is refused while papers are held.
  TNotifyUI dropdown;
  // The notification is built by hand and given straight to the page, so the refusal is tested
  // without opening the list.
  dropdown.sType = DUI_MSGTYPE_DROPDOWN;
  dropdown.pSender = Find(page, "ComboScanMode");
  page->Notify(dropdown);
  // Still the one box from the repeat refusal: rows alone do not block the scan mode, only papers
  // do. The same notification after AddPaper adds the second box.
  EXPECT_EQ(BoxesShown().size(), 1u) << "no papers yet, only rows";
  AddPaper();
  page->Notify(dropdown);
  EXPECT_EQ(BoxesShown().back(), "提示: 请清空数据后再切换扫描模式");
}

TEST_F(ScanPageTest, TheNamedScannerKeepsItsOwnDialogAndThePreviewApart) {
  // Both sources are set up before the page opens and stay until the test ends, so the page can
  // find them in its device list.
  ScopedScriptedSource interlocked(Named("Canon DR-G2090 TWAIN"));
  ScopedScriptedSource other(Named("Desk Scanner"));
  OpenPattern();
  auto *devices = Find<CComboUI>(page, "ComboDevice");
  const auto indexOf = [&](const std::string &name) {
    for (int i = 0; i < devices->GetCount(); ++i)
      if (devices->GetItemAt(i)->GetText() == name)
        return i;
    // No such device; the lookup goes by text, so the order of the list does not matter.
    return -1;
  };
  COptionUI *conf = Option("CheckConf");
  COptionUI *review = Option("CheckReview");

  Choose("ComboDevice", indexOf("Desk Scanner"));
  kit->Click(conf);
  kit->Click(review);
  EXPECT_TRUE(conf->IsSelected() && review->IsSelected()) << "other scanners take both";

  // Both options are on from the other scanner at this point. Switching to the interlocked one
  // clears both instead of keeping either.
  Choose("ComboDevice", indexOf("Canon DR-G2090 TWAIN"));
  EXPECT_FALSE(conf->IsSelected());
  EXPECT_FALSE(review->IsSelected());

  // The last click wins: the dialog goes on, the preview then turns it off, and the dialog in turn
  // turns the preview off.
  kit->Click(conf);
  kit->Click(review);
  EXPECT_TRUE(review->IsSelected());
  EXPECT_FALSE(conf->IsSelected()) << "the preview turns the scanner's dialog off";
  kit->Click(conf);
  EXPECT_TRUE(conf->IsSelected());
  EXPECT_FALSE(review->IsSelected()) << "and the other way round";
}

TEST_F(ScanPageTest, CtrlCCopiesTheSelectedExamNumberWithItsName) {
  // The number may be wrapped in link markup, which must not reach the clipboard. Two spaces join
  // number and name; with an empty name nothing follows the number.
  struct Case {
    const char *examNo;
    const char *name;
    const char *copied;
  };
  const Case cases[] = {
      {"<a>20240001</a>", "张三", "20240001  张三"},
      {"20240002", "", "20240002"},
      {"<a>20240003</a>", "", "20240003"},
      {"20240004", "李四", "20240004  李四"},
  };
  OpenPattern();
  auto *list = Find<CListUI>(page, "ListResult");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.examNo);
    // The list is emptied so that index 0 is this case's row.
    list->RemoveAll();
    AddRows(1, c.examNo, c.name);
    list->SelectItem(0);
    clipboard.clear();
    LRESULT result = 0;
    {
      // Ctrl counts as held only inside this block; the check after the loop depends on it being
      // released again. 67 is the key code of C.
      const CtrlHeld ctrl;
      page->ProcessWindowMessage(nullptr, WM_KEYDOWN, 67, 0, result);
    }
    EXPECT_EQ(clipboard, (std::vector<std::string>{c.copied}));
  }
  // Without Ctrl the key is only a letter.
  clipboard.clear();
  LRESULT result = 0;
  page->ProcessWindowMessage(nullptr, WM_KEYDOWN, 67, 0, result);
  EXPECT_TRUE(clipboard.empty());
}

// Adds a local store with known scans to the page fixture. A test seeds the store, opens the page,
// sets exam and course through Query and then reads the notice.
class PendingUploadsTest : public ScanPageTest {
protected:
  void SeedStore() {
    // The database file cannot be created in a folder that does not exist.
    fs::create_directories(fs::path(ContentBase::GetLocalDatabasePath()).parent_path());
    LocalDatabase db(ContentBase::GetLocalDatabasePath());
    const struct {
      const char *user;
      const char *course;
      std::int64_t pending;
    } scans[] = {{"u-2", "c-1", 5}, {"u-1", "c-1", 3}, {"u-1", "c-2", 0}};
    // The ids are kept in insert order: ids[0] is u-2's scan with 5 pending, ids[1] is u-1's with
    // 3, both for c-1, and ids[2] is u-1's for c-2 with nothing pending.
    for (const auto &scan : scans)
      ids.push_back(
          db.ExecInsert({"INSERT INTO scans (user_name, user_id, exam_id, exam_name, course_id, "
                         "course_name, tobe_uploaded) VALUES ('x', ?, 'e-1', 'x', ?, 'x', ?)",
                         {std::string(scan.user), std::string(scan.course), scan.pending}}));
  }
  CControlUI *Notice() { return page->FindSubControl("LabelNotifyUpload"); }
  // Sets the two ids directly, without the combo boxes, and settles before returning so that
  // callers can check the notice at once.
  void Query(const char *course) {
    page->m_strExamId = "e-1";
    page->m_strCourseId = course;
    page->QueryPendingUploads();
    Settle();
  }
  std::vector<std::int64_t> ids;
};

TEST_F(PendingUploadsTest, OwnScansOrEveryonesForAnAdministratorAndTheLinkOpensTheUploadPage) {
  SeedStore();
  OpenPattern();
  Query("c-1");
  ASSERT_NE(Notice(), nullptr);
  EXPECT_TRUE(Notice()->IsVisible());
  // The notice carries the row id of the scan as text, and the click below hands that id to the
  // upload page. u-2's row for the same course must not be picked.
  EXPECT_EQ(Notice()->GetUserData(), std::to_string(ids[1])) << "the user's own unsent scans";
  EXPECT_EQ(g_strLastExamLocal, "e-1");
  EXPECT_EQ(Find<CContainerUI>(page, "WindowPanel")->GetItemAt(1), Notice());
  // The whole notice shows, its closing bracket too.
  auto *label = dynamic_cast<CLabelUI *>(Notice());
  ASSERT_NE(label, nullptr);
  // Measured on a single line in a very wide rectangle, so nothing wraps or is cut and the width
  // is what the text really needs. The label without its padding must be at least that wide.
  const SIZE text = DrawMarkupText(nullptr, label->GetManager(), MakeRect(0, 0, 9999, 9999),
                                   label->GetText(), 0, label->GetFont(), DT_SINGLELINE)
                        .size;
  const RECT inset = label->GetTextPadding();
  EXPECT_GE(RectWidth(label->GetPos()) - inset.left - inset.right, text.cx);

  kit->Click(Notice());
  Settle();
  EXPECT_EQ(host->openedLocal, (std::vector<std::string>{std::to_string(ids[1])}));

  // No seeded scan belongs to u-9, so the notice hides. With the administrator's role the same
  // user gets ids[0], a scan of u-2.
  g_strUserId = "u-9";
  Query("c-1");
  EXPECT_FALSE(Notice()->IsVisible()) << "nothing of this user's";
  g_strUserRoles = "XXGLY";
  Query("c-1");
  EXPECT_TRUE(Notice()->IsVisible());
  EXPECT_EQ(Notice()->GetUserData(), std::to_string(ids[0])) << "every user's for an administrator";

  // A running scan leaves the notice as it is.
  page->m_nScanState = 1;
  Query("c-3");
  EXPECT_TRUE(Notice()->IsVisible());
}

TEST_F(PendingUploadsTest, AFailingQueryIsShownAndTheNoticeKeepsItsState) {
  SeedStore();
  OpenPattern();
  Query("c-1");
  ASSERT_TRUE(Notice() && Notice()->IsVisible());
  // The file is overwritten with bytes that are no SQLite database, so the next query fails. The
  // temporary stream closes at the end of the statement, which puts the bytes in place before
  // Query runs.
  std::ofstream(ContentBase::GetLocalDatabasePath(), std::ios::binary | std::ios::trunc)
      << std::string(4096, 'x');
  // c-2 has nothing pending, so a query that worked would hide the notice. That makes the last
  // check prove that the failure left it alone.
  Query("c-2");
  ASSERT_EQ(BoxesShown().size(), 1u);
  // Only the start of the message is fixed; the error text after it is left open.
  EXPECT_EQ(BoxesShown()[0].rfind("错误: 查询扫描数据错误: ", 0), 0u) << BoxesShown()[0];
  EXPECT_TRUE(Notice()->IsVisible());
}
