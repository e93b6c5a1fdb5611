// The version check and the update against the devserver's update service over HTTPS.
#include "network_test_support.h"
#include "test_files.h"

#include "versioncheck.h"
#include "ziparchive.h"

#include <devserver/certificates.h>
#include <devserver/ziparchive.h>

#include <win/desktop.h>

#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Overwrites only the version section of the shared test fixture. The tests use two codes: 288
// equals the code the client sends, so the check finds nothing newer, while 289 is one higher and
// makes it offer an update. The name spells the same v2.8.9 that PackageUrl and the request counts
// use in the zip's path.
Json::Value VersionFixture(int versionCode, bool force, const Json::Value &package) {
  Json::Value fixture = TestFixture();
  Json::Value &version = fixture["version"];
  version["versionCode"] = versionCode;
  version["versionName"] = "v2.8.9";
  version["force"] = force;
  version["package"] = package;
  return fixture;
}

// Each member name becomes an entry name in the zip and its value the entry's content; the
// accepted-update test finds exactly these two names after unpacking.
Json::Value DemoPackage() {
  Json::Value package(Json::objectValue);
  package["varnel-2.8.9.exe"] = "installer";
  package["notes.txt"] = "v2.8.9\n";
  return package;
}

// The walk is recursive and folders count as entries too, so a folder "u" holding "a.exe" gives
// "u" and "u/a.exe". A set is used because the directory iteration order is unspecified.
std::set<std::string> NamesIn(const fs::path &folder) {
  std::set<std::string> names;
  for (const auto &entry : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

// Runs the real check and update code against a local server, while message boxes, program exit
// and process starts are only recorded. A test calls Start first, then RunVersionCheck or
// InstallUpdate, and finally reads m_shown, m_exits and m_started.
class VersionCheckTest : public ::testing::Test {
protected:
  void SetUp() override {
    Providers scripted;
    // This callback and the two below lock m_mutex before they append, so calls from different
    // threads cannot corrupt the lists.
    scripted.messageBox = [this](const MessageBoxRequest &request) {
      std::lock_guard lock(m_mutex);
      m_shown.push_back(request);
      // The mask drops icon and modality bits before comparing, so MB_YESNO | MB_SYSTEMMODAL
      // (0x1004) still reduces to 4 and gets m_answer. Other kinds of box are answered with OK.
      return (request.type & MB_TYPEMASK) == MB_YESNO ? m_answer : IDOK;
    };
    // Recording an exit does not end anything: the calling code carries on and returns, which is
    // why the tests can expect both a result of 0 and a recorded exit code.
    scripted.exitProcess = [this](UINT code) {
      std::lock_guard lock(m_mutex);
      m_exits.push_back(code);
    };
    // Nothing is launched, so an update.exe in these tests may hold plain text such as "updater".
    scripted.startProcess = [this](const ProcessRequest &request) {
      std::lock_guard lock(m_mutex);
      m_started.push_back(request);
      return ProcessOutcome{true, -1, 0};
    };
    m_providers.emplace(scripted);
    // The certificates go into a sibling of TempRoot, so they never show up in the checks that
    // TempRoot is empty or holds a single folder.
    m_pki = devserver::MakeTestPki(m_folder.path() / "pki");
    fs::create_directories(TempRoot());
    fs::create_directories(ProgramFolder());
  }
  // The transport options are set through a free function and outlast this object, so they are put
  // back to their defaults before the next test.
  void TearDown() override {
    m_server.Stop();
    net::SetTransportOptions({});
  }

  // The server must run before the settings are built, because they take their addresses from it.
  // Every test needs this call before PackageUrl.
  void Start(const Json::Value &fixture) {
    m_server.Start(fixture, {"127.0.0.1", 0, m_pki.valid, 0});
    PlatformSettings settings = SettingsFor(m_server);
    // The second argument asks for the HTTPS address. This value is what InstallUpdate compares a
    // package URL with, so it has to agree with PackageUrl in scheme, host and port.
    settings.updateService = m_server.BaseUrl("", true);
    settings.transport.caFile = m_pki.caFile;
    m_client.UseSettings(settings);
    net::SetTransportOptions(settings.transport);
  }

  std::string PackageUrl() const {
    return m_server.BaseUrl("/files/update/varnel-v2.8.9.zip", true);
  }
  fs::path TempRoot() const { return m_folder.path() / "tmp"; }
  fs::path ProgramFolder() const { return m_folder.path() / "program"; }
  // The limits keep their defaults here; the test about oversized packages replaces them.
  UpdatePlaces Places() const { return {ProgramFolder().string(), TempRoot(), {}}; }

  // Joins caption and text, so that one comparison of the whole list checks the number, order and
  // wording of the boxes.
  std::vector<std::string> ShownTexts() {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> texts;
    for (const auto &box : m_shown)
      texts.push_back(box.caption + ": " + box.text);
    return texts;
  }

  testfiles::TempFolder m_folder;
  devserver::TestPki m_pki;
  devserver::DevServer m_server;
  NetwkServer m_client;
  // Declared after m_client so that it is destroyed first, while the client it refers to still
  // exists.
  ScopedNetwkServer m_installed{m_client};
  std::mutex m_mutex;
  std::vector<MessageBoxRequest> m_shown;
  std::vector<UINT> m_exits;
  std::vector<ProcessRequest> m_started;
  // Update questions are refused unless a test sets IDYES.
  int m_answer = IDNO;
  // Optional because the callbacks have to be filled in before the object is built in SetUp. As
  // the last member it is destroyed first, before the mutex and lists that the callbacks use.
  std::optional<ScopedProviders> m_providers;
};

// The fixture's 288 equals the code the client reports, so even force = true leads to no question
// and no exit.
TEST_F(VersionCheckTest, UpToDateSaysSoOnlyWhenVerbose) {
  Start(VersionFixture(288, true, DemoPackage()));
  EXPECT_EQ(RunVersionCheck(0), 0);
  EXPECT_TRUE(ShownTexts().empty());
  EXPECT_EQ(RunVersionCheck(1), 0);
  EXPECT_EQ(ShownTexts(), std::vector<std::string>{"版本提示: 你目前版本为最新版本!"});
  EXPECT_TRUE(m_exits.empty());
  const auto checks = m_server.RequestsTo("/update/update/checkRom");
  // Two requests for two calls: the silent check asked the server as well.
  ASSERT_EQ(checks.size(), 2u);
  EXPECT_EQ(checks[0].JsonBody()["applicationId"], "varnel");
  EXPECT_EQ(checks[0].JsonBody()["versionCode"], 288);
}

TEST_F(VersionCheckTest, AFailedCheckIsAFailureNotUpToDate) {
  Start(VersionFixture(289, true, DemoPackage()));
  // The 2 matches the two RunVersionCheck calls below, since both have to meet the error.
  m_server.AddFault(devserver::Fault::Status("/update/update/checkRom", 503, 2));
  // A failure is negative, whereas an up-to-date program returns 0. With verbose 0 the result is
  // the only sign of it, because no box is shown.
  EXPECT_LT(RunVersionCheck(0), 0);
  EXPECT_TRUE(ShownTexts().empty());
  EXPECT_LT(RunVersionCheck(1), 0);
  EXPECT_EQ(ShownTexts(), std::vector<std::string>{"版本提示: 检查新版本失败，请稍后重试。"});
  EXPECT_TRUE(m_exits.empty());
}

TEST_F(VersionCheckTest, RefusedUpdatesDownloadNothingAndOnlyAForcedOneAtSignInEndsTheProgram) {
  const struct {
    bool force;
    int verbose;
    std::vector<UINT> exits;
  } cases[] = {
      {false, 0, {}},
      {false, 1, {}},
      {true, 0, {0}},
      {true, 1, {}},
  };
  Start(VersionFixture(289, false, DemoPackage()));
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "force " << c.force << " verbose " << c.verbose);
    // Changes the flag in the running server's data, so one server serves all four cases. The
    // recorded lists must be cleared for the same reason.
    m_server.State().WithData([&](Json::Value &data) { data["version"]["force"] = c.force; });
    m_shown.clear();
    m_exits.clear();
    EXPECT_EQ(RunVersionCheck(c.verbose), 0);
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].caption, "版本提示");
    EXPECT_EQ(m_shown[0].text, c.force ? "有新版本需要升级，请升级后重新登录,请升级？"
                                       : "有新版本可以升级,是否升级？");
    EXPECT_EQ(m_shown[0].type & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(m_shown[0].owner, nullptr);
    // {0} means one exit with code 0, not an empty list. Only a forced update with verbose 0 gives
    // it; the same refusal with verbose 1 leaves the program running.
    EXPECT_EQ(m_exits, c.exits);
    EXPECT_TRUE(m_server.RequestsTo("/files/update/varnel-v2.8.9.zip").empty());
  }
}

