// The scanner chooser on a page: the list it shows (sources, USB scanners without one), the
// choice shared between pages, refreshes on device changes, and scans run from a scan thread
// while the UI thread keeps serving it.
#include <control/controlscanner.h>

#include <twain/source_dialog.h>
#include <twain/testing/scripted_source.h>
#include <ui/testing/ui_test_kit.h>
#include <win/message_queue.h>
#include <win/testing/fake_usb.h>
#include <win/thread.h>
#include <win/usb_devices.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace DuiLib;
using twain::testing::ScopedScriptedSource;
using twain::testing::SourceScript;

namespace {

// Runs the scanner chooser in a real page window against scripted TWAIN sources, fake USB devices
// and SANE's test device. A Page hooks the chooser into its window's messages and fills the combo
// as it is built, so sources and devices have to exist before the Page unless a test is about a
// later refresh. Scans run through ScanFromThread, which keeps the UI thread serving while another
// thread scans. The remembered choice is a global, cleared for each test, and files go under one
// folder per process.
std::filesystem::path TestFolder() {
  return std::filesystem::temp_directory_path() / ("controlscanner-" + std::to_string(::getpid()));
}

std::string SaneFolder() { return (TestFolder() / "sane").string(); }

// SANE's test device for one test; the others see no SANE device, so that the list holds only
// what a test adds.
struct ScopedSaneTestDevice {
  // Has to be created before the Page, whose first listing would otherwise miss the device.
  ScopedSaneTestDevice() { twain::testing::UseSaneTestBackend(SaneFolder()); }
  ~ScopedSaneTestDevice() { twain::testing::UseNoSaneBackend(SaneFolder()); }
  ScopedSaneTestDevice(const ScopedSaneTestDevice &) = delete;
  ScopedSaneTestDevice &operator=(const ScopedSaneTestDevice &) = delete;
};

// Runs once around the whole test program: it turns SANE's devices off and moves both
// configuration paths into the test folder, so that the settings of the computer running the tests
// do not decide the results.
class Environment : public ::testing::Environment {
public:
  void SetUp() override {
    twain::testing::UseNoSaneBackend(SaneFolder());
    ::setenv("XDG_CONFIG_HOME", (TestFolder() / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (TestFolder() / "machine").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(TestFolder()); }
};
// The call registers the environment during static initialisation, before the tests start; the
// variable exists only to make that happen. GoogleTest takes ownership of the object and deletes
// it.
[[maybe_unused]] const auto *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new Environment);

// With no pages the source serves only to be listed. Otherwise the pages carry consecutive marks:
// three pages from mark 1 are marked 1, 2 and 3.
SourceScript Script(const std::string &name, int pages = 0, TW_UINT16 mark = 1) {
  SourceScript script;
  script.productName = name;
  for (int i = 0; i < pages; ++i)
    script.pages.push_back({twain::testing::DibBytes(
                                twain::testing::MarkedPage(8, static_cast<std::uint8_t>(mark + i))),
                            TWCC_SUCCESS,
                            {}});
  return script;
}

// Chains the window's messages into the scanner chooser, as a scanning page does.
class PageChain : public IMessageFilterUI {
public:
  explicit PageChain(ControlScanner &scanner) : m_scanner(scanner) {}
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) override {
    LRESULT result = 0;
    bHandled = m_scanner.ProcessWindowMessage(nullptr, uMsg, wParam, lParam, result);
    return result;
  }

private:
  ControlScanner &m_scanner;
};

// A page with a scanner combo and its chooser.
struct Page {
  // The filter goes in before Init, so that the chooser can already receive window messages while
  // it sets itself up.
  explicit Page(uitest::UiTestKit &kit)
      : window(kit.Open(R"(<Window size="400,120"><VerticalLayout>
          <Combo name="ComboDevice" height="30" /></VerticalLayout></Window>)")),
        combo(kit.Find<CComboUI>(*window, "ComboDevice")), chain(scanner) {
    window->GetPaintManager()->AddMessageFilter(&chain);
    scanner.Init(combo);
  }
  // The filter must leave the window before the members are destroyed, since chain goes first and
  // the window would be left with a dangling pointer.
  ~Page() { window->GetPaintManager()->RemoveMessageFilter(&chain); }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (int i = 0; i < combo->GetCount(); ++i)
      texts.push_back(combo->GetItemAt(i)->GetText());
    return texts;
  }
  // With nothing selected the index is negative, and the answer is an empty string instead of a
  // read outside the list.
  std::string ChosenText() const {
    const int selected = combo->GetCurSel();
    return selected >= 0 ? std::string(combo->GetItemAt(selected)->GetText()) : std::string();
  }
  int IndexOf(const std::string &text) const {
    for (int i = 0; i < combo->GetCount(); ++i)
      if (combo->GetItemAt(i)->GetText() == text)
        return i;
    return -1;
  }

