// The window over a real server, worker and scanner library: scans of folder and scripted
// sources asked over a Beast client on the test clock, the scanner list, the tray icon and
// menu, the timers and the frame animation.
#include "main_window.h"
#include "png_anim.h"
#include "scanning.h"
#include "server_fixture.h"

#include <quell.h>

#include <twain/dib.h>
#include <twain/folder_source.h>
#include <twain/testing/scripted_source.h>
#include <ui/testing/menu_test_kit.h>
#include <ui/testing/ui_test_kit.h>
#include <win/message_queue.h>
#include <win/window.h>

#include <QSystemTrayIcon>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace brisel_test;
using nlohmann::json;
using twain::testing::DibBytes;
using twain::testing::MarkedPage;

namespace {

// SANE lists nothing here: the sources are the tests' own.
class NoSaneDevices : public ::testing::Environment {
public:
  // gtest runs this before the first test, so the variable is set before a window lists its
  // scanners. SANE's dll backend reads the names of the backends to load from dll.conf, and an
  // empty file names none. The last argument of setenv replaces a value set outside.
  void SetUp() override {
    fs::create_directories(m_folder.path() / "sane");
    std::ofstream(m_folder.path() / "sane" / "dll.conf");
    setenv("SANE_CONFIG_DIR", (m_folder.path() / "sane").c_str(), 1);
  }

private:
  // A member, so the folder lasts as long as the environment, which gtest owns and keeps until the
  // tests have run.
  TemporaryFolder m_folder;
};
// The variable exists for its initializer, which registers the environment before main runs the
// tests. gtest deletes the object, so nothing here does.
const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new NoSaneDevices);

