// The check dialog's side of the save: secret areas and subjective locations as boxes and
// back into their lists, its loaders, and the template handed to the opener.
#include "template_save_fixture.h"

#include <content/template/dlgchecktemplate.h>
#include <content/template/templatehandoff.h>

#include <replyvalues.h>
#include <windowmessages.h>

#include <win/desktop.h>
#include <win/global_memory.h>

namespace {

using namespace savetest;

// Builds one record as the test server stores it. The values may be of mixed types, and a name
// given twice keeps the later value.
Json::Value Entry(std::initializer_list<std::pair<const char *, Json::Value>> members) {
  Json::Value entry(Json::objectValue);
  for (const auto &[key, value] : members)
    entry[key] = value;
  return entry;
}

// A window that takes the template as the scan pages do: it keeps the first block and
// leaves the others to the sender.
class OpenerWindow : public PageWindow {
public:
  // The markup is a bare window with one label, since just the message handler matters here.
  OpenerWindow()
      : PageWindow(R"(<Window size="200,100"><Label name="Opener"/></Window>)", "OpenerWindow") {}
  std::vector<cv::Size> received;
  std::string text;

protected:
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override {
    if (uMsg != WM_TEMPLATE_CONFIG)
      return PageWindow::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    bHandled = TRUE;
    // wParam points to the sender's own map and is not const, because the receiver marks in it
    // which block it has taken. Both pointers belong to the sender, so the text is copied and not
    // kept by address.
    auto &images = *reinterpret_cast<std::map<int, HGLOBAL> *>(wParam);
    text = *reinterpret_cast<const std::string *>(lParam);
    // The map is ordered by key, so this also checks that the positions run from 1 without a gap.
    int expected = 1;
    for (const auto &[position, block] : images) {
      EXPECT_EQ(position, expected++);
      // Lives for one round of the loop, so the block is unlocked again before the first one is
      // freed below.
      win::GlobalLockGuard lock(block);
      const auto *bytes = static_cast<const unsigned char *>(lock.data());
      const cv::Mat image = cv::imdecode(std::vector<unsigned char>(bytes, bytes + lock.size()),
                                         cv::IMREAD_UNCHANGED);
      received.push_back(image.size());
    }
    // The receiver owns the first block and frees it. The null tells the sender that it is gone;
    // if the handle stayed in the map, it would be freed a second time. The map must not be empty
    // here.
    GlobalFree(images.begin()->second);
    images.begin()->second = nullptr;
    return 0;
  }
};

// A check-dialog page whose boxes the tests reach.
class TestVerifyPage : public TemplateVerifyPage {
public:
  // The list of boxes is reachable from a derived class and not from a test, so this picks out
  // those of one kind in list order.
  std::vector<ControlDrawer *> AreasOfKind(int kind) const {
    std::vector<ControlDrawer *> boxes;
    for (ControlDrawer *box : m_lstAreas)
      if (box->GetKind() == kind)
        boxes.push_back(box);
    return boxes;
  }
};

// The dialog's data side without its window.
class DataOnlyDialog : public DlgCheckTemplate {
public:
  DataOnlyDialog(const std::string &dataDir)
      : DlgCheckTemplate(NoWindow{}, nullptr, nullptr, kExamId, kCourseId, kTemplateId, dataDir) {}
};

// The cast holds because BuildPages creates its pages as TestVerifyPage. A page made as another
// type must not be passed in.
std::vector<ControlDrawer *> BoxesOf(TemplateVerifyPage *page, int kind) {
  return static_cast<TestVerifyPage *>(page)->AreasOfKind(kind);
}

// Drives the dialog without a window against the test server. A test first calls LoadSecretAreas,
// then BuildPages, which turns the fetched lists into boxes, then moves boxes and calls
// SaveTemplate, which writes them back. BuildPages works on the lists as they are at that moment,
// so calling it before the loading would give pages without these boxes.
class CheckDialogTest : public SaveFixture {
protected:
  void SetUp() override {
    SaveFixture::SetUp();
    platform.server.State().WithData([](Json::Value &data) {
      // One secret area on page 2 of volume A and one of volume B that the loader has to leave
      // out; the location further down is on page 1. The remark has no counterpart in a box, so it
      // shows whether a save keeps members it does not handle.
      data["secretAreas"].append(Entry({{"paperTemplateId", kTemplateId},
                                        {"volumeType", "A"},
                                        {"id", 31},
                                        {"pageNum", 2},
                                        {"leftTopX", 200},
                                        {"leftTopY", 300},
                                        {"rightBottomX", 600},
                                        {"rightBottomY", 500},
                                        {"remark", "keep me"}}));
      data["secretAreas"].append(
          Entry({{"paperTemplateId", kTemplateId}, {"volumeType", "B"}, {"id", 32}}));
      data["locations"].append(Entry({{"paperTemplateId", kTemplateId},
                                      {"id", "loc-1"},
                                      {"pageNum", 1},
                                      {"name", "第21题"},
                                      {"leftTopX", 100},
                                      {"leftTopY", 1200},
                                      {"rightBottomX", 1500},
                                      {"rightBottomY", 1600}}));
    });
    dialog.emplace(dataDir.string() + "/");
  }
  void TearDown() override {
    // The dialog goes before the base fixture takes down what it was using.
    dialog.reset();
    SaveFixture::TearDown();
  }

