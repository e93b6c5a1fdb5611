// The settings page: its registry values and their defaults, the label presets' margins
// and PrintLabels, the tabs, a settings folder that cannot be written, and against
// devserver the password change, the log upload and the update check.
#include "pages_fixture.h"
#include "pages_platform.h"

#include <applogger.h>
#include <content/contentconfig.h>
#include <control/printlabels.h>
#include <settings.h>
#include <test_files.h>

#include <ui/button.h>
#include <ui/edit.h>
#include <ui/layouts.h>

#include <win/folders.h>

#include <set>

using namespace pagetest;
using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

// The values this page reads or writes.
constexpr const char *kPageValues[] = {
    "LocalDirt",  "LocalNetwk",  "LocalScan",         "ImageResolutionScale", "ImageGrayLevel",
    "Thread",     "AnchorCheck", "MarkAnchorsInPage", "ExamViewCheck",        "IsDogEar",
    "IsMissExam", "IsRotate",    "PrintLabels"};

// Returns the names that are present, whatever their contents, so a test can tell a stored value
// from a default that is only shown.
std::set<std::string> StoredValues() {
  std::set<std::string> stored;
  // Eight bytes need not hold a folder path. Only -2 is taken as absent, so a value that does not
  // fit still counts as stored.
  char buffer[8];
  for (const char *name : kPageValues)
    if (ReadRegistryValue(name, buffer, sizeof(buffer)) != -2)
      stored.insert(name);
  return stored;
}

// Gives the tests an opened settings page, with devserver behind it only where a test calls
// SignIn, and helpers that reach controls by their skin names.
class ConfigPage : public PageTest {
protected:
  void TearDown() override {
    // The page is closed and its remaining work served before the server stops. The three globals
    // belong to the whole process, so they are cleared to keep one test's values out of the next.
    host->ClosePage();
    Settle();
    m_platform.Stop();
    for (std::string *global : {&g_strRobotWebhook, &g_strAccount, &g_strUserName})
      global->clear();
    PageTest::TearDown();
  }

  // devserver with the test users, and the page's platform client signed in.
  void SignIn(const Json::Value &fixture = TestFixture()) {
    m_platform.Start(fixture);
    m_platform.SignIn("teacher01", "Secret#2024");
  }

  ContentConfig *OpenPage() {
    auto *page = Open<ContentConfig>();
    Settle();
    return page;
  }
  void ShowTab(ContentBase *page, int index) {
    // Selecting the list entry is what switches the tab, so the page's own handler runs here too.
    Find<CListUI>(page, "ListPage")->SelectItem(index);
    Settle();
  }
  void SetText(ContentBase *page, const char *name, const std::string &text) {
    Find(page, name)->SetText(text.c_str());
  }
  // Reads the sides as left, top, right, bottom, the order in which the unprintable array stores
  // them.
  std::vector<std::string> Margins(ContentBase *page) {
    std::vector<std::string> texts;
    for (const char *name : {"EditLabelLeft", "EditLabelTop", "EditLabelRight", "EditLabelBottom"})
      texts.push_back(Find(page, name)->GetText());
    return texts;
  }

  SignedInPlatform m_platform;
  // Refers into m_platform, so it must stay declared after it.
  devserver::DevServer &m_server = m_platform.server;
};

TEST_F(ConfigPage, TheFirstActivationShowsTheDefaultsAndStoresOnlyThreeValues) {
  ContentConfig *page = OpenPage();
  EXPECT_EQ(Find(page, "EditDirt")->GetText(), win::LocalAppDataFolder().string());
  EXPECT_EQ(Find<CComboUI>(page, "ComboResolution")->GetText(), "200");
  EXPECT_EQ(Find<CComboUI>(page, "ComboGray")->GetCurSel(), 0);
  EXPECT_EQ(Find<CComboUI>(page, "ComboThread")->GetCurSel(), 0);
  struct Option {
    const char *name;
    bool selected;
  };
  for (const Option &option :
       {Option{"OptionNetwk", true}, Option{"OptionSaveScan", false}, Option{"OptionAnchor", true},
        Option{"OptionMarkAnchorsInPage", true}, Option{"OptionExamView", false},
        Option{"OptionDogEar", true}, Option{"OptionMissExam", true},
        Option{"OptionRotate", false}})
    EXPECT_EQ(Find<COptionUI>(page, option.name)->IsSelected(), option.selected) << option.name;
  EXPECT_EQ(Find<CListUI>(page, "ListPage")->GetCurSel(), 0);
  EXPECT_EQ(Find<CTabLayoutUI>(page, "TablePage")->GetCurSel(), 0);

  // Opening the page shows defaults for every setting but writes only these three. The others stay
  // absent until the user saves.
  EXPECT_EQ(StoredValues(),
            (std::set<std::string>{"LocalDirt", "AnchorCheck", "MarkAnchorsInPage"}));
  EXPECT_EQ(ReadRegistryText("LocalDirt", 4096), win::LocalAppDataFolder().string());
  // The fallback of 0 differs from the expected 1, so a missing value cannot pass for a stored
  // one.
  EXPECT_EQ(ReadRegistryInt("AnchorCheck", 0), 1);
  EXPECT_EQ(ReadRegistryInt("MarkAnchorsInPage", 0), 1);
  EXPECT_TRUE(kit->MessageBoxes().empty());
}