// A bound on waits for other threads, for a broken build; not a timing check.
template <class Condition> bool eventually(Condition condition) {
  // At most 2000 sleeps of 10 ms, about 20 s of real time; the test clock is not touched. The
  // condition is asked once more for the result, so it has to stay true once it is and bear being
  // called again.
  for (int i = 0; i < 2000 && !condition(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

// The test's own thread plays the UI thread, so a message posted to the window waits until the
// test pumps or runs a loop. The server, the worker and the timers use other threads. Hence the
// pattern of the tests: wait with eventually() for the other thread, then move the clock.
class MainWindowTest : public ServerFixture {
protected:
  void SetUp() override {
    openWindow();
    // The first scanner list reaches the window through its queue, so the wait has to pump.
    // Without it a test could start while the list is still unknown.
    ASSERT_TRUE(eventually([&] {
      m_kit->PumpUntilIdle();
      return m_window->firstListShown();
    }));
  }

  // Apart from SetUp so that MainWindowStartTest can open the window without waiting for the first
  // list.
  void openWindow() {
    m_kit = std::make_unique<uitest::UiTestKit>(); // the test clock first
    ServerFixture::SetUp();
    startWorker();
    m_window = std::make_unique<MainWindow>(*m_context);
    m_window->Create(nullptr, "澜程viz模板客户端",
                     DuiLib::WS_POPUP | WS_VISIBLE | DuiLib::WS_CAPTION | DuiLib::WS_SYSMENU,
                     DuiLib::WS_EX_WINDOWEDGE);
    m_window->ShowWindow(true);
    m_kit->PumpUntilIdle();
  }

  void TearDown() override {
    // The tray menu's exit has already destroyed the window in one test, so it is destroyed here
    // only if it still exists.
    if (IsWindow(m_window->GetHWND()))
      DestroyWindow(m_window->GetHWND());
    m_window.reset();
    setScanContext(nullptr);
    // The providers are registered outside the fixture. One left behind would show up in the next
    // test's list, where some tests expect none at all.
    for (int token : m_tokens)
      twain::RemoveSourceProvider(token);
    ServerFixture::TearDown();
    m_kit->PumpUntilIdle();
    MSG message;
    // What is left is removed without being dispatched. PeekMessage also takes out a WM_QUIT,
    // which would otherwise end a message loop of the next test.
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
    // The kit was made first and goes last, so its clock outlives the window and the server.
    m_kit.reset();
  }

  // A folder of blank pages told apart by their first pixel.
  fs::path pageFolder(const std::string &name, std::initializer_list<std::uint8_t> marks) {
    const fs::path folder = m_folder.path() / name;
    fs::create_directories(folder);
    // The number in the name keeps the pages in the order of the marks: {10, 20} gives page-0.bmp
    // with first pixel 10 and page-1.bmp with 20.
    int index = 0;
    for (std::uint8_t mark : marks)
      EXPECT_TRUE(twain::testing::WritePageFile(
          (folder / ("page-" + std::to_string(index++) + ".bmp")).string(),
          MarkedPage(8, mark, 80, 60)));
    return folder;
  }

  void addFolderSource(const std::string &name, std::initializer_list<std::uint8_t> marks) {
    // The token is kept for TearDown, which removes the provider again.
    m_tokens.push_back(twain::AddFolderSource(pageFolder(name, marks), name));
  }

  DuiLib::CComboUI *combo() { return m_kit->Find<DuiLib::CComboUI>(*m_window, "ComboScanner"); }

  // Lists the scanners again and chooses one in the combo, as the operator does.
  void choose(const std::string &name) {
    m_window->initScannerList();
    DuiLib::CComboUI *scanners = combo();
    for (int i = 0; i < scanners->GetCount(); ++i)
      if (scanners->GetItemAt(i)->GetText() == name)
        scanners->SelectItem(i);
    // An ASSERT in a helper leaves just the helper; the calling test records the failure and goes
    // on.
    ASSERT_EQ(m_window->selectedScanner(), name);
  }

  // Sends the scan, lets the scan timer tick once the worker has posted it and returns the
  // reply.
  json scan(ProbeClient &client, const json &param) {
    EXPECT_TRUE(client.send(json{{"type", "scan"}, {"param", param}}.dump()));
    // The request passes through the server and the worker before the window can see it. If the
    // clock moved earlier, the timer would tick with nothing to do and the scan would miss its
    // turn.
    EXPECT_TRUE(eventually([&] { return m_context->isScanning(); }));
    m_kit->AdvanceTime(500);
    return readReply(client);
  }

  json readReply(ProbeClient &client) {
    // This waits in real time and does not move the test clock. Without a reply the failure is
    // recorded and a null json returned.
    const auto reply = client.read(kReplyTime);
    EXPECT_TRUE(reply.has_value()) << "no reply";
    return reply ? json::parse(*reply) : json();
  }

  // Asked for ".bmp", this shows whether a scan left page files behind: none after a successful
  // one, one after a page that could not be converted.
  std::vector<fs::path> filesWithExtension(const std::string &extension) const {
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(imageFolder()))
      if (entry.path().extension() == extension)
        files.push_back(entry.path());
    return files;
  }

  std::unique_ptr<uitest::UiTestKit> m_kit;
  std::unique_ptr<MainWindow> m_window;
  std::vector<int> m_tokens;
};

// Keeps the order of the reply, so the result can be compared directly with the client's list.
std::vector<std::string> idsOf(const json &reply) {
  std::vector<std::string> ids;
  for (const auto &item : reply.value("data", json::array()))
    ids.push_back(item.value("id", ""));
  return ids;
}

TEST_F(MainWindowTest, ScansOneOrTwoSheetsIntoTheClientsImages) {
  addFolderSource("Blank sheets", {10, 20, 30, 40});
  choose("Blank sheets");
  auto client = connect("maker");
  // An image is uploaded first so that there is an old list for the scan to replace.
  const json uploaded =
      ask(*client, json{{"type", "set_images"},
                        {"param", {{{"base64", dataUrl("image/png", encodedImage(8, 8, 13))}}}}});
  ASSERT_EQ(uploaded.value("errorCode", -1), 0);

  struct Case {
    json param;
    std::vector<int> marks;
  };
  // Without options a scan takes one sheet, which is two pages; with "ab" it takes two sheets,
  // which is four. The second case begins with mark 10 again, since each scan opens the source
  // anew.
  const Case cases[] = {{json::object(), {10, 20}},
                        {{{"ab", true}, {"red_enhance", false}}, {10, 20, 30, 40}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.param.dump());
    const json reply = scan(*client, c.param);
    ASSERT_EQ(reply.value("errorCode", -1), 0) << reply.dump().substr(0, 300);
    EXPECT_EQ(reply.value("type", ""), "scan");
    ASSERT_EQ(reply["data"].size(), c.marks.size());
    // The first pixel tells the pages apart, so this checks their order as well as their number.
    for (std::size_t i = 0; i < c.marks.size(); ++i)
      EXPECT_EQ(dataUrlPixel(reply["data"][i]["base64"], 0, 0), c.marks[i]) << i;
    EXPECT_EQ(m_context->getImages("maker"), idsOf(reply)) << "the list is replaced";
  }
  const json made = ask(*client, json{{"type", "start_making_template"}});
  EXPECT_EQ(made.value("errorCode", -1), 0);
  const std::string last = m_context->getImages("maker").back();
  const json denoised = ask(*client, json{{"type", "denoise"}, {"param", {last}}});
  EXPECT_EQ(denoised.value("errorCode", -1), 0) << "the fourth page is template image 3";
  EXPECT_TRUE(filesWithExtension(".bmp").empty());
}

TEST_F(MainWindowTest, AScannerThatEndsEarlyIsAnsweredWithThePagesItGave) {
  twain::testing::SourceScript script;
  script.productName = "One page";
  // One page where a plain scan expects two. The source ends by itself, so the answer comes
  // without the 30 s wait: 20011 with the number of pages, but no "data".
  script.pages.push_back({DibBytes(MarkedPage(8, 1)), TWCC_SUCCESS, {}});
  twain::testing::ScopedScriptedSource source(script);
  choose("One page");
  auto client = connect("maker");
  const json reply = scan(*client, json::object());
  EXPECT_EQ(
      reply,
      (json{{"type", "scan"}, {"errorCode", 20011}, {"errorMessage", "扫描已结束，扫描图像1页"}}));
}

TEST_F(MainWindowTest, AStallIsAnsweredAfterThirtySecondsAndItsLatePagesAreDropped) {
  std::mutex mutex;
  std::condition_variable changed;
  bool stalled = false, released = false;
  twain::testing::SourceScript script;
  script.productName = "Stalling";
  script.pages.push_back({DibBytes(MarkedPage(8, 1)), TWCC_SUCCESS, {}});
  // Runs on the scanning thread when the second page is due: it reports the stall and blocks there
  // until the test lets go. In the second scan released is already true, so the same page passes
  // at once.
  script.pages.push_back({DibBytes(MarkedPage(8, 2)), TWCC_SUCCESS, [&] {
                            std::unique_lock lock(mutex);
                            stalled = true;
                            changed.notify_all();
                            changed.wait(lock, [&] { return released; });
                          }});
  // Declared after the mutex, the condition variable and the flags, so it is destroyed before the
  // things its callback refers to.
  twain::testing::ScopedScriptedSource source(script);
  choose("Stalling");
  auto client = connect("maker");
  // The steps of scan() are written out here, because that helper would wait for a reply that must
  // not come yet.
  ASSERT_TRUE(client->send(R"({"type":"scan","param":{"show_ui":"yes"}})"));
  ASSERT_TRUE(eventually([&] { return m_context->isScanning(); }));
  m_kit->AdvanceTime(500);
  {
    // The lock is held in a block of its own, so that the mutex is free again before the test goes
    // on.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return stalled; }));
  }
  // The two steps put the answer between 29 and 30 s. The read in between waits in real time for a
  // reply that must not come.
  m_kit->AdvanceTime(29000);
  EXPECT_FALSE(client->read(kSilenceTime)) << "answered before 30 s";
  m_kit->AdvanceTime(1000);
  // The message counts sheets, not pages: one of the sheet's two pages had arrived, which makes 0
  // of 1.
  EXPECT_EQ(readReply(*client), (json{{"type", "scan"},
                                      {"errorCode", 20004},
                                      {"errorMessage", "应扫描1张，实际只扫描0张，请重新扫描"}}));

  // The next scan is asked at once; the stalled one ends only then.
  ASSERT_TRUE(client->send(R"({"type":"scan"})"));
  ASSERT_TRUE(eventually([&] { return m_context->isScanning(); }));
  {
    // The first scan's thread is let go only after the second scan has been accepted, so its late
    // page arrives while a new scan is pending.
    std::lock_guard lock(mutex);
    released = true;
    changed.notify_all();
  }
  m_kit->AdvanceTime(500);
  const json second = readReply(*client);
  ASSERT_EQ(second.value("errorCode", -1), 0) << second.dump().substr(0, 300);
  ASSERT_EQ(second["data"].size(), 2u);
  // Mark 1 first means that the second scan got its own pages from the start, not the late page
  // with mark 2.
  EXPECT_EQ(dataUrlPixel(second["data"][0]["base64"], 0, 0), 1);
  // One page from before the stall and two from the second scan make three; the late page would
  // make four.
  EXPECT_EQ(storedImages().size(), 3u) << "the late page of the first scan is not kept";
}

TEST_F(MainWindowTest, WithoutAScannerTheScanIsRefusedAtTheNextTick) {
  m_window->initScannerList();
  ASSERT_EQ(m_window->selectedScanner(), "");
  auto client = connect("maker");
  // scan() moves the clock by 500 ms, so this refusal does not wait for the 30 s limit.
  EXPECT_EQ(
      scan(*client, json::object()),
      (json{{"type", "scan"}, {"errorCode", 20010}, {"errorMessage", "请确认是否正常连接扫描仪"}}));
}

TEST_F(MainWindowTest, AChosenScannerNoLongerListedIsRefused) {
  {
    // The source is unregistered at the end of this block, while the window still shows it as
    // chosen.
    twain::testing::SourceScript script;
    script.productName = "Unplugged";
    twain::testing::ScopedScriptedSource source(script);
    choose("Unplugged");
  }
  addFolderSource("Other", {1, 2});
  // The timer thread's refresh has the new list; the window has not shown it yet.
  std::thread([&] { m_window->initScannerList(); }).join();
  ASSERT_EQ(m_window->selectedScanner(), "Unplugged");
  auto client = connect("maker");
  ASSERT_TRUE(client->send(R"({"type":"scan","param":[]})"));
  ASSERT_TRUE(eventually([&] { return m_context->isScanning(); }));
  // The timer's handler is called directly: pumping messages could show the new list first and
  // change the chosen scanner before the scan is tried.
  m_window->OnScanTimedEvent();
  EXPECT_EQ(
      readReply(*client),
      (json{{"type", "scan"}, {"errorCode", 20010}, {"errorMessage", "请确认是否正常连接扫描仪"}}));
}

TEST_F(MainWindowTest, APageThatIsNoImageFailsTheScanAndStays) {
  std::vector<std::uint8_t> broken = DibBytes(MarkedPage(8, 1));
  const std::uint32_t unknownCompression = 99;
  // A DIB begins with its BITMAPINFOHEADER, so the field's offset counts from the first byte. Just
  // the compression is spoilt; the second page is sound, so the failure can come from the first
  // alone.
  std::memcpy(broken.data() + offsetof(BITMAPINFOHEADER, biCompression), &unknownCompression,
              sizeof unknownCompression);
  twain::testing::SourceScript script;
  script.productName = "Garbling";
  script.pages.push_back({broken, TWCC_SUCCESS, {}});
  script.pages.push_back({DibBytes(MarkedPage(8, 2)), TWCC_SUCCESS, {}});
  twain::testing::ScopedScriptedSource source(script);
  choose("Garbling");
  auto client = connect("maker");
  // This reply has no errorMessage and does not mention the good page.
  EXPECT_EQ(scan(*client, json::object()), (json{{"type", "scan"}, {"errorCode", 20003}}));
  EXPECT_EQ(filesWithExtension(".bmp").size(), 1u);
}

TEST_F(MainWindowTest, TheListChangesOnlyWhenTheScannersDo) {
  auto *status = m_kit->Find<DuiLib::CLabelUI>(*m_window, "LabelStatus");
  auto *picture = m_kit->Find<DuiLib::CLabelUI>(*m_window, "LabelStatusImage");
  CapturedLog log;
  // Listed twice with nothing connected: an empty list does not count as unchanged, so each call
  // logs one line, two together. The listing during SetUp came before the capture and is not
  // counted.
  m_window->initScannerList();
  m_window->initScannerList();
  EXPECT_EQ(status->GetText(), "扫描仪连接异常");
  EXPECT_NE(std::string(picture->GetBkImage()).find("'407'"), std::string::npos);
  std::string text = log.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "an empty list is rebuilt: " << text;

  addFolderSource("Sheets", {1, 2});
  m_window->initScannerList();
  ASSERT_EQ(combo()->GetCount(), 1);
  const DuiLib::CControlUI *item = combo()->GetItemAt(0);
  EXPECT_EQ(item->GetText(), "Sheets");
  EXPECT_EQ(status->GetText(), "扫描仪连接正常");
  EXPECT_NE(std::string(picture->GetBkImage()).find("'408'"), std::string::npos);
  // The single scanner is chosen without the operator doing anything.
  EXPECT_EQ(m_window->selectedScanner(), "Sheets");
  text = log.text();
  m_window->initScannerList();
  // The item's address is compared, not its text, since a rebuilt combo would show the same text.
  EXPECT_EQ(combo()->GetItemAt(0), item) << "the same list leaves the combo alone";
  EXPECT_EQ(log.text(), text) << "and logs nothing";

  // From the timer thread the change reaches the window through its queue.
  m_tokens.push_back(twain::AddFolderSource(m_folder.path(), "Sheets too"));
  // Three seconds on the test clock make the refresh timer tick. The listing then runs on another
  // thread, so the test pumps until the second entry appears.
  m_kit->AdvanceTime(3000);
  ASSERT_TRUE(eventually([&] {
    m_kit->PumpUntilIdle();
    return combo()->GetCount() == 2;
  }));
  // A longer list keeps the scanner chosen before.
  EXPECT_EQ(m_window->selectedScanner(), "Sheets");
}

// A folder source whose listing waits until the test lets it go, as a slow listing does.
class HeldListing : public twain::SourceProvider {
public:
  HeldListing(const fs::path &folder, const std::string &name) : m_folder(folder, name) {}

  // The wait gives up the mutex, so listing() and release() can be called meanwhile. m_released is
  // not reset, so later listings pass straight through.
  std::vector<twain::SourceListing> List() override {
    std::unique_lock lock(m_mutex);
    m_begun = true;
    ++m_listings;
    m_changed.notify_all();
    // Bounded only for a build whose UI thread waits for this listing itself.
    m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_released; });
    --m_listings;
    return m_folder.List();
  }
  Opened Open(const twain::SourceListing &listing) override { return m_folder.Open(listing); }

  bool waitUntilBegun() {
    // m_begun stays set, so this also succeeds when the listing started before the call.
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_begun; });
  }
  bool listing() {
    std::lock_guard lock(m_mutex);
    return m_listings > 0;
  }
  void release() {
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }

