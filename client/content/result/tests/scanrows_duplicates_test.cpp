// Exam numbers saved twice: the rows' numbers against a real local store and against
// devserver, the duplicate editor opened with a paper and its saved twin, and saved papers
// moved to another examinee or deleted with the scan's counters.
#include "../../tests/pages_platform.h"
#include "network_scan_fixture.h"
#include "scanpage_fixture.h"

#include <content/result/examnoeditor.h>
#include <control/controlpager.h>
#include <globalblocks.h>
#include <jsontext.h>
#include <store/localdatabase.h>

#include <opencv2/imgcodecs.hpp>

namespace scanpagetest {
namespace {

// The checks are expected to leave exactly this bit in a found paper's errorMask. The tests
// compare the whole mask, so a second bit set along with it fails them too.
constexpr std::uint32_t kSavedTwice = 0x80;
// The course id is appended: a whole course asks ".../check_exist/c-math", while a split course
// "11:12" asks ".../check_exist/11" and ".../check_exist/12" separately.
constexpr char kExistPath[] = "/mark/api/scanner/check_exist/";

// The using-declarations make inherited members public so that the tests can set the scan id and
// look into the editor and the kept platform papers directly. The constructor is inherited from
// PatternProbe.
class DuplicatesProbe : public PatternProbe {
public:
  using ContentPattern::m_llScanId;
  using ContentPattern::m_lsServerPapers;
  using ContentPattern::m_pExamNoEditor;
  using ContentResult::m_mapStudents;
  using PatternProbe::PatternProbe;
};

// Takes width first, while cv::Mat takes rows first, hence the swapped order in the call. Tests
// tell pages apart by width alone, so swapping the two would make every page of one height look
// the same.
std::string PngBytes(int width, int height, int shade) {
  std::vector<unsigned char> bytes;
  cv::imencode(".png", cv::Mat(height, width, CV_8UC3, cv::Scalar(shade, shade, shade)), bytes);
  return std::string(bytes.begin(), bytes.end());
}

// One saved paper of the store.
struct Saved {
  // The defaults describe a paper that is still waiting for upload (0; 1 means uploaded), has no
  // page images and no faults, and holds an empty JSON object as its result.
  explicit Saved(std::string number, int upload = 0, std::string page1 = "", std::string page2 = "",
                 std::int64_t mask = 0, std::string result = "{}")
      : examNo(std::move(number)), uploaded(upload), image1(std::move(page1)),
        image2(std::move(page2)), state(mask), json(std::move(result)) {}
  std::string examNo;
  int uploaded;
  std::string image1;
  std::string image2;
  std::int64_t state;
  std::string json;
};

// `amount` stands for the scans row's scan_amount and `tobe` for its tobe_uploaded. The defaulted
// comparison lets one EXPECT_EQ check both columns.
struct Counters {
  std::int64_t amount = 0;
  std::int64_t tobe = 0;
  bool operator==(const Counters &) const = default;
};

class DuplicatesTest : public ScanPageTest {
protected:
  // The order matters: the page is adopted and settled first, the fixture is completed before the
  // platform starts with it, and the exam and course ids are set last so that nothing in the setup
  // overwrites them.
  void SetUp() override {
    ScanPageTest::SetUp();
    page = new DuplicatesProbe(&host->Task());
    // The member declared in this class hides the base's `page`. Both must point to the same
    // probe, or code of the base fixture would not see the page under test.
    ScanPageTest::page = page;
    // Set before the page is adopted, so that recognition started from there on gets the scripted
    // recogniser.
    page->m_makeRecognizer = [this] {
      return std::make_unique<pipelinetest::ScriptRecognizer>(recog);
    };
    host->Adopt(page);
    Settle();
    // The page lists its exams and courses from the scripted platform first, so that no
    // course list arrives later to clear it.
    Json::Value fixture = ScanFixture();
    // Three lists come from the demo fixture and replace those of ScanFixture(). They supply the
    // submitted numbers and pages the platform tests rely on, such as 20240001 under c-math;
    // everything else stays as ScanFixture() made it.
    const Json::Value demo = devserver::DevServer::LoadFixture(DEVSERVER_DEMO_FIXTURE);
    for (const char *key : {"scanResults", "studentPapers", "objects"})
      fixture[key] = demo[key];
    // A course split into arts (11) and science (12): one number submitted under science.
    Json::Value science(Json::objectValue);
    science["examId"] = "e-1";
    // Submitted under 12 only. A check that asked for this number under 11 would find nothing,
    // which is how the split-course test notices a wrong half.
    science["examCourseId"] = "12";
    science["examNo"] = "30000001";
    science["status"] = 0;
    fixture["scanResults"].append(science);
    platform.Start(fixture);
    platform.SignIn("teacher01", "Secret#2024");

    // The ids are written directly instead of being chosen in the combo boxes. A test may replace
    // the course id afterwards, as the split-course test does with "11:12".
    page->m_strExamId = "e-1";
    page->m_strCourseId = "c-math";
    list = Find<CListUI>(page, "ListResult");
  }

