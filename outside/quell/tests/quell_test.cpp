// libquell's C interface over the source manager: a folder source of generated pages, scripted
// sources for stops, failures and the source's dialog, and SANE's test device.
#include <quell.h>

#include <twain/dib.h>
#include <twain/folder_source.h>
#include <twain/source_dialog.h>
#include <twain/testing/scripted_source.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using twain::testing::DibBytes;
using twain::testing::MarkedPage;

// The process id keeps test runs going on at the same time out of each other's folder.
fs::path SaneFolder() {
  return fs::temp_directory_path() / ("quell-sane-" + std::to_string(::getpid()));
}

// Sets up the SANE test backend once before the first test and removes its folder after the last,
// so the tests share one configuration.
class SaneEnvironment : public ::testing::Environment {
public:
  void SetUp() override { twain::testing::UseSaneTestBackend(SaneFolder().string()); }
  void TearDown() override { fs::remove_all(SaneFolder()); }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment and deletes it.
const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new SaneEnvironment);

// What the callbacks saw: the callbacks are plain functions, so they write here.
std::vector<std::vector<unsigned char>> g_pages;
int g_stopAsked = 0;
int g_stopAfter = -1; // pages after which the stop callback answers true; -1 never

// Copies the bytes, since the session's buffer lasts only for the page being delivered.
void KeepPage(const unsigned char *data, unsigned int length) {
  g_pages.emplace_back(data, data + length);
}

bool StopWhenAsked() {
  ++g_stopAsked;
  // With g_stopAfter at 1, the first question after one kept page answers true; with -1 the calls
  // are counted but the answer stays false.
  return g_stopAfter >= 0 && static_cast<int>(g_pages.size()) >= g_stopAfter;
}

BITMAPINFOHEADER InfoOf(const std::vector<unsigned char> &bmp) {
  BITMAPINFOHEADER info{};
  // The info header follows the 14-byte file header, so it is not aligned for direct access and is
  // copied out instead.
  std::memcpy(&info, bmp.data() + sizeof(BITMAPFILEHEADER), sizeof info);
  return info;
}

// The first pixel's grey of a BMP file of 8-bit grey.
int FirstMark(const std::vector<unsigned char> &bmp) {
  BITMAPFILEHEADER file{};
  std::memcpy(&file, bmp.data(), sizeof file);
  const auto info = InfoOf(bmp);
  // For a page 64 pixels wide and 40 high at 8 bits, a row takes 64 bytes and the top row starts
  // 39 rows past bfOffBits. This relies on a positive biHeight.
  const std::size_t stride = twain::DibStride(info.biWidth, info.biBitCount);
  // Bottom row first: the top row is the last.
  return bmp[file.bfOffBits + stride * (info.biHeight - 1)];
}

// The id connectScan lists for the name, or nothing.
std::optional<int> ListedId(const std::string &name) {
  // Listing also connects, so the tests call this before setup and again after a disconnect.
  const char *text = connectScan();
  if (text == nullptr)
    return std::nullopt;
  for (const auto &source : nlohmann::json::parse(text))
    if (source.at("ProductName") == name)
      return source.at("Id").get<int>();
  return std::nullopt;
}