TEST_F(VersionCheckTest, AnAcceptedUpdateDownloadsUnpacksAndEndsTheProgram) {
  Start(VersionFixture(289, false, DemoPackage()));
  m_answer = IDYES;
  // The program's own folder holds no updater, so nothing can be started.
  const char *previous = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards that
  // pointer is only tested for null, to choose between restoring the variable and removing it.
  // This happens before the expectations, so a failing ASSERT cannot leave the changed value
  // behind.
  const std::string kept = previous ? previous : "";
  ::setenv("TMPDIR", TempRoot().c_str(), 1);
  EXPECT_EQ(RunVersionCheck(1), 0);
  previous ? ::setenv("TMPDIR", kept.c_str(), 1) : ::unsetenv("TMPDIR");

  EXPECT_EQ(ShownTexts(), (std::vector<std::string>{"版本提示: 有新版本可以升级,是否升级？",
                                                    "版本提示: 正在下载程序，请稍等..."}));
  // The program ends although no updater was found to start.
  EXPECT_EQ(m_exits, std::vector<UINT>{0});
  ASSERT_EQ(m_server.RequestsTo("/files/update/varnel-v2.8.9.zip").size(), 1u);
  EXPECT_EQ(m_server.RequestsTo("/files/update/varnel-v2.8.9.zip")[0].scheme, "https");
  EXPECT_TRUE(m_started.empty());
  // The braces stand for the end iterator, so the vector collects the direct children of the root:
  // one folder for the one update.
  const std::vector<fs::path> folders(fs::directory_iterator(TempRoot()), {});
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(NamesIn(folders[0]), (std::set<std::string>{"notes.txt", "varnel-2.8.9.exe"}));
}