  std::unique_ptr<uitest::SkinWindow> window;
  CComboUI *combo;
  // Declared before chain, which keeps a reference to it, and after window, so that it is
  // destroyed while its combo still exists.
  ControlScanner scanner;
  PageChain chain;
};

class ControlScannerTest : public ::testing::Test {
protected:
  // The remembered scanner outlives a page by design, so one left by an earlier test would
  // otherwise be chosen here.
  ControlScannerTest() { g_strLastScanner.clear(); }

  // Runs the page's scan on a thread of its own while this (UI) thread serves it; `whileScanning`
  // runs on the UI thread between pumps until it answers true.
  int ScanFromThread(
      Page &page, _IMAGE_EVENT &event, std::function<bool()> whileScanning = [] { return true; }) {
    std::atomic<bool> done{false};
    int result = 0;
    std::thread scan([&] {
      // Kept so that a test can post a message straight to the scanning thread.
      m_scanThread = GetCurrentThreadId();
      result = page.scanner.Scan(event);
      // Set after the result is stored, so the loop cannot end before there is a result to return.
      done = true;
    });
    bool finished = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      m_kit.PumpUntilIdle();
      if (!finished)
        finished = whileScanning();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(done.load()) << "the scan did not end";
    scan.join();
    // Serves what the scan left queued for this thread, so that the caller's checks see the combo
    // in its final state.
    m_kit.PumpUntilIdle();
    return result;
  }

  uitest::UiTestKit m_kit;
  std::atomic<DWORD> m_scanThread{0};
  std::filesystem::path m_sysfs = TestFolder() / "sysfs";
  // Takes its path from m_sysfs, so it has to stay declared after it.
  win::ScopedSysfsRoot m_root{m_sysfs};
};

TEST_F(ControlScannerTest, ManagerCompatibilitySourcesAreNotListed) {
  ScopedScriptedSource wia(Script("WIA-Office Scanner"));
  ScopedScriptedSource lower(Script("wia-Desk Scanner"));
  ScopedScriptedSource real(Script("Desk Scanner"));
  ScopedScriptedSource inside(Script("Scanner WIA-2"));
  Page page(m_kit);
  // Only a name that starts with WIA-, in either case, is left out; the same letters further
  // inside a name do not matter.
  EXPECT_EQ(page.Texts(), (std::vector<std::string>{"Desk Scanner", "Scanner WIA-2"}));
}

TEST_F(ControlScannerTest, ChoiceCarriesToTheNextPageAndFallsBackToTheFirstWhenGone) {
  ScopedScriptedSource first(Script("Scanner A"));
  // Held by pointer so that the source can be removed in the middle of the test; its id is saved
  // because it is still compared afterwards.
  auto second = std::make_unique<ScopedScriptedSource>(Script("Scanner B"));
  const std::string secondId = second->Id();
  ScopedScriptedSource third(Script("Scanner C"));
  {
    Page page(m_kit);
    ASSERT_EQ(page.Texts(), (std::vector<std::string>{"Scanner A", "Scanner B", "Scanner C"}));
    m_kit.Choose(page.combo, 1);
    // What is remembered is the source's id and not its text or position.
    EXPECT_EQ(g_strLastScanner, secondId);
  }
  {
    Page page(m_kit);
    EXPECT_EQ(page.ChosenText(), "Scanner B");
    EXPECT_EQ(page.combo->GetItemAt(1)->GetUserData(), secondId);
  }
  // Takes away the remembered source before the third page lists, so its id matches nothing there.
  second.reset();
  Page page(m_kit);
  EXPECT_EQ(page.combo->GetCurSel(), 0);
  EXPECT_EQ(g_strLastScanner, first.Id()); // the fallback is the choice now
}

TEST_F(ControlScannerTest, WithNothingRememberedTheManagersDefaultSourceIsChosen) {
  ScopedScriptedSource first(Script("Scanner A"));
  ScopedScriptedSource second(Script("Scanner B"));
  // The manager's default is the source opened last.
  TW_IDENTITY app{};
  // TWAIN wants this order: the manager is opened before a source and closed after it. The source
  // is closed again at once, as opening it is enough to make it the default.
  ASSERT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr), TWRC_SUCCESS);
  TW_IDENTITY source{};
  // The chooser's ids are decimal text while TW_IDENTITY holds a number. Only the id is filled in
  // to name the source.
  source.Id = static_cast<TW_UINT32>(std::stoul(second.Id()));
  ASSERT_EQ(DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source), TWRC_SUCCESS);
  DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
  DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);

  Page page(m_kit);
  EXPECT_EQ(page.ChosenText(), "Scanner B");
  EXPECT_EQ(g_strLastScanner, second.Id());
}

