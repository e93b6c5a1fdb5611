// The template-setting page's background work against devserver: denoising a side and taking
// it back, the computed anchors of the no-anchor mode, scanning a blank sheet from a folder
// source into a volume's sides, the save's result boxes, what the save keeps of the loaded
// template, and leaving while a scan runs.
#include "template_page_fixture.h"

#include <imagehelpers.h>

#include <twain/folder_source.h>
#include <twain/source_manager.h>
#include <twain/testing/scripted_source.h>

#include <win/global_memory.h>
#include <win/providers.h>

#include <atomic>
#include <future>
#include <random>
#include <thread>

using namespace templatetest;

namespace {

namespace fs = std::filesystem;

constexpr char kFeederName[] = "模板文件夹";
constexpr char kDenoiseNotice[] =
    "去除噪点只是辅助模板识别的功能，\n此功能可能会去掉试卷的的某些细节，"
    "\n因此最后保存的模板图片为去噪前的原图";
constexpr char kComputing[] = "科目模板定位点计算中，请稍等。";

// The first using-declaration makes MergeSecretAreas callable from a test, and the second inherits
// the constructors, so the fixture can create this type in place of TemplatePage.
class TasksPage : public TemplatePage {
public:
  using ContentTemplate::MergeSecretAreas;
  using TemplatePage::TemplatePage;
};

// The generated front with dark specks that denoising takes away.
cv::Mat SpeckledFront() {
  const sheetgen::SheetTemplate layout = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
  // Cloned so that the specks are drawn into a copy with its own pixels; cv::Mat otherwise shares
  // them on assignment.
  cv::Mat front = sheetgen::RenderTemplatePages(layout)[0].clone();
  // The fixed seed puts the specks in the same places on each run, so the denoising result does
  // not vary between runs.
  std::mt19937 random(7);
  for (int i = 0; i < 400; ++i) {
    // Leaving out the last two columns keeps the 2 by 2 rectangle inside the image: with 800
    // columns x is at most 797. A rectangle reaching over the edge would make OpenCV throw.
    const int x = static_cast<int>(random() % (front.cols - 2));
    const int y = static_cast<int>(random() % (front.rows - 2));
    front(cv::Rect(x, y, 2, 2)).setTo(cv::Scalar::all(0));
  }
  return front;
}

// The grey levels shown.
cv::Mat Shown(ControlPager *side) {
  SharedBitmap image;
  side->GetImage(image);
  HGLOBAL block = nullptr;
  // EXPECT is used because the ASSERT macros return without a value, which a function returning an
  // image does not allow.
  EXPECT_GT(SaveImageToMemory(image, &block, "image/png", 0), 0);
  const win::UniqueHGlobal owned(block);
  // Declared after the owner, so it is destroyed first: the block is unlocked before it is freed.
  const win::GlobalLockGuard lock(block);
  // This Mat only wraps the locked block and copies nothing. Decoding has to happen before the
  // function returns, and the decoded image then has memory of its own.
  const cv::Mat bytes(1, static_cast<int>(GlobalSize(block)), CV_8U, lock.data());
  return cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
}

bool Same(const cv::Mat &a, const cv::Mat &b) {
  // The sizes are compared first because OpenCV throws when images of different sizes are compared
  // element by element. The images must be single-channel for countNonZero, as Shown's are.
  return a.size() == b.size() && cv::countNonZero(a != b) == 0;
}

// Adds to the page fixture a scanner that reads a folder and the courses these tests need. A test
// fills the folder with Feed, opens a course with OpenTasks and then drives the page through Scan,
// Save and Click, which return once the page has settled.
class TemplateTasksTest : public TemplatePageTest {
protected:
  void SetUp() override {
    TemplatePageTest::SetUp();
    // The last scanner is remembered in a global, so a name left by an earlier test could
    // otherwise decide which device the page chooses.
    g_strLastScanner.clear();
    feeder = folder / "feeder";
    fs::create_directories(feeder);
    m_source = twain::AddFolderSource(feeder, kFeederName);
    Feed(Generated().front, Generated().back);
    SeedTaskTemplates();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the page fixture is taken down while the folder source is still
    // registered, and the source goes last.
    TemplatePageTest::TearDown();
    twain::RemoveSourceProvider(m_source);
  }