  void TearDown() override {
    // The page goes while its platform client is still the installed one.
    if (host && host->Page()) {
      // The answer is queued before the page is removed, because a question raised on leaving has
      // to find its answer ready.
      kit->AnswerMessageBoxes({IDYES});
      host->RemovePage();
      Settle();
    }
    // Stopped only after the page is gone, and before the base fixture takes down what it set up.
    platform.Stop();
    ScanPageTest::TearDown();
  }

  // A paper of the page in a row named by its number: linked (as a recognised paper shows)
  // or plain (as a placeholder shows its examinee).
  _RESULT_NODE *AddPaperRow(const std::string &examNo, bool linked = true, int category = 0) {
    // The raw pointer is shared by the page's result list and the row's tag, and is returned so
    // that a test can read the mask afterwards. The tests must not delete it.
    auto *node = new _RESULT_NODE;
    node->answer.examNo = examNo;
    node->student.examNo = examNo;
    // Category 1 belongs to the first id of a split course and 2 to the second; 0 is used for
    // papers of a whole course.
    node->student.nCategory = category;
    node->pageImages.assign(2, nullptr);
    // m_hmData guards m_lsResult, so the push happens while the mutex is held, and it is released
    // before the list control is touched.
    WaitForSingleObject(page->m_hmData, INFINITE);
    page->m_lsResult.push_back(node);
    ReleaseMutex(page->m_hmData);
    auto *row = new CListTextElementUI;
    list->Add(row);
    row->SetName(examNo.c_str());
    // The link markup in column 2 is the only difference between a recognised paper's row and a
    // placeholder's. The local check counts both but marks only the linked one.
    row->SetText(2, (linked ? "<a>" + examNo + "</a>" : examNo).c_str());
    row->SetTag(reinterpret_cast<UINT_PTR>(node));
    return node;
  }

  // The store with a scans row of the page and the papers; a scan of another course holds
  // the same numbers, which must never count.
  void SeedStore(const std::vector<Saved> &papers, Counters counters) {
    // Every call starts from an empty store by deleting the database file first, so a test can
    // seed again inside a loop without rows left from the case before. The counters are stored as
    // given, not worked out from the papers, so a test has to pass numbers that suit what it
    // checks.
    std::error_code ignored;
    fs::remove(page->GetLocalDatabasePath(), ignored);
    std::string message;
    // A failed ASSERT returns from this helper only; the calling test carries on with an unseeded
    // store.
    ASSERT_GE(page->InitLocalDatabase(message), 0) << message;
    LocalDatabase db(page->GetLocalDatabasePath());
    db.Exec("INSERT INTO scans (user_name, user_id, exam_id, exam_name, course_id, course_name) "
            "VALUES ('u', 'u-1', 'e-1', 'exam', 'c-other', 'other');");
    // The id of this insert becomes the page's scan. The other course's row was inserted just
    // before into a fresh store, so its id is one lower, which the loop below relies on.
    page->m_llScanId = db.ExecInsert(
        {"INSERT INTO scans (user_name, user_id, exam_id, exam_name, course_id, course_name, "
         "scan_amount, tobe_uploaded) VALUES ('u', 'u-1', 'e-1', 'exam', 'c-math', 'math', ?, ?)",
         {counters.amount, counters.tobe}});
    // Each paper is written twice, first under the other course's scan and then under the page's.
    // A query that forgets the scan id would therefore find or change twice as many rows.
    for (std::int64_t scan : {page->m_llScanId - 1, page->m_llScanId})
      for (const Saved &paper : papers)
        db.Exec({{"INSERT INTO recogs (scan_id, student_no, student_name, classroom, "
                  "origin_image_1, origin_image_2, result_upload, state, resultJSON) VALUES (?, "
                  "?, 'name', '101', ?, ?, ?, ?, ?)",
                  {scan, paper.examNo, paper.image1, paper.image2, std::int64_t{paper.uploaded},
                   paper.state, paper.json}}});
  }