TEST_F(ConfigPage, SavingTheBasicTabWritesElevenIntegersAndAFolderOfAnyLength) {
  ContentConfig *page = OpenPage();
  // Five characters and 300 more make 305, beyond the 260 of MAX_PATH, so a buffer of that size
  // would cut the folder short.
  const std::string longFolder = "/srv/" + std::string(300, 'd');
  SetText(page, "EditDirt", longFolder);
  // The second argument suppresses the notification, so the control changes without the page
  // reacting. The click on the save button then has to read the state from the controls.
  Find<COptionUI>(page, "OptionNetwk")->Selected(false, false);
  Find<COptionUI>(page, "OptionSaveScan")->Selected(true, false);
  Find<COptionUI>(page, "OptionRotate")->Selected(true, false);
  Find<COptionUI>(page, "OptionDogEar")->Selected(false, false);
  // The index is what gets stored, not the text: entry 4 is saved as 4 and shows as 300 when the
  // page is opened again.
  Find<CComboUI>(page, "ComboResolution")->SelectItem(4, false, false);
  Find<CComboUI>(page, "ComboGray")->SelectItem(3, false, false);
  Find<CComboUI>(page, "ComboThread")->SelectItem(2, false, false);
  kit->Click(Find(page, "ButtonFinish"));
  Settle();
  EXPECT_EQ(LastBox(), "结果: 保存成功");

  const std::pair<const char *, int> expected[] = {
      {"LocalNetwk", 0},        {"LocalScan", 1},     {"ImageResolutionScale", 4},
      {"ImageGrayLevel", 3},    {"Thread", 2},        {"AnchorCheck", 1},
      {"MarkAnchorsInPage", 1}, {"ExamViewCheck", 0}, {"IsDogEar", 0},
      {"IsMissExam", 1},        {"IsRotate", 1}};
  for (const auto &[name, value] : expected)
    EXPECT_EQ(ReadRegistryInt(name, -1), value) << name;
  EXPECT_EQ(ReadRegistryText("LocalDirt", 4096), longFolder) << "kept whatever its length";

  // An empty folder keeps the stored one; the integers are still written.
  WriteRegistryValue("IsRotate", nullptr, 0);
  SetText(page, "EditDirt", "");
  kit->Click(Find(page, "ButtonFinish"));
  Settle();
  EXPECT_EQ(ReadRegistryText("LocalDirt", 4096), longFolder);
  EXPECT_EQ(ReadRegistryInt("IsRotate", -1), 1);

  host->ClosePage();
  page = OpenPage();
  EXPECT_EQ(Find(page, "EditDirt")->GetText(), longFolder);
  EXPECT_EQ(Find<CComboUI>(page, "ComboResolution")->GetText(), "300");
}

TEST_F(ConfigPage, TheSaveButtonShowsOnlyOnTheFirstTwoTabs) {
  ContentConfig *page = OpenPage();
  // The order makes the button go from hidden to shown and back to hidden, and not merely keep the
  // state it started with.
  for (int tab : {2, 3, 4, 1, 0, 4}) {
    ShowTab(page, tab);
    EXPECT_EQ(Find<CTabLayoutUI>(page, "TablePage")->GetCurSel(), tab);
    EXPECT_EQ(Find(page, "ButtonFinish")->IsVisible(), tab < 2) << tab;
  }
}

