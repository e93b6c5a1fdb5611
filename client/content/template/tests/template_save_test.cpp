// The template save against devserver, run as the template page runs it: marking-state and
// objective-question questions, uploads, the platform's configuration and the data folder.
#include "scripted_questions.h"
#include "template_save_fixture.h"

#include <content/template/templatesave.h>

#include <imageresult.h>

#include <win/global_memory.h>
#include <win/message_queue.h>
#include <win/thread.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <future>

namespace {

using namespace savetest;

// Holds what the save tests share: a job builder, a counter of stored objects and the scripted
// questions. The pages in a job are raw pointers that the fixture's holder owns, so several jobs
// can be built from one loaded set, and a failed save can be followed by another on the same
// pages.
class PageSaveTest : public SaveFixture {
protected:
  TemplateSaveJob Job(std::map<PageKey, ControlPager *> pages) {
    TemplateSaveJob job;
    job.editor = TemplateEditor::Page;
    job.pages = std::move(pages);
    job.examId = kExamId;
    job.courseId = kCourseId;
    job.templateId = kTemplateId;
    job.dataDir = dataDir.string() + "/";
    job.courseText = "数学";
    job.courseName = "数学";
    job.ask = questions.Asker();
    return job;
  }

  // The environment name comes from the client, so the prefix follows the server the test is
  // connected to. It has no leading slash, as object keys have none.
  std::string ObjectFolder() {
    std::string env;
    platform.client.GetEnvName(env);
    return std::string("varn-dev/varn-mark-v2/") + env + "/" + kExamId + "/c-math/";
  }
  int ObjectsInFolder() {
    int count = 0;
    // Calling rfind with position 0 is a starts-with test: only a key that begins with the folder
    // returns 0, so objects elsewhere are not counted.
    for (const auto &[key, bytes] : platform.server.State().Objects())
      count += key.rfind(ObjectFolder(), 0) == 0 ? 1 : 0;
    return count;
  }

  ScriptedQuestions questions;
  // These references give the tests short names for the script's own lists. They must stay
  // declared after questions, because members are initialized in declaration order.
  std::vector<std::string> &asked = questions.asked;
  std::deque<bool> &answers = questions.answers;
};

// Follows one accepted save to its three results: the configuration posted, the objects uploaded
// and the files left in the data folder. The string handed back in config is the yardstick for
// both the post and template.json, so the copies cannot drift apart unnoticed.
TEST_F(PageSaveTest, AGoodSaveStoresTheTemplateOnThePlatformAndInTheDataFolder) {
  auto pages = LoadPages(Generated().pages2);
  TemplateSaveJob job = Job(pages);
  job.options.iscolor = true;
  std::string message, config;
  ASSERT_EQ(RunTemplateSave(job, message, config), 0) << message;
  EXPECT_EQ(message, "保存模板成功");
  EXPECT_TRUE(asked.empty());

  const auto posts = platform.server.RequestsTo("/mark/api/scanner/set_paper_template_config");
  ASSERT_EQ(posts.size(), 1u);
  const Json::Value body = posts[0].JsonBody();
  // JsonCpp lists members in key order, so config precedes paperTemplateId. Comparing the whole
  // list also catches an extra field in the post.
  EXPECT_EQ(body.getMemberNames(), (std::vector<std::string>{"config", "paperTemplateId"}));
  EXPECT_EQ(body["paperTemplateId"], kTemplateId);
  EXPECT_EQ(body["config"], config);
  EXPECT_EQ(ReadFile(dataDir / "template.json"), config);
  EXPECT_EQ(ObjectsInFolder(), 2);

  const Json::Value saved = ParseJson(config);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0u]["pagenum"], 0x10001);
  EXPECT_EQ(saved[1u]["pagenum"], 0x10002);
  EXPECT_EQ(saved[0u]["iscolor"], true);
  EXPECT_EQ(saved[0u]["noanchor"], false);
  EXPECT_EQ(saved[0u]["course"]["id"], "数学");
  EXPECT_EQ(saved[1u]["anchors"]["index"], 2);
  for (const auto &[key, page] : pages)
    EXPECT_FALSE(page->IsModified());

  // The data folder alone sets the recognizer up.
  std::vector<win::UniqueHGlobal> blocks;
  // The recognizer takes bare handles while blocks owns the memory, so blocks has to stay alive
  // until config_setup has returned.
  std::vector<HGLOBAL> images;
  for (const char *name : {"template-00010001.png", "template-00010002.png"}) {
    const std::string bytes = ReadFile(dataDir / name);
    // Stops here on a missing or empty image, since the allocation below takes its size from these
    // bytes.
    ASSERT_FALSE(bytes.empty()) << name;
    HGLOBAL block = GlobalAlloc(GHND, bytes.size());
    // GHND memory is movable and has no address until it is locked. The temporary guard lives to
    // the end of the full expression, so the lock covers the whole copy.
    std::memcpy(win::GlobalLockGuard(block).data(), bytes.data(), bytes.size());
    blocks.emplace_back(block);
    images.push_back(block);
  }
  ImageResult recognizer;
  EXPECT_EQ(recognizer.config_setup(ReadFile(dataDir / "template.json"), 2, images.data()), 0);
}