  // Opens its own connection, so it reads what was really stored and not a value the page holds in
  // memory. Without a scans row, at(0) throws and the test fails.
  Counters ScanCounters() {
    LocalDatabase db(page->GetLocalDatabasePath());
    const SqlRows rows =
        db.Query("SELECT scan_amount, tobe_uploaded FROM scans WHERE id = ?", {page->m_llScanId});
    return {std::stoll(rows.at(0)[0]), std::stoll(rows.at(0)[1])};
  }
  // The page's saved row of the number: its columns by name.
  Json::Value SavedRow(const std::string &examNo) {
    // Values come back as text, so tests compare with "5" or "0" instead of numbers. With no
    // matching row the result is a null value, because indexing past the end of a const Json array
    // yields null; tests use isNull() to see that a row is gone.
    LocalDatabase db(page->GetLocalDatabasePath());
    const Json::Value rows = db.QueryJson(
        "SELECT * FROM recogs WHERE scan_id = ? AND student_no = ?", {page->m_llScanId, examNo});
    return rows.isArray() ? rows[0] : Json::Value();
  }

  // The height is fixed at 300 and the width is the page's identity, which ShownWidths() reads
  // back from the editor.
  std::string WriteImage(const std::string &name, int width) {
    const fs::path path = folder / name;
    std::ofstream(path, std::ios::binary) << PngBytes(width, 300, 90);
    return path.string();
  }

  // The widths of the pages the duplicate editor shows on a side (0 for an empty slot).
  std::vector<int> ShownWidths(const char *layout) {
    // A slot whose view has no image still adds a 0, so the position in the result equals the slot
    // and a missing page cannot shift the next one forward.
    std::vector<int> widths;
    auto *side = dynamic_cast<CContainerUI *>(page->m_pExamNoEditor->FindSubControl(layout));
    for (int i = 0; i < side->GetCount(); ++i) {
      SharedBitmap image;
      int width = 0, height = 0;
      if (auto *view = dynamic_cast<ControlPager *>(side->GetItemAt(i));
          view && view->GetImage(image) >= 0 && !IsImageEmpty(image))
        GetImageSize(image, &width, &height);
      widths.push_back(width);
    }
    return widths;
  }
  // The result editor names its controls alike: the duplicate editor's own.
  std::string EditorText(const char *name) {
    return page->m_pExamNoEditor->FindSubControl(name)->GetText().GetData();
  }

  // A paper marked as saved twice with its two pages in memory.
  _RESULT_NODE *MarkedPaper(const std::string &examNo) {
    _RESULT_NODE *node = AddPaperRow(examNo);
    // The mark has to be there: ShowLocalDuplicate() returns 0 without opening anything for a
    // paper that lacks it.
    node->errorMask = kSavedTwice;
    // Widths 300 and 301 differ from each other and from the 200 and 201 of the saved twin, so
    // swapped pages or swapped sides both show up in the test.
    node->pageImages = {HGlobalFromBytes(PngBytes(300, 300, 200)),
                        HGlobalFromBytes(PngBytes(301, 300, 200))};
    node->student.name = "张三";
    node->student.className = "一班";
    node->student.examRoomNo = "101";
    node->student.seatNo = "07";
    node->student.schoolId = "s-1";
    return node;
  }

