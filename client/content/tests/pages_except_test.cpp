// The disputed-paper page against devserver: the counts of each view, the page picker and
// paging, the statuses a correction resolves to, rows leaving the pending view, question
// boxes, and the paper kept after a failed fetch, a refused edit or a failed submit.
#include "pages_fixture.h"
#include "pages_platform.h"

#include <content/contentexcept.h>
#include <content/result/paneleditor.h>
#include <windowmessages.h>

#include <ui/button.h>

#include <win/desktop.h>
#include <win/message_queue.h>

#include <QBuffer>
#include <QImage>

using namespace pagetest;
using namespace DuiLib;

namespace {

// Encodes a real picture in memory, so the page has something it can decode. The length is passed
// explicitly because PNG data contains zero bytes, at which a plain C string would end.
std::string PngBytes() {
  QImage image(120, 160, QImage::Format_RGB32);
  image.fill(QColor(240, 240, 240));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The path after the host is the key under which SetUp stores the picture; the two must stay
// alike.
constexpr char kPageUrl[] = "http://oss.invalid/varn-dev/papers/page.png";

// One course with 46 papers whose statuses fill the views. Pending: 41 with status 3 (multiple
// marks), and 1001, 1002 and 1004 with 1 or 6 (omissions). Processed: 2001 with 5, and 1003 with
// 4. 1002 has status 6, which counts as an omission in both views.
Json::Value ExceptFixture() {
  Json::Value fixture = TestFixture();
  fixture["exams"].append(
      Row({{"id", "e-1"}, {"name", "期中考试"}, {"level", 1}, {"orgId", "area-3"}, {"state", 3}}));
  fixture["courses"].append(Row({{"examId", "e-1"},
                                 {"courseId", "c-1"},
                                 {"courseName", "数学"},
                                 {"paperTemplateId", "tpl-1"}}));
  fixture["templates"].append(Row({{"id", "tpl-1"}, {"config", "[]"}}));
  // The template lists question 1 alone while the papers carry answers for 1 and 2; the focus test
  // still expects a row for question 2.
  fixture["objectiveQuestions"].append(
      Row({{"paperTemplateId", "tpl-1"}, {"questionNum", 1}, {"selectType", 1}, {"optionNum", 4}}));
  // Adds a scan result and its two page pictures under the same exam number. The volume defaults
  // to "A"; an empty one makes a paper whose correction is refused.
  auto paper = [&fixture](const std::string &examNo, int status, const char *volume = "A") {
    fixture["scanResults"].append(Row({{"examId", "e-1"},
                                       {"examCourseId", "c-1"},
                                       {"paperTemplateId", "tpl-1"},
                                       {"examNo", examNo},
                                       {"name", "考生" + examNo},
                                       {"schoolId", "s-1"},
                                       {"volumeType", volume},
                                       {"objectiveAnswerStr", "1:AB,2:,"},
                                       {"originalValue", "1:AB&0,2:&1,"},
                                       {"status", status},
                                       {"updated_at", 1}}));
    for (int page : {1, 2})
      fixture["studentPapers"].append(
          Row({{"examCourseId", "c-1"}, {"examNo", examNo}, {"pageNum", page}, {"url", kPageUrl}}));
  };
  // 41 papers at 20 a page give pages of 20, 20 and 1, so the last page holds 3041 alone.
  for (int i = 1; i <= 41; ++i)
    paper(std::to_string(3000 + i), 3);
  paper("1001", 1);
  paper("1002", 6);
  paper("1003", 4);
  paper("2001", 5);
  paper("1004", 1, "");
  return fixture;
}

// Makes inherited members reachable for the tests through using-declarations; behaviour is
// unchanged.
class ExceptProbe : public ContentExcept {
public:
  using ContentBase::m_pComboCourse;
  using ContentExcept::ContentExcept;
  using ContentExcept::m_nPage;
};

class ExceptPage : public PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    m_platform.Start(ExceptFixture());
    // Both pictures of each paper point at this one object, so it has to be stored before a page
    // opens.
    m_server.State().PutObject("varn-dev/papers/page.png", PngBytes());
    m_platform.SignIn("teacher01", "Secret#2024");
  }
  // The page closes and settles while the platform still runs, so its last requests find a server.
  void TearDown() override {
    host->ClosePage();
    Settle();
    m_platform.Stop();
    PageTest::TearDown();
  }