// Walks the label tab through dropped edits, refused margins and an accepted save, checking after
// each refusal that nothing has been stored yet.
TEST_F(ConfigPage, TheLabelTabEditsOnePresetsMarginsAndStoresThemAll) {
  ContentConfig *page = OpenPage();
  ShowTab(page, 1);
  auto *sizes = Find<CComboUI>(page, "ComboLabelSize");
  ASSERT_EQ(sizes->GetCount(), 7);
  EXPECT_EQ(sizes->GetText(), "50mmx20mm 双排");
  EXPECT_EQ(Margins(page), (std::vector<std::string>{"2", "2", "2", "2"}));

  // Unsaved margins are dropped by choosing another preset.
  SetText(page, "EditLabelLeft", "9");
  // Going to another preset and back reloads the margins, so the 9 typed above has to give way to
  // the stored 2.
  kit->Choose(sizes, 3);
  Settle();
  kit->Choose(sizes, 0);
  Settle();
  EXPECT_EQ(Margins(page), (std::vector<std::string>{"2", "2", "2", "2"}));

  // Refusals name the first bad side in the order left, right, top, bottom; nothing is kept.
  struct Refusal {
    const char *left, *top, *right, *bottom, *message;
  };
  // The fields run left, top, right, bottom, but the check runs left, right, top, bottom. In the
  // second entry both the top "x" and the right "3 " are bad, and the message names the right. In
  // the third the empty bottom is no fault, as an empty margin is accepted below.
  for (const Refusal &refusal : {Refusal{"3mm", "1", "1", "1", "左边间隙输入值不合法"},
                                 Refusal{"1", "x", "3 ", "1", "右边间隙输入值不合法"},
                                 Refusal{"1", "1.5", "1", "", "上边间隙输入值不合法"},
                                 Refusal{"1", "1", "1", "4-", "下边间隙输入值不合法"},
                                 // A negative margin was stored and shown as 4294967291.
                                 Refusal{"-5", "1", "1", "1", "左边间隙输入值不合法"},
                                 Refusal{"1", "1", "1", "-1", "下边间隙输入值不合法"}}) {
    SetText(page, "EditLabelLeft", refusal.left);
    SetText(page, "EditLabelTop", refusal.top);
    SetText(page, "EditLabelRight", refusal.right);
    SetText(page, "EditLabelBottom", refusal.bottom);
    kit->Click(Find(page, "ButtonFinish"));
    Settle();
    // LastBox joins caption and text with a colon, so the leading colon shows that a refusal has
    // an empty caption.
    EXPECT_EQ(LastBox(), std::string(": ") + refusal.message);
    EXPECT_FALSE(ReadPrintLabels()) << refusal.message;
  }

  // Choosing another preset also replaces the refused texts still standing in the edits.
  kit->Choose(sizes, 5);
  Settle();
  // These are the looser forms that are accepted: an empty text counts as 0, and a leading blank
  // or plus sign is allowed, although the trailing blank in "3 " was refused above.
  SetText(page, "EditLabelLeft", "");
  SetText(page, "EditLabelTop", " 5");
  SetText(page, "EditLabelRight", "+3");
  SetText(page, "EditLabelBottom", "0");
  kit->Click(Find(page, "ButtonFinish"));
  Settle();
  EXPECT_EQ(LastBox(), "结果: 保存成功");
  // All seven presets are written, not just the edited one. The sixth, index 5, carries [0,5,3,0]:
  // left empty, top " 5", right "+3" and bottom "0". The others keep their 2s, so the refused
  // entries left no trace.
  EXPECT_EQ(
      ReadPrintLabels().value_or(""),
      R"([{"column":2,"height":20,"label":"50mmx20mm 双排","unprintable":[2,2,2,2],"width":50},)"
      R"({"column":1,"height":20,"label":"50mmx20mm 单排","unprintable":[2,2,2,2],"width":50},)"
      R"({"column":2,"height":15,"label":"45mmx15mm 双排","unprintable":[2,2,2,2],"width":45},)"
      R"({"column":1,"height":15,"label":"45mmx15mm 单排","unprintable":[2,2,2,2],"width":45},)"
      R"({"column":1,"height":30,"label":"50mmx30mm 单排","unprintable":[2,2,2,2],"width":50},)"
      R"({"column":2,"height":20,"label":"科目班级50x20 双排","unprintable":[0,5,3,0],"width":50},)"
      R"({"column":1,"height":20,"label":"科目班级50x20 单排","unprintable":[2,2,2,2],"width":50}])"
      "\n");
  // Leaves the preset and returns, so the edits are filled from the kept numbers and show "0" and
  // "3" where "" and "+3" were typed.
  kit->Choose(sizes, 6);
  Settle();
  kit->Choose(sizes, 5);
  Settle();
  EXPECT_EQ(Margins(page), (std::vector<std::string>{"0", "5", "3", "0"}));
}

