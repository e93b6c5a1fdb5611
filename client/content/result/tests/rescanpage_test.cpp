// The rescan page against devserver: the course's rescan list as rows, generated sheets
// scanned through a folder source and read by the recognition library, deleting, and the
// submit that saves the batch and finishes its rescan items on the platform.
#include "scanbatch_fixture.h"
#include "scanpage_fixture.h"

#include "../../../network/tests/network_scan_fixture.h"

#include <content/result/contentrescan.h>
#include <content/result/paneleditor.h>
#include <content/result/paperrows.h>
#include <content/result/rowcolours.h>

using namespace scanpagetest;
using namespace scanbatchtest;

namespace {

// Paths of the two rescan requests, used only to tie an injected failure to one of them while the
// course, template and upload requests are answered normally.
constexpr char kListPath[] = "/mark/api/marking/list_rescan_by_template_course";
constexpr char kFinishPath[] = "/mark/api/marking/finish_rescan_by_template_course";

// The using declarations make inherited members public, so the tests can read the batch containers
// and alter counters and flags without going through the interface.
class RescanProbe : public ContentRescan {
public:
  using ContentBase::m_bNetwkLocal;
  using ContentBase::m_pComboCourse;
  using ContentBase::m_pEditor;
  using ContentBase::m_strMessage;
  using ContentRescan::ContentRescan;
  using ContentRescan::m_lsResult;
  using ContentRescan::m_mapRoomPapers;
  using ContentRescan::m_nCheckMode;
  using ContentRescan::m_pListResult;
  using ContentRescan::m_strRoomNo;
  using ContentResult::m_hmData;
  using ContentResult::m_mapStudents;
  using ContentResult::m_nPendingUploads;
  using ContentResult::m_nQueued;
  using ContentResult::m_nRecognised;
};

// The fields in which one rescan row differs from another. The secret is what FinishedLeft
// reports, so each item in a test needs its own.
struct Item {
  std::string examNo;
  std::string name;
  std::string secret;
};

class RescanPageTest : public ScanPageTest {
protected:
  // The server must run before the client takes its settings, and the course is seeded before the
  // login. A failed login leaves SetUp at the ASSERT with m_installed still empty, which
  // TearDown's reset accepts.
  void SetUp() override {
    ScanPageTest::SetUp();
    Feeder();
    m_server.Start(ScanFixture());
    m_client.UseSettings(SettingsFor(m_server));
    net::SetTransportOptions(SettingsFor(m_server).transport);
    SeedGeneratedCourse(m_server, kRoom, GeneratedWithoutCourseBox());
    std::string error, name, role, region, area;
    ASSERT_EQ(m_client.Login(error, name, role, region, area, "teacher01", "Secret#2024"), 200);
    m_installed.emplace(m_client);
    g_strAreaId = "org-1";
  }
  void TearDown() override {
    // The page goes first, while the client and server it talks to still exist. The IDYES is
    // queued beforehand because a question raised by the removal would be asked inside RemovePage.
    if (host && host->Page()) {
      kit->AnswerMessageBoxes({IDYES});
      host->RemovePage();
      Settle();
    }
    m_installed.reset();
    m_client.StopRefreshThread();
    // Transport options and the area id are global, so both are put back for the tests that
    // follow.
    net::SetTransportOptions({});
    g_strAreaId.clear();
    ScanPageTest::TearDown();
  }