TEST_F(ControlScannerTest, DeviceChangesRefreshAtMostOnceASecondOnThePlatformClock) {
  ScopedScriptedSource first(Script("Scanner A"));
  Page page(m_kit);
  ASSERT_EQ(page.combo->GetCount(), 1);
  // Registered after the page has listed, so it can appear only through a refresh.
  ScopedScriptedSource plugged(Script("Scanner B"));
  // SendMessage returns after the window has handled the message, so the count read next already
  // includes a refresh.
  auto notice = [&](WPARAM code) {
    SendMessage(page.window->GetHWND(), WM_DEVICECHANGE, code, 0);
    return page.combo->GetCount();
  };

  EXPECT_EQ(notice(DBT_DEVNODES_CHANGED), 1); // right after the first listing
  m_kit.AdvanceTime(999);
  // A notice held back must not restart the second: with one more millisecond the 1000 are full
  // and a refresh is allowed.
  EXPECT_EQ(notice(DBT_DEVNODES_CHANGED), 1);
  m_kit.AdvanceTime(1);
  EXPECT_EQ(notice(DBT_DEVICEARRIVAL), 1); // other codes never refresh
  // Succeeds directly after the ignored code, which shows that a code that does not refresh does
  // not use up the allowed refresh either.
  EXPECT_EQ(notice(DBT_DEVNODES_CHANGED), 2);
  EXPECT_EQ(page.ChosenText(), "Scanner A"); // the choice stays
  LRESULT result = -1;
  EXPECT_TRUE(
      page.scanner.ProcessWindowMessage(nullptr, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, result));
  // The last argument picks a message map. The chooser answers for the default one, so the same
  // message with id 1 is not handled.
  EXPECT_FALSE(page.scanner.ProcessWindowMessage(nullptr, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0,
                                                 result, 1)); // another map's id
}

TEST_F(ControlScannerTest, EmptyListChoosesNothingAndScanningSaysSo) {
  Page page(m_kit);
  EXPECT_EQ(page.combo->GetCount(), 0);
  _IMAGE_EVENT event;
  EXPECT_EQ(ScanFromThread(page, event), -1200);
  EXPECT_TRUE(page.combo->IsEnabled());
  std::string version = "unchanged";
  EXPECT_EQ(page.scanner.GetVendorDriverVersion(version), -1200);
  // A failed query leaves the caller's string as it was.
  EXPECT_EQ(version, "unchanged");
}