// Unpacks hostile and misleading entry names. "../evil" and "sub/x" must produce no file, "/abs"
// loses its slash and lands inside the folder, and "setup.EXE" is unpacked but not taken as the
// installer.
TEST_F(VersionCheckTest, ThePackageStaysInsideAPrivateFolderAndTheUpdaterGetsTheLaterInstaller) {
  // Json::Value keeps members sorted by name, so the order of these assignments does not matter.
  // "setup.EXE" sorts after "b-setup.exe" and would win as the later installer if the extension
  // were matched without regard to case.
  Json::Value package(Json::objectValue);
  package["a-setup.exe"] = "first installer";
  package["b-setup.exe"] = "second installer";
  package["../evil"] = "escaped";
  package["/abs"] = "absolute";
  package["sub/x"] = "in a folder";
  package["setup.EXE"] = "not the installer";
  Start(VersionFixture(289, true, package));
  // The updater is not in the package: it starts in the program folder and is expected beside the
  // unpacked files.
  testfiles::WriteText(ProgramFolder() / "update.exe", "#!/bin/sh\nexit 0\n");

  const UpdateOutcome outcome = InstallUpdate(PackageUrl(), Places());
  ASSERT_TRUE(outcome.downloaded);
  ASSERT_FALSE(outcome.folder.empty());
  EXPECT_EQ(outcome.folder.parent_path(), TempRoot());
  struct stat info {};
  ASSERT_EQ(::stat(outcome.folder.c_str(), &info), 0);
  // The mask removes the file-type bits; 0700 leaves access to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Nothing left the folder: the root holds it alone, and no entry made a sub-folder.
  EXPECT_EQ(NamesIn(TempRoot()).size(), NamesIn(outcome.folder).size() + 1);
  // Five names here mean six in the root, the sixth being the folder itself.
  EXPECT_EQ(NamesIn(outcome.folder), (std::set<std::string>{"a-setup.exe", "abs", "b-setup.exe",
                                                            "setup.EXE", "update.exe"}));
  EXPECT_FALSE(fs::exists(m_folder.path() / "evil"));
  EXPECT_EQ(testfiles::ReadText(outcome.folder / "abs"), "absolute");
  EXPECT_EQ(testfiles::ReadText(outcome.folder / "b-setup.exe"), "second installer");
  EXPECT_EQ(testfiles::ReadText(outcome.folder / "update.exe"), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(outcome.installerName, "b-setup.exe");

  ASSERT_EQ(m_started.size(), 1u);
  const std::vector<std::string> argv = {(outcome.folder / "update.exe").string(),
                                         "path=" + ProgramFolder().string(),
                                         "ppid=" + std::to_string(::getpid()), "name=b-setup.exe"};
  EXPECT_EQ(m_started[0].argv, argv);
  // InstallUpdate does not wait for the updater to finish.
  EXPECT_FALSE(m_started[0].wait);
  EXPECT_TRUE(m_started[0].workingDirectory.empty());
  // The start is only recorded, so a missing execute permission would not show there and is tested
  // separately.
  EXPECT_EQ(::access(argv[0].c_str(), X_OK), 0);
  EXPECT_TRUE(m_shown.empty());
}

TEST_F(VersionCheckTest, APackageWithoutInstallerPassesAnEmptyName) {
  Json::Value package(Json::objectValue);
  package["readme.txt"] = "no installer";
  Start(VersionFixture(289, false, package));
  testfiles::WriteText(ProgramFolder() / "update.exe", "updater");
  InstallUpdate(PackageUrl(), Places());
  ASSERT_EQ(m_started.size(), 1u);
  // The argument is still passed when there is no installer, so the updater's argument list keeps
  // its length.
  EXPECT_EQ(m_started[0].argv.back(), "name=");
}

// Each package breaks one limit only: the first holds 3 MiB in a single entry, the second 12
// entries of one byte each, against 1 MiB and 10 entries.
TEST_F(VersionCheckTest, APackageThatUnpacksBeyondTheLimitsIsRefusedAndLeavesNothing) {
  Json::Value inflating(Json::objectValue);
  inflating["a-setup.exe"] = std::string(3 << 20, 'a'); // a few kilobytes packed
  Json::Value crowded(Json::objectValue);
  for (int i = 0; i < 12; ++i)
    crowded["part" + std::to_string(i) + ".dat"] = "x";
  for (const Json::Value &package : {inflating, crowded}) {
    SCOPED_TRACE(package.getMemberNames().size());
    // Each round starts the server with another package, so the one from the previous round has to
    // stop first.
    m_server.Stop();
    m_shown.clear();
    Start(VersionFixture(289, true, package));
    testfiles::WriteText(ProgramFolder() / "update.exe", "updater");
    UpdatePlaces places = Places();
    places.limits = {1 << 20, 10};
    const UpdateOutcome outcome = InstallUpdate(PackageUrl(), places);
    // The download itself succeeds; the refusal comes while unpacking, and the folder made for it
    // must be gone afterwards.
    EXPECT_TRUE(outcome.downloaded);
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].text, "更新包解压后过大或文件过多，已拒绝安装。");
    EXPECT_TRUE(m_started.empty());
    EXPECT_TRUE(fs::is_empty(TempRoot()));
  }
}