  // The course's rescan list on the platform, and the count its course entry carries.
  void SetRescans(const std::vector<Item> &items, int listedCount = 0) {
    // Replaces the whole list. listedCount is written to the course entry independently of the
    // number of items, so a test can make the two disagree.
    m_server.State().WithData([&](Json::Value &data) {
      Json::Value rescans(Json::arrayValue);
      for (const Item &item : items)
        rescans.append(JsonRow({{"templateCourseId", "c-math"},
                                {"examNo", item.examNo},
                                {"name", item.name},
                                {"studentSecret", item.secret},
                                {"examRoomNo", kRoom},
                                {"className", "高三(2)班"},
                                {"seatNo", "01"}}));
      data["rescans"] = rescans;
      for (Json::Value &course : data["courses"])
        if (course["courseId"] == "c-math")
          course["rescanCount"] = listedCount;
    });
  }
  // The generated sheet i as a rescan item of its examinee ("考生<i+1>").
  static Item Sheet(int i) {
    // Sheet(0) gives the number printed on generated sheet 0, the name 考生1 and the secret rs-0.
    // The index is not checked, so it must stay within the generated sheets.
    return {GeneratedWithoutCourseBox().sheets[static_cast<std::size_t>(i)].truth.numberText,
            "考生" + std::to_string(i + 1), "rs-" + std::to_string(i)};
  }
  // Returns the secrets of the items still on the platform's list, that is, those not yet
  // finished, in list order.
  std::vector<std::string> FinishedLeft() {
    std::vector<std::string> left;
    m_server.State().WithData([&](Json::Value &data) {
      for (const Json::Value &row : data["rescans"])
        left.push_back(row["studentSecret"].asString());
    });
    return left;
  }
  // Each comparison adds 0 or 1, so 2 would mean that one examinee's result was saved twice.
  std::size_t ResultsOf(const std::string &examNo) {
    std::size_t count = 0;
    m_server.State().WithData([&](Json::Value &data) {
      for (const Json::Value &row : data["scanResults"])
        count += row["examNo"].asString() == examNo;
    });
    return count;
  }

  // The page with the generated course chosen, its template and rescan list in.
  void OpenCourse() {
    // The host adopts the page and the fixture keeps only a plain pointer, which must not be used
    // once TearDown has removed the page.
    rescan = new RescanProbe(&host->Task());
    host->Adopt(rescan);
    Settle();
    auto *exams = Find<CComboUI>(rescan, "ComboExam");
    Pick(exams, rescan->FindItemByUserData("e-1", exams));
    auto *courses = Find<CComboUI>(rescan, "ComboCourse");
    Pick(courses, rescan->FindItemByUserData("c-math|tpl-2", courses));
    Settle();
    // An enabled scan button is taken as the sign that the course is ready. A failed ASSERT here
    // returns from OpenCourse only, and the calling test runs on.
    ASSERT_TRUE(Find<CButtonUI>(rescan, "ButtonScan")->IsEnabled()) << LastBox();
    auto *devices = Find<CComboUI>(rescan, "ComboDevice");
    for (int i = 0; i < devices->GetCount(); ++i)
      if (devices->GetItemAt(i)->GetText() == kFeederScanner)
        Pick(devices, i);
    // Every test starts from 0; those that save a batch set it to 1 before they scan.
    rescan->m_bNetwkLocal = 0;
  }
  void Scan(const std::vector<int> &sheets) {
    std::vector<std::array<cv::Mat, 2>> fed;
    for (int i : sheets)
      fed.push_back(GeneratedWithoutCourseBox().sheets[static_cast<std::size_t>(i)].scans);
    Feed(fed);
    // Read before the click, since the counter runs on over several scans and may rise as soon as
    // the scan starts.
    const int before = rescan->m_nQueued;
    auto *button = Find<CButtonUI>(rescan, "ButtonScan");
    kit->Click(button);
    PumpUntil([&] { return button->GetTag() == 0; });
    // Comparing recognised with queued alone would already hold at 0 and 0, before the first sheet
    // arrives. For Scan({0, 3}) with before at 0, this waits for 2 queued, 2 recognised and no
    // upload pending. A sheet counts once, although it has two scans.
    PumpUntil([&] {
      return rescan->m_nQueued == before + static_cast<int>(sheets.size()) &&
             rescan->m_nRecognised == rescan->m_nQueued && rescan->m_nPendingUploads == 0;
    });
    Settle();
  }
  // Notifies the page directly instead of moving the mouse. Answers to message boxes have to be
  // queued before the call, because the boxes come up while it runs.
  void Click(const char *name, LPARAM lParam = 0) {
    rescan->GetManager()->SendNotify(Find<CControlUI>(rescan, name), DUI_MSGTYPE_CLICK, 0, lParam);
    Settle();
  }