  void SeedTaskTemplates() {
    devserver::ServiceState &state = platform.server.State();
    state.PutObject("varn-dev/templates/speckled.png", Png(SpeckledFront()));
    const std::string url = platform.server.BaseUrl("") + "/varn-dev/templates/";
    // Lists the images for one template: page 1 and 2 of volume A, and for four pages the same two
    // images again as volume B. Only the front's file name varies; the back is the common
    // back.png.
    auto pageImages = [&](const char *front, bool four) {
      Json::Value list(Json::arrayValue);
      for (const char *volume : {"A", "B"}) {
        list.append(Row({{"pageNum", 1}, {"volumeType", volume}, {"url", url + front}}));
        list.append(Row({{"pageNum", 2}, {"volumeType", volume}, {"url", url + "back.png"}}));
        if (!four)
          break;
      }
      return list;
    };
    // Question 1's number repeated by the front's second question.
    Json::Value duplicate = Generated().pages;
    // Both questions now carry one number, which the save has to report as a duplicate.
    duplicate[0]["choice"][1]["index"] = duplicate[0]["choice"][0]["index"];
    // What this editor does not show: secret and subjective areas and an unknown member.
    Json::Value secret = Generated().fourPages;
    for (Json::Value &page : secret) {
      // The id is made from the page number, "s1" for page 1, so a test can tell whether an area
      // came back on the page it was loaded from.
      page["secretArea"] = Parse(R"([{"id":"s)" + std::to_string(page["pagenum"].asInt()) +
                                 R"(","rect":[10,10,90,40]}])");
      page["subjective"] = Parse(R"([{"name":"17","rect":[100,900,600,1200]}])");
    }
    // Only the first page gets this member. A save that spread it to other pages or dropped it
    // would be noticed.
    secret[0]["corners"] = Parse(R"({"tl":[1,2]})");
    // The rows are added inside the callback, which is how the server state gives access to its
    // data.
    state.WithData([&](Json::Value &data) {
      auto add = [&](const char *course, const Json::Value &config, const char *front, bool four,
                     int marking) {
        data["courses"].append(Row({{"examId", "e-tpl"},
                                    {"courseId", course},
                                    {"courseName", course},
                                    {"paperTemplateId", std::string("tpl-") + (course + 2)},
                                    {"artCategory", 0},
                                    {"hasRelatedAnswerCard", false},
                                    {"yueJuanState", marking}}));
        data["templates"].append(Row({{"id", std::string("tpl-") + (course + 2)},
                                      {"attachments", pageImages(front, four)},
                                      {"config", CompactJson(config)}}));
      };
      add("c-speckled", Generated().pages, "speckled.png", false, 0);
      add("c-dup", duplicate, "front.png", false, 0);
      add("c-secret", secret, "front.png", true, 0);
      // The marking state 10 is what makes the save ask before it overwrites the template; the
      // courses above have 0 and are saved without that question.
      add("c-marking", Generated().pages, "front.png", false, 10);
    });
  }

  TasksPage *OpenTasks(const char *exam, const char *course) {
    return Open<TasksPage>(exam, course);
  }

  void Feed(const std::string &front, const std::string &back) {
    // The folder is emptied first, because files of an earlier feed would otherwise be scanned
    // along with the new pair.
    fs::remove_all(feeder);
    fs::create_directories(feeder);
    // Binary mode matters on Windows, where text mode would turn each line feed byte of the PNG
    // into two bytes. The temporary stream is closed at the end of the statement, so the file is
    // complete before the next line.
    std::ofstream(feeder / "1-1.png", std::ios::binary) << front;
    std::ofstream(feeder / "1-2.png", std::ios::binary) << back;
  }
  void Scan() {
    kit->Click(Find(page, "ButtonScan"));
    // The scan thread hands steps back to this thread, so a plain blocking join could wait for
    // ever. Settle then lets the work that follows the scan finish.
    page->m_scanThread.Wait(); // serving the scan's steps
    Settle();
  }
  void Save() {
    kit->Click(Find(page, "ButtonUpload"));
    Settle();
  }
  void Click(const char *name) {
    kit->Click(Find(page, name));
    Settle();
  }
  std::string AnchorItem() const { return page->m_pComboOMR->GetItemAt(1)->GetText(); }
  // The configuration is stored as text and parsed here, so tests compare members and not spacing.
  // An id that matches no row gives a null value.
  Json::Value StoredConfig(const char *templateId) {
    Json::Value config;
    platform.server.State().WithData([&](Json::Value &data) {
      for (const Json::Value &row : data["templates"])
        if (row["id"].asString() == templateId)
          config = Parse(row["config"].asString());
    });
    return config;
  }

  fs::path feeder;