private:
  twain::FolderSourceProvider m_folder;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // These three are guarded by m_mutex. m_begun and m_released change once and stay true, while
  // m_listings counts the calls held at the moment and falls back to 0.
  bool m_begun = false;
  int m_listings = 0;
  bool m_released = false;
};

// The window opens while the only scanner's listing is held.
class MainWindowStartTest : public MainWindowTest {
protected:
  // The provider is added before the window opens, so the very first listing meets it.
  // MainWindowTest::SetUp is left out on purpose, as it would wait for a list that is held until
  // the test releases it.
  void SetUp() override {
    m_held = std::make_shared<HeldListing>(pageFolder("Held", {5, 6}), "Held");
    m_tokens.push_back(twain::AddSourceProvider(m_held));
    openWindow();
  }

  void TearDown() override {
    // Released first, so that a test that stopped early does not leave the teardown waiting for
    // the held listing.
    m_held->release();
    MainWindowTest::TearDown();
  }

  std::shared_ptr<HeldListing> m_held;
};

TEST_F(MainWindowStartTest, TheWindowServesMessagesWhileTheScannersAreListed) {
  ASSERT_TRUE(m_held->waitUntilBegun());
  const HWND window = m_window->GetHWND();
  PostMessage(window, WM_TRAY_ICON, 0, WM_LBUTTONUP);
  m_kit->PumpUntilIdle();
  EXPECT_FALSE(IsWindowVisible(window));
  // The listing is still held after the click was handled, so the window did not wait for it.
  EXPECT_TRUE(m_held->listing()) << "the tray click waited for the scanner listing";
  // Nothing is known yet: neither state is claimed.
  auto *status = m_kit->Find<DuiLib::CLabelUI>(*m_window, "LabelStatus");
  EXPECT_EQ(status->GetText(), "");
  EXPECT_EQ(std::string(m_kit->Find(*m_window, "LabelStatusImage")->GetBkImage()), "");
  EXPECT_EQ(combo()->GetCount(), 0);

  // A scan asked meanwhile waits for the list instead of finding no scanner.
  auto client = connect("maker");
  ASSERT_TRUE(client->send(R"({"type":"scan"})"));
  ASSERT_TRUE(eventually([&] { return m_context->isScanning(); }));
  // This tick finds a scan but no list yet. The scan is kept for a later tick and not refused with
  // 20010.
  m_kit->AdvanceTime(500);
  m_held->release();
  ASSERT_TRUE(eventually([&] {
    m_kit->PumpUntilIdle();
    return combo()->GetCount() == 1;
  }));
  EXPECT_EQ(status->GetText(), "扫描仪连接正常");
  EXPECT_EQ(m_window->selectedScanner(), "Held");
  // The list is known now, so this tick starts the waiting scan, and mark 5 shows that it used the
  // held source.
  m_kit->AdvanceTime(500);
  const json reply = readReply(*client);
  ASSERT_EQ(reply.value("errorCode", -1), 0) << reply.dump().substr(0, 300);
  ASSERT_EQ(reply["data"].size(), 2u);
  EXPECT_EQ(dataUrlPixel(reply["data"][0]["base64"], 0, 0), 5);
}