TEST_F(ControlScannerTest, ComboGoneBeforeTheChooserLeavesNothingToChoose) {
  ScopedScriptedSource source(Script("Desk Scanner"));
  auto window = m_kit.Open(R"(<Window size="400,120"><VerticalLayout>
      <Combo name="ComboDevice" height="30" /></VerticalLayout></Window>)");
  // Built without a Page, because a Page destroys its scanner before its window and this test
  // needs the opposite order.
  ControlScanner scanner;
  scanner.Init(m_kit.Find<CComboUI>(*window, "ComboDevice"));
  window.reset();
  m_kit.PumpUntilIdle();
  _IMAGE_EVENT event;
  EXPECT_EQ(scanner.Scan(event), -1200);
  EXPECT_EQ(scanner.RefreshList(), 0);
  // The source is still there, but without a combo there is no choice, so the scan must end before
  // it opens anything.
  EXPECT_EQ(source.Log().Opens(), 0);
}

TEST_F(ControlScannerTest, ImagingUsbDeviceWithoutASourceIsListedAndCannotScan) {
  win::testing::FakeUsbDevice driverless;
  driverless.name = "1-1";
  driverless.busNumber = 1;
  driverless.deviceNumber = 9;
  driverless.vendorId = 0x1083;
  driverless.productId = 0x164a;
  driverless.product = "Acme Scan 9";
  // USB class 0x06 is still imaging. The keyboard below has 0x03, the class of input devices, and
  // must not be listed.
  driverless.interfaceClasses = {0x06};
  win::testing::AddFakeUsbDevice(m_sysfs, driverless);
  win::testing::FakeUsbDevice served = driverless;
  served.name = "1-2";
  served.deviceNumber = 10;
  served.productId = 0x164b;
  served.product = "Served Scan";
  win::testing::AddFakeUsbDevice(m_sysfs, served);
  win::testing::FakeUsbDevice keyboard = driverless;
  keyboard.name = "1-3";
  keyboard.deviceNumber = 11;
  keyboard.product = "Keyboard";
  keyboard.interfaceClasses = {0x03};
  win::testing::AddFakeUsbDevice(m_sysfs, keyboard);
  // The bus and device numbers in the name, 001 and 010, are those of the served device. That
  // match keeps it from being listed a second time as a scanner without a driver.
  ScopedScriptedSource source(Script("Served (fake:libusb:001:010)"));

  Page page(m_kit);
  ASSERT_EQ(page.Texts(),
            (std::vector<std::string>{"Served (fake:libusb:001:010)", "[未安装驱动] Acme Scan 9"}));
  // With no source id to store, the entry is known by its vendor and product ids, written as four
  // upper-case hex digits.
  EXPECT_EQ(page.combo->GetItemAt(1)->GetUserData(), "USB\\VID_1083&PID_164A");
  m_kit.Choose(page.combo, 1);
  EXPECT_EQ(g_strLastScanner, "USB\\VID_1083&PID_164A");
  _IMAGE_EVENT event;
  // Differs from the -1200 of an empty list: something is chosen here, but no source can scan for
  // it.
  EXPECT_EQ(ScanFromThread(page, event), -1);
  EXPECT_EQ(source.Log().Opens(), 0);

  // One plugged in later reaches the list through the device-change notice.
  m_kit.AdvanceTime(ControlScanner::kRefreshSpacingMilliseconds);
  win::testing::FakeUsbDevice later = driverless;
  later.name = "2-1";
  later.busNumber = 2;
  later.productId = 0x164c;
  later.product = "Later Scan";
  win::testing::AddFakeUsbDevice(m_sysfs, later);
  // The notice arrives on its own some time after the device is added, so the loop waits in real
  // time and pumps until the third entry shows.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (page.combo->GetCount() < 3 && std::chrono::steady_clock::now() < deadline) {
    m_kit.PumpUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(page.IndexOf("[未安装驱动] Later Scan"), 2);
  EXPECT_EQ(page.ChosenText(), "[未安装驱动] Acme Scan 9");
}