private:
  int m_source = 0;
};

// ---------------------------------------------------------------------------------------
// Denoising

TEST_F(TemplateTasksTest, DenoisingIsTakenBackTwiceAndASideSwitchOnlyShowsItsState) {
  OpenTasks("e-tpl", "c-speckled");
  ControlPager *front = Side(kPageKeyAFront);
  ASSERT_NE(front, nullptr);
  const cv::Mat original = Shown(front);
  // The second round shows that taking back leaves the side ready to be denoised again, and that
  // the original is restored from the kept copy and not from an image altered in the first round.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Click("OptionDenoise");
    EXPECT_EQ(LastBox(), std::string("提示: ") + kDenoiseNotice);
    // While a side is denoised its original is kept under the side's key. The entry is also the
    // sign of the state: it disappears when the denoising is taken back.
    ASSERT_EQ(page->m_mapOriginals.count(kPageKeyAFront), 1u);
    EXPECT_FALSE(Same(Shown(front), original));
    Click("OptionDenoise");
    EXPECT_EQ(page->m_mapOriginals.count(kPageKeyAFront), 0u);
    EXPECT_TRUE(Same(Shown(front), original));
  }

  // Denoised, the front refuses to turn; the back shows its own state, and nothing is
  // denoised or restored by switching.
  Click("OptionDenoise");
  const cv::Mat denoised = Shown(front);
  const std::size_t boxes = kit->MessageBoxes().size();
  Click("ButtonLeft");
  EXPECT_EQ(LastBox(), "提示: 请先关闭去除噪点再旋转");
  Option("OptionBack")->Selected(true);
  kit->PumpUntilIdle();
  EXPECT_FALSE(Selected("OptionDenoise"));
  Option("OptionFront")->Selected(true);
  kit->PumpUntilIdle();
  EXPECT_TRUE(Selected("OptionDenoise"));
  // Only the refused turn has added a box. Had switching the option along with the side run the
  // denoising, its notice would have come again.
  EXPECT_EQ(kit->MessageBoxes().size(), boxes + 1);
  EXPECT_EQ(page->m_mapOriginals.size(), 1u);
  EXPECT_TRUE(Same(Shown(front), denoised));
}

// ---------------------------------------------------------------------------------------
// Anchors

TEST_F(TemplateTasksTest, NoAnchorModeOnBlankSidesKeepsComputingAndRefusesScanAndSave) {
  // A pure white sheet, 1100 rows by 800 columns, has nothing on it that could be found as an
  // anchor, so the computation cannot come to a result.
  const cv::Mat white(1100, 800, CV_8UC3, cv::Scalar::all(255));
  Feed(Png(white), Png(white));
  // The course has no template, so the two blank sides come from the scan alone and carry no
  // stored anchors that might stand in for computed ones.
  OpenTasks("e-tpl", "c-none");
  Scan();
  ASSERT_EQ(SidesWithPages().size(), 2u) << LastBox();
  Click("OptionAnchorNo");
  EXPECT_TRUE(page->m_bNoAnchor);
  EXPECT_EQ(AnchorItem(), kAnchorComputingText);

  const std::size_t boxes = kit->MessageBoxes().size();
  Click("ButtonScan");
  Save();
  // The scan and the save are each refused with one box, so exactly two are added, and the loop
  // looks at just those two.
  ASSERT_EQ(kit->MessageBoxes().size(), boxes + 2);
  for (std::size_t i = boxes; i < boxes + 2; ++i) {
    EXPECT_EQ(kit->MessageBoxes()[i].caption, "保存结果");
    EXPECT_EQ(kit->MessageBoxes()[i].text, kComputing);
    // The type also holds the button flags, so it is masked down to the icon before the
    // comparison.
    EXPECT_EQ(kit->MessageBoxes()[i].type & MB_ICONMASK, MB_ICONERROR);
  }

  Click("OptionAnchorYes");
  EXPECT_FALSE(page->m_bNoAnchor);
  EXPECT_EQ(AnchorItem(), kAnchorItemText);
}