TEST_F(MainWindowTest, CloseHidesAndTheTrayIconShowsAndHides) {
  const HWND window = m_window->GetHWND();
  m_kit->Click(m_kit->Find(*m_window, "ButtonClose"));
  m_kit->PumpUntilIdle();
  EXPECT_FALSE(IsWindowVisible(window));
  ASSERT_TRUE(m_window->trayIcon().IsCreated());
  EXPECT_EQ(m_window->trayIcon().GetTooltipText(), "澜程viz模板客户端");
  // The close button has hidden the window, so the first click shows it and the second hides it
  // again.
  for (const bool visible : {true, false}) {
    SendMessage(window, WM_TRAY_ICON, 0, WM_LBUTTONUP);
    m_kit->PumpUntilIdle();
    EXPECT_EQ(IsWindowVisible(window) != FALSE, visible);
  }
  m_kit->SendKey(*m_window, VK_ESCAPE);
  EXPECT_TRUE(IsWindow(window)) << "Escape does not end the program";
}

TEST_F(MainWindowTest, TheTrayMenuOpensAndEndsTheProgram) {
  const HWND window = m_window->GetHWND();
  // Hidden first, so that the menu's open command has something to change.
  m_kit->Click(m_kit->Find(*m_window, "ButtonClose"));
  {
    // The chooser has to exist before the click, because the menu opens and is answered within
    // SendMessage. Its block ends before the second chooser is made.
    uitest::MenuChooser chooser({kTrayCommandOpen});
    SendMessage(window, WM_TRAY_ICON, 0, WM_RBUTTONUP);
    ASSERT_EQ(chooser.Shown().size(), 1u);
    ASSERT_EQ(chooser.Shown()[0].size(), 2u);
    EXPECT_EQ(chooser.Shown()[0][0].text, "打开程序");
    EXPECT_EQ(chooser.Shown()[0][1].text, "退出");
  }
  m_kit->PumpUntilIdle();
  EXPECT_TRUE(IsWindowVisible(window));

  uitest::MenuChooser chooser({kTrayCommandExit});
  SendMessage(window, WM_TRAY_ICON, 0, WM_RBUTTONUP);
  MSG message;
  BOOL got = TRUE;
  // GetMessage returns 0 for WM_QUIT and -1 for an error. Both end the loop, and the check after
  // it tells them apart.
  while ((got = GetMessage(&message, nullptr, 0, 0)) > 0)
    DispatchMessage(&message);
  EXPECT_EQ(got, FALSE) << "the loop ends";
  EXPECT_EQ(message.wParam, 0u) << "with exit code 0";
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(m_window->trayIcon().IsCreated());
}

