// The batch-recognition page against devserver: a generated course, a folder tree of
// generated sheets read by the recognition library, papers filed by exam room, corrected,
// deleted, saved and exported; and an online run over papers stored on the platform.
#include "scanpage_fixture.h"

#include "../../../network/tests/network_scan_fixture.h"
#include "generated_course.h"

#include <content/result/contentquantity.h>
#include <content/result/pagefiles.h>
#include <content/result/paneleditor.h>
#include <content/result/rowcolours.h>
#include <recogbits.h>
#include <texthelpers.h>

#include <ui/edit.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <future>
#include <map>
#include <set>

using namespace scanpagetest;

namespace {

class BatchProbe : public ContentQuantity {
public:
  using ContentBase::m_bNetwkLocal;
  using ContentBase::m_pLoading;
  using ContentBase::m_strCourseId;
  using ContentBase::m_strDataDir;
  using ContentBase::m_strExamId;
  using ContentQuantity::ContentQuantity;
  using ContentQuantity::m_lsExceptNodes;
  using ContentQuantity::m_mapRoomNodes;
  using ContentQuantity::m_nImportState;
  using ContentResult::m_hmData;
  using ContentResult::m_nPendingUploads;
  using ContentResult::m_nQueued;
  using ContentResult::m_nRecognised;
};

using namespace generatedcourse;

// Four sheets: two of room 901, one of 902, one of an exam number the course does not know.
// No course boxes, so that a clean sheet reads without any error.
const GeneratedCourse &Generated() {
  static const GeneratedCourse course = MakeCourse(47, 4, false);
  return course;
}

constexpr char kSpareExamNo[] = "99990001"; // an examinee of room 901 without a sheet

class BatchPageTest : public ScanPageTest {
protected:
  void SetUp() override {
    ScanPageTest::SetUp();
    m_server.Start(ScanFixture());
    m_client.UseSettings(SettingsFor(m_server));
    net::SetTransportOptions(SettingsFor(m_server).transport);
    const GeneratedCourse &course = Generated();
    StoreTemplate(m_server, course, "tpl-2");
    m_server.State().WithData([&](Json::Value &data) {
      const auto student = [&](const std::string &examNo, const std::string &name,
                               const char *room) {
        data["students"].append(JsonRow({{"examId", "e-1"},
                                         {"examNo", examNo},
                                         {"name", name},
                                         {"schoolId", "s-1"},
                                         {"schoolName", "第一中学"},
                                         {"className", "高三(2)班"},
                                         {"examRoomNo", room},
                                         {"seatNo", name},
                                         {"artCategory", 0}}));
      };
      student(course.sheets[0].truth.numberText, "考生1", "901");
      student(course.sheets[1].truth.numberText, "考生2", "901");
      student(kSpareExamNo, "考生9", "901");
      student(course.sheets[2].truth.numberText, "考生3", "902");
    });
    std::string error, name, role, region, area;
    ASSERT_EQ(m_client.Login(error, name, role, region, area, "teacher01", "Secret#2024"), 200);
    m_installed.emplace(m_client);
    g_strAreaId = "org-1";

    Providers providers = CurrentProviders();
    providers.chooseFolder = [this](const ChooseFolderRequest &request) {
      std::lock_guard guard(m_folderLock);
      folderTitles.push_back(request.title);
      std::optional<std::string> next;
      if (!chosenFolders.empty()) {
        next = chosenFolders.front();
        chosenFolders.pop_front();
      }
      return next;
    };
    providers.openUrl = [this](const std::string &url) {
      openedUrls.push_back(url);
      return true;
    };
    m_folders.emplace(providers);
    tree = folder / "tree";
  }
  void TearDown() override {
    if (host && host->Page()) {
      kit->AnswerMessageBoxes({IDYES});
      host->RemovePage();
      Settle();
    }
    m_folders.reset();
    m_installed.reset();
    m_client.StopRefreshThread();
    net::SetTransportOptions({});
    g_strAreaId.clear();
    ScanPageTest::TearDown();
  }