TEST_F(ControlScannerTest, VendorToolVersionComesFromTheMachineRegistryOrDefaults) {
  ScopedScriptedSource other(Script("Desk Scanner"));
  ScopedScriptedSource vendor(Script("HUAGOSCAN G100 TWAIN"));
  Page page(m_kit);
  std::string version = "unchanged";
  EXPECT_EQ(page.scanner.GetVendorDriverVersion(version), 0);
  // For a source that is not the vendor's the answer is 0 and the string is not touched.
  EXPECT_EQ(version, "unchanged");

  m_kit.Choose(page.combo, 1);
  EXPECT_EQ(page.scanner.GetVendorDriverVersion(version), 1);
  EXPECT_EQ(version, "3.3"); // no machine registry
  const auto machine = TestFolder() / "machine" / "varnel";
  std::filesystem::create_directories(machine);
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the next query. The query reads it afresh, as the page was built before the file existed.
  std::ofstream(machine / "machine-registry.ini") << "[SOFTWARE\\HuaGoScan]\nAppVersion=4.1.2\n";
  EXPECT_EQ(page.scanner.GetVendorDriverVersion(version), 1);
  EXPECT_EQ(version, "4.1.2");
  EXPECT_TRUE(page.combo->IsEnabled());
}

TEST_F(ControlScannerTest, ScanWithoutCallbackTakesOneSheetAndLeavesItInTheEvent) {
  ScopedScriptedSource source(Script("Desk Scanner", 4));
  Page page(m_kit);
  _IMAGE_EVENT event;
  event.duplex = 1;
  EXPECT_EQ(ScanFromThread(page, event), 1);
  auto count = source.Log().LastSet(CAP_XFERCOUNT);
  ASSERT_TRUE(count.has_value());
  // One sheet scanned on both sides is two images, so two are asked for although the source holds
  // four. The capability's item is unsigned, and the cast gives back the signed 16-bit count.
  EXPECT_EQ(static_cast<TW_INT16>(count->item), 2);
  EXPECT_TRUE(source.Log().LastSet(CAP_DUPLEXENABLED).has_value());
  ASSERT_NE(event.pageImages[0], nullptr);
  ASSERT_NE(event.pageImages[1], nullptr);
  // Without a callback the images belong to the caller, who has to free them.
  FreePageImages(event);
  EXPECT_EQ(source.Log().Closes(), 1);
  EXPECT_TRUE(page.combo->IsEnabled());
}

TEST_F(ControlScannerTest, ScanWithCallbackTakesTheFeederWithTheComboDisabled) {
  ScopedScriptedSource source(Script("Desk Scanner", 6));
  Page page(m_kit);
  _IMAGE_EVENT event;
  int sheets = 0;
  // Starts as true so that the check for false passes only if the callback really ran and saw the
  // combo disabled.
  bool comboEnabled = true;
  event.onImages = [&](_IMAGE_EVENT &sheet) {
    FreePageImages(sheet);
    // The callback runs on the scanning thread, so the combo is asked on the UI thread, which
    // ScanFromThread keeps pumping.
    comboEnabled = InvokeOnUiThread([&] { return page.combo->IsEnabled(); });
    return ++sheets;
  };
  EXPECT_GE(ScanFromThread(page, event), 0);
  // Six pages make three sheets of two images.
  EXPECT_EQ(sheets, 3);
  EXPECT_FALSE(comboEnabled);
  EXPECT_TRUE(page.combo->IsEnabled());
  // In TWAIN a transfer count of -1 asks for as many pages as the feeder has.
  EXPECT_EQ(static_cast<TW_INT16>(source.Log().LastSet(CAP_XFERCOUNT)->item), -1);
}