TEST_F(TemplateTasksTest, NoAnchorModeOnMarkedSidesShowsTheFoundAnchors) {
  OpenTasks("e-tpl", "c-two");
  Click("OptionAnchorNo");
  // The preview text in place of the computing one tells that anchors were found on the sides.
  EXPECT_EQ(AnchorItem(), kAnchorPreviewText);
  for (PageKey key : {kPageKeyAFront, kPageKeyABack})
    EXPECT_GE(Side(key)->CountAreas(AREA_ANCHORS), 3) << key;
  // Leaving the mode removes the computed anchors from both sides. The template's own are not put
  // back, hence the count of 0 below.
  Click("OptionAnchorYes");
  EXPECT_EQ(AnchorItem(), kAnchorItemText);
  for (PageKey key : {kPageKeyAFront, kPageKeyABack})
    EXPECT_EQ(Side(key)->CountAreas(AREA_ANCHORS), 0) << key;
}

// ---------------------------------------------------------------------------------------
// Scanning

TEST_F(TemplateTasksTest, AScanWithTheBFrontChosenReplacesVolumeBOnly) {
  OpenTasks("e-tpl", "c-four");
  ASSERT_EQ(SidesWithPages().size(), 4u);
  // The map is copied before the scan, so comparing pointers afterwards tells a side that was kept
  // from one that was replaced.
  const std::map<PageKey, ControlPager *> before = page->m_mapPagers;
  // Set by hand so that there is a text to lose. The scan replaces the front it was read from, so
  // it has to be empty afterwards.
  page->m_strOcrTextB = "B卷标题";
  Option("OptionFrontB")->Selected(true);
  kit->PumpUntilIdle();
  Scan();
  EXPECT_TRUE(kit->MessageBoxes().empty()) << LastBox();
  EXPECT_EQ(Side(kPageKeyAFront), before.at(kPageKeyAFront));
  EXPECT_EQ(Side(kPageKeyABack), before.at(kPageKeyABack));
  for (PageKey key : {kPageKeyBFront, kPageKeyBBack}) {
    ASSERT_NE(Side(key), nullptr);
    EXPECT_NE(Side(key), before.at(key));
    EXPECT_EQ(Side(key)->GetPageKey(), key);
    EXPECT_EQ(Side(key)->CountAreas(AREA_CHOICE), 0);
  }
  EXPECT_EQ(page->m_pCurrentPager, Side(kPageKeyBFront));
  EXPECT_EQ(page->m_strOcrTextB, "");
  EXPECT_TRUE(page->m_bChanged);
  EXPECT_TRUE(Selected("OptionAnchorYes"));

  // The change is asked about before the page goes.
  kit->AnswerMessageBoxes({IDNO});
  // With the answer no, Deactivate returns -1 and the page stays, just as the unsaved-work
  // question does for edited boxes.
  EXPECT_EQ(page->Deactivate(), -1);
}