TEST_F(ConfigPage, StoredMarginsGoToThePresetsByPosition) {
  // The labels are there to mislead. The first entry's unknown "x" still sets preset 0, and the
  // third entry sets preset 2 although it bears preset 0's label. The second entry has only three
  // margins, so preset 1 keeps its 2s, and preset 3 has no entry at all.
  WriteRegistryText("PrintLabels",
                    R"([{"label":"x","unprintable":[1,1,1,1]},{"unprintable":[3,3,3]},)"
                    R"({"label":"50mmx20mm 双排","unprintable":[5,6,7,-5]}])",
                    true);
  ContentConfig *page = OpenPage();
  ShowTab(page, 1);
  auto *sizes = Find<CComboUI>(page, "ComboLabelSize");
  const std::vector<std::string> expected[] = {
      {"1", "1", "1", "1"},
      {"2", "2", "2", "2"},
      {"5", "6", "7", "-5"}, // stored by an older version: shown as it is, refused on saving
      {"2", "2", "2", "2"}};
  for (int preset = 0; preset < 4; ++preset) {
    kit->Choose(sizes, preset);
    Settle();
    EXPECT_EQ(Margins(page), expected[preset]) << preset;
  }
}

TEST_F(ConfigPage, ASettingsFolderThatCannotBeWrittenIsReported) {
  // A file where the settings folder belongs: no write succeeds, not even as root.
  fs::create_directories(folder / "config");
  testfiles::WriteText(folder / "config" / "varnel", "not a folder");
  ContentConfig *page = OpenPage();
  kit->Click(Find(page, "ButtonFinish"));
  Settle();
  // A count of one also shows that opening the page raised no box of its own, although a first
  // activation writes three values.
  ASSERT_EQ(kit->MessageBoxes().size(), 1u);
  EXPECT_EQ(kit->MessageBoxes()[0].caption, "结果");
  // Only the beginning is fixed; the reason after the colon may vary, so the whole text is printed
  // on failure.
  EXPECT_EQ(kit->MessageBoxes()[0].text.rfind("保存失败：", 0), 0u) << kit->MessageBoxes()[0].text;

  ShowTab(page, 1);
  kit->Click(Find(page, "ButtonFinish"));
  Settle();
  ASSERT_EQ(kit->MessageBoxes().size(), 2u);
  EXPECT_EQ(kit->MessageBoxes()[1].text.rfind("保存失败：", 0), 0u);
}