  // A recognised paper with two small pages through the page's own steps, as the pipeline
  // hands it over.
  _RESULT_NODE *Recognise(const std::string &examNo) {
    // Runs on the test's thread, so the paper's row can be looked up as soon as this returns. The
    // test does not free the node: the page's rows and containers refer to it from here on.
    auto *node = new _RESULT_NODE;
    node->pageImages = {pipelinetest::TinyPng(40), pipelinetest::TinyPng(41)};
    node->pagePaths.assign(2, std::string());
    node->pageUrls.assign(2, std::string());
    node->answer.examNo = examNo;
    // The mutex covers both counters and the matching step, and is released before the result is
    // shown.
    WaitForSingleObject(rescan->m_hmData, INFINITE);
    // Both counters go up by one, here and after the match, so they stay equal; a difference would
    // make a later submit report unfinished recognition.
    ++rescan->m_nQueued;
    const int result = rescan->OnImageMatchT(node, 0, nullptr);
    ++rescan->m_nRecognised;
    ReleaseMutex(rescan->m_hmData);
    rescan->OnResultNode(node, result);
    return node;
  }
  // A row's tag holds the pointer to its paper. Rows still waiting for a scan have tag 0, so a
  // null node would match the first of those.
  CControlUI *RowOf(const _RESULT_NODE *node) const {
    CListUI *list = rescan->m_pListResult;
    for (int i = 0; i < list->GetCount(); ++i)
      if (list->GetItemAt(i)->GetTag() == reinterpret_cast<UINT_PTR>(node))
        return list->GetItemAt(i);
    return nullptr;
  }

  // A copy of what a row shows, which stays readable after the list changes. The paper pointer is
  // not owned and is null for a row without a scan.
  struct Row {
    std::string name;
    std::string serial;
    std::string examNo;
    std::string student;
    std::string room;
    std::string status;
    DWORD colour;
    _RESULT_NODE *paper;
  };
  std::vector<Row> Rows() const {
    std::vector<Row> out;
    CListUI *list = rescan->m_pListResult;
    for (int i = 0; i < list->GetCount(); ++i) {
      auto *row = dynamic_cast<CListTextElementUI *>(list->GetItemAt(i));
      out.push_back({std::string(row->GetName()), std::string(row->GetText(1)),
                     std::string(row->GetText(2)), std::string(row->GetText(3)),
                     std::string(row->GetText(4)), std::string(row->GetText(5)), row->GetBkColor(),
                     reinterpret_cast<_RESULT_NODE *>(row->GetTag())});
    }
    return out;
  }
  std::vector<std::string> RowNames() const {
    std::vector<std::string> names;
    for (const Row &row : Rows())
      names.push_back(row.name);
    return names;
  }
  // Finds the course by its user data, because the text is the part that changes with the count.
  std::string CourseText() const {
    CComboUI *courses = rescan->m_pComboCourse;
    return courses->GetItemAt(rescan->FindItemByUserData("c-math|tpl-2", courses))->GetText();
  }
  CControlUI *RowNamed(const std::string &name) const {
    CListUI *list = rescan->m_pListResult;
    for (int i = 0; i < list->GetCount(); ++i)
      if (list->GetItemAt(i)->GetName() == name.c_str())
        return list->GetItemAt(i);
    return nullptr;
  }