TEST_F(TemplateTasksTest, AFailingScanTellsItsStepAndChangesNoSide) {
  // The file has an image's name but plain text inside, so it passes as a chosen file and fails
  // only when it is decoded.
  const fs::path text = folder / "note.png";
  std::ofstream(text) << "not an image";
  struct Case {
    const char *name;
    std::function<void(TasksPage *)> prepare;
    // An entry without a value stands for a file dialog that was cancelled. The "one file" row
    // thus chooses a front and then cancels the back.
    std::vector<std::optional<std::string>> files; // with the test switch
    const char *box;
  } cases[] = {
      {"no course",
       [](TasksPage *p) { p->m_strCourseId.clear(); },
       {},
       "提示: 请先选择考试科目再扫描上传答题卡"},
      {"no side",
       [this](TasksPage *) { Option("OptionFront")->Selected(false, false); },
       {},
       "错误: 选择一个页面"},
      {"one file", nullptr, {text.string(), std::nullopt}, "错误: 从扫描仪获取图片失败"},
      {"no images", nullptr, {text.string(), text.string()}, "错误: 加载图片失败！"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TasksPage *opened = OpenTasks("e-tpl", "c-two");
    const std::map<PageKey, ControlPager *> before = opened->m_mapPagers;
    if (c.prepare)
      c.prepare(opened);
    std::deque<std::optional<std::string>> chosen(c.files.begin(), c.files.end());
    // The providers in force are copied and only the file dialog is exchanged, so the page's other
    // services go on as before.
    Providers files = CurrentProviders();
    files.openFile = [&chosen](const OpenFileRequest &) {
      std::optional<std::string> next;
      if (!chosen.empty()) {
        // Each dialog takes the next entry off the queue. Once it is empty, further dialogs count
        // as cancelled.
        next = chosen.front();
        chosen.pop_front();
      }
      return next;
    };
    ScopedProviders scoped(files);
    // The switch makes the scan take its images from file dialogs. It is on only for rows with
    // files, so the first two rows fail before a device or dialog matters.
    Option("CheckTest")->Selected(!c.files.empty());
    Scan();
    EXPECT_EQ(LastBox(), c.box);
    // Comparing the maps covers both keys and pointers, so a side that was added, dropped or
    // replaced would show.
    EXPECT_EQ(opened->m_mapPagers, before);
    EXPECT_FALSE(opened->m_bChanged);
  }
}

TEST_F(TemplateTasksTest, LeavingDuringAScanStopsAndJoinsIt) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Atomic because it is set inside the transfer, off this thread, and polled here.
  std::atomic<bool> transferring{false};
  twain::testing::SourceScript script;
  script.productName = "慢速扫描仪";
  for (std::uint8_t mark : {1, 2}) {
    twain::testing::ScriptedPage scripted;
    scripted.dib = twain::testing::DibBytes(twain::testing::MarkedPage(8, mark, 64, 64));
    script.pages.push_back(scripted);
  }
  // Holds the first page's transfer until the promise is fulfilled, which pins the scan in its
  // middle. The flag is set before the wait, so the test knows when that point is reached.
  script.pages[0].onTransfer = [&] {
    transferring = true;
    released.wait();
  };
  twain::testing::ScopedScriptedSource slow(script);
  OpenTasks("e-tpl", "c-two");
  auto *devices = Find<CComboUI>(page, "ComboDevice");
  for (int i = 0; i < devices->GetCount(); ++i)
    if (std::string(devices->GetItemAt(i)->GetText()) == script.productName)
      devices->SelectItem(i);
  kit->PumpUntilIdle();

  kit->Click(Find(page, "ButtonScan"));
  PumpUntil([&] { return transferring.load(); });
  // Deactivate waits for the scan on this thread, so the release has to come from another one. It
  // is given only after m_bLeaving is set; an earlier release could let the scan finish before the
  // page starts to leave.
  std::thread releaser([&] {
    while (!page->m_bLeaving)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    release.set_value();
  });
  EXPECT_EQ(page->Deactivate(), 0);
  releaser.join();
  // Deactivate must have joined the scan thread before returning. The second page was never put on
  // a side, and the interruption raises no box.
  EXPECT_FALSE(page->m_scanThread.Started());
  EXPECT_TRUE(kit->MessageBoxes().empty()) << LastBox();
  EXPECT_TRUE(SidesWithPages().empty());
}