  // The exam and course ids must be set before the page is created, as the exam list does when it
  // hands over a choice. After Settle the first view is loaded and its first paper selected.
  ExceptProbe *OpenCourse() {
    g_strChosenIds[0] = "e-1";
    g_strChosenIds[1] = "c-1";
    auto *page = new ExceptProbe(&host->Task());
    host->Adopt(page);
    Settle();
    return page;
  }
  CListUI *List(ContentBase *page) { return Find<CListUI>(page, "ListResult"); }
  // Leaves out the empty-state row, so a view without papers gives an empty vector although the
  // list has an item.
  std::vector<std::string> Numbers(ContentBase *page) {
    std::vector<std::string> numbers;
    for (int i = 0; i < List(page)->GetCount(); ++i)
      if (List(page)->GetItemAt(i)->GetName() != "ListEmptyRow")
        numbers.push_back(List(page)->GetItemAt(i)->GetText());
    return numbers;
  }
  // A negative index means no selection and gives an empty string.
  std::string Selected(ContentBase *page) {
    const int index = List(page)->GetCurSel();
    return index < 0 ? std::string() : std::string(List(page)->GetItemAt(index)->GetText());
  }
  // True only with exactly two pictures, the number of pages the fixture gives each paper. A
  // missing container counts as not shown.
  bool PaperShown(ContentBase *page) {
    auto *images = dynamic_cast<CContainerUI *>(page->m_pEditor->FindSubControl("LayoutImage"));
    return images && images->GetCount() == 2;
  }
  std::string Text(ContentBase *page, const char *name) { return Find(page, name)->GetText(); }
  void ChooseOption(ContentBase *page, const char *name) {
    Find<COptionUI>(page, name)->Selected(true);
    Settle();
  }
  // Submits the paper without touching an answer, so a changed status comes from the correction
  // itself.
  void Modify(ContentBase *page) {
    kit->Click(page->m_pEditor->FindSubControl("ButtonModify"));
    Settle();
  }
  // Reads the server's data, not the page, to prove what was really saved. -100 marks an unknown
  // number and is no status used here.
  int StoredStatus(const std::string &examNo) {
    for (const Json::Value &row : m_server.State().DataMember("scanResults"))
      if (row["examNo"].asString() == examNo)
        return row["status"].asInt();
    return -100;
  }
  // The counts and the rows come from the same address, so one load of a view adds three requests.
  std::size_t Queries() { return m_server.RequestsTo("/mark/api/scanner/scan_result_page").size(); }

  // Must be declared before m_server, which binds to a member of it during construction.
  SignedInPlatform m_platform;
  devserver::DevServer &m_server = m_platform.server;
};