  // Sheets as image pairs in the tree (style "001_1.png").
  void WritePair(const fs::path &relative, const cv::Mat &front, const cv::Mat &back) {
    fs::create_directories((tree / relative).parent_path());
    cv::imwrite((tree / relative).string() + "_1.png", front);
    cv::imwrite((tree / relative).string() + "_2.png", back);
  }
  // Images only in sub-folders: three known sheets, one unknown, a white one and a pair
  // that is no image at all.
  void WriteTree() {
    const GeneratedCourse &course = Generated();
    WritePair("a/s0", course.sheets[0].scans[0], course.sheets[0].scans[1]);
    WritePair("a/s1", course.sheets[1].scans[0], course.sheets[1].scans[1]);
    WritePair("b/s2", course.sheets[2].scans[0], course.sheets[2].scans[1]);
    WritePair("b/s3", course.sheets[3].scans[0], course.sheets[3].scans[1]);
    const cv::Mat white(400, 300, CV_8UC3, cv::Scalar(255, 255, 255));
    WritePair("b/white", white, white);
    for (const char *side : {"b/junk_1.png", "b/junk_2.png"})
      std::ofstream(tree / side) << "not an image";
  }

  // The page with the generated course chosen and its template in.
  void OpenCourse() {
    batch = new BatchProbe(&host->Task());
    host->Adopt(batch);
    Settle();
    auto *exams = Find<CComboUI>(batch, "ComboExam");
    Pick(exams, batch->FindItemByUserData("e-1", exams));
    auto *courses = Find<CComboUI>(batch, "ComboCourse");
    for (int i = 0; i < courses->GetCount(); ++i)
      if (std::string(courses->GetItemAt(i)->GetText()) == "数学")
        Pick(courses, i);
    ASSERT_TRUE(ScanButton()->IsEnabled()) << LastBox();
  }
  CButtonUI *ScanButton() { return Find<CButtonUI>(batch, "ButtonScan"); }
  CComboUI *Rooms() { return Find<CComboUI>(batch, "ComboRoom"); }
  CListUI *List() { return Find<CListUI>(batch, "ListResult"); }

  // A local run over the tree: the naming dialog confirmed, the tree chosen.
  void ImportTree() {
    kit->OnModal([this](CWindowWnd &window) {
      auto &dialog = dynamic_cast<WindowImplBase &>(window);
      kit->Click(dialog.GetPaintManager()->FindControl("ButtonOk"));
    });
    chosenFolders.push_back(tree.string());
    kit->Click(ScanButton());
    PumpUntil([&] {
      return ScanButton()->GetTag() == 0 && batch->m_nImportState == 2 &&
             batch->m_nRecognised == batch->m_nQueued;
    });
    Settle();
  }
  void ChooseRoom(const std::string &name) {
    for (int i = 0; i < Rooms()->GetCount(); ++i)
      if (Rooms()->GetItemAt(i)->GetName() == name.c_str())
        Rooms()->SelectItem(i);
    Settle();
  }
  // The texts of the exception entry and of the rooms this test's sheets belong to.
  std::set<std::string> RoomTexts() {
    std::set<std::string> texts;
    for (const std::string &text : Texts(Rooms()))
      if (text.rfind("异常", 0) == 0 || text.rfind("90", 0) == 0)
        texts.insert(text);
    return texts;
  }
  struct Row {
    std::string examNo;
    std::string file;
    DWORD colour;
    _RESULT_NODE *paper;
    std::string status;
  };
  std::vector<Row> Rows() {
    std::vector<Row> out;
    for (int i = 0; i < List()->GetCount(); ++i) {
      auto *row = dynamic_cast<CListTextElementUI *>(List()->GetItemAt(i));
      out.push_back({row->GetText(1), row->GetText(5), row->GetBkColor(),
                     reinterpret_cast<_RESULT_NODE *>(row->GetTag()), row->GetText(3)});
    }
    return out;
  }
  void SelectRow(int index) {
    List()->SelectItem(index);
    Settle();
  }
  std::string Describe() {
    std::string text;
    WaitForSingleObject(batch->m_hmData, INFINITE);
    for (const auto &[room, nodes] : batch->m_mapRoomNodes)
      for (const auto &[examNo, node] : nodes)
        text += room + ": " + examNo + " " + std::to_string(node->errorMask) + "\n";
    for (const _RESULT_NODE *node : batch->m_lsExceptNodes)
      text += "exception: " + node->answer.examNo + " " + std::to_string(node->errorMask) + "\n";
    ReleaseMutex(batch->m_hmData);
    return text;
  }

  void RunTree(const fs::path &root, int style);
  void SeedPlatformPapers();
  void RunOnline();
  std::string Export(const fs::path &out);