  // Members are destroyed in reverse order, so m_installed goes before the client it was built
  // from, and the client before the server.
  devserver::DevServer m_server;
  NetwkServer m_client;
  std::optional<ScopedNetwkServer> m_installed;
  RescanProbe *rescan = nullptr;
};

TEST_F(RescanPageTest, TheListIsSortedByNumberAndCountedInTheCourseText) {
  SetRescans({{"1003", "甲", "a"}, {"12", "乙", "b"}, {"", "丙", "c"}, {"5", "丁", "d"}}, 3);
  OpenCourse();
  // Numbers are ordered by value, with the empty one last. Sorted as text, the order would be
  // empty, 1003, 12, 5.
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"5", "12", "1003", ""}));
  for (const Row &row : Rows()) {
    EXPECT_EQ(row.colour, kRowPlaceholder);
    // The number is shown as link markup, which is what the link notifications in later tests act
    // on. The item without a number shows an empty link.
    EXPECT_EQ(row.examNo, "<a>" + row.name + "</a>");
    EXPECT_EQ(row.paper, nullptr);
  }
  EXPECT_EQ(Rows()[0].student, "丁");
  EXPECT_EQ(Rows()[0].room, kRoom);
  // Four items were listed while the course entry says 3: the text follows the list that was
  // loaded.
  EXPECT_EQ(CourseText(), "数学(4)");

  // A shorter list renames the course; an empty one leaves the text; a failed request leaves
  // rows and text and says why.
  SetRescans({Sheet(0), Sheet(1)}, 3);
  // Loads the list again without choosing the course anew.
  rescan->OnStudentsLoaded();
  Settle();
  EXPECT_EQ(CourseText(), "数学(2)");
  EXPECT_EQ(Rows().size(), 2u);
  // The fault is spent on the next request; the load after it has to get through for the rows to
  // become empty.
  m_server.AddFault(devserver::Fault::Envelope(kListPath, 500, "重扫列表不可用"));
  rescan->OnStudentsLoaded();
  Settle();
  EXPECT_EQ(LastBox(), "错误: 重扫列表不可用");
  EXPECT_EQ(Rows().size(), 2u);
  SetRescans({}, 3);
  rescan->OnStudentsLoaded();
  Settle();
  EXPECT_EQ(CourseText(), "数学(2)");
  EXPECT_TRUE(Rows().empty());
}

TEST_F(RescanPageTest, RescannedSheetsTakeTheirRowsAndDeletingGivesTheRowsBack) {
  SetRescans({Sheet(0), Sheet(1), Sheet(2)});
  OpenCourse();
  // Sheet 3's examinee belongs to the course but not to the list.
  Scan({0, 3});
  EXPECT_TRUE(kit->MessageBoxes().empty()) << LastBox();
  const std::vector<Row> rows = Rows();
  // Three listed items and one new row: sheet 0 fills the row that was waiting for it, while sheet
  // 3 has none and is put at the top. The serials are then counted afresh from 1.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].examNo, "<a>" + Sheet(3).examNo + "</a>");
  EXPECT_EQ(rows[0].status, "考号未找到");
  EXPECT_EQ(rows[0].colour, kRowError);
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i].serial, std::to_string(i + 1));
  const CControlUI *first = RowNamed(Sheet(0).examNo);
  ASSERT_NE(first, nullptr);
  _RESULT_NODE *paper = reinterpret_cast<_RESULT_NODE *>(first->GetTag());
  ASSERT_NE(paper, nullptr);
  EXPECT_EQ(paper->student.name, Sheet(0).name);
  EXPECT_EQ(first->GetBkColor(), RowColour(paper->errorMask));
  // The line before ties the colour to the error mask; this one also requires that the mask is one
  // that counts as correct.
  EXPECT_EQ(first->GetBkColor(), kRowCorrect) << paper->errorMask;
  EXPECT_EQ(rescan->m_strRoomNo, kRoom);

  // Deleting both papers: the examinee's row is a rescan row again, the other row goes.
  for (CControlUI *row : {RowNamed(Sheet(0).examNo), rescan->m_pListResult->GetItemAt(0)})
    ToggleRowCheck(row);
  kit->AnswerMessageBoxes({IDYES});
  Click("ButtonDelete");
  EXPECT_EQ(RowNames(),
            (std::vector<std::string>{Sheet(0).examNo, Sheet(1).examNo, Sheet(2).examNo}));
  const Row restored = Rows()[0];
  EXPECT_EQ(restored.paper, nullptr);
  EXPECT_EQ(restored.colour, kRowPlaceholder);
  EXPECT_EQ(restored.examNo, "<a>" + Sheet(0).examNo + "</a>");
  EXPECT_EQ(restored.student, Sheet(0).name);
  EXPECT_EQ(restored.room, kRoom);
  EXPECT_EQ(restored.status, "");
  // Sheet 0's paper was filed by number in the map and sheet 3's was unfiled in the list, so both
  // containers must be empty.
  EXPECT_TRUE(rescan->m_mapRoomPapers.empty());
  EXPECT_TRUE(rescan->m_lsResult.empty());
}