// Returns once the timer thread has armed the timers made before: a one-shot timer due at once,
// made after them, has ticked. A clock moved before that would arm them late.
void waitForTheTimerThread() {
  std::atomic<bool> ticked{false};
  HANDLE witness = nullptr;
  // With a due time and a period of 0 the timer fires once, at once. The flag is atomic because
  // the callback sets it on the timer thread while the test reads it.
  ASSERT_TRUE(CreateTimerQueueTimer(
      &witness, nullptr,
      [](PVOID flag, BOOLEAN) { static_cast<std::atomic<bool> *>(flag)->store(true); }, &ticked, 0,
      0, 0));
  EXPECT_TRUE(eventually([&] { return ticked.load(); }));
  DeleteTimerQueueTimer(nullptr, witness, nullptr);
}

TEST(BriselTimer, StartedTwiceKeepsItsFirstPeriod) {
  uitest::UiTestKit kit;
  CTimer timer;
  ASSERT_TRUE(timer.Start(100));
  // The second start is refused and leaves the running timer as it was.
  EXPECT_FALSE(timer.Start(50));
  waitForTheTimerThread();
  // Each round moves the clock by 100 ms in two steps, 200 ms in all. A period of 50 ms would give
  // four ticks instead of two. The count is awaited because the ticks come from another thread.
  for (int tick = 1; tick <= 2; ++tick) {
    kit.AdvanceTime(50);
    kit.AdvanceTime(50);
    ASSERT_TRUE(eventually([&] { return timer.Count() >= tick; }));
  }
  EXPECT_EQ(timer.Count(), 2) << "ticked every 100 ms, not every 50";
}

