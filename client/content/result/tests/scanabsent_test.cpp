// Absent marking in room mode against devserver: the refusals, the platform's check per
// course (two for a split course, one combined question), No and network failures creating
// nothing, the single variant, the force question's cut and the absent paper's submission.
#include "scanbatch_fixture.h"

#include <content/result/paperrows.h>
#include <content/result/rowcolours.h>

using namespace scanbatchtest;

namespace {

// These tests drive the absent command on a page opened over three placeholder rows and judge it
// by what it leaves behind: the last message box, the check requests the server recorded and the
// room papers whose isAbsent is 1. Answers to message boxes are queued before the command runs,
// and Settle comes before the results are read. Server data lives longer than a page, so the
// looped tests open and remove a page per case and let OpenRoom clear the recorded requests. The
// last test calls ForceAbsentQuestion directly and needs no page.
constexpr char kCheckExist[] = "/mark/api/scanner/check_exist/";

class ScanAbsentTest : public ScanBatchTest {
protected:
  // Room 101's examinees 1001..1003 as placeholder rows of a finished scan.
  void OpenRoom(const std::string &courseId = "c-math") {
    OpenCourse();
    for (const auto &[examNo, name] :
         {std::pair{"1001", "张一"}, std::pair{"1002", "张二"}, std::pair{"1003", "张三"}})
      AddStudent(examNo, name, "101");
    // Replaces the course that OpenCourse picked, before the room rows are filled; a split course
    // is passed as two ids joined by a colon.
    rows->m_strCourseId = courseId;
    RoomMode();
    rows->m_nScanState = 2;
    rows->m_strRoomNo = "101";
    rows->FillRoomRows("101");
    // Opening the page makes requests of its own, and a looped test still has those of the
    // previous case; dropping them leaves Checks with what the command itself asked.
    m_server.ClearRequests();
  }
  void Submitted(const std::string &courseId, const std::string &examNo) {
    m_server.State().WithData([&](Json::Value &data) {
      data["scanResults"].append(JsonRow({{"examCourseId", courseId}, {"examNo", examNo}}));
    });
  }
  CListTextElementUI *RowOf(const std::string &examNo) {
    // Column 2 holds the exam number. Callers dereference the result at once, so the number must
    // be one the list shows; a missing one is recorded as a failure and gives null.
    for (int i = 0; i < rows->m_pListResult->GetCount(); ++i) {
      auto *row = dynamic_cast<CListTextElementUI *>(rows->m_pListResult->GetItemAt(i));
      if (row && row->GetText(2) == examNo)
        return row;
    }
    ADD_FAILURE() << "no row " << examNo;
    return nullptr;
  }
  void Tick(std::initializer_list<const char *> numbers) {
    // Writes the tick state straight into the row without a click: "1" is ticked, "0" is not.
    for (const char *number : numbers)
      RowOf(number)->SetUserData("1");
  }
  std::vector<std::string> AbsentPapers() {
    std::vector<std::string> numbers;
    // Results follow the map's own order, not the order of ticking, and the expected lists rely on
    // that.
    for (const auto &[examNo, node] : rows->m_mapRoomPapers)
      if (node->answer.isAbsent == 1)
        numbers.push_back(examNo);
    return numbers;
  }
  // The bodies of the check-exist requests, with the course they named.
  std::vector<std::pair<std::string, std::string>> Checks() {
    std::vector<std::pair<std::string, std::string>> checks;
    // rfind with position 0 is a starts-with test, and what follows the prefix is the course id: a
    // path ending in check_exist/c-math yields "c-math".
    for (const auto &request : m_server.Requests())
      if (request.path.rfind(kCheckExist, 0) == 0)
        checks.emplace_back(request.path.substr(std::strlen(kCheckExist)),
                            CompactJson(request.JsonBody()));
    return checks;
  }
  static std::uint32_t RedMask() {
    // Tries the 24 single-bit masks from the lowest up and takes the first that RowColour paints
    // as an error, so the test does not fix which error is red. Zero means none was found, and a
    // paper with that mask would carry no error.
    for (int bit = 0; bit < 24; ++bit)
      if (RowColour(1u << bit) == kRowError)
        return 1u << bit;
    return 0;
  }
};

} // namespace