  // The A front and back as the dialog builds them: its list boxes first, then the template's.
  void BuildPages(int listsResult = 0) {
    const Json::Value secret = dialog->SecretAreas();
    const Json::Value locations = dialog->Locations();
    for (const auto &[key, page] : LoadPages<TestVerifyPage>(Generated().pages2)) {
      auto *verify = static_cast<TemplateVerifyPage *>(page);
      // The key decides which records become boxes on this page. The expected result is 0, or -1
      // where a test feeds in a list that is not an array.
      EXPECT_EQ(verify->LoadSecretAreas(secret, locations, key), listsResult);
      // Entered even when the lists were refused, so that a later SaveTemplate has pages to work
      // on.
      dialog->Pages()[key] = verify;
    }
    kit->PumpUntilIdle();
  }

  std::optional<DataOnlyDialog> dialog;
};

TEST_F(CheckDialogTest, SecretAreasBecomeBoxesOfTheirPageAndGoBackMoved) {
  std::string message;
  ASSERT_GE(dialog->LoadSecretAreas(message, kTemplateId), 0) << message;
  ASSERT_EQ(dialog->SecretAreas().size(), 1u) << "volume A only";
  BuildPages();
  TemplateVerifyPage *front = dialog->Pages()[0x10001];
  TemplateVerifyPage *back = dialog->Pages()[0x10002];
  // Page number 2 puts the secret area on the back and page number 1 puts the location on the
  // front; neither shows up on the other side.
  EXPECT_TRUE(BoxesOf(front, AREA_SECRET).empty());
  ASSERT_EQ(BoxesOf(back, AREA_SECRET).size(), 1u);
  ControlDrawer *secret = BoxesOf(back, AREA_SECRET)[0];
  // The box carries the record's id as its text, which ties it to record 31.
  EXPECT_EQ(secret->GetValueText(), "31");
  EXPECT_EQ(secret->GetRect().right, 600);
  ASSERT_EQ(BoxesOf(front, AREA_ANSWER).size(), 1u);
  EXPECT_TRUE(BoxesOf(back, AREA_ANSWER).empty());

  // A move shifts both corners: 200, 300, 600, 500 becomes 215, 280, 615, 480, and the location's
  // top goes from 1200 to 1240. The stored records are compared with these numbers below.
  secret->MoveBy(15, -20);
  BoxesOf(front, AREA_ANSWER)[0]->MoveBy(0, 40);
  dialog->SetOptions(true, false, false, true);
  // The answer must be waiting before the save, because the message box opens inside the call.
  kit->AnswerMessageBoxes({IDOK});
  ASSERT_EQ(dialog->SaveTemplate(), 0);
  ASSERT_EQ(kit->MessageBoxes().size(), 1u);
  EXPECT_EQ(kit->MessageBoxes()[0].text, "保存模板成功");
  EXPECT_EQ(kit->MessageBoxes()[0].caption, "保存结果");
  EXPECT_EQ(kit->MessageBoxes()[0].type & MB_ICONERROR, 0u);

  const Json::Value stored = platform.server.State().DataMember("secretAreas");
  const Json::Value moved = stored[0u];
  EXPECT_EQ(moved["leftTopX"], 215);
  EXPECT_EQ(moved["leftTopY"], 280);
  EXPECT_EQ(moved["rightBottomX"], 615);
  EXPECT_EQ(moved["rightBottomY"], 480);
  EXPECT_EQ(moved["remark"], "keep me");
  EXPECT_EQ(moved["pageNum"], 2);
  // The record of volume B was not loaded, and saving volume A must not remove it.
  EXPECT_EQ(stored.size(), 2u);
  const Json::Value location = platform.server.State().DataMember("locations")[0u];
  EXPECT_EQ(location["leftTopY"], 1240);
  EXPECT_EQ(location["name"], "第21题");

  // After the save the dialog's text is the new configuration, with the options set above and the
  // course id filled in.
  const Json::Value saved = templatetest::ParseJson(dialog->ConfigText());
  EXPECT_EQ(saved[0u]["iscolorScan"], true);
  EXPECT_EQ(saved[0u]["isSingle"], true);
  EXPECT_EQ(saved[0u]["noanchor"], false);
  EXPECT_EQ(saved[0u]["course"]["id"], kCourseId);
}

TEST_F(CheckDialogTest, AnAreaOutsideTheImageStopsTheSaveWithAnErrorBox) {
  std::string message;
  ASSERT_GE(dialog->LoadSecretAreas(message, kTemplateId), 0) << message;
  BuildPages();
  // Moving by the full image width puts the box outside whatever its place was. The save must then
  // stop before the configuration is sent, which the empty request list below confirms.
  BoxesOf(dialog->Pages()[0x10002], AREA_SECRET)[0]->MoveBy(Generated().images[1].cols, 0);
  kit->AnswerMessageBoxes({IDOK});
  EXPECT_EQ(dialog->SaveTemplate(), -1);
  ASSERT_EQ(kit->MessageBoxes().size(), 1u);
  EXPECT_EQ(kit->MessageBoxes()[0].text, "试卷保密区域越界");
  EXPECT_NE(kit->MessageBoxes()[0].type & MB_ICONERROR, 0u);
  EXPECT_TRUE(platform.server.RequestsTo("/mark/api/scanner/set_paper_template_config").empty());

  // A declined question shows no result box.
  platform.server.State().WithData(
      [](Json::Value &data) { data["courses"][0u]["yueJuanState"] = 20; });
  BoxesOf(dialog->Pages()[0x10002], AREA_SECRET)[0]->MoveBy(-Generated().images[1].cols, 0);
  kit->AnswerMessageBoxes({IDNO});
  EXPECT_EQ(dialog->SaveTemplate(), 1);
  // The count includes the error box from the first save, so the question is the second, and no
  // result box follows the refusal.
  ASSERT_EQ(kit->MessageBoxes().size(), 2u);
  EXPECT_EQ(kit->MessageBoxes()[1].text, "当前科目阅卷已结束。是否继续保存？");
  EXPECT_EQ(kit->MessageBoxes()[1].caption, "提示");
}

TEST_F(CheckDialogTest, ASecretAreaListThatIsNoArrayStopsBeforeThePlatform) {
  // The reply is a success whose data is an object where a list belongs. Loading still returns no
  // error; the failure appears as -1 when the boxes are built and again when the template is
  // saved.
  platform.server.AddFault(
      devserver::Fault::Body("/mark/api/secret-area/find_secret_area_by_template_and_volume_type",
                             R"({"code":200,"message":"success","data":{"id":31}})"));
  std::string message;
  ASSERT_GE(dialog->LoadSecretAreas(message, kTemplateId), 0) << message;
  BuildPages(-1);
  // Drops the requests made while loading, so the empty list at the end speaks for the save alone.
  platform.server.ClearRequests();
  kit->AnswerMessageBoxes({IDOK});
  EXPECT_EQ(dialog->SaveTemplate(), -1);
  ASSERT_EQ(kit->MessageBoxes().size(), 1u);
  EXPECT_EQ(kit->MessageBoxes()[0].text, "生成模板数据失败");
  EXPECT_TRUE(platform.server.Requests().empty());
}

// Sends a two-page and a four-page template to a real window. The return value is the number of
// pages sent, and each page arrives as a PNG of its image's size.
TEST_F(CheckDialogTest, TheOpenerGetsOnePngPerPage) {
  OpenerWindow opener;
  ASSERT_TRUE(opener.Create(nullptr, "OpenerWindow", UI_WNDSTYLE_FRAME, 0, 0, 0, 200, 100));
  for (const Json::Value *pages : {&Generated().pages2, &Generated().pages4}) {
    SCOPED_TRACE(pages->size());
    opener.received.clear();
    const auto built = LoadPages(*pages);
    // Taken before the sending, so an equal count afterwards means that the opener's block and
    // those left to the sender were all freed, with none leaked.
    const std::size_t blocks = win::GlobalLiveBlockCount();
    EXPECT_EQ(SendTemplateConfig(opener.GetHWND(), built, "[1]"), static_cast<int>(pages->size()));
    EXPECT_EQ(win::GlobalLiveBlockCount(), blocks) << "the blocks the opener left are freed";
    ASSERT_EQ(opener.received.size(), pages->size());
    EXPECT_EQ(opener.received[0], Generated().images[0].size());
    EXPECT_EQ(opener.received[1], Generated().images[1].size());
    EXPECT_EQ(opener.text, "[1]");
    // The pages of this round leave the holder before the next set is loaded into it.
    for (const auto &[key, page] : built)
      holder->Remove(page);
  }
  // The window object is local, so it is closed and its remaining messages are handled before it
  // goes out of scope.
  opener.Close();
  kit->PumpUntilIdle();
}

TEST_F(CheckDialogTest, TheLoadersReturnWhatTheyFetched) {
  const Json::Value &pages = Generated().pages2;
  std::vector<unsigned char> png;
  cv::imencode(".png", Generated().images[0], png);
  platform.server.State().PutObject("varn-dev/initial/1.png", std::string(png.begin(), png.end()));
  platform.server.State().WithData([&](Json::Value &data) {
    Json::Value &row = data["templates"][0u];
    row["config"] = CompactJson(pages);
    // 65537 is 0x10001, the key of volume A's front. The text differs from the stored
    // configuration, so the test can tell which of the two a loader returned.
    row["objectiveInfoPoint"] = "[{\"pagenum\":65537}]";
    row["templateUrls"].append(platform.server.BaseUrl("") + "/varn-dev/initial/1.png");
    // The missing object sits between two good ones. One image in the result therefore means that
    // the loader stopped there and did not skip it.
    row["templateUrls"].append(platform.server.BaseUrl("") + "/varn-dev/initial/missing.png");
    row["templateUrls"].append(platform.server.BaseUrl("") + "/varn-dev/initial/1.png");
    for (int page = 1; page <= 2; ++page)
      row["attachments"].append(
          Entry({{"pageNum", page},
                 {"volumeType", "A"},
                 {"url", platform.server.BaseUrl("") + "/varn-dev/initial/1.png"}}));
  });
  // Fetches the stored configuration and its page images, and fills the secret areas and locations
  // as well. The dialog keeps the configuration text.
  const StoredTemplate stored = dialog->LoadThread2();
  ASSERT_GE(stored.result, 0) << stored.message;
  EXPECT_EQ(stored.pages.size(), 2u);
  EXPECT_EQ(stored.configText, CompactJson(pages));
  EXPECT_EQ(dialog->ConfigText(), stored.configText);
  EXPECT_EQ(dialog->SecretAreas().size(), 1u);
  EXPECT_EQ(dialog->Locations().size(), 1u);

  // Takes its text from objectiveInfoPoint and puts it in place of the one the dialog held, so the
  // loader called last decides ConfigText. A failed download shortens the image list but does not
  // make the result negative.
  const InitialTemplate initial = dialog->LoadThread();
  ASSERT_GE(initial.result, 0) << initial.message;
  EXPECT_EQ(initial.configText, "[{\"pagenum\":65537}]");
  EXPECT_EQ(dialog->ConfigText(), initial.configText);
  ASSERT_EQ(initial.images.size(), 1u) << "the downloads stop at the missing page";
  EXPECT_EQ(initial.images[0].first, 0x10001u);
  EXPECT_EQ(initial.images[0].second.size(), png.size());

  // With another id the template is no longer found, which has to come back as a negative result
  // with a message.
  platform.server.State().WithData([](Json::Value &data) { data["templates"][0u]["id"] = "x"; });
  const StoredTemplate missing = dialog->LoadThread2();
  EXPECT_LT(missing.result, 0);
  EXPECT_EQ(missing.message, "模板不存在");
}

} // namespace