TEST(BriselPngAnim, CyclesItsFramesWhileShown) {
  uitest::UiTestKit kit;
  uitest::SkinWindow window(R"(<Window size="200,100"><VerticalLayout>
      <PngAnim name="Anim" bkimage="frame%d.png" interval="100" frames="3"/>
    </VerticalLayout></Window>)");
  // The skin's parser asks here for tags it does not know itself; without this there would be no
  // PngAnim control to find.
  window.createControl = [](DuiLib::LPCTSTR name) -> DuiLib::CControlUI * {
    return strcasecmp(name, "PngAnim") == 0 ? new CPngAnimUI : nullptr;
  };
  ASSERT_TRUE(window.Create(nullptr, "SkinWindow", DuiLib::UI_WNDSTYLE_FRAME, 0));
  kit.PumpUntilIdle();
  auto *anim = kit.Find<CPngAnimUI>(window, "Anim");
  ASSERT_NE(anim, nullptr);
  std::vector<std::string> shown;
  // Four ticks for three frames: the number put in place of %d starts at 1 and goes back to 1
  // after 3.
  for (int frame = 0; frame < 4; ++frame) {
    kit.AdvanceTime(100);
    shown.push_back(anim->GetBkImage());
  }
  EXPECT_EQ(shown,
            (std::vector<std::string>{"frame1.png", "frame2.png", "frame3.png", "frame1.png"}));
  // Hiding the control stops the animation, so the picture of the last tick stays.
  anim->SetVisible(false);
  EXPECT_FALSE(anim->IsPlaying());
  kit.AdvanceTime(300);
  EXPECT_EQ(std::string(anim->GetBkImage()), "frame1.png");
  // The window is destroyed and its messages handled while the kit, declared before it, still
  // exists.
  DestroyWindow(window.GetHWND());
  kit.PumpUntilIdle();
}

} // namespace