TEST_F(ScanAbsentTest, RefusalsCreateNoPaperAndAskNothing) {
  struct Case {
    const char *name;
    std::function<void()> arrange;
    const char *box;
  } cases[] = {
      {"scan not ended", [this] { rows->m_nScanState = 1; }, "请扫描完成后再标记缺考！"},
      {"a red row", [this] { Recognise(Paper("9999", RedMask())); },
       "请处理完异常答题卡后再标记缺考！"},
      {"none ticked", [] {}, "请先选中要标记为缺考的未扫描数据！"},
      {"a scanned row ticked",
       [this] {
         Recognise(Paper("1002"));
         Tick({"1001", "1002"});
       },
       "选中的数据中包含已扫描数据，请重新选择！"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OpenRoom();
    c.arrange();
    // The skipped cases do their own ticking or need none. The others tick 1001 so that the
    // refusal cannot come from an empty selection; in the red row case the error sits on 9999,
    // which shows that an unticked row blocks the command too.
    if (std::string(c.name) != "a scanned row ticked" && std::string(c.name) != "none ticked")
      Tick({"1001"});
    kit->Click(Find<CButtonUI>(page, "ButtonAbsent"));
    Settle();
    EXPECT_EQ(LastBox(), std::string("提示: ") + c.box);
    EXPECT_TRUE(AbsentPapers().empty());
    EXPECT_TRUE(Checks().empty());
    kit->AnswerMessageBoxes({IDYES});
    host->RemovePage();
  }
}

TEST_F(ScanAbsentTest, TickedPlaceholdersBecomeAbsentPapersThatAreSubmittedAsAbsent) {
  OpenRoom();
  Tick({"1001", "1003"});
  kit->AnswerMessageBoxes({IDYES});
  rows->MarkAbsent();
  Settle();
  EXPECT_EQ(LastBox(), "提示: 是否将选中的未扫描数据全部标记为缺考？");
  ASSERT_EQ(Checks().size(), 1u);
  // The numbers are expected in reverse, 1003 before 1001, and the comparison is on the exact text
  // of the body.
  EXPECT_EQ(Checks()[0], (std::pair<std::string, std::string>{"c-math", R"(["1003","1001"])"}));
  EXPECT_EQ(AbsentPapers(), (std::vector<std::string>{"1001", "1003"}));

  _RESULT_NODE *paper = rows->m_mapRoomPapers.at("1001");
  // With no page image there is no sheet to read from, so the student details must come from the
  // examinee's record; the name is the one OpenRoom gave 1001.
  EXPECT_TRUE(paper->pageImages.empty());
  EXPECT_EQ(paper->errorMask, 0u);
  EXPECT_EQ(paper->student.name, "张一");
  EXPECT_EQ(paper->student.className, "高三1班");
  EXPECT_EQ(paper->student.seatNo, "01");
  for (const char *number : {"1001", "1003"}) {
    CListTextElementUI *row = RowOf(number);
    EXPECT_EQ(std::string(row->GetUserData()), "0");
    EXPECT_EQ(std::string(row->GetText(6)), "是");
    // The tag holds the paper's address, which ties the former placeholder row to its new paper.
    EXPECT_EQ(reinterpret_cast<_RESULT_NODE *>(row->GetTag()), rows->m_mapRoomPapers.at(number));
  }
  EXPECT_EQ(RowOf("1002")->GetBkColor(), kRowPlaceholder);

  // Saved with the batch, the platform holds the paper as absent.
  WaitForSingleObject(rows->m_hmData, INFINITE);
  const int saved = rows->NodeSave({paper}, rows->m_strDataDir + "absent/", true);
  // Released before the ASSERT, which returns from the test on failure and would leave the mutex
  // held.
  ReleaseMutex(rows->m_hmData);
  ASSERT_GE(saved, 0) << rows->m_strMessage;
  // Without this flag the loop would pass when the platform holds no row for 1001 at all.
  bool found = false;
  m_server.State().WithData([&](Json::Value &data) {
    for (const Json::Value &result : data["scanResults"])
      if (result["examNo"].asString() == "1001") {
        found = true;
        EXPECT_EQ(result["isAbsent"].asInt(), 1) << CompactJson(result);
      }
  });
  EXPECT_TRUE(found);
}

TEST_F(ScanAbsentTest, ASplitCourseAsksEachHalfAndShowsOneCombinedQuestion) {
  OpenRoom("c-phys-1:c-phys-2");
  // Category 1 sends an examinee to the first course id and 2 to the second. 1003 is left as
  // AddStudent made it and belongs to neither half.
  rows->m_mapStudents["1001"].nCategory = 1;
  rows->m_mapStudents["1002"].nCategory = 2;
  Submitted("c-phys-1", "1001");
  Submitted("c-phys-2", "1002");
  Tick({"1001", "1002", "1003"});
  // One answer for the marking question and one for the force question; a question per half would
  // need a third.
  kit->AnswerMessageBoxes({IDYES, IDYES});
  rows->MarkAbsent();
  Settle();
  EXPECT_EQ(Checks(), (std::vector<std::pair<std::string, std::string>>{
                          {"c-phys-1", R"(["1001"])"}, {"c-phys-2", R"(["1002"])"}}));
  ASSERT_EQ(kit->MessageBoxes().size(), 2u);
  // The examinee of neither category is not asked and is listed with the submitted ones.
  EXPECT_EQ(LastBox(), "提示: 下列考生中存在已扫描的答题卡数据：\r\n1003，1001，1002\r\n"
                       "是否全部强制覆盖并标记为缺考？");
  EXPECT_EQ(AbsentPapers(), (std::vector<std::string>{"1001", "1002", "1003"}));
}

TEST_F(ScanAbsentTest, NoOrANetworkFailureCreatesNoPaper) {
  struct Case {
    const char *name;
    bool fault;
    std::deque<int> answers;
    const char *box;
  } cases[] = {
      {"No to the force question", false, {IDYES, IDNO}, "是否全部强制覆盖并标记为缺考？"},
      {"the check fails", true, {IDYES}, "网络异常, 请稍后重试！"},
  };
  // Stored once for both cases, since removing the page does not touch the server's data.
  Submitted("c-math", "1001");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OpenRoom();
    if (c.fault)
      m_server.AddFault(devserver::Fault::Status(std::string(kCheckExist) + "c-math", 500));
    Tick({"1001", "1002"});
    kit->AnswerMessageBoxes(c.answers);
    rows->MarkAbsent();
    Settle();
    EXPECT_NE(LastBox().find(c.box), std::string::npos) << LastBox();
    EXPECT_TRUE(AbsentPapers().empty());
    // 1002 was not the submitted one, yet it gets no paper either and stays ticked, so the same
    // selection can be tried again.
    EXPECT_EQ(std::string(RowOf("1002")->GetUserData()), "1");
    kit->AnswerMessageBoxes({IDYES});
    host->RemovePage();
  }
}