TEST_F(VersionCheckTest, AFailedDownloadSaysSoAndStartsNothing) {
  Start(VersionFixture(289, true, DemoPackage()));
  testfiles::WriteText(ProgramFolder() / "update.exe", "updater");
  m_server.AddFault(devserver::Fault::Status("/files/update/varnel-v2.8.9.zip", 500));
  const UpdateOutcome outcome = InstallUpdate(PackageUrl(), Places());
  EXPECT_FALSE(outcome.downloaded);
  ASSERT_EQ(m_shown.size(), 1u);
  EXPECT_EQ(m_shown[0].caption, "提示");
  EXPECT_EQ(m_shown[0].text, "更新包下载失败");
  // Tested as a single bit, since the type may carry other flags too.
  EXPECT_TRUE(m_shown[0].type & MB_SYSTEMMODAL);
  EXPECT_TRUE(m_started.empty());
  EXPECT_TRUE(fs::is_empty(TempRoot()));
}

// The first URL differs from the service only in its host name, the second only in lacking HTTPS
// on the service's port, and the third is no web address. The empty request list at the end shows
// that refusal comes before any download.
TEST_F(VersionCheckTest, OnlyHttpsFromTheUpdateServiceIsDownloaded) {
  Start(VersionFixture(289, true, DemoPackage()));
  testfiles::WriteText(ProgramFolder() / "update.exe", "updater");
  const std::string port = std::to_string(m_server.HttpsPort());
  for (const std::string &url :
       {"https://localhost:" + port + "/files/update/varnel-v2.8.9.zip",
        m_server.BaseUrl("/files/update/varnel-v2.8.9.zip"), std::string("file:///etc/passwd")}) {
    SCOPED_TRACE(url);
    m_shown.clear();
    const UpdateOutcome outcome = InstallUpdate(url, Places());
    EXPECT_FALSE(outcome.downloaded);
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_EQ(m_shown[0].text, "更新包地址不是配置的更新服务器，已拒绝下载。");
  }
  EXPECT_TRUE(m_server.RequestsTo("/files/update/varnel-v2.8.9.zip").empty());
  EXPECT_TRUE(m_started.empty());
}

// Host case does not matter, a missing port equals 443, and a URL without a scheme is accepted.
// The refused hosts carry the service's name as a prefix, in the fragment or as the user part, so
// a plain text search for it would wrongly accept them.
TEST(UpdateHost, TheSchemeHostAndPortMustBeTheServices) {
  const std::string service = "https://update.example.test";
  const struct {
    const char *url;
    bool allowed;
  } cases[] = {
      {"https://update.example.test/files/a.zip", true},
      {"https://UPDATE.example.test:443/files/a.zip", true},
      {"//update.example.test/files/a.zip", true},
      {"http://update.example.test/files/a.zip", false},
      {"https://update.example.test:8443/files/a.zip", false},
      {"https://update.example.test.evil.test/files/a.zip", false},
      {"https://evil.test/files/a.zip#update.example.test", false},
      {"https://update.example.test@evil.test/files/a.zip", false},
      {"not a url", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(IsUpdateHostUrl(c.url, service), c.allowed) << c.url;
  EXPECT_FALSE(IsUpdateHostUrl("https://update.example.test/a.zip", ""));
}

} // namespace