TEST_F(ExceptPage, CountsEachViewAndPagesThroughItsPicker) {
  ExceptProbe *page = OpenCourse();
  EXPECT_EQ(Text(page, "optImportant"), "多选(41)");
  EXPECT_EQ(Text(page, "optNomarl"), "漏选(3)");
  ASSERT_EQ(Numbers(page).size(), 20u);
  EXPECT_EQ(Numbers(page).front(), "3001");
  EXPECT_EQ(Selected(page), "3001");
  EXPECT_TRUE(PaperShown(page));
  // 41 papers at 20 a page need three pages.
  EXPECT_EQ(Texts(Find<CComboUI>(page, "ComboIndex")),
            (std::vector<std::string>{"1/3", "2/3", "3/3"}));
  EXPECT_EQ(Current(Find<CComboUI>(page, "ComboIndex")), "1/3");
  EXPECT_TRUE(Find(page, "ButtonNext")->IsEnabled());
  EXPECT_FALSE(Find(page, "ButtonPrev")->IsEnabled());

  // The picker loads the page once; the page's own selection of it does not load again.
  const std::size_t before = Queries();
  Pick(Find<CComboUI>(page, "ComboIndex"), 2);
  // Six would mean that the page reacted to its own change of the picker and loaded twice.
  EXPECT_EQ(Queries(), before + 3) << "two counts and the rows";
  EXPECT_EQ(Numbers(page), (std::vector<std::string>{"3041"}));
  EXPECT_EQ(Current(Find<CComboUI>(page, "ComboIndex")), "3/3");
  EXPECT_FALSE(Find(page, "ButtonNext")->IsEnabled());
  EXPECT_TRUE(Find(page, "ButtonPrev")->IsEnabled());
  kit->Click(Find(page, "ButtonPrev"));
  Settle();
  // Pages count from 1 and picker entries from 0: entry 2 was page 3, and one step back is page 2.
  EXPECT_EQ(page->m_nPage, 2);
  EXPECT_TRUE(Find(page, "ButtonNext")->IsEnabled());
  EXPECT_TRUE(Find(page, "ButtonPrev")->IsEnabled());

  ChooseOption(page, "optNomarl");
  EXPECT_EQ(Numbers(page), (std::vector<std::string>{"1001", "1002", "1004"}));
  EXPECT_EQ(Texts(Find<CComboUI>(page, "ComboIndex")), (std::vector<std::string>{"1/1"}));
  // Entry 1 is the processed view. It holds 1003 with status 4 and again 1002, whose status 6
  // belongs to both views.
  Pick(Find<CComboUI>(page, "ComboSelectExcept"), 1);
  EXPECT_EQ(Numbers(page), (std::vector<std::string>{"1002", "1003"}));
  EXPECT_EQ(Text(page, "optNomarl"), "漏选(2)");
  EXPECT_EQ(Text(page, "optImportant"), "多选(1)");

  // A view without papers: no picker, no paging, the empty state.
  m_server.State().WithData([](Json::Value &data) { data["scanResults"].clear(); });
  // The data was emptied behind the page's back; changing the view makes it query again.
  Pick(Find<CComboUI>(page, "ComboSelectExcept"), 0);
  EXPECT_TRUE(Numbers(page).empty());
  EXPECT_EQ(List(page)->GetItemAt(0)->GetText(), "暂无数据");
  EXPECT_EQ(Find<CComboUI>(page, "ComboIndex")->GetCount(), 0);
  EXPECT_FALSE(Find(page, "ButtonNext")->IsEnabled());
  EXPECT_FALSE(Find(page, "ButtonPrev")->IsEnabled());
}

TEST_F(ExceptPage, CorrectionsResolvePendingPapersWhichLeaveTheList) {
  ExceptProbe *page = OpenCourse();
  ChooseOption(page, "optNomarl");
  ASSERT_EQ(Selected(page), "1001");
  Modify(page); // status 1
  // An omission resolves from 1 to 4. The pending view asks for 1 and 6, so the paper drops out
  // and the count falls from 3 to 2.
  EXPECT_EQ(StoredStatus("1001"), 4);
  EXPECT_EQ(Numbers(page), (std::vector<std::string>{"1002", "1004"}));
  EXPECT_EQ(Selected(page), "1002") << "the next paper comes up";
  EXPECT_EQ(Text(page, "optNomarl"), "漏选(2)");
  Modify(page); // status 6
  // Status 6 resolves to 4 as well, which takes the paper out of the pending view for good.
  EXPECT_EQ(StoredStatus("1002"), 4);

  ChooseOption(page, "optImportant");
  Modify(page); // status 3
  // A multiple mark resolves from 3 to 5, not to 4, so the two kinds stay apart once processed.
  EXPECT_EQ(StoredStatus("3001"), 5);
  EXPECT_EQ(Text(page, "optImportant"), "多选(40)");

  // Processed papers stay and are shown again; the counts stay.
  Pick(Find<CComboUI>(page, "ComboSelectExcept"), 1);
  // 2001 comes from the fixture, 3001 was corrected a moment ago.
  ASSERT_EQ(Numbers(page), (std::vector<std::string>{"2001", "3001"}));
  ASSERT_EQ(Selected(page), "2001");
  const std::string counts = Text(page, "optImportant");
  Modify(page); // status 5
  // 5 resolves to itself, so the paper still fits the processed view and nothing moves.
  EXPECT_EQ(StoredStatus("2001"), 5);
  EXPECT_EQ(Numbers(page), (std::vector<std::string>{"2001", "3001"}));
  EXPECT_EQ(Selected(page), "2001");
  EXPECT_TRUE(PaperShown(page));
  EXPECT_EQ(Text(page, "optImportant"), counts);
}

TEST_F(ExceptPage, TheLastRowOfAPageMovesToTheFollowingPapers) {
  ExceptProbe *page = OpenCourse();
  Pick(Find<CComboUI>(page, "ComboIndex"), 2);
  ASSERT_EQ(Numbers(page), (std::vector<std::string>{"3041"}));
  Modify(page);
  // Correcting 3041 leaves 40 papers, exactly two pages, so page 3 no longer exists. The page
  // falls back to page 2, which runs from 3021 to 3040.
  EXPECT_EQ(page->m_nPage, 2) << "only the previous page is left";
  EXPECT_EQ(Numbers(page).front(), "3021");
  EXPECT_EQ(Selected(page), "3021");
}