// Gives each test fresh callback records and a folder of its own, and undoes the connection and
// the folder source afterwards.
class QuellTest : public ::testing::Test {
protected:
  void SetUp() override {
    initScanner();
    setImageCallback(KeepPage);
    setStopCallback(StopWhenAsked);
    g_pages.clear();
    g_stopAsked = 0;
    g_stopAfter = -1;
    // The process id and test name make the folder unique; anything left there by an earlier run
    // is removed first, so stray pages cannot join the scan.
    m_folder = fs::temp_directory_path() /
               ("quell-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
  }
  void TearDown() override {
    // Disconnects first, so that no session is using the folder source when its provider and files
    // go. A zero token means the test added none.
    disconnectScan();
    if (m_token)
      twain::RemoveSourceProvider(m_token);
    fs::remove_all(m_folder);
  }

  // Blank pages whose first pixel tells them apart, as BMP files in the folder source.
  int FolderSource(const std::string &name, std::initializer_list<std::uint8_t> marks) {
    // Numbers the files in the order of the marks: page-0.bmp holds the first one.
    int index = 0;
    for (std::uint8_t mark : marks)
      EXPECT_TRUE(twain::testing::WritePageFile(
          (m_folder / ("page-" + std::to_string(index++) + ".bmp")).string(),
          MarkedPage(8, mark, 64, 40)));
    // The pages are written before the source is added. Only one token is kept, so a test can add
    // one folder source and have it removed.
    m_token = twain::AddFolderSource(m_folder, name);
    const auto id = ListedId(name);
    EXPECT_TRUE(id) << name << " is not listed";
    // An unlisted source gives -1, an id that startScan refuses.
    return id.value_or(-1);
  }

  fs::path m_folder;
  int m_token = 0;
};

TEST_F(QuellTest, ScansTheFolderSourcesPagesInOrderUpToTheCount) {
  struct Case {
    int pageCount;
    bool redEnhance;
    std::vector<int> marks;
    int bits;
  };
  // The folder holds five sheets and no case asks for more than four, so it is the page count that
  // ends the scan, not an empty feeder. Red enhancement is expected to bring 24-bit pages.
  const Case cases[] = {
      {2, false, {10, 20}, 8}, {4, false, {10, 20, 30, 40}, 8}, {4, true, {10, 20, 30, 40}, 24}};
  const int id = FolderSource("Blank sheets", {10, 20, 30, 40, 50});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pageCount);
    g_pages.clear();
    // Each case ends with a disconnect, so the next must connect again before setup. The id from
    // the first listing is used throughout.
    ASSERT_TRUE(ListedId("Blank sheets"));
    ASSERT_TRUE(setup(c.pageCount, false, c.redEnhance, false, 0));
    EXPECT_TRUE(startScan(id, 0));
    disconnectScan();
    ASSERT_EQ(g_pages.size(), c.marks.size());
    for (std::size_t i = 0; i < g_pages.size(); ++i) {
      ASSERT_EQ(g_pages[i][0], 'B');
      const auto info = InfoOf(g_pages[i]);
      EXPECT_EQ(info.biWidth, 64);
      EXPECT_EQ(info.biBitCount, c.bits);
      // FirstMark reads one grey byte per pixel, so the marks are compared only for 8-bit pages.
      if (c.bits == 8) {
        EXPECT_EQ(FirstMark(g_pages[i]), c.marks[i]);
      }
    }
  }
}

TEST_F(QuellTest, RefusesWhatCannotRun) {
  // Nothing has called connectScan yet in this test; FolderSource below does so through ListedId.
  EXPECT_FALSE(setup(2, false, false, false, 0)) << "not connected";
  EXPECT_FALSE(startScan(1, 0)) << "not connected";
  const int empty = FolderSource("No paper", {});
  EXPECT_FALSE(setup(0, false, false, false, 0));
  // Valid settings are in place from here, so the next three refusals come from the source or its
  // id.
  ASSERT_TRUE(setup(2, false, false, false, 0));
  EXPECT_FALSE(startScan(empty, 0)) << "nothing in the feeder";
  EXPECT_FALSE(startScan(999999, 0)) << "no such source";
  EXPECT_FALSE(startScan(-1, 0));
  disconnectScan();
  EXPECT_FALSE(startScan(empty, 0)) << "disconnected";
  EXPECT_TRUE(g_pages.empty());
}

