// Scanning on the paper-scan page: its refusals, a folder of generated sheets through the
// temp cache into the pipeline, the scanner's failures as the operator sees them, a sheet
// from two image files, and the vendor-driver notice with its verified download.
#include "scanpage_fixture.h"

#include "network_test_support.h"

#include <content/result/scanfailures.h>

#include <net/crypto.h>
#include <net/transport.h>

#include <sheetgen/layout.h>
#include <sheetgen/sheet.h>
#include <sheetgen/sheet_template.h>

#include <twain/folder_source.h>
#include <twain/twain.h>

#include <win/folders.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <set>

using namespace scanpagetest;
using twain::testing::ScopedScriptedSource;
using twain::testing::SourceScript;

namespace {

// The text under which the source appears in ComboDevice; tests look up its index by it.
constexpr char kFolderScanner[] = "Folder Scanner";

// The one folder source of this program; each scan reads what the folder holds then.
const fs::path &FeederFolder() {
  // The static initialiser runs once, so the source is registered a single time however many tests
  // ask for the folder. Later calls return the same path, whose contents FillFeeder replaces.
  static const fs::path folder = [] {
    const fs::path made = SuiteFolder() / "feeder";
    fs::create_directories(made);
    twain::AddFolderSource(made, kFolderScanner);
    return made;
  }();
  return folder;
}

// A generated answer sheet's two pages, small enough to pass quickly.
const std::array<cv::Mat, 2> &SheetPages() {
  // Rendered on first use and shared by the tests. A quarter of each side leaves a sixteenth of
  // the pixels to encode and recognise.
  static const std::array<cv::Mat, 2> pages = [] {
    const auto sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
    std::array<cv::Mat, 2> rendered = sheetgen::RenderTemplatePages(sheet);
    for (cv::Mat &page : rendered)
      cv::resize(page, page, cv::Size(), 0.25, 0.25, cv::INTER_AREA);
    return rendered;
  }();
  return pages;
}

// Starts from an empty folder, so sheets of an earlier scan are not fed again.
void FillFeeder(int sheets) {
  fs::remove_all(FeederFolder());
  fs::create_directories(FeederFolder());
  for (int i = 0; i < sheets; ++i)
    for (int side = 0; side < 2; ++side) {
      char name[32];
      // Two sheets give 00_1, 00_2, 01_1, 01_2: in name order each front comes before its back and
      // the sheets follow one another. The padding keeps that order up to 100 sheets.
      std::snprintf(name, sizeof name, "%02d_%d.png", i, side + 1);
      cv::imwrite((FeederFolder() / name).string(), SheetPages()[static_cast<std::size_t>(side)]);
    }
}

// Builds a source whose transfers all succeed, with a different mark value on each page. With 0
// pages the source can be listed and chosen but has nothing to deliver.
SourceScript Pages(const std::string &name, int pages) {
  SourceScript script;
  script.productName = name;
  for (int i = 0; i < pages; ++i)
    script.pages.push_back(
        {twain::testing::DibBytes(twain::testing::MarkedPage(8, static_cast<std::uint8_t>(i + 1))),
         TWCC_SUCCESS,
         {}});
  return script;
}

// Returns -1 when no entry has exactly this text.
int IndexOf(CComboUI *combo, const std::string &text) {
  for (int i = 0; i < combo->GetCount(); ++i)
    if (combo->GetItemAt(i)->GetText() == text)
      return i;
  return -1;
}

std::string FileBytes(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The error code overload makes a missing folder count as 0 instead of throwing.
std::size_t PngsIn(const fs::path &folder) {
  std::size_t count = 0;
  std::error_code ignored;
  for (const auto &entry : fs::directory_iterator(folder, ignored))
    count += entry.path().extension() == ".png";
  return count;
}

} // namespace

TEST_F(ScanPageTest, AScanIsRefusedWhileTheBatchWaitsToBeSubmitted) {
  struct Case {
    bool autoSubmit;
    int rows;
    bool refused;
  };
  OpenPattern();
  // With automatic submission on, one waiting row is enough to refuse. With it off, 299 rows still
  // pass and 300 are refused, which fixes the limit from both sides.
  for (const Case &c : {Case{true, 1, true}, Case{false, 299, false}, Case{false, 300, true}}) {
    SCOPED_TRACE(c.rows);
    // The rows of the previous case go first, so the list holds exactly c.rows.
    Find<CListUI>(page, "ListResult")->RemoveAll();
    AddRows(c.rows);
    Option("CheckAuto")->Selected(c.autoSubmit);
    ReadyToScan();
    // Boxes pile up over the cases, so the old count is the index of the first box this scan
    // raises.
    const std::size_t before = BoxesShown().size();
    ScanToTheEnd();
    ASSERT_GT(BoxesShown().size(), before);
    // Without a scanner an accepted scan ends at once with the scanner's failure.
    EXPECT_EQ(BoxesShown()[before] == "错误: 请先提交数据，再开启扫描", c.refused)
        << BoxesShown()[before];
  }
}

TEST_F(ScanPageTest, EveryGeneratedSheetOfTheFeederReachesThePipelineAfterItsCacheCopy) {
  FillFeeder(3);
  OpenPattern();
  Choose("ComboDevice", IndexOf(Find<CComboUI>(page, "ComboDevice"), kFolderScanner));
  ReadyToScan();
  ScanToTheEnd();
  // The end of the scan thread does not mean the sheets are recognised, so the matches are waited
  // for separately.
  PumpUntil([&] { return page->Matched() == 3; });
  EXPECT_TRUE(BoxesShown().empty()) << BoxesShown().front();
  // State 2 marks a scan that ended well; the failing scans in this file leave 1.
  EXPECT_EQ(page->m_nScanState, 2);
  std::vector<std::size_t> cached = page->cachedWhenMatched;
  // Sheets may be matched in any order, so the counts are sorted before they are compared. For
  // three sheets the smallest must be at least 2, the next at least 4 and the largest at least 6:
  // by the k-th match, k sheets of two pages have been cached.
  std::sort(cached.begin(), cached.end());
  for (std::size_t i = 0; i < cached.size(); ++i)
    EXPECT_GE(cached[i], 2 * (i + 1)) << "both pages of a sheet are cached before it is queued";
  EXPECT_EQ(PngsIn(page->m_strTempCacheDir), 6u);

  EXPECT_EQ(ScanButton()->GetText(), "开始扫描");
  EXPECT_TRUE(ScanButton()->IsEnabled());
  for (const char *name : {"CheckAuto", "CheckExamNo", "CheckReview", "CheckConf"})
    EXPECT_TRUE(Find(page, name)->IsEnabled()) << name;
  EXPECT_TRUE(Find(page, "ComboScanMode")->IsEnabled());
  EXPECT_TRUE(Find(page, "ButtonUpload")->IsEnabled());

  // The next scan keeps the earlier sheets' cache copies; so does a batch whose papers went
  // without taking theirs (as a kill leaves them): only a paper takes its own copies.
  AddPaper();
  // The feeder now holds one sheet instead of three, so the 6 cached pages grow by 2 to 8.
  FillFeeder(1);
  ScanToTheEnd();
  PumpUntil([&] { return page->Matched() == 4; });
  EXPECT_EQ(PngsIn(page->m_strTempCacheDir), 8u);
  // The last paper is the UI's once the worker has posted it and the UI has taken the post:
  // freed before that, the post would reach a dead paper.
  PumpUntil([&] { return page->m_nRunning == 0; });
  kit->PumpUntilIdle();
  WaitForSingleObject(page->m_hmData, INFINITE);
  // Deleting the nodes directly leaves their cache files on disk. The 10 after the next scan shows
  // it: the 8 earlier copies and 2 new ones.
  for (_RESULT_NODE *node : page->m_lsResult)
    delete node;
  page->m_lsResult.clear();
  ReleaseMutex(page->m_hmData);
  ScanToTheEnd();
  PumpUntil([&] { return page->Matched() == 5; });
  EXPECT_EQ(PngsIn(page->m_strTempCacheDir), 10u);
}

TEST_F(ScanPageTest, EachSheetIsEncodedOnceIntoItsOwnCacheCopiesThatTheScanImageCopiesRepeat) {
  FillFeeder(3);
  OpenPattern();
  Choose("ComboDevice", IndexOf(Find<CComboUI>(page, "ComboDevice"), kFolderScanner));
  ReadyToScan();
  // Built after ReadyToScan, which sets m_strDataDir to the test's own folder.
  const fs::path scanImage = fs::path(page->m_strDataDir) / "ScanImage";
  ScanToTheEnd();
  PumpUntil([&] { return page->Matched() == 3; });

  // Each paper knows its own two cache copies (deleting it deletes those and no others),
  // and they hold the scanned pages pixel for pixel.
  std::set<std::string> copies;
  for (const std::vector<std::string> &files : page->cacheFilesMatched) {
    // One copy for each side; the loop over the sides below also indexes entries 0 and 1 of this
    // vector.
    ASSERT_EQ(files.size(), 2u);
    for (const std::string &file : files) {
      EXPECT_TRUE(fs::exists(file)) << file;
      EXPECT_TRUE(copies.insert(file).second) << file << " is another paper's copy too";
    }
  }
  // Holds contents, not names. The three sheets are fed from the same two pages, so equal files
  // fall together here and the later check asks only whether a content is present.
  std::set<std::string> cachedBytes;
  for (const std::string &file : copies)
    cachedBytes.insert(FileBytes(file));
  for (int side = 0; side < 2; ++side) {
    // The template is not scanned in colour: the scanner delivers the pages grey.
    const cv::Mat scanned = cv::imread(page->cacheFilesMatched[0][side], cv::IMREAD_UNCHANGED);
    cv::Mat fed;
    // The reference gets the same reduction to one channel, or the type check below would fail
    // before a pixel is compared.
    cv::cvtColor(SheetPages()[static_cast<std::size_t>(side)], fed, cv::COLOR_BGR2GRAY);
    // Size and type are asserted first because comparing matrices element by element needs both to
    // agree.
    ASSERT_EQ(scanned.size(), fed.size());
    ASSERT_EQ(scanned.type(), fed.type());
    EXPECT_EQ(cv::countNonZero(scanned != fed), 0) << "side " << side;
  }
  // The ScanImage copies are the cache copies' bytes: each page is encoded once.
  PumpUntil([&] { return page->m_nRunning == 0; });
  // The loop alone would pass on an empty folder, so the files are counted too: 3 sheets with 2
  // pages make 6.
  std::size_t scanImages = 0;
  for (const auto &entry : fs::directory_iterator(scanImage)) {
    ++scanImages;
    EXPECT_EQ(cachedBytes.count(FileBytes(entry.path())), 1u) << entry.path();
  }
  EXPECT_EQ(scanImages, 6u);
}

TEST_F(ScanPageTest, AFeederFileThatIsNoImageEndsTheScanWithOneBoxAndKeepsTheSheetsBefore) {
  // Sheet 00 is a real one. The two files of sheet 01 are then overlaid with plain text, so the
  // failure comes after one good sheet.
  FillFeeder(1);
  std::ofstream(FeederFolder() / "01_1.png") << "not an image";
  std::ofstream(FeederFolder() / "01_2.png") << "not an image";
  OpenPattern();
  Choose("ComboDevice", IndexOf(Find<CComboUI>(page, "ComboDevice"), kFolderScanner));
  ReadyToScan();
  ScanToTheEnd();
  PumpUntil([&] { return page->Matched() == 1; });
  ASSERT_EQ(BoxesShown().size(), 1u);
  // rfind from position 0 compares the beginning only, so the message may carry further detail
  // after this text.
  EXPECT_EQ(BoxesShown()[0].rfind("错误: 启动扫描仪失败", 0), 0u) << BoxesShown()[0];
  EXPECT_EQ(page->m_nScanState, 1) << "a failed scan does not count as ended well";
  EXPECT_GE(PngsIn(page->m_strTempCacheDir), 2u);
}

// The six codes from -0x1F000 to -0x1A000 lie 0x1000 apart and have captions 01 to 06. Their
// neighbours on either side, -0x20000 and -0x19000, fall back to the general text with an empty
// caption. For -1223 both strings are empty.
TEST(ScanFailures, EachCodeHasItsTextAndCaption) {
  struct Case {
    int code;
    const char *message;
    const char *caption;
  };
  const Case cases[] = {
      {-1, "启动扫描仪失败", "错误"},
      {-1200, "启动扫描仪失败", "错误"},
      {-11, "端口被占用，请稍后再试。", "错误"},
      {-0x1F000, "启动扫描仪失败：自动修正歪斜配置异常", "异常提示01"},
      {-0x1E000, "启动扫描仪失败：彩色参数配置异常", "异常提示02"},
      {-0x1D000, "启动扫描仪失败：灰色参数配置异常", "异常提示03"},
      {-0x1C000, "启动扫描仪失败：DPI参数配置异常", "异常提示04"},
      {-0x1B000, "启动扫描仪失败：DPI参数配置异常", "异常提示05"},
      {-0x1A000, "启动扫描仪失败：是否禁用扫描仪配置异常", "异常提示06"},
      {-0x20000, "启动扫描仪失败", ""},
      {-0x19000, "启动扫描仪失败", ""},
      {-1223, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    const ScanFailure failure = DescribeScanFailure(c.code);
    EXPECT_EQ(failure.message, c.message);
    EXPECT_EQ(failure.caption, c.caption);
  }
}

TEST_F(ScanPageTest, TheScannersRefusedSettingsReachTheOperatorWithTheirCaptions) {
  struct Case {
    TW_UINT16 cap;
    const char *box;
  };
  const Case cases[] = {
      {ICAP_AUTOMATICDESKEW, "异常提示01: 启动扫描仪失败：自动修正歪斜配置异常"},
      {ICAP_PIXELTYPE, "异常提示03: 启动扫描仪失败：灰色参数配置异常"},
      {ICAP_XRESOLUTION, "异常提示04: 启动扫描仪失败：DPI参数配置异常"},
      {ICAP_YRESOLUTION, "异常提示05: 启动扫描仪失败：DPI参数配置异常"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.box);
    SourceScript script = Pages("Refusing Scanner", 2);
    // Just this one capability is refused, so the box can be traced to a single setting.
    script.setAnswers[c.cap] = TWCC_CAPUNSUPPORTED;
    // The source is registered before the page is opened, so that the page's device list includes
    // it.
    ScopedScriptedSource refusing(script);
    OpenPattern();
    Choose("ComboDevice", IndexOf(Find<CComboUI>(page, "ComboDevice"), "Refusing Scanner"));
    ReadyToScan();
    const std::size_t before = BoxesShown().size();
    ScanToTheEnd();
    // A refused setting gives exactly one box and no second, general one.
    ASSERT_EQ(BoxesShown().size(), before + 1);
    EXPECT_EQ(BoxesShown().back(), c.box);
    EXPECT_EQ(page->m_nScanState, 1);
    // The page goes before the scripted source leaves scope, and the next round opens a new one
    // with its own source.
    host->RemovePage();
    Settle();
  }
}

TEST_F(ScanPageTest, StoppingAScanShowsNoFailure) {
  // The first page's transfer blocks on this promise, so the stop click is certain to fall in the
  // middle of a scan and not after a fast one.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Set from within the transfer and polled by the UI loop, hence atomic.
  std::atomic<bool> transferring{false};
  SourceScript script = Pages("Slow Scanner", 4);
  script.pages[0].onTransfer = [&] {
    transferring = true;
    released.wait();
  };
  ScopedScriptedSource slow(script);
  OpenPattern();
  Choose("ComboDevice", IndexOf(Find<CComboUI>(page, "ComboDevice"), "Slow Scanner"));
  ReadyToScan();
  // ScanToTheEnd would not do here: it pumps until the button's tag is 0 again, which cannot
  // happen while the transfer is held.
  kit->Click(ScanButton());
  PumpUntil([&] { return transferring.load(); });
  EXPECT_EQ(ScanButton()->GetText(), "停止扫描");
  kit->Click(ScanButton()); // stop
  // After the stop the button stays disabled while the transfer is still held, so no new scan can
  // be started over the old one.
  EXPECT_FALSE(ScanButton()->IsEnabled());
  // The stop records -1. DescribeScanFailure has a text for that code, yet no box may appear for
  // it.
  EXPECT_EQ(page->m_nFirstError, -1);
  // Released only after the stopping state has been checked; the scan can then end and the tag
  // return to 0.
  release.set_value();
  PumpUntil([&] { return ScanButton()->GetTag() == 0; });
  Settle();
  EXPECT_TRUE(BoxesShown().empty()) << BoxesShown().front();
  EXPECT_TRUE(ScanButton()->IsEnabled());
}

TEST_F(ScanPageTest, TheTestOptionTakesOneSheetFromTwoChosenImageFiles) {
  const fs::path front = SuiteFolder() / "front.png";
  const fs::path back = SuiteFolder() / "back.png";
  cv::imwrite(front.string(), SheetPages()[0]);
  cv::imwrite(back.string(), SheetPages()[1]);
  OpenPattern();
  Option("CheckTest")->Selected(true);
  ReadyToScan();
  // Each file dialog takes the next entry of the queue, so the front has to stand before the back.
  chosenFiles = {front.string(), back.string()};
  ScanToTheEnd();
  PumpUntil([&] { return page->Matched() == 1; });
  EXPECT_TRUE(BoxesShown().empty());
  EXPECT_EQ(page->m_nScanState, 2);

  // A cancelled dialog adds nothing and fails the scan.
  chosenFiles = {front.string()};
  // The first dialog gets the front; the second finds the queue empty, which the fixture answers
  // as a cancel.
  ScanToTheEnd();
  EXPECT_EQ(BoxesShown(), (std::vector<std::string>{"错误: 启动扫描仪失败"}));
  EXPECT_EQ(page->m_nScanState, 1);
  // The count stays at the earlier scan's 1: a front without its back never reaches recognition.
  EXPECT_EQ(page->Matched(), 1u);
}

// 4.52 itself is not old, and a third part as in 4.52.10100 does not change that. "4" and "4.x"
// count as old because no minor number of at least 52 can be read from them.
TEST(VendorDriver, VersionsBelow452AreOld) {
  for (const auto &[version, old] : std::vector<std::pair<std::string, bool>>{{"4.52", false},
                                                                              {"5.0", false},
                                                                              {"4.52.10100", false},
                                                                              {"4.51", true},
                                                                              {"3.3", true},
                                                                              {"4", true},
                                                                              {"4.x", true}}) {
    EXPECT_EQ(IsVendorDriverOld(version), old) << version;
  }
  // The standard test vector for SHA-256, in lower-case hex. The upgrade test builds its expected
  // digest with the same function.
  EXPECT_EQ(net::Sha256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The two environment variables, the transport options and the driver folder outlive a single test
// in this process. The variables are cleared before and after each test, the other two afterwards,
// so no test inherits another's set-up.
class DriverNoticeTest : public ScanPageTest {
protected:
  void SetUp() override {
    ScanPageTest::SetUp();
    ::unsetenv(kDriverUrlEnvironment);
    ::unsetenv(kDriverShaEnvironment);
  }
  void TearDown() override {
    ::unsetenv(kDriverUrlEnvironment);
    ::unsetenv(kDriverShaEnvironment);
    net::SetTransportOptions({});
    std::error_code ignored;
    fs::remove_all(win::WritableProgramFolder("varnel") / "driver", ignored);
    ScanPageTest::TearDown();
  }
  // Writes the driver's version into the machine registry that the fixture points XDG_CONFIG_DIRS
  // at. The file is rewritten on each call, so the last version given is the one a check finds.
  static void InstalledVersion(const std::string &version) {
    const fs::path machine = SuiteFolder() / "machine" / "varnel";
    fs::create_directories(machine);
    std::ofstream(machine / "machine-registry.ini")
        << "[SOFTWARE\\HuaGoScan]\nAppVersion=" << version << "\n";
  }
  // Runs a check and waits for it; the notice is answered with the button (if it comes).
  int Check(const char *button) {
    int notices = 0;
    // Installed before the check starts, because the notice is modal and its button has to be
    // clicked from inside it.
    kit->OnModal([&](CWindowWnd &window) {
      ++notices;
      auto &dialog = dynamic_cast<WindowImplBase &>(window);
      kit->Click(kit->Find(dialog, button));
    });
    page->StartDriverCheck();
    // Every check thread has ended and the UI has settled before the count is read, so 0 means
    // that no notice came and not that it is late.
    page->WaitDriverChecks();
    Settle();
    // The handler refers to the local counter and must not outlive this call.
    kit->OnModal({});
    return notices;
  }
  // Choosing the vendor's scanner can start a check by itself. Callers therefore install version
  // 5.0 beforehand, which keeps that check silent, and wait for it here.
  void ChooseVendorScanner() {
    Choose("ComboDevice", IndexOf(Find<CComboUI>(page, "ComboDevice"), "HUAGOSCAN G100 TWAIN"));
    page->WaitDriverChecks();
  }
};

TEST_F(DriverNoticeTest, AnOldDriverIsNoticedUntilTheOperatorDeclines) {
  // Never scanned from, so it needs no pages; it only has to be in the device list under the
  // vendor's name.
  ScopedScriptedSource vendor(Pages("HUAGOSCAN G100 TWAIN", 0));
  InstalledVersion("5.0");
  OpenPattern();
  ChooseVendorScanner();
  for (const auto &[version, notices] : std::vector<std::pair<std::string, int>>{
           {"4.52", 0}, {"5.0", 0}, {"4.51", 1}, {"3.3", 1}, {"4", 1}}) {
    SCOPED_TRACE(version);
    InstalledVersion(version);
    // ButtonLater in one round sets this flag, which would silence the notice in the next.
    DriverNoticeFlags().declined = false;
    EXPECT_EQ(Check("ButtonLater"), notices);
    // The flag is set by the answer to a notice: for 4.52 and 5.0 none came, so it stays false.
    EXPECT_EQ(DriverNoticeFlags().declined.load(), notices == 1);
  }
  // Version "4" is still installed from the last round and is old, so the flag alone holds the
  // notice back.
  EXPECT_EQ(Check("ButtonLater"), 0) << "declined: not again in this run";
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(DriverNoticeFlags().busy);
}

TEST_F(DriverNoticeTest, UpgradingRunsTheInstallerOnlyWhenItsAddressAndDigestAreConfigured) {
  devserver::DevServer platform;
  platform.Start(TestFixture());
  const std::string installer = "installer of the vendor's driver";
  // The same path is appended to the server's base address below to form the configured download
  // address.
  platform.State().PutObject("varn-dev/driver/setup.bin", installer);
  net::TransportOptions transport;
  // The test server is reached over plain HTTP on the loopback address, which the transport has to
  // be told to allow.
  transport.allowLoopbackHttp = true;
  net::SetTransportOptions(transport);

  ScopedScriptedSource vendor(Pages("HUAGOSCAN G100 TWAIN", 0));
  InstalledVersion("5.0");
  OpenPattern();
  ChooseVendorScanner();
  // Lowered only after the scanner was chosen, so the notices counted below come from the explicit
  // checks.
  InstalledVersion("4.1");
  const fs::path saved = win::WritableProgramFolder("varnel") / "driver" / kDriverInstallerName;

  // Not configured: the overlay comes and goes, nothing is fetched or started.
  EXPECT_EQ(Check("ButtonUpgrade"), 1);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(host->busy.back(), 0u) << "the overlay is gone";

  // A digest that does not match: nothing is started.
  ::setenv(kDriverUrlEnvironment, (platform.BaseUrl("") + "/varn-dev/driver/setup.bin").c_str(), 1);
  ::setenv(kDriverShaEnvironment, std::string(64, '0').c_str(), 1);
  EXPECT_EQ(Check("ButtonUpgrade"), 1);
  EXPECT_TRUE(started.empty());

  ::setenv(kDriverShaEnvironment, net::Sha256Hex(installer).c_str(), 1);
  EXPECT_EQ(Check("ButtonUpgrade"), 1);
  // One start over all three upgrades: the two earlier attempts left the list empty.
  ASSERT_EQ(started.size(), 1u);
  // The installer is started from the file saved in the program's writable folder, with no further
  // arguments.
  EXPECT_EQ(started[0], (std::vector<std::string>{saved.string()}));
  std::ifstream file(saved, std::ios::binary);
  // What was saved is byte for byte what the server holds, the content over which the configured
  // digest was computed.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), installer);
  EXPECT_EQ(host->busy.back(), 0u);
  EXPECT_FALSE(DriverNoticeFlags().declined);
}