// Each case expects exactly one question. The first seeds 20 and 50, and although 50 alone raises
// the objective question in the third case, only the marking question is asked, so the marking
// state goes first.
TEST_F(PageSaveTest, TheMarkingStateAsksWithTheCourseName) {
  struct Case {
    int marking;
    int objective;
    const char *question;
  };
  const Case cases[] = {
      {20, 50, "数学 科目阅卷已结束。是否继续保存？"},
      {10, 0,
       "数学 科目已经开始阅卷，修改模板的“正反面识别标记、定位点标记”可能会导致阅卷的题组显示"
       "效果出现变化。是否继续保存？"},
      {0, 50, "客观题成绩已发布，模板中选择题框选若有变化，需进行重新识别。是否继续保存？"},
  };
  auto pages = LoadPages(Generated().pages2);
  // One set of pages serves all the cases: a declined save returns 1 and leaves them modified,
  // ready for the next job. The script holds no answers here, which comes out as a refusal.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.question);
    SeedPlatform(c.marking, c.objective);
    asked.clear();
    platform.server.ClearRequests();
    TemplateSaveJob job = Job(pages);
    std::string message, config;
    EXPECT_EQ(RunTemplateSave(job, message, config), 1);
    EXPECT_EQ(asked, std::vector<std::string>{c.question});
    EXPECT_TRUE(platform.server.RequestsTo("/mark/api/scanner/set_paper_template_config").empty());
    for (const auto &[key, page] : pages)
      EXPECT_TRUE(page->IsModified()) << "a declined save keeps the work unsaved";
  }
  // The platform is still seeded as in the last case, 0 and 50, so a single yes is enough for the
  // save to go through.
  answers = {true};
  asked.clear();
  TemplateSaveJob job = Job(pages);
  std::string message, config;
  EXPECT_EQ(RunTemplateSave(job, message, config), 0) << message;
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(PageSaveTest, OnAWorkerThePagesAndQuestionsAreHandedToTheUiThread) {
  SeedPlatform(10, 0);
  auto pages = LoadPages(Generated().pages2);
  TemplateSaveJob job = Job(pages);
  const DWORD uiThread = GetCurrentThreadId();
  std::vector<DWORD> askedOn;
  // Runs on the worker and then waits for the UI thread's answer, so the two entries are written
  // one after the other, and askedOn needs no lock.
  job.ask = [&](const std::string &) {
    askedOn.push_back(GetCurrentThreadId());
    return InvokeOnUiThread([&] {
      askedOn.push_back(GetCurrentThreadId());
      return true;
    });
  };
  std::string message, config;
  // The lambda uses job, message and config by reference, so they are declared before the future,
  // whose destructor waits for the worker.
  auto save = std::async(std::launch::async, [&] { return RunTemplateSave(job, message, config); });
  // The UI thread has to keep pumping while the save runs. Calling get() straight away would block
  // it, and the worker would wait forever for its question to be served.
  while (save.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
    kit->PumpUntilIdle();
  EXPECT_EQ(save.get(), 0) << message;
  ASSERT_EQ(askedOn.size(), 2u);
  EXPECT_NE(askedOn[0], uiThread);
  EXPECT_EQ(askedOn[1], uiThread);
  for (const auto &[key, page] : pages)
    EXPECT_FALSE(page->IsModified());
}

TEST_F(PageSaveTest, ObjectiveQuestionsAreCheckedBeforeAnythingIsStored) {
  // A four-page template whose A back repeats question 5.
  std::vector<unsigned> marked;
  // The callback edits each page's JSON before the page is built, so the duplicate reaches the
  // save as part of a loaded template.
  auto pages = LoadPages(Generated().pages4, [](PageKey key, Json::Value &page) {
    if (key == 0x10002)
      page["choice"].append(Generated().pages2[0u]["choice"][4u]);
  });
  TemplateSaveJob job = Job(pages);
  job.markDuplicates = [&marked](const std::vector<unsigned> &numbers) { marked = numbers; };
  std::string message, config;
  EXPECT_EQ(RunTemplateSave(job, message, config), -1);
  EXPECT_EQ(message, "A卷客观题题号重复，请核对后再保存。\n重复题号： 5");
  EXPECT_EQ(marked, std::vector<unsigned>{5});
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(ObjectsInFolder(), 0);

  // Without choice questions the save asks first.
  for (auto &[key, page] : pages)
    holder->Remove(page);
  // The assignment overwrites the old pointers, which is why the pages were removed from the
  // holder first.
  pages = LoadPages(Generated().pages2,
                    [](PageKey, Json::Value &page) { page.removeMember("choice"); });
  TemplateSaveJob bare = Job(pages);
  EXPECT_EQ(RunTemplateSave(bare, message, config), 1);
  EXPECT_EQ(asked, std::vector<std::string>{"未设置客观题，请确认是否保存。"});
}

// What the recognition's set-up refuses is never stored: a grid column of eleven cells (the
// page's own check names the extra row, here the last, and says how to draw the grid) and a title area over a choice
// option (the library's reason, in Chinese).
TEST_F(PageSaveTest, ATemplateTheRecognitionRefusesIsNotStored) {
  // The second case's lambda refers to this copy, so it has to outlive the table of cases.
  const Json::Value option = Generated().pages2[0u]["choice"][0u]["options"][0u];
  const struct {
    const char *what;
    std::function<void(PageKey, Json::Value &)> change;
    std::string message;
  } cases[] = {
      {"eleven cells",
       [](PageKey key, Json::Value &page) {
         if (key != 0x10001)
           return;
         // Every number column gets the extra cell, yet the message names only column 1: the check
         // reports the first one it meets.
         for (Json::Value &column : page["barcode"]["number"]) {
           Json::Value &items = column["items"];
           // Copies the tenth cell, index 9, moves elements 1 and 3 by 60 so that it lies clear of
           // the original, and appends it as the eleventh.
           Json::Value cell = items[9u];
           for (Json::ArrayIndex edge : {1u, 3u})
             cell[edge] = cell[edge].asInt() + 60;
           cell[4u] = 10;
           items.append(cell);
         }
       },
       "准考证号区域第1列有11个选项，多于10个数字：最后一行像是填涂区外的方框，"
       "请框选到最后一行数字为止"},
      {"title over an option",
       [&option](PageKey key, Json::Value &page) {
         if (key == 0x10001)
           page["pageID"]["rect"] = option;
       },
       "模板无法用于识别，请检查后再保存：第1页：正反面特征区域["},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto pages = LoadPages(Generated().pages2, c.change);
    platform.server.ClearRequests();
    TemplateSaveJob job = Job(pages);
    std::string message, config;
    EXPECT_EQ(RunTemplateSave(job, message, config), -1);
    // Only the expected beginning is compared, because the second message goes on after the
    // bracket with details the table leaves out. The full text is printed on failure.
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
    EXPECT_EQ(ObjectsInFolder(), 0);
    EXPECT_TRUE(platform.server.RequestsTo("/mark/api/scanner/set_paper_template_config").empty());
    EXPECT_FALSE(std::filesystem::exists(dataDir / "template.json"));
    for (auto &[key, page] : pages)
      holder->Remove(page);
  }
}

TEST_F(PageSaveTest, AFailedPutStopsWithTheLocalTemplateUntouched) {
  const std::string folder = ObjectFolder();
  // The first page's put goes through; the next request (the second put) fails.
  platform.server.SetRequestListener([this, folder](const devserver::RecordedRequest &request) {
    // A request path starts with a slash and an object key does not, hence the slash put before
    // the folder.
    if (request.method == "PUT" && request.path.rfind("/" + folder, 0) == 0)
      platform.server.AddFault(devserver::Fault::Status("", 500));
  });
  {
    // The braces close the stream, so the old text is on disk before the save starts.
    std::ofstream old(dataDir / "template.json");
    old << "old";
  }
  auto pages = LoadPages(Generated().pages2);
  TemplateSaveJob job = Job(pages);
  std::string message, config;
  EXPECT_LT(RunTemplateSave(job, message, config), 0);
  platform.server.SetRequestListener(nullptr);
  EXPECT_EQ(message, "保存图片到服务器失败");
  // Page one's image is in the data folder and page two's is not, so an image is written locally
  // only once its own upload has succeeded. template.json still reads "old" because it comes after
  // all the uploads.
  EXPECT_TRUE(std::filesystem::exists(dataDir / "template-00010001.png"));
  EXPECT_FALSE(std::filesystem::exists(dataDir / "template-00010002.png"));
  EXPECT_EQ(ReadFile(dataDir / "template.json"), "old");
  EXPECT_TRUE(platform.server.RequestsTo("/mark/api/scanner/set_paper_template_config").empty());
  for (const auto &[key, page] : pages)
    EXPECT_TRUE(page->IsModified());
}

TEST_F(PageSaveTest, BadInputIsRefusedWithoutAPlatformCall) {
  std::string message, config;
  TemplateSaveJob empty = Job({});
  EXPECT_EQ(RunTemplateSave(empty, message, config), -1168);
  EXPECT_EQ(message, "未找到答题卡数据");

  // A page still computing its anchors, and a key without its page.
  auto pages = LoadPages(Generated().pages2);
  // Loading or earlier steps may have made requests, so the empty list at the end speaks for the
  // two refusals below.
  platform.server.ClearRequests();
  TemplateSaveJob computing = Job(pages);
  computing.anchorsComputing = [] { return true; };
  EXPECT_EQ(RunTemplateSave(computing, message, config), -1);
  EXPECT_EQ(message, "科目模板定位点计算中，请稍等。");
  TemplateSaveJob missingPage = Job(pages);
  // Jobs hold their own copy of the map, so this adds a null third page to this job alone. The
  // save has to notice it before using any page.
  missingPage.pages[0x20001] = nullptr;
  EXPECT_EQ(RunTemplateSave(missingPage, message, config), -1);
  EXPECT_EQ(message, "试卷未扫描完整");
  EXPECT_TRUE(platform.server.Requests().empty());
}

} // namespace