TEST_F(ExceptPage, AQuestionBoxFocusesItsAnswer) {
  ExceptProbe *page = OpenCourse();
  ASSERT_TRUE(PaperShown(page));
  // The question number travels in the last argument. The pump afterwards handles whatever the
  // message left queued.
  SendMessage(page->GetManager()->GetPaintWindow(), WM_BOX_CLICKED, 0, 2);
  kit->PumpUntilIdle();
  CControlUI *focused = page->GetManager()->GetFocus();
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->GetName(), "ResultValue");
  auto *row = dynamic_cast<CContainerUI *>(focused->GetParent());
  ASSERT_NE(row, nullptr);
  // Checks the number in the focused field's own row, since the answer fields all share one name.
  EXPECT_EQ(row->FindSubControl("ResultIndex")->GetText(), "2");
  // No row has number 99, so the focus must stay on the answer of question 2.
  SendMessage(page->GetManager()->GetPaintWindow(), WM_BOX_CLICKED, 0, 99);
  kit->PumpUntilIdle();
  EXPECT_EQ(page->GetManager()->GetFocus(), focused) << "no such question";
}

TEST_F(ExceptPage, FailuresKeepThePaper) {
  ExceptProbe *page = OpenCourse();
  ChooseOption(page, "optNomarl");
  // A refused edit: the paper's volume is unknown.
  List(page)->SelectItem(2);
  Settle();
  ASSERT_EQ(Selected(page), "1004");
  Modify(page);
  EXPECT_EQ(LastBox(), "错误: 试卷AB未知");
  // Nothing reached the stored result: the edit is turned down before the status changes.
  EXPECT_EQ(StoredStatus("1004"), 1);
  EXPECT_EQ(Selected(page), "1004");

  // A failed submit.
  List(page)->SelectItem(0);
  Settle();
  // The fault is set after the paper has loaded, so it hits the submit and not the fetch.
  m_server.AddFault(
      devserver::Fault::Envelope("/mark/api/scanner/create_scan_result_batch", 500, "保存失败"));
  Modify(page);
  EXPECT_EQ(LastBox(), "错误: 保存失败");
  // The status, the row, the selection and the count all stay as they were, so the user can submit
  // again.
  EXPECT_EQ(StoredStatus("1001"), 1);
  EXPECT_EQ(Numbers(page).size(), 3u);
  EXPECT_EQ(Selected(page), "1001");
  EXPECT_EQ(Text(page, "optNomarl"), "漏选(3)");

  // A failed fetch.
  m_server.AddFault(devserver::Fault::Status("/mark/api/scanner/find_student_paper", 500));
  List(page)->SelectItem(1);
  Settle();
  EXPECT_EQ(LastBox(), "错误: 网络异常，请重试");
  // The selection moves on although the fetch failed, but the pictures of 1001 are not left
  // standing under the number 1002.
  EXPECT_EQ(Selected(page), "1002");
  EXPECT_FALSE(PaperShown(page));
}

TEST(ExceptStatuses, ViewsAndResolutions) {
  // Copies the three slots into a vector, which can be compared and printed in one go. A view with
  // fewer statuses repeats one to fill the slots, as in 3, 3, 3.
  const auto statuses = [](int view, bool multiple) {
    const ExceptStatuses s = ExceptStatusesOf(view, multiple);
    return std::vector<int>{s.status[0], s.status[1], s.status[2]};
  };
  EXPECT_EQ(statuses(0, true), (std::vector<int>{3, 3, 3}));
  EXPECT_EQ(statuses(0, false), (std::vector<int>{1, 1, 6}));
  EXPECT_EQ(statuses(1, true), (std::vector<int>{5, 5, 5}));
  EXPECT_EQ(statuses(1, false), (std::vector<int>{4, 4, 6}));
  for (int status : {1, 4, 6})
    EXPECT_EQ(ResolvedExceptStatus(status, 0), 4) << status;
  for (int status : {3, 5})
    EXPECT_EQ(ResolvedExceptStatus(status, 0), 5) << status;
  // Status 0 is in neither group, and the second argument comes back instead.
  EXPECT_EQ(ResolvedExceptStatus(0, 1), 1);
}

} // namespace