TEST_F(RescanPageTest, AnUnscannedItemIsAskedAboutAndOnlyTheSavedItemsAreFinished) {
  SetRescans({Sheet(0), Sheet(1), Sheet(2)});
  OpenCourse();
  rescan->m_bNetwkLocal = 1;
  Scan({0, 1});
  ASSERT_EQ(rescan->m_mapRoomPapers.size(), 2u);

  // A no must leave everything as it was: rows, filed papers, the platform's list and its saved
  // results are each checked.
  kit->AnswerMessageBoxes({IDNO});
  Click("ButtonUpload");
  EXPECT_EQ(LastBox(), "提示: 考生信息不全，是否强制提交？");
  EXPECT_EQ(Rows().size(), 3u);
  EXPECT_EQ(rescan->m_mapRoomPapers.size(), 2u);
  EXPECT_EQ(FinishedLeft().size(), 3u);
  EXPECT_EQ(ResultsOf(Sheet(0).examNo), 0u);

  // Two boxes follow one another, the question about the missing paper and then the result, so two
  // answers are queued in that order.
  kit->AnswerMessageBoxes({IDYES, IDOK});
  Click("ButtonUpload");
  EXPECT_EQ(LastBox(), "结果: 保存试卷成功");
  // Sheet 2 was never scanned, so its item stays on the platform and its row stays on the page for
  // a later batch.
  EXPECT_EQ(FinishedLeft(), std::vector<std::string>{"rs-2"});
  EXPECT_EQ(ResultsOf(Sheet(0).examNo), 1u);
  EXPECT_EQ(ResultsOf(Sheet(1).examNo), 1u);
  EXPECT_EQ(RowNames(), std::vector<std::string>{Sheet(2).examNo});
  EXPECT_TRUE(rescan->m_mapRoomPapers.empty());
}

TEST_F(RescanPageTest, AFailedFinishKeepsTheBatchAndItsRetrySavesEachResultOnce) {
  SetRescans({Sheet(0), Sheet(1)});
  OpenCourse();
  rescan->m_bNetwkLocal = 1;
  Scan({0, 1});
  m_server.AddFault(devserver::Fault::Envelope(kFinishPath, 500, "完成重扫失败"));
  // One answer is enough here: each item has its paper, so the question about missing ones does
  // not come up.
  kit->AnswerMessageBoxes({IDOK});
  Click("ButtonUpload");
  EXPECT_EQ(LastBox(), "结果: 完成重扫失败");
  EXPECT_EQ(rescan->m_mapRoomPapers.size(), 2u);
  EXPECT_EQ(FinishedLeft().size(), 2u);
  EXPECT_TRUE(Find<CButtonUI>(rescan, "ButtonUpload")->IsEnabled());

  kit->AnswerMessageBoxes({IDOK});
  Click("ButtonUpload");
  EXPECT_EQ(LastBox(), "结果: 保存试卷成功");
  EXPECT_TRUE(FinishedLeft().empty());
  // Two submits have run by now, yet each examinee has one result.
  EXPECT_EQ(ResultsOf(Sheet(0).examNo), 1u);
  EXPECT_EQ(ResultsOf(Sheet(1).examNo), 1u);
}