// ---------------------------------------------------------------------------------------
// Saving

TEST_F(TemplateTasksTest, TheSaveShowsItsResultOrNothingAfterADeclinedQuestion) {
  struct Case {
    const char *course;
    const char *press; // the save question's button, if asked
    const char *box;   // "" for none
    UINT icon;
  } cases[] = {
      {"c-two", nullptr, "保存结果: 保存模板成功", 0},
      {"c-none", nullptr, "保存结果: 试卷未扫描完整", MB_ICONERROR}, // a side without page
      {"c-marking", "ButtonOK", "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.course);
    OpenTasks("e-tpl", c.course);
    const std::size_t boxes = kit->MessageBoxes().size();
    std::string asked;
    if (c.press)
      kit->OnModal([&](CWindowWnd &window) {
        CPaintManagerUI *box = dynamic_cast<WindowImplBase &>(window).GetPaintManager();
        asked = box->FindControl(_T("LabelInfo"))->GetText();
        kit->Click(box->FindControl(c.press));
      });
    Save();
    if (*c.box == '\0') {
      EXPECT_EQ(kit->MessageBoxes().size(), boxes) << LastBox();
      EXPECT_NE(asked.find("已经开始阅卷"), std::string::npos) << asked;
      // After a declined question there is no result box, so the checks of caption and icon below
      // do not apply.
      continue;
    }
    ASSERT_EQ(kit->MessageBoxes().size(), boxes + 1);
    EXPECT_EQ(LastBox(), c.box);
    EXPECT_EQ(kit->MessageBoxes().back().type & MB_ICONMASK, c.icon);
    if (c.icon == 0) {
      // The saved template is the platform's and the data folder's.
      std::ifstream written(page->m_strDataDir + "template.json");
      const std::string local((std::istreambuf_iterator<char>(written)), {});
      // The table's only successful row is c-two, which is why the template id can be fixed here.
      // Both copies are parsed before comparison, so formatting does not matter.
      EXPECT_EQ(Parse(local), StoredConfig("tpl-two"));
      EXPECT_FALSE(page->m_bChanged);
    }
  }
}

TEST_F(TemplateTasksTest, AMergedCourseIsSavedUnderItsFirstCourse) {
  // The platform lists the merged course "a:b" for choosing and its single courses' states.
  platform.server.State().WithData([&](Json::Value &data) {
    auto course = [&](const char *id, const char *templateId, int marking) {
      data["courses"].append(Row({{"examId", "e-tpl"},
                                  {"courseId", id},
                                  {"courseName", id},
                                  {"paperTemplateId", templateId},
                                  {"artCategory", 0},
                                  {"hasRelatedAnswerCard", false},
                                  {"yueJuanState", marking}}));
    };
    course("c-ma:c-mb", "tpl-ma:tpl-mb", 0);
    // The merged row has state 0 and only the single course c-ma has 10. The question can
    // therefore appear only if the page looks up the state of the first course.
    course("c-ma", "tpl-ma", 10);
    course("c-mb", "tpl-mb", 0);
    for (const Json::Value &row : data["templates"])
      if (row["id"].asString() == "tpl-two") {
        Json::Value merged = row;
        merged["id"] = "tpl-ma";
        data["templates"].append(merged);
        // The loop ends right after the append, so it does not go on walking the array it has just
        // changed.
        break;
      }
  });
  OpenTasks("e-tpl", "c-ma:c-mb");
  ASSERT_EQ(SidesWithPages().size(), 2u);
  std::string asked;
  kit->OnModal([&](CWindowWnd &window) {
    CPaintManagerUI *box = dynamic_cast<WindowImplBase &>(window).GetPaintManager();
    asked = box->FindControl(_T("LabelInfo"))->GetText();
    // In this box the cancel button is the one that goes on with the save, whereas ButtonOK
    // declines it, as the c-marking case above relies on.
    kit->Click(box->FindControl(_T("ButtonCancel"))); // "继续保存"
  });
  Save();
  EXPECT_NE(asked.find("已经开始阅卷"), std::string::npos) << "c-ma's marking state: " << asked;
  ASSERT_EQ(LastBox(), "保存结果: 保存模板成功");
  // Only a row with the id "tpl-ma" exists, so a save under the uncut id "tpl-ma:tpl-mb" would not
  // show up here.
  const Json::Value saved = StoredConfig("tpl-ma");
  ASSERT_TRUE(saved[0]["course"].isObject());
  EXPECT_EQ(saved[0]["course"]["id"].asString(), "c-ma");
}

TEST_F(TemplateTasksTest, ColumnsMarkedAsDuplicatesAreMarkedDoneAfterTheBox) {
  OpenTasks("e-tpl", "c-dup");
  const unsigned number = Generated().pages[0]["choice"][0]["index"].asUInt();
  Save();
  EXPECT_EQ(LastBox(),
            "保存结果: 客观题题号重复，请核对后再保存。\n重复题号： " + std::to_string(number));
  // The marks are set for the time of the box and worked off after it, so the list of columns
  // still to be handled is empty by now.
  EXPECT_TRUE(page->m_vecMarkedColumns.empty());
  const std::vector<CControlUI *> columns = Side(kPageKeyAFront)->QuestionColumns({number});
  // The two columns are the question that rightly has the number and the one that was given it as
  // well; both must be marked.
  ASSERT_EQ(columns.size(), 2u);
  for (CControlUI *column : columns) {
    EXPECT_EQ(column->GetBorderSize(), 2);
    EXPECT_EQ(column->GetBorderColor(), 0xFF00CC00u);
  }
}

// ---------------------------------------------------------------------------------------
// What the save keeps of the loaded template

TEST_F(TemplateTasksTest, SecretAreasAndUnknownMembersAreKeptByPageNumber) {
  TasksPage *opened = OpenTasks("e-tpl", "c-secret");
  ASSERT_EQ(SidesWithPages().size(), 4u);
  // Answers the question about dropping volume B, which the option change on the next line raises.
  kit->AnswerMessageBoxes({IDOK});
  Option("OptionVolSng")->Selected(true); // volume B goes: positions no longer match
  kit->PumpUntilIdle();
  Save();
  ASSERT_EQ(LastBox(), "保存结果: 保存模板成功");
  const Json::Value saved = StoredConfig("tpl-secret");
  // Four pages were loaded and two are left. Matching by position in the list could give a page
  // the members of another, so each is checked against its own number.
  ASSERT_EQ(saved.size(), 2u);
  for (const Json::Value &page : saved) {
    const int number = page["pagenum"].asInt();
    EXPECT_EQ(page["secretArea"][0]["id"].asString(), "s" + std::to_string(number));
    EXPECT_EQ(page["subjective"][0]["name"].asString(), "17");
  }
  EXPECT_EQ(saved[0]["corners"]["tl"][1].asInt(), 2);
  // The member was on the first page only and must not leak to the next one.
  EXPECT_FALSE(saved[1].isMember("corners"));

  // Another course's template is forgotten with its sides.
  kit->AnswerMessageBoxes({IDYES});
  // The combo's order is not fixed here, so the course is looked up by its text and its index is
  // computed from the iterator.
  const std::vector<std::string> courses = Texts(opened->m_pComboCourse);
  const auto none = std::find(courses.begin(), courses.end(), "c-none");
  ASSERT_NE(none, courses.end());
  Pick(opened->m_pComboCourse, static_cast<int>(none - courses.begin()));
  ASSERT_EQ(opened->m_strCourseId, "c-none");
  EXPECT_TRUE(opened->m_mapLoadedPages.empty());
  Json::Value pages = Parse(R"([{"pagenum":65537},{"pagenum":65538}])");
  std::string text;
  opened->MergeSecretAreas(text, pages);
  // With the loaded pages forgotten, the merge has nothing to add: both pages come out with their
  // pagenum alone. Secret areas of c-secret turning up here would end in another course's
  // template.
  EXPECT_EQ(Parse(text), Parse(R"([{"pagenum":65537},{"pagenum":65538}])"));
}

} // namespace