  BatchProbe *batch = nullptr;
  fs::path tree;
  devserver::DevServer m_server;
  NetwkServer m_client;
  std::optional<ScopedNetwkServer> m_installed;
  std::mutex m_folderLock;
  std::deque<std::string> chosenFolders;
  std::vector<std::string> folderTitles;
  std::vector<std::string> openedUrls;
  std::optional<ScopedProviders> m_folders;
};

TEST_F(BatchPageTest, ALocalRunFilesPapersByRoomAndTheRestAmongTheExceptions) {
  WriteTree();
  OpenCourse();
  batch->m_bNetwkLocal = 0;
  // The exceptions first, then the course's rooms (the demo's among them).
  ASSERT_GT(Rooms()->GetCount(), 2);
  EXPECT_EQ(Texts(Rooms()).front(), "异常");
  EXPECT_EQ(RoomTexts().count("901"), 1u);
  ImportTree();
  EXPECT_EQ(BoxesShown(), std::vector<std::string>{}) << "images only in sub-folders are found";
  EXPECT_EQ(RoomTexts(), (std::set<std::string>{"异常 [3]", "901 [2/3]", "902 [1/1]"}))
      << Describe();
  EXPECT_EQ(Rooms()->GetItemAt(0)->GetName(), ContentQuantity::kExceptionRoom);
  EXPECT_EQ(ScanButton()->GetText(), "开始扫描");
  EXPECT_TRUE(Find<CButtonUI>(batch, "ButtonUpload")->IsEnabled());

  // Room 901: its three examinees, the spare one still waiting for a paper.
  ChooseRoom("901");
  const std::vector<Row> rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  int filed = 0;
  for (const Row &row : rows) {
    if (!row.paper) {
      EXPECT_EQ(row.examNo, std::string("<a>") + kSpareExamNo + "</a>");
      EXPECT_EQ(row.colour, kRowPlaceholder);
      EXPECT_EQ(row.status, "") << "an examinee without a paper has no status yet";
      continue;
    }
    ++filed;
    EXPECT_EQ(row.colour, RowColour(row.paper->errorMask));
    EXPECT_EQ(row.file.rfind("<a>s", 0), 0u) << row.file;
  }
  EXPECT_EQ(filed, 2);
  EXPECT_FALSE(Find<CButtonUI>(batch, "ButtonSaveException")->IsEnabled());

  // The exceptions: the unknown number, the white sheet and the pair that is no image.
  ChooseRoom(ContentQuantity::kExceptionRoom);
  EXPECT_EQ(Rows().size(), 3u);
  EXPECT_TRUE(Find<CButtonUI>(batch, "ButtonSaveException")->IsEnabled());
}

TEST_F(BatchPageTest, AnExamChangeAsksWhileThePageHoldsPapersInARoomNotShown) {
  // Known sheets only: each is filed under its room, and the exception entry's list, the one
  // shown after the run, stays empty.
  const GeneratedCourse &course = Generated();
  WritePair("a/s0", course.sheets[0].scans[0], course.sheets[0].scans[1]);
  WritePair("b/s2", course.sheets[2].scans[0], course.sheets[2].scans[1]);
  OpenCourse();
  batch->m_bNetwkLocal = 0;
  ImportTree();
  ASSERT_EQ(Rooms()->GetItemAt(Rooms()->GetCurSel())->GetName(), ContentQuantity::kExceptionRoom);
  ASSERT_EQ(List()->GetCount(), 0) << Describe();
  const std::set<std::string> filed{"异常", "901 [1/3]", "902 [1/1]"};
  ASSERT_EQ(RoomTexts(), filed) << Describe();
  const auto counters = [&] {
    return std::pair<std::string, std::string>{Find<CLabelUI>(batch, "LabelScan")->GetText(),
                                               Find<CLabelUI>(batch, "LabelUpload")->GetText()};
  };
  ASSERT_EQ(counters().first, "2");

  // No keeps the exam and every paper.
  PickExamAnswering(batch, "e-3", IDNO);
  EXPECT_EQ(BoxesShown(), std::vector<std::string>{"询问: 是否清除当前内容？"});
  EXPECT_EQ(batch->m_strExamId, "e-1");
  EXPECT_EQ(ChosenExam(batch), "e-1");
  EXPECT_EQ(RoomTexts(), filed);
  EXPECT_TRUE(batch->HoldsUnsavedBatch());
  EXPECT_EQ(counters().first, "2");

  // Yes empties the page and brings the new exam's courses.
  PickExamAnswering(batch, "e-3", IDYES);
  EXPECT_EQ(BoxesShown(),
            (std::vector<std::string>{"询问: 是否清除当前内容？", "询问: 是否清除当前内容？"}));
  EXPECT_EQ(batch->m_strExamId, "e-3");
  EXPECT_EQ(ChosenExam(batch), "e-3");
  EXPECT_FALSE(batch->HoldsUnsavedBatch());
  EXPECT_EQ(Rooms()->GetCount(), 0);
  EXPECT_EQ(counters(), (std::pair<std::string, std::string>{"0", "0"}))
      << "the counters follow what the page holds";
  ExpectOnlyTheNewExamsCourses(Find<CComboUI>(batch, "ComboCourse"));
}

TEST_F(BatchPageTest, TheUiThreadServesWhileTheCourseStatusIsAsked) {
  OpenCourse();
  // The platform holds its answer until the UI thread has served a hand-off (or gives up,
  // when the UI thread waits for that answer).
  std::mutex handOffLock;
  std::shared_future<void> handOff;
  std::atomic<int> served{-1};
  m_server.SetRequestListener([&](const devserver::RecordedRequest &request) {
    if (request.path.find("list_template_edit_courses") == std::string::npos)
      return;
    std::shared_future<void> invoked =
        std::async(std::launch::async, [] { InvokeOnUiThread([] {}); }).share();
    {
      std::lock_guard guard(handOffLock);
      handOff = invoked;
    }
    served = invoked.wait_for(std::chrono::seconds(30)) == std::future_status::ready ? 1 : 0;
  });
  kit->OnModal([this](CWindowWnd &window) {
    kit->Click(dynamic_cast<WindowImplBase &>(window).GetPaintManager()->FindControl("ButtonOk"));
  });
  kit->Click(ScanButton()); // no folder is chosen
  Settle();
  m_server.SetRequestListener({});
  EXPECT_EQ(served, 1);
  // The hand-off ends before the test does (serving the UI thread while it waits).
  std::shared_future<void> invoked;
  {
    std::lock_guard guard(handOffLock);
    invoked = handOff;
  }
  if (invoked.valid())
    PumpUntil(
        [&] { return invoked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_EQ(batch->m_pLoading, nullptr) << "the overlay went with the question";
  EXPECT_EQ(folderTitles, std::vector<std::string>{"请选择目录"});
}

TEST_F(BatchPageTest, AnEmptyTreeSaysSoAndResetsTheButtons) {
  fs::create_directories(tree / "empty" / "deeper");
  std::ofstream(tree / "empty" / "readme.txt") << "nothing";
  OpenCourse();
  ImportTree();
  EXPECT_EQ(BoxesShown(), std::vector<std::string>{"提示: 没有找到有效图片"});
  EXPECT_EQ(ScanButton()->GetText(), "开始扫描");
  EXPECT_TRUE(ScanButton()->IsEnabled());
  EXPECT_TRUE(Find<CButtonUI>(batch, "ButtonUpload")->IsEnabled());
}

TEST_F(BatchPageTest, CorrectingDeletingAndExportingTheExceptions) {
  WriteTree();
  OpenCourse();
  batch->m_bNetwkLocal = 0;
  ImportTree();
  ChooseRoom(ContentQuantity::kExceptionRoom);

  // The unknown number corrected to the spare examinee's: filed under 901.
  int unknown = -1;
  for (int i = 0; i < static_cast<int>(Rows().size()); ++i)
    if (Rows()[static_cast<std::size_t>(i)].examNo ==
        "<a>" + Generated().sheets[3].truth.numberText + "</a>")
      unknown = i;
  ASSERT_GE(unknown, 0) << Describe();
  host->ResizeClient(1100, 700); // the page's room in the main window at its default size
  SelectRow(unknown);
  ASSERT_TRUE(batch->FindSubControl("PanelEditor")->IsVisible());
  kit->PumpUntilIdle();
  // The page view's tool bar fits beside the list: no button is cut off.
  const RECT bar = batch->m_pEditor->FindSubControl("PanelEditorToolBar")->GetPos();
  const RECT turn = batch->m_pEditor->FindSubControl("ButtonRight")->GetPos();
  EXPECT_GT(turn.right, turn.left);
  EXPECT_LE(turn.right, bar.right) << "tool bar " << bar.left << ".." << bar.right;
  auto *number = dynamic_cast<CEditUI *>(batch->m_pEditor->FindSubControl("ResultNumber"));
  ASSERT_NE(number, nullptr);
  number->SetText(kSpareExamNo);
  batch->m_pEditor->SelectSchool("s-1"); // an exception paper names its school
  kit->AnswerMessageBoxes({IDYES});
  kit->Click(batch->m_pEditor->FindSubControl("ButtonModify"));
  Settle();
  EXPECT_EQ(LastBox(), "提示: 修改成功");
  EXPECT_EQ(RoomTexts(), (std::set<std::string>{"异常 [2]", "901 [3/3]", "902 [1/1]"}))
      << Describe();
  EXPECT_EQ(Rows().size(), 2u);

  // Export: both pages of each exception's files go to the chosen folder.
  const fs::path out = folder / "exported";
  fs::create_directories(out);
  chosenFolders.push_back(out.string());
  kit->Click(Find<CButtonUI>(batch, "ButtonSaveException"));
  PumpUntil([&] { return LastBox().find("异常文件保存成功") != std::string::npos; });
  EXPECT_EQ(LastBox(), "结果: 异常文件保存成功,保存目录:" + out.string() + "，数量:2 X 2");
  std::set<std::string> files;
  for (const auto &entry : fs::directory_iterator(out))
    files.insert(entry.path().filename().string());
  EXPECT_EQ(files,
            (std::set<std::string>{"white_1.png", "white_2.png", "junk_1.png", "junk_2.png"}));
  EXPECT_EQ(folderTitles.back(), "选择异常文件保存目录");

  // Deleting the exceptions one by one: the last leaves "异常 [0]".
  while (List()->GetCount() > 0) {
    SelectRow(0);
    ::SendMessage(host->GetHWND(), WM_COMMAND, ContentQuantity::kDeleteCommand, 0);
    Settle();
  }
  EXPECT_EQ(Rooms()->GetItemAt(0)->GetText(), "异常 [0]");
  EXPECT_TRUE(batch->m_lsExceptNodes.empty());
  kit->Click(Find<CButtonUI>(batch, "ButtonSaveException"));
  EXPECT_EQ(LastBox(), "提示: 没有需要导出的异常文件！");
}

// A run of the tree in the naming style, waited for to its end.
void BatchPageTest::RunTree(const fs::path &root, int style) {
  batch->ResetPapers(false);
  batch->StartImport(root.string(), style);
  PumpUntil([&] {
    return ScanButton()->GetTag() == 0 && batch->m_nImportState == 2 &&
           batch->m_nRecognised == batch->m_nQueued;
  });
  Settle();
}

// The export of the exceptions into the folder, to its box.
std::string BatchPageTest::Export(const fs::path &out) {
  const std::size_t before = kit->MessageBoxes().size();
  chosenFolders.push_back(out.string());
  kit->Click(Find<CButtonUI>(batch, "ButtonSaveException"));
  PumpUntil([&] { return kit->MessageBoxes().size() > before; });
  return LastBox();
}

TEST_F(BatchPageTest, AnExportedExceptionKeepsTheBackPageItsImportPairedInEachNamingStyle) {
  OpenCourse();
  batch->m_bNetwkLocal = 0;
  const cv::Mat white(400, 300, CV_8UC3, cv::Scalar(255, 255, 255));
  const struct {
    int style;
    const char *front, *back;
  } cases[] = {{kPairStyleSequence, "scan019.png", "scan020.png"},
               {kPairStyleNumberSuffix, "w_1.png", "w_2.png"},
               {kPairStyleLetterSuffix, "w_A.png", "w_B.png"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.front);
    const fs::path root = folder / ("style" + std::to_string(c.style));
    fs::create_directories(root / "in");
    cv::imwrite((root / "in" / c.front).string(), white);
    cv::imwrite((root / "in" / c.back).string(), white);
    RunTree(root / "in", c.style);
    ChooseRoom(ContentQuantity::kExceptionRoom);
    ASSERT_EQ(Rows().size(), 1u) << Describe();
    const fs::path out = root / "out";
    fs::create_directories(out);
    EXPECT_EQ(Export(out), "结果: 异常文件保存成功,保存目录:" + out.string() + "，数量:1 X 2");
    std::set<std::string> files;
    for (const auto &entry : fs::directory_iterator(out))
      files.insert(entry.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{c.front, c.back}));
  }
}

TEST_F(BatchPageTest, AnExportNeverWritesOverAScanOrAnotherCopy) {
  const cv::Mat white(400, 300, CV_8UC3, cv::Scalar(255, 255, 255));
  for (const char *part : {"a", "b"}) {
    fs::create_directories(tree / part);
    for (const char *side : {"w_1.png", "w_2.png"})
      cv::imwrite((tree / part / side).string(), white);
  }
  const auto sizes = [&] {
    std::map<std::string, std::uintmax_t> out;
    for (const auto &entry : fs::recursive_directory_iterator(tree))
      if (entry.is_regular_file())
        out[entry.path().string()] = entry.file_size();
    return out;
  };
  const auto scans = sizes();
  OpenCourse();
  batch->m_bNetwkLocal = 0;
  RunTree(tree, kPairStyleNumberSuffix);
  ChooseRoom(ContentQuantity::kExceptionRoom);
  ASSERT_EQ(Rows().size(), 2u) << Describe();

  // The scans' own folder, and one that holds them, are refused; the scans stay whole.
  for (const fs::path &out : {tree / "a", tree})
    EXPECT_EQ(Export(out), "错误: 异常文件所在的目录不能作为保存目录，请选择其他目录") << out;
  EXPECT_EQ(sizes(), scans);

  // Equal names from two folders, and a file the folder held before: each pair keeps its
  // names in a sub-folder of its own, nothing is replaced.
  const fs::path out = folder / "exported";
  fs::create_directories(out);
  std::ofstream(out / "w_2.png") << "mine";
  EXPECT_EQ(Export(out), "结果: 异常文件保存成功,保存目录:" + out.string() + "，数量:2 X 2");
  std::set<std::string> files;
  for (const auto &entry : fs::recursive_directory_iterator(out))
    if (entry.is_regular_file())
      files.insert(entry.path().lexically_relative(out).string());
  EXPECT_EQ(files,
            (std::set<std::string>{"w_2.png", "2/w_1.png", "2/w_2.png", "3/w_1.png", "3/w_2.png"}));
  std::ifstream mine(out / "w_2.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(mine), {}), "mine");
  EXPECT_EQ(sizes(), scans);
}

TEST_F(BatchPageTest, SavingARoomLocallySkipsTheUploadCheckAndTheEntryLeaves) {
  WriteTree();
  OpenCourse();
  batch->m_bNetwkLocal = 0;
  ImportTree();
  ChooseRoom(ContentQuantity::kExceptionRoom);
  kit->Click(Find<CButtonUI>(batch, "ButtonUpload"));
  EXPECT_EQ(LastBox(), "错误: 异常卷不能提交");

  // Room 901 has an examinee without a sheet: the save asks first, and No keeps the room.
  ChooseRoom("901");
  const std::size_t rooms = Texts(Rooms()).size();
  kit->AnswerMessageBoxes({IDNO});
  kit->Click(Find<CButtonUI>(batch, "ButtonUpload"));
  Settle();
  EXPECT_EQ(LastBox(), "提示: 考生信息不全，是否强制提交？");
  EXPECT_EQ(Texts(Rooms()).size(), rooms);
  kit->AnswerMessageBoxes({IDYES});
  kit->Click(Find<CButtonUI>(batch, "ButtonUpload"));
  PumpUntil([&] { return LastBox().rfind("结果: ", 0) == 0; });
  EXPECT_EQ(LastBox(), "结果: 提交成功") << "no page was uploaded, and none had to be";
  for (const std::string &text : Texts(Rooms()))
    EXPECT_EQ(text.rfind("901", 0), std::string::npos) << text;
  WaitForSingleObject(batch->m_hmData, INFINITE);
  EXPECT_EQ(batch->m_mapRoomNodes.count("901"), 0u);
  ReleaseMutex(batch->m_hmData);
  std::size_t results = 0;
  for (const auto &entry : fs::recursive_directory_iterator(batch->m_strDataDir))
    results += entry.path().filename() == "result.json";
  EXPECT_EQ(results, 1u);
}

TEST_F(BatchPageTest, SavingARoomOnlinePutsItsResultsAndPagesOnThePlatform) {
  WriteTree();
  OpenCourse();
  batch->m_bNetwkLocal = 1;
  ImportTree();
  PumpUntil([&] { return batch->m_nPendingUploads == 0; });
  ChooseRoom("902");
  kit->Click(Find<CButtonUI>(batch, "ButtonUpload"));
  PumpUntil([&] { return LastBox().rfind("结果: ", 0) == 0; });
  EXPECT_EQ(LastBox(), "结果: 提交成功");
  const std::string number = Generated().sheets[2].truth.numberText;
  std::size_t stored = 0;
  std::map<int, std::string> pageUrls;
  m_server.State().WithData([&](Json::Value &data) {
    for (const Json::Value &result : data["scanResults"])
      stored += result["examNo"].asString() == number;
    for (const Json::Value &paper : data["studentPapers"])
      if (paper["examNo"].asString() == number)
        pageUrls[paper["pageNum"].asInt()] = paper["url"].asString();
  });
  EXPECT_EQ(stored, 1u);
  // Both page images are listed for the paper, each with its object in the store.
  ASSERT_EQ(pageUrls.size(), 2u);
  const std::map<std::string, std::string> objects = m_server.State().Objects();
  for (const auto &[page, url] : pageUrls) {
    const std::string path = url.substr(0, url.find('?'));
    const bool held = std::any_of(objects.begin(), objects.end(), [&](const auto &object) {
      const std::string key = object.first.substr(object.first.find('/') + 1);
      return !object.second.empty() && path.size() > key.size() &&
             path.compare(path.size() - key.size(), key.size(), key) == 0;
    });
    EXPECT_TRUE(held) << "page " << page << " at " << url;
  }
}

// Sheet 0 with both pages; sheet 2 listed without its back page (the template's stands in);
// sheet 1's front page is not in storage.
void BatchPageTest::SeedPlatformPapers() {
  const GeneratedCourse &course = Generated();
  const std::string courseId = GetColonPart(batch->m_strCourseId, 1);
  const std::string base = m_server.BaseUrl("") + "/varn-dev/papers/";
  m_server.State().PutObject("varn-dev/papers/0_1.png", Png(course.sheets[0].scans[0]));
  m_server.State().PutObject("varn-dev/papers/0_2.png", Png(course.sheets[0].scans[1]));
  m_server.State().PutObject("varn-dev/papers/2_1.png", Png(course.sheets[2].scans[0]));
  m_server.State().PutObject("varn-dev/papers/1_2.png", Png(course.sheets[1].scans[1]));
  m_server.State().WithData([&](Json::Value &data) {
    for (const auto &[sheet, pages] :
         {std::pair{0, std::vector<int>{1, 2}}, std::pair{2, std::vector<int>{1}},
          std::pair{1, std::vector<int>{1, 2}}}) {
      const std::string examNo = course.sheets[static_cast<std::size_t>(sheet)].truth.numberText;
      data["scanResults"].append(
          JsonRow({{"examCourseId", courseId}, {"examNo", examNo}, {"schoolId", "s-1"}}));
      for (int page : pages)
        data["studentPapers"].append(
            JsonRow({{"examCourseId", courseId},
                     {"examNo", examNo},
                     {"pageNum", page},
                     {"url", base + std::to_string(sheet) + "_" + std::to_string(page) + ".png"}}));
    }
  });
}

// An administrator's online run over the first school's papers, to its end.
void BatchPageTest::RunOnline() {
  g_strUserRoles = "GLY";
  kit->Click(Find<COptionUI>(batch, "CheckOnline"));
  ASSERT_TRUE(ScanButton()->IsEnabled());
  Settle();
  // The exam has several schools: the operator picks the first school.
  kit->OnModal([this](CWindowWnd &window) {
    auto &dialog = dynamic_cast<WindowImplBase &>(window);
    auto *list = dynamic_cast<CListUI *>(dialog.GetPaintManager()->FindControl("listName"));
    PumpUntil([&] { return list->GetCount() > 0; });
    kit->PumpUntilIdle();
    for (int i = 0; i < list->GetCount(); ++i)
      if (list->GetItemAt(i)->GetUserData() == "s-1")
        kit->Click(list->GetItemAt(i));
    kit->PumpUntilIdle();
    kit->Click(dialog.GetPaintManager()->FindControl("ButtonOk"));
  });
  kit->Click(ScanButton());
  PumpUntil([&] {
    return batch->m_nImportState == 2 && ScanButton()->GetTag() == 0 &&
           batch->m_nRecognised == batch->m_nQueued;
  });
  Settle();
}

TEST_F(BatchPageTest, AnOnlineRunReadsThePlatformsPapersAndSkipsAFailedDownload) {
  OpenCourse();
  batch->m_bNetwkLocal = 0;
  SeedPlatformPapers();
  RunOnline();
  EXPECT_EQ(LastBox(), "提示: 1份试卷图片下载失败，已跳过");
  EXPECT_EQ(RoomTexts(), (std::set<std::string>{"异常", "901 [1/3]", "902 [1/1]"})) << Describe();
  WaitForSingleObject(batch->m_hmData, INFINITE);
  const _RESULT_NODE *read = batch->m_mapRoomNodes["902"].begin()->second;
  EXPECT_TRUE(read->online);
  EXPECT_EQ(read->pageUrls[1], m_server.BaseUrl("") + "/varn-dev/templates/2.png");
  ReleaseMutex(batch->m_hmData);
}

TEST_F(BatchPageTest, AnOnlineRunWhosePapersCannotBeListedEndsAsFailed) {
  OpenCourse();
  SeedPlatformPapers();
  m_server.AddFault(
      devserver::Fault::Status("/mark/api/scanner/find_page_school_scan_student_paper", 500));
  RunOnline();
  EXPECT_EQ(BoxesShown(), std::vector<std::string>{"错误: 获取试卷列表失败，本次识别未完成"});
  EXPECT_EQ(ScanButton()->GetText(), "开始扫描");
  EXPECT_EQ(batch->m_nQueued, 0);
}

TEST_F(BatchPageTest, APlatformPapersTurnedPageIsUploadedAndSavedAtItsNewAddress) {
  OpenCourse();
  batch->m_bNetwkLocal = 1;
  SeedPlatformPapers();
  RunOnline();
  ChooseRoom("901");
  int row = -1;
  for (std::size_t i = 0; i < Rows().size(); ++i)
    if (Rows()[i].paper)
      row = static_cast<int>(i);
  ASSERT_GE(row, 0) << Describe();
  SelectRow(row);
  cv::Mat before;
  {
    const BlockResult read = ReadPaperPage(*Rows()[static_cast<std::size_t>(row)].paper, 0);
    ASSERT_GE(read.result, 0);
    const win::GlobalLockGuard page(read.block.get());
    before = cv::imdecode(
        cv::Mat(1, static_cast<int>(page.size()), CV_8U, const_cast<void *>(page.data())),
        cv::IMREAD_GRAYSCALE);
  }
  batch->m_pEditor->RotateImage(0, false);
  kit->AnswerMessageBoxes({IDYES}); // the turn is confirmed
  kit->Click(batch->m_pEditor->FindSubControl("ButtonModify"));
  Settle();
  ASSERT_EQ(LastBox(), "提示: 修改成功");
  PumpUntil([&] { return batch->m_nPendingUploads == 0; });

  kit->AnswerMessageBoxes({IDYES}); // the room's other examinees have no paper
  kit->Click(Find<CButtonUI>(batch, "ButtonUpload"));
  PumpUntil([&] { return LastBox().rfind("结果: ", 0) == 0; });
  ASSERT_EQ(LastBox(), "结果: 提交成功");
  const std::string number = Generated().sheets[0].truth.numberText;
  std::map<int, std::string> pageUrls;
  m_server.State().WithData([&](Json::Value &data) {
    for (const Json::Value &paper : data["studentPapers"])
      if (paper["examNo"].asString() == number)
        pageUrls[paper["pageNum"].asInt()] = paper["url"].asString();
  });
  ASSERT_EQ(pageUrls.size(), 2u);
  EXPECT_EQ(pageUrls[2], m_server.BaseUrl("") + "/varn-dev/papers/0_2.png");
  // Page 1's address holds the turned page: the front's width is its height now.
  const std::string path = pageUrls[1].substr(0, pageUrls[1].find('?'));
  ASSERT_FALSE(path.empty());
  std::string held;
  for (const auto &[key, bytes] : m_server.State().Objects())
    if (const std::string name = key.substr(key.find('/') + 1);
        path.size() > name.size() &&
        path.compare(path.size() - name.size(), name.size(), name) == 0)
      held = bytes;
  ASSERT_FALSE(held.empty()) << pageUrls[1];
  const cv::Mat turned =
      cv::imdecode(std::vector<unsigned char>(held.begin(), held.end()), cv::IMREAD_GRAYSCALE);
  EXPECT_EQ(turned.rows, before.cols);
  EXPECT_EQ(turned.cols, before.rows);
}

TEST_F(BatchPageTest, StoppingARunAndLeavingThePageEndsItsThreads) {
  // More sheets than the run can take before the stop arrives.
  WritePair("a/c0", Generated().sheets[0].scans[0], Generated().sheets[0].scans[1]);
  for (int copy = 1; copy < 40; ++copy)
    for (const char *side : {"_1.png", "_2.png"})
      fs::copy_file(tree / ("a/c0" + std::string(side)),
                    tree / ("a/c" + std::to_string(copy) + side));
  OpenCourse();
  batch->m_bNetwkLocal = 0;
  batch->StartImport(tree.string(), kPairStyleNumberSuffix);
  // Stops the run. Whether the button is still enabled right after the click depends on how
  // far the run got first (under load it can end before the click), so it is not checked here.
  kit->Click(ScanButton());
  PumpUntil([&] { return ScanButton()->GetTag() == 0 && batch->m_nImportState == 2; });
  EXPECT_LT(batch->m_nQueued, 40) << "the stop ends the import";
  kit->AnswerMessageBoxes({IDYES});
  host->RemovePage();
  Settle();
  EXPECT_EQ(host->Page(), nullptr);
}

} // namespace
