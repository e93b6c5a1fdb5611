// The folder source: image files fed in name order, converted to the pixel type asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <QImage>

#include <twain/folder_source.h>
#include <twain/source.h>
#include <twain/testing/scripted_source.h>

#include "dsm_client.h"

namespace twain {
namespace {

// Feeds real image files from a temporary folder through the source manager and checks order,
// depth and grey values of the DIBs that come out. A test writes its pages, registers the folder
// with AddSource, and opens the id it returns with a DsmClient. The client lives in the test body,
// so it has closed the manager before TearDown removes the provider and then the files. The token
// holds one registration, so a test calls AddSource once. Pages are filled with a single colour,
// which lets FirstSample identify them from one byte.
class FolderSourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_folder = std::filesystem::temp_directory_path() /
               ("twain-folder-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process id and test name make the folder unique among running tests; a leftover from an
    // earlier process with the same id is cleared first.
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directories(m_folder);
  }
  void TearDown() override {
    // Zero means that no source was registered, as when a test fails before AddSource.
    if (m_token)
      RemoveSourceProvider(m_token);
    std::filesystem::remove_all(m_folder);
  }

  void WritePage(const std::string &name, int grey, bool colour = false) {
    QImage image(12, 6, colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    image.fill(colour ? QColor(grey, 0, 0) : QColor(grey, grey, grey));
    image.setDotsPerMeterX(7874); // 200 dpi
    image.setDotsPerMeterY(7874);
    // A failed assertion here returns from this helper only; the calling test runs on.
    ASSERT_TRUE(image.save(QString::fromStdString((m_folder / name).string())));
  }

  std::string AddSource(const std::string &name) {
    m_token = AddFolderSource(m_folder, name);
    return testing::ListedSourceId(name);
  }

  std::filesystem::path m_folder;
  int m_token = 0;
};

// Reads the first byte after the palette: offset 1064 with 256 grey entries, 40 with none. That is
// the bottom row, which is as good as the top one for a uniform page. In a 24-bit page the byte is
// blue, so it equals the grey level only for grey images.
std::uint8_t FirstSample(const std::vector<std::uint8_t> &dib) {
  const auto info = test::InfoOf(dib);
  return dib[40 + 4 * info.biClrUsed];
}

TEST_F(FolderSourceTest, FeedsImagesInNameOrderAsPixelTypeAsked) {
  // Written out of name order, so that feeding in order of creation would fail the checks below.
  WritePage("sheet-02.png", 20);
  WritePage("sheet-01.png", 10);
  WritePage("sheet-03.jpg", 200, true);
  std::ofstream(m_folder / "notes.txt") << "not a page";
  const std::string id = AddSource("Folder order");
  ASSERT_FALSE(id.empty());

  test::DsmClient dsm;
  ASSERT_EQ(dsm.Open(id), TWRC_SUCCESS);
  ASSERT_EQ(dsm.Set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
  EXPECT_EQ(dsm.Get(CAP_FEEDERLOADED), 1u);
  ASSERT_EQ(dsm.Enable(), TWRC_SUCCESS);
  EXPECT_EQ(dsm.NextEvent(), MSG_XFERREADY);
  auto pages = dsm.TransferAll();
  ASSERT_EQ(pages.size(), 3u);
  for (auto &page : pages) {
    EXPECT_EQ(+test::InfoOf(page).biBitCount, 8);
    EXPECT_EQ(+test::InfoOf(page).biWidth, 12);
    EXPECT_EQ(+test::InfoOf(page).biXPelsPerMeter, 7874);
  }
  EXPECT_EQ(FirstSample(pages[0]), 10);
  EXPECT_EQ(FirstSample(pages[1]), 20);
  // Red 200 gives 0.299 * 200 = 60, and JPEG coding may shift it slightly.
  EXPECT_NEAR(FirstSample(pages[2]), 60, 3); // the red page in grey
  EXPECT_EQ(dsm.Get(CAP_FEEDERLOADED), 0u);
}

TEST_F(FolderSourceTest, ColourPagesAndAnEmptyFolder) {
  const std::string id = AddSource("Folder empty");
  test::DsmClient dsm;
  ASSERT_EQ(dsm.Open(id), TWRC_SUCCESS);
  // The empty folder shows only when enabling: opening succeeds, and the condition code then tells
  // why no scan starts.
  EXPECT_EQ(dsm.Enable(), TWRC_FAILURE);
  EXPECT_EQ(dsm.Condition(), TWCC_NOMEDIA);
  dsm.Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &dsm.source);

  WritePage("a.png", 90);
  ASSERT_EQ(dsm.Open(id), TWRC_SUCCESS); // each opening loads the folder anew
  ASSERT_EQ(dsm.Set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_SUCCESS);
  ASSERT_EQ(dsm.Enable(), TWRC_SUCCESS);
  ASSERT_EQ(dsm.NextEvent(), MSG_XFERREADY);
  auto pages = dsm.TransferAll();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(+test::InfoOf(pages[0]).biBitCount, 24);
}

// Pages are decoded ahead of their transfers: a scan stopped part way and started again in
// another pixel type goes on at the page it stopped before, in the type then asked for.
TEST_F(FolderSourceTest, AScanStartedAgainGoesOnAtItsNextPageInTheTypeThenAsked) {
  for (int page = 1; page <= 6; ++page)
    WritePage("sheet-0" + std::to_string(page) + ".png", 10 * page);
  const std::string id = AddSource("Folder again");
  test::DsmClient dsm;
  ASSERT_EQ(dsm.Open(id), TWRC_SUCCESS);
  ASSERT_EQ(dsm.Set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
  ASSERT_EQ(dsm.Enable(), TWRC_SUCCESS);
  ASSERT_EQ(dsm.NextEvent(), MSG_XFERREADY);
  for (int page = 1; page <= 2; ++page) {
    TW_HANDLE dib = nullptr;
    ASSERT_EQ(dsm.Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
    win::UniqueHGlobal block(dib);
    win::GlobalLockGuard lock(block.get());
    const auto *bytes = static_cast<const std::uint8_t *>(lock.data());
    const std::vector<std::uint8_t> taken(bytes, bytes + lock.size());
    EXPECT_EQ(+test::InfoOf(taken).biBitCount, 8);
    EXPECT_EQ(FirstSample(taken), 10 * page);
    TW_PENDINGXFERS pending{};
    ASSERT_EQ(dsm.Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
    // Only zero means that nothing is left, so the test does not expect an exact count.
    ASSERT_NE(pending.Count, 0);
  }
  // The way back to changing settings has a fixed order: the reset drops the pending transfers,
  // then disabling returns the source to the state where capabilities can be set.
  TW_PENDINGXFERS discarded{};
  ASSERT_EQ(dsm.Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &discarded), TWRC_SUCCESS);
  ASSERT_EQ(dsm.Source(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &dsm.ui), TWRC_SUCCESS);

  ASSERT_EQ(dsm.Set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_RGB), TWRC_SUCCESS);
  ASSERT_EQ(dsm.Enable(), TWRC_SUCCESS);
  ASSERT_EQ(dsm.NextEvent(), MSG_XFERREADY);
  const auto pages = dsm.TransferAll();
  ASSERT_EQ(pages.size(), 4u);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(+test::InfoOf(pages[i]).biBitCount, 24);
    // Two of six pages were taken, so index 0 is the third sheet with grey 30 and index 3 the
    // sixth with 60.
    EXPECT_EQ(FirstSample(pages[i]), 10 * (i + 3));
  }
}

} // namespace
} // namespace twain