TEST_F(QuellTest, AsksTheStopCallbackBetweenPages) {
  twain::testing::SourceScript script;
  script.productName = "Stoppable";
  for (std::uint8_t mark : {1, 2, 3})
    script.pages.push_back({DibBytes(MarkedPage(8, mark)), TWCC_SUCCESS, {}});
  twain::testing::ScopedScriptedSource source(script);
  const auto id = ListedId("Stoppable");
  ASSERT_TRUE(id);
  // Three pages are scripted and four requested, so only the callback can end the scan after the
  // first. It is asked once, with two pages still pending.
  g_stopAfter = 1;
  ASSERT_TRUE(setup(4, false, false, false, 0));
  EXPECT_TRUE(startScan(*id, 0));
  EXPECT_EQ(g_pages.size(), 1u);
  EXPECT_EQ(g_stopAsked, 1);
  const auto duplex = source.Log().LastSet(CAP_DUPLEXENABLED);
  ASSERT_TRUE(duplex);
  // Duplex is requested without any setting for it; 1 is TRUE.
  EXPECT_EQ(duplex->item, 1u);
  const auto resolution = source.Log().LastSet(ICAP_YRESOLUTION);
  ASSERT_TRUE(resolution);
  EXPECT_EQ(resolution->item, ItemFromFix32(DoubleToFix32(200)));
  EXPECT_EQ(source.Log().Closes(), source.Log().Opens()) << "the source is closed again";
}

TEST_F(QuellTest, AFailedPageEndsTheScanAsFailedAfterTheGoodOnes) {
  twain::testing::SourceScript script;
  script.productName = "Jamming";
  script.pages.push_back({DibBytes(MarkedPage(8, 1)), TWCC_SUCCESS, {}});
  // The jam on the second page makes its transfer fail, so the scan returns false although the
  // first page has already reached the callback.
  script.pages.push_back({DibBytes(MarkedPage(8, 2)), TWCC_PAPERJAM, {}});
  twain::testing::ScopedScriptedSource source(script);
  const auto id = ListedId("Jamming");
  ASSERT_TRUE(id);
  ASSERT_TRUE(setup(2, false, false, false, 0));
  EXPECT_FALSE(startScan(*id, 0));
  EXPECT_EQ(g_pages.size(), 1u);
}

TEST_F(QuellTest, TheSourcesDialogComesFirstWhenAsked) {
  twain::testing::SourceScript script;
  script.productName = "With dialog";
  script.pages.push_back({DibBytes(MarkedPage(8, 1)), TWCC_SUCCESS, {}});
  twain::testing::ScopedScriptedSource source(script);
  std::vector<std::string> asked;
  // The provider below captures this by reference, so changing it later changes the dialog's next
  // answer.
  auto answer = twain::SourceDialogAnswer::Cancel;
  twain::ScopedDialogProviders dialogs({[&](const twain::SourceDialogRequest &request) {
                                          asked.push_back(request.productName);
                                          return answer;
                                        },
                                        {}});
  const auto id = ListedId("With dialog");
  ASSERT_TRUE(id);
  ASSERT_TRUE(setup(2, false, false, true, 0));
  EXPECT_TRUE(startScan(*id, 0)) << "a cancelled dialog ends the scan";
  EXPECT_TRUE(g_pages.empty());
  answer = twain::SourceDialogAnswer::Scan;
  // No new setup is needed: the settings survive the cancelled scan.
  EXPECT_TRUE(startScan(*id, 0));
  EXPECT_EQ(g_pages.size(), 1u);
  EXPECT_EQ(asked, (std::vector<std::string>{"With dialog", "With dialog"}));
  // The same source is scanned without its dialog, so the count of requests must stay at two.
  ASSERT_TRUE(setup(2, false, false, false, 0));
  EXPECT_TRUE(startScan(*id, 0));
  EXPECT_EQ(asked.size(), 2u) << "no dialog without show_ui";
}

TEST_F(QuellTest, ScansFromSanesTestDevice) {
  const auto id = ListedId("frontend-tester (test:0)");
  ASSERT_TRUE(id);
  ASSERT_TRUE(setup(2, false, false, false, 0));
  EXPECT_TRUE(startScan(*id, 0));
  ASSERT_EQ(g_pages.size(), 2u);
  EXPECT_EQ(InfoOf(g_pages[0]).biBitCount, 8);
  // 30 / 25.4 * 200 is about 236.2 pixels; the tolerance of 3 leaves room for the device's
  // rounding.
  EXPECT_NEAR(InfoOf(g_pages[0]).biWidth, 236, 3); // 30 mm at 200 dpi
}

} // namespace