// Goes through the three outcomes in turn: refused by the page, refused by the platform and
// accepted. The request count and the busy list at the end are totals over all three.
TEST_F(ConfigPage, APasswordChangeRunsUnderTheOverlayAndTheNewPasswordSignsIn) {
  SignIn();
  ContentConfig *page = OpenPage();
  ShowTab(page, 3);
  auto type = [&](const char *oldPassword, const char *newPassword, const char *repeat) {
    SetText(page, "editOld", oldPassword);
    SetText(page, "editNew", newPassword);
    SetText(page, "editRepeat", repeat);
  };
  const std::string changePath = "/passport/api/account/modify_password";

  // Local rules first: nothing is sent.
  type("Secret#2024", "Better#2025", "Better#2026");
  kit->Click(Find(page, "ButtonSubmit"));
  Settle();
  EXPECT_EQ(LastBox(), "提示: 两次新密码输入不一致");
  EXPECT_TRUE(m_server.RequestsTo(changePath).empty());

  // The platform refuses a wrong old password with its own text; the edits stay.
  type("Wrong#2024", "Better#2025", "Better#2025");
  kit->Click(Find(page, "ButtonSubmit"));
  Settle();
  EXPECT_EQ(LastBox(), "提示: 原密码错误");
  EXPECT_EQ(Find(page, "editOld")->GetText(), "Wrong#2024");

  // Held at the platform, the change keeps the button disabled.
  PutGate gate;
  gate.Close();
  m_server.SetRequestListener([&](const devserver::RecordedRequest &request) {
    if (request.path == changePath)
      gate.Pass();
  });
  type("Secret#2024", "Better#2025", "Better#2025");
  kit->Click(Find(page, "ButtonSubmit"));
  // Waits for the request to arrive, so the disabled button is checked during the change and not
  // before it has begun.
  PumpUntil([&] { return gate.Arrived() == 1; });
  EXPECT_FALSE(Find(page, "ButtonSubmit")->IsEnabled()) << "one change at a time";
  // Must come before Settle, because the change cannot finish while its request is held.
  gate.Open();
  Settle();
  // The listener refers to gate, a local, so it is taken off before gate goes out of scope.
  m_server.SetRequestListener(nullptr);
  EXPECT_TRUE(Find(page, "ButtonSubmit")->IsEnabled());
  EXPECT_EQ(LastBox(), "提示: 密码修改成功");
  for (const char *name : {"editOld", "editNew", "editRepeat"})
    EXPECT_EQ(Find(page, name)->GetText(), "") << name;
  // The wrong old password and the accepted change make two; the mismatched repeat never left the
  // page. For the same reason the busy list below holds two pairs and not three.
  EXPECT_EQ(m_server.RequestsTo(changePath).size(), 2u);
  EXPECT_EQ(host->busy, (std::vector<WPARAM>{1, 0, 1, 0})) << "the overlay came and went";

  // A separate client has no session from the earlier sign-in, so its login depends on the
  // password alone. The old password has to fail as well, or the change would only have added a
  // second one.
  NetwkServer fresh;
  fresh.UseSettings(SettingsFor(m_server));
  std::string error, name, role, region, area;
  EXPECT_EQ(fresh.Login(error, name, role, region, area, "teacher01", "Better#2025"), 200) << error;
  EXPECT_NE(fresh.Login(error, name, role, region, area, "teacher01", "Secret#2024"), 200);
}

TEST_F(ConfigPage, LogsAreUploadedWhenThereAreAnyAndTheUpdateCheckSaysWhenUpToDate) {
  Json::Value fixture = TestFixture();
  // The page compares the running program with the version the server offers, so these values must
  // not be newer than the program for the last check to report it up to date.
  fixture["version"]["versionCode"] = 288;
  fixture["version"]["versionName"] = "v2.8.8";
  SignIn(fixture);
  // Points the webhook at devserver, so anything the upload reports there stays within the test.
  g_strRobotWebhook = m_server.BaseUrl("/robot/send?access_token=robot-token-1");
  g_strUserName = "张老师";
  // This test alone uses the log folder beside its program.
  const fs::path logs = AppLogFilePath().parent_path();
  // Clears logs left by earlier runs, since the first upload must find none. Only names beginning
  // with varnel are removed, as other files may share the folder.
  for (const auto &entry : fs::directory_iterator(logs))
    if (entry.path().filename().string().rfind("varnel", 0) == 0)
      fs::remove(entry.path());

  ContentConfig *page = OpenPage();
  ShowTab(page, 2);
  kit->Click(Find(page, "ButtonUploadLog"));
  Settle();
  EXPECT_EQ(LastBox(), "提示: 没有发现可上传的日志文件！");
  EXPECT_TRUE(m_server.State().Objects().empty());

  testfiles::WriteText(logs / "varnel.log", "a line of today\n");
  kit->Click(Find(page, "ButtonUploadLog"));
  Settle();
  EXPECT_EQ(LastBox(), "提示: 日志上传成功!");
  // One log file gives one stored object. The attempt without logs had stored nothing, so the
  // count needs no baseline.
  EXPECT_EQ(m_server.State().Objects().size(), 1u);
  // The folder outlives the test, so the file is taken away again.
  fs::remove(logs / "varnel.log");

  ShowTab(page, 4);
  kit->Click(Find(page, "ButtonUpdate"));
  Settle();
  EXPECT_EQ(LastBox(), "版本提示: 你目前版本为最新版本!");
  // Three pairs for three clicks: the upload that found no logs, the real upload and the update
  // check. Even the empty upload raises the overlay and takes it down.
  EXPECT_EQ(host->busy, (std::vector<WPARAM>{1, 0, 1, 0, 1, 0}));
}

} // namespace