TEST_F(ScanAbsentTest,
       TheSingleVariantFromTheRowsLinkAsksAboutItsExamineeAndForcesOnlyWhenSubmitted) {
  Submitted("c-math", "1001");
  OpenRoom();
  kit->AnswerMessageBoxes({IDYES});
  // A placeholder row's "设置" link, once the list is laid out.
  ASSERT_EQ(RowOf("1002")->GetText(kColumnAbsent), std::string(kSetAbsentLink));
  Settle();
  // Links in a row count from 0, so this is the second one.
  ASSERT_TRUE(kit->ClickLink(RowOf("1002"), 1));
  Settle();
  EXPECT_EQ(LastBox(), "提示: 是否确定将该考生：【1002】标记为缺考？");
  EXPECT_EQ(AbsentPapers(), (std::vector<std::string>{"1002"}));

  // 1001 is already on the platform, so a second question follows and is refused; for 1002 above a
  // single answer was enough.
  kit->AnswerMessageBoxes({IDYES, IDNO});
  rows->MarkAbsentRow(RowOf("1001"));
  Settle();
  EXPECT_EQ(LastBox(),
            "提示: 该考生【1001】存在已扫描的答题卡数据，\r\n是否强制覆盖并标记为缺考？");
  EXPECT_EQ(AbsentPapers(), (std::vector<std::string>{"1002"}));
  EXPECT_EQ(Checks().size(), 2u);
}

TEST(ForceAbsentQuestion, ALongListIsCutAtAWholeNumberWithTheCount) {
  std::vector<std::string> numbers;
  // Ten digits each make 3000 bytes of numbers alone, far over the limit of 1024, so the list has
  // to be cut. The largest value, 2024000300, still fits a 32-bit int.
  for (int i = 0; i < 300; ++i)
    numbers.push_back(std::to_string(2024000001 + i));
  const std::string question = ForceAbsentQuestion(numbers);
  EXPECT_LT(question.size(), 1024u);
  const std::size_t tail = question.find("…共300名\r\n");
  ASSERT_NE(tail, std::string::npos) << question;
  // The first line break ends the heading; adding 2 steps over its two characters to the first
  // number.
  const std::size_t start = question.find("\r\n") + 2;
  const std::string list = question.substr(start, tail - start);
  // Whole numbers only, in order.
  std::size_t count = 0;
  // The first number spans bytes 0 to 9 and its separator starts at 10; the next begins after the
  // separator's full byte length, as it is a multibyte character. The last number has no
  // separator, so it takes the rest and ends the loop. A number cut in half would fail the
  // comparison here.
  for (std::size_t at = 0; at < list.size(); ++count) {
    const std::size_t comma = list.find("，", at);
    const std::string number = list.substr(at, comma == std::string::npos ? comma : comma - at);
    EXPECT_EQ(number, numbers[count]);
    at = comma == std::string::npos ? list.size() : comma + std::strlen("，");
  }
  // Guards against a cut that meets the size limit by dropping nearly everything.
  EXPECT_GT(count, 50u);

  EXPECT_EQ(ForceAbsentQuestion({"1", "2"}),
            "下列考生中存在已扫描的答题卡数据：\r\n1，2\r\n是否全部强制覆盖并标记为缺考？");
}