  pagetest::SignedInPlatform platform;
  DuplicatesProbe *page = nullptr;
  CListUI *list = nullptr;
};

// The local step --------------------------------------------------------------------------

TEST_F(DuplicatesTest, LocalStepCountsSavedNumbersAndMarksOnlyLinkedRows) {
  // 20249999 is saved but has no row on the page, so the count is 2 and not 3. It is not 4 either,
  // although the other course's scan repeats the numbers.
  SeedStore({Saved("20240001"), Saved("20240002"), Saved("20249999")}, {3, 3});
  _RESULT_NODE *saved = AddPaperRow("20240001");
  _RESULT_NODE *placeholder = AddPaperRow("20240002", false);
  _RESULT_NODE *fresh = AddPaperRow("20240003");

  // The checks return 0 when nothing was found, -1 when numbers were found, and -2 when the
  // question could not be answered.
  EXPECT_EQ(page->CheckLocalDuplicates(), -1);
  EXPECT_EQ(page->m_strMessage, "2名考生试卷已存在，请确认是否存在考号错误。");
  EXPECT_EQ(saved->errorMask, kSavedTwice);
  EXPECT_EQ(placeholder->errorMask, 0u);
  EXPECT_EQ(fresh->errorMask, 0u);
}

TEST_F(DuplicatesTest, LocalStepTakesANumberAsTextOnly) {
  SeedStore({Saved("20240001"), Saved("20240002")}, {2, 2});
  // Pasted into an SQL statement, this text would turn the condition into one that is true for all
  // rows and report a duplicate. Bound as a parameter it matches nothing here.
  _RESULT_NODE *odd = AddPaperRow("1' OR '1'='1");
  EXPECT_EQ(page->CheckLocalDuplicates(), 0);
  EXPECT_EQ(odd->errorMask, 0u);

  // Saved under that very text, it is found like any number.
  SeedStore({Saved("1' OR '1'='1")}, {1, 1});
  EXPECT_EQ(page->CheckLocalDuplicates(), -1);
  EXPECT_EQ(odd->errorMask, kSavedTwice);
}

TEST_F(DuplicatesTest, LocalStepStopsWhenTheStoreCannotBeAsked) {
  // InitLocalDatabase() is not called in this test, so the folder may not exist yet and the file
  // could not be written.
  fs::create_directories(fs::path(page->GetLocalDatabasePath()).parent_path());
  std::ofstream(page->GetLocalDatabasePath()) << "not a database, not at all";
  _RESULT_NODE *node = AddPaperRow("20240001");

  EXPECT_EQ(page->CheckLocalDuplicates(), -2);
  // Only the beginning is compared, since the rest is the database's own error text.
  EXPECT_EQ(page->m_strMessage.rfind("本地数据库验重失败: ", 0), 0u) << page->m_strMessage;
  EXPECT_EQ(node->errorMask, 0u);
}

// The platform step -----------------------------------------------------------------------

TEST_F(DuplicatesTest, PlatformStepAsksEachCategoryUnderItsHalfOfTheCourse) {
  page->m_strCourseId = "11:12";
  _RESULT_NODE *science = AddPaperRow("30000001", true, 2);
  _RESULT_NODE *arts = AddPaperRow("30000002", true, 1);

  EXPECT_EQ(page->CheckServerDuplicates(), -1);
  EXPECT_EQ(page->m_strMessage, "1名考生试卷已存在，请确认是否存在考号错误。");
  EXPECT_EQ(science->errorMask, kSavedTwice);
  EXPECT_EQ(arts->errorMask, 0u);
  // One request per half, each with only the numbers of its own category: 30000001 goes to 12 and
  // 30000002 to 11.
  const auto sciencePosts = platform.server.RequestsTo(std::string(kExistPath) + "12");
  ASSERT_EQ(sciencePosts.size(), 1u);
  EXPECT_EQ(sciencePosts[0].JsonBody(), *ParseJson(R"(["30000001"])"));
  const auto artsPosts = platform.server.RequestsTo(std::string(kExistPath) + "11");
  ASSERT_EQ(artsPosts.size(), 1u);
  EXPECT_EQ(artsPosts[0].JsonBody(), *ParseJson(R"(["30000002"])"));
}

TEST_F(DuplicatesTest, PlatformStepFindsSubmittedNumbersOfAWholeCourse) {
  // The demo fixture holds this number as submitted for c-math; 20240004 is not among its results.
  _RESULT_NODE *submitted = AddPaperRow("20240001");
  _RESULT_NODE *fresh = AddPaperRow("20240004");
  EXPECT_EQ(page->CheckServerDuplicates(), -1);
  EXPECT_EQ(submitted->errorMask, kSavedTwice);
  EXPECT_EQ(fresh->errorMask, 0u);
}

TEST_F(DuplicatesTest, AFailedPlatformCheckRefusesWithItsTextAndMarksNothing) {
  struct Case {
    const char *name;
    devserver::Fault fault;
    const char *text; // empty: whatever the client reports, as long as it says something
  };
  const std::string path = std::string(kExistPath) + "c-math";
  const Case cases[] = {
      {"server error", devserver::Fault::Status(path, 500), ""},
      {"data not a list",
       devserver::Fault::Body(path, R"({"code":200,"message":"success","data":{"a":"20240001"}})"),
       "invalid json format"},
  };
  _RESULT_NODE *submitted = AddPaperRow("20240001");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    platform.server.AddFault(c.fault);
    // Cleared so that the text of the case before cannot pass for this one's.
    page->m_strMessage.clear();
    EXPECT_EQ(page->CheckServerDuplicates(), -2);
    EXPECT_FALSE(page->m_strMessage.empty());
    if (*c.text) {
      EXPECT_EQ(page->m_strMessage, c.text);
    }
    EXPECT_EQ(submitted->errorMask, 0u);
  }
  // Without a network at all.
  platform.server.Stop();
  EXPECT_EQ(page->CheckServerDuplicates(), -2);
  EXPECT_EQ(page->m_strMessage, kNetworkErrorText);
  EXPECT_EQ(submitted->errorMask, 0u);
}

// The comparison views ----------------------------------------------------------------------

TEST_F(DuplicatesTest, LocalViewShowsThePaperBesideItsSavedTwin) {
  const Saved twin("20240001", 0, WriteImage("twin-1.png", 200), WriteImage("twin-2.png", 201), 0,
                   R"({"examNo":"20240001","name":"李四"})");
  SeedStore({twin}, {1, 1});
  _RESULT_NODE *node = MarkedPaper("20240001");
  const ExamNoEditor::SchoolMap schools{{"s-1", "第一中学"}};

  EXPECT_EQ(page->ShowLocalDuplicate(node, &schools), 0);
  EXPECT_EQ(ShownWidths("LayoutImage"), (std::vector<int>{300, 301}));
  EXPECT_EQ(ShownWidths("LayoutImage2"), (std::vector<int>{200, 201}));
  EXPECT_EQ(EditorText("ResultNumber"), "20240001");
  EXPECT_EQ(EditorText("ResultNumber2"), "20240001");
  EXPECT_EQ(EditorText("LabelNumber"), "（考生：一班 张三 [101]考场 [07]号）");
  EXPECT_TRUE(kit->MessageBoxes().empty());

  // A paper that is not saved twice opens nothing.
  EXPECT_EQ(page->ShowLocalDuplicate(AddPaperRow("20240002"), nullptr), 0);
}

// In each case the refusal must show one box, return -1 and bring the list back in place of the
// editor.
TEST_F(DuplicatesTest, LocalViewRefusesWhatItCannotShow) {
  struct Case {
    const char *name;
    Saved saved;
    const char *box;
  };
  const Case cases[] = {
      {"first page gone", Saved("20240001", 0, (folder / "gone-1.png").string()),
       "错误: 验重时查找图片已丢失"},
      {"second page gone",
       Saved("20240001", 0, WriteImage("kept-1.png", 200), (folder / "gone-2.png").string()),
       "错误: 验重时查找图片已丢失"},
      {"not saved", Saved("20249999", 0, WriteImage("other-1.png", 200)),
       "错误: 验重时查找重复数据失败"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SeedStore({c.saved}, {1, 1});
    // Boxes add up over the loop, so each case checks for exactly one more than before.
    const std::size_t before = kit->MessageBoxes().size();
    // Starts from the state opposite to the expected one. Without this, the visibility checks
    // below would pass even if the refusal switched nothing back.
    Find<CControlUI>(page, "ExamNoEditor")->SetVisible(true);
    list->SetVisible(false);

    EXPECT_EQ(page->ShowLocalDuplicate(MarkedPaper("20240001"), nullptr), -1);
    EXPECT_EQ(BoxesShown().size(), before + 1);
    EXPECT_EQ(BoxesShown().back(), c.box);
    EXPECT_FALSE(Find<CControlUI>(page, "ExamNoEditor")->IsVisible());
    EXPECT_TRUE(list->IsVisible());
  }
}

TEST_F(DuplicatesTest, PlatformViewShowsThePaperBesideTheSubmittedOne) {
  _RESULT_NODE *node = MarkedPaper("20240001");

  EXPECT_EQ(page->ShowServerDuplicate(node, nullptr), 0);
  EXPECT_TRUE(kit->MessageBoxes().empty());
  ASSERT_EQ(page->m_lsServerPapers.size(), 1u);
  const RESULT_DATA &kept = page->m_lsServerPapers.front();
  EXPECT_EQ(kept.examNo, "20240001");
  ASSERT_EQ(kept.images.size(), 2u);
  EXPECT_EQ(kept.images[1].pageNum, 2);
  EXPECT_EQ(kept.images[1].url, "https://oss.invalid/varn-dev/demo/paper-2.png");
  EXPECT_EQ(ShownWidths("LayoutImage"), (std::vector<int>{300, 301}));
  // The sizes of the platform's images are not set by this test, so it only requires that both
  // slots show a picture.
  const std::vector<int> twin = ShownWidths("LayoutImage2");
  ASSERT_EQ(twin.size(), 2u);
  EXPECT_GT(twin[0], 0);
  EXPECT_GT(twin[1], 0);
}

TEST_F(DuplicatesTest, PlatformViewWithoutASubmittedPaperSaysSo) {
  EXPECT_EQ(page->ShowServerDuplicate(MarkedPaper("20240004"), nullptr), -1);
  EXPECT_EQ(BoxesShown(), std::vector<std::string>{"错误: 拉取服务器考生数据失败"});
  EXPECT_TRUE(page->m_lsServerPapers.empty());
}

// Moving and deleting saved papers ----------------------------------------------------------

_STUDENT_INFO Examinee(const std::string &examNo) {
  // Every value differs from those of the saved paper, so a field that was not carried over to the
  // new examinee is noticed.
  _STUDENT_INFO student;
  student.examNo = examNo;
  student.name = "王五";
  student.schoolId = "s-2";
  student.schoolName = "第二中学";
  student.className = "二班";
  student.classId = "k-2";
  student.nCategory = 2;
  student.examRoomNo = "202";
  student.seatNo = "12";
  return student;
}

TEST_F(DuplicatesTest, RenumberOntoAnUploadedTargetMovesThePaperAndQueuesItAgain) {
  // The source is waiting and the target is uploaded, hence the counters {2, 1}. The move
  // overwrites the target and sets it back to waiting, so tobe rises to 2, while amount stays 2
  // because no row is added or removed.
  SeedStore({Saved("20240001", 0, "/s/a-1.png", "/s/a-2.png", 5,
                   R"({"examNo":"20240001","name":"张三","objectiveAnswerStr":"1:A,"})"),
             Saved("20240002", 1, "/s/b-1.png", "/s/b-2.png", 0, R"({"examNo":"20240002"})")},
            {2, 1});

  EXPECT_EQ(page->RenumberLocalPaper(page->m_llScanId, "20240001", Examinee("20240002")), 0);
  const Json::Value target = SavedRow("20240002");
  EXPECT_EQ(target["origin_image_1"], "/s/a-1.png");
  EXPECT_EQ(target["origin_image_2"], "/s/a-2.png");
  EXPECT_EQ(target["state"], "5");
  EXPECT_EQ(target["result_upload"], "0");
  const Json::Value json = *ParseJson(target["resultJSON"].asString());
  EXPECT_EQ(json["examNo"], "20240002");
  EXPECT_EQ(json["name"], "王五");
  EXPECT_EQ(json["nCategory"], 2);
  EXPECT_EQ(json["examRoom"], "202");
  EXPECT_EQ(json["classId"], "k-2");
  // Only the examinee's fields change in the JSON; the answers read from the sheet travel with the
  // paper.
  EXPECT_EQ(json["objectiveAnswerStr"], "1:A,");
  EXPECT_EQ(SavedRow("20240001")["origin_image_1"], "/s/a-1.png"); // the caller's to replace
  EXPECT_EQ(ScanCounters(), (Counters{2, 2}));
}

TEST_F(DuplicatesTest, RenumberCountsEachRowOnce) {
  struct Case {
    const char *name;
    int targetUploaded; // -1: the new number has no row
    Counters after;
  };
  // Both cases start with tobe at 2. A new number adds a row, so {2, 2} becomes {3, 3}. A target
  // already waiting is counted already, so {3, 2} stays as it is.
  const Case cases[] = {
      {"new number", -1, {3, 3}},
      {"target waiting for upload", 0, {3, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove(page->GetLocalDatabasePath(), ignored);
    std::vector<Saved> saved{Saved("20240001", 0, "/s/a-1.png", "", 1, R"({"examNo":"20240001"})"),
                             Saved("20240009", 1, "/s/z-1.png")};
    if (c.targetUploaded >= 0)
      saved.push_back(Saved("20240002", c.targetUploaded, "/s/b-1.png"));
    SeedStore(saved, {static_cast<std::int64_t>(saved.size()), 2});

    EXPECT_EQ(page->RenumberLocalPaper(page->m_llScanId, "20240001", Examinee("20240002")), 0);
    EXPECT_EQ(SavedRow("20240002")["origin_image_1"], "/s/a-1.png");
    // A newly inserted row takes the examinee's name, whereas an existing target keeps the name
    // column it was seeded with.
    EXPECT_EQ(SavedRow("20240002")["student_name"], c.targetUploaded < 0 ? "王五" : "name");
    EXPECT_EQ(ScanCounters(), c.after);
  }
}

TEST_F(DuplicatesTest, RenumberWithoutTheSavedPaperSaysSo) {
  SeedStore({Saved("20240009")}, {1, 1});
  EXPECT_EQ(page->RenumberLocalPaper(page->m_llScanId, "20240001", Examinee("20240002")), -2);
  EXPECT_EQ(BoxesShown(), std::vector<std::string>{"错误: 本地数据库查找重复数据失败"});
  EXPECT_EQ(ScanCounters(), (Counters{1, 1}));
}

TEST_F(DuplicatesTest, DeletingASavedPaperKeepsTheCounters) {
  struct Case {
    const char *name;
    std::string examNo;
    int result;
    Counters after;
  };
  // All cases start from {2, 1}. Deleting an uploaded paper lowers only amount, giving {1, 1};
  // deleting a waiting one lowers both, giving {1, 0}. A number that is not found changes neither.
  const Case cases[] = {
      {"uploaded", "20240001", 0, {1, 1}},
      {"waiting for upload", "20240002", 0, {1, 0}},
      {"not saved", "20240003", -1, {2, 1}},
      {"quoted text", "x' OR '1'='1", -1, {2, 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SeedStore({Saved("20240001", 1), Saved("20240002", 0)}, {2, 1});
    page->m_strMessage.clear();

    EXPECT_EQ(page->DeleteLocalPaper(page->m_llScanId, c.examNo), c.result);
    EXPECT_EQ(ScanCounters(), c.after);
    // Holds in all cases: the row was either just deleted or never there. The checks below make
    // sure a failed delete left both saved papers alone.
    EXPECT_TRUE(SavedRow(c.examNo).isNull());
    if (c.result < 0) {
      EXPECT_EQ(page->m_strMessage, "查询原有扫描失败");
      EXPECT_FALSE(SavedRow("20240001").isNull());
      EXPECT_FALSE(SavedRow("20240002").isNull());
    }
  }
}

} // namespace
} // namespace scanpagetest