TEST_F(ControlScannerTest, StopEndsTheRunningScanAfterThePageInTransfer) {
  SourceScript script = Script("Desk Scanner", 6);
  std::atomic<bool> inTransfer{false};
  std::atomic<bool> stopped{false};
  // Holds the second page in transfer until Stop has been called, so the stop lands at the same
  // point in every run.
  script.pages[1].onTransfer = [&] {
    inTransfer = true;
    while (!stopped)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ScopedScriptedSource source(std::move(script));
  Page page(m_kit);
  EXPECT_EQ(page.scanner.Stop(), 0); // no scan: nothing to stop

  _IMAGE_EVENT event;
  int sheets = 0;
  event.onImages = [&](_IMAGE_EVENT &sheet) {
    FreePageImages(sheet);
    return ++sheets;
  };
  const int result = ScanFromThread(page, event, [&] {
    if (!inTransfer)
      return false;
    page.scanner.Stop();
    // Set only after Stop has returned; the other way round the page could finish and the scan go
    // on before the stop was known.
    stopped = true;
    return true;
  });
  EXPECT_EQ(result, 2); // stopped at the image after the first sheet
  // The page in transfer still completes, so pages one and two make a whole sheet and reach the
  // callback.
  EXPECT_EQ(sheets, 1);
  EXPECT_EQ(source.Log().PagesTransferred(), 2);
  // The reset tells the source to drop the four pages still waiting in the feeder.
  EXPECT_EQ(source.Log().Count(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET), 1);
}

TEST_F(ControlScannerTest, WindowMessagesReachTheScanningThreadWhileItWaitsForTheSource) {
  // Enabled with its dialog, the source stays quiet afterwards: the scan waits in its
  // message loop.
  SourceScript script = Script("Desk Scanner", 2);
  script.enableEvent = MSG_NULL;
  ScopedScriptedSource source(std::move(script));
  // Answers the source's dialog with Scan at once, so that no real dialog has to be served.
  twain::ScopedDialogProviders dialogs(
      {[](const twain::SourceDialogRequest &) { return twain::SourceDialogAnswer::Scan; }, {}});
  Page page(m_kit);
  LRESULT unused = 0;
  // Without a scan there is no source to pass the message to, and it counts as not handled.
  EXPECT_FALSE(page.scanner.ProcessWindowMessage(nullptr, WM_USER + 7, 0, 0, unused)); // no scan

  auto processed = [&] { return source.Log().Count(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT); };
  // The callback below runs again after each pump, and this keeps track of how far it has got.
  int step = 0;
  _IMAGE_EVENT event;
  event.showSourceUI = 1;
  event.onImages = [](_IMAGE_EVENT &sheet) {
    FreePageImages(sheet);
    return 1;
  };
  const int result = ScanFromThread(page, event, [&] {
    // The first processed event shows that the scan has reached its message loop. Messages handed
    // over earlier could miss it.
    if (step == 0 && processed() == 1) { // the source's own event
      // The message is passed on to the scan, yet the answer stays false, so the window goes on
      // handling it as usual.
      EXPECT_FALSE(page.scanner.ProcessWindowMessage(nullptr, WM_USER + 7, 1, 2, unused));
      EXPECT_FALSE(page.scanner.ProcessWindowMessage(nullptr, WM_TIMER, 3, 0, unused));
      step = 1;
    } else if (step == 1 && processed() == 3) {
      PostThreadMessage(m_scanThread, WM_QUIT, 0, 0); // ends the scan's message loop
      step = 2;
    }
    return step == 2;
  });
  EXPECT_EQ(step, 2);
  EXPECT_LT(result, 0); // the source never signalled a transfer
  EXPECT_EQ(source.Log().Closes(), 1);
}

TEST_F(ControlScannerTest, SaneTestDeviceScansIntoTheCallback) {
  ScopedSaneTestDevice device;
  Page page(m_kit);
  // Looked up by name because the test device need not be the first entry in the list.
  const int index = page.IndexOf("frontend-tester (test:0)");
  ASSERT_GE(index, 0);
  m_kit.Choose(page.combo, index);
  _IMAGE_EVENT event;
  event.duplex = 1;
  int sheets = 0;
  event.onImages = [&](_IMAGE_EVENT &sheet) {
    // In a duplex scan a sheet must arrive with both sides filled.
    for (HGLOBAL page : sheet.pageImages)
      EXPECT_NE(page, nullptr);
    FreePageImages(sheet);
    return ++sheets;
  };
  EXPECT_GE(ScanFromThread(page, event), 0);
  EXPECT_EQ(sheets, 5); // the test device's feeder holds ten pages
}

} // namespace