TEST_F(RescanPageTest, AnAddedPaperIsFiledInTheBatchRoomAndTwoUnfiledPapersKeepTheirRows) {
  // Two items whose numbers name nobody of the course.
  SetRescans({Sheet(0), {"99990001", "外校甲", "rs-x"}, {"99990002", "外校乙", "rs-y"}});
  OpenCourse();
  Scan({0});
  ASSERT_EQ(rescan->m_strRoomNo, kRoom);

  // The platform lets the number through as it is: the paper stays an added one.
  _RESULT_NODE *added = Recognise("99990001");
  EXPECT_EQ(added->answer.notFound, 1);
  // Replaces the platform's answer to the number check, since by its own data the number belongs
  // to nobody in the course.
  m_server.AddFault(
      devserver::Fault::Body("/mark/api/scanner/valid_scan_student",
                             R"({"code":200,"message":"success","data":{"validType":0}})"));
  // Following the row's link opens the paper in the editor, whose controls are then looked up
  // through m_pEditor and not through the page.
  rescan->GetManager()->SendNotify(RowOf(added), DUI_MSGTYPE_LINK, 1, 0);
  Settle();
  auto *schools = dynamic_cast<CComboUI *>(rescan->m_pEditor->FindSubControl("ResultSchool"));
  ASSERT_NE(schools, nullptr);
  ASSERT_GT(schools->GetCount(), 0);
  schools->SelectItem(0, false);
  rescan->GetManager()->SendNotify(rescan->m_pEditor->FindSubControl("ButtonModify"),
                                   DUI_MSGTYPE_CLICK);
  Settle();
  EXPECT_TRUE(kit->MessageBoxes().empty()) << LastBox();
  EXPECT_TRUE(rescan->m_pListResult->IsVisible());
  ASSERT_EQ(rescan->m_mapRoomPapers.count("99990001"), 1u);
  EXPECT_EQ(rescan->m_mapRoomPapers.at("99990001"), added);
  // The filed paper sits in the rescan row that was waiting for this number, not in a second row
  // beside it.
  EXPECT_EQ(RowOf(added), RowNamed("99990001"));

  // Two unfiled papers of one number: neither takes the other's row.
  _RESULT_NODE *first = Recognise("99990002");
  _RESULT_NODE *second = Recognise("99990002");
  ASSERT_NE(RowOf(first), nullptr);
  ASSERT_NE(RowOf(second), nullptr);
  EXPECT_NE(RowOf(first), RowOf(second));
  // Only the two papers just recognised are unfiled; the added one is in the map and no longer
  // counted here.
  EXPECT_EQ(rescan->m_lsResult.size(), 2u);
}

TEST_F(RescanPageTest, TheSubmitWaitsForRecognitionAndForTheList) {
  SetRescans({Sheet(0)});
  OpenCourse();
  Scan({0});
  // Stands for a sheet queued but not yet recognised. It is taken back below, or the next submit
  // would stop at this same check.
  ++rescan->m_nQueued;
  kit->AnswerMessageBoxes({IDOK});
  Click("ButtonUpload");
  EXPECT_EQ(LastBox(), "错误: 识别还未完成");
  --rescan->m_nQueued;

  // The paper open in the editor covers the list.
  rescan->GetManager()->SendNotify(RowNamed(Sheet(0).examNo), DUI_MSGTYPE_LINK, 1, 0);
  Settle();
  ASSERT_FALSE(rescan->m_pListResult->IsVisible());
  kit->AnswerMessageBoxes({IDOK});
  Click("ButtonUpload");
  EXPECT_EQ(LastBox(), "提示: 请先返回列表");
  // Neither refused submit finished the item on the platform.
  EXPECT_EQ(FinishedLeft().size(), 1u);
}

} // namespace
