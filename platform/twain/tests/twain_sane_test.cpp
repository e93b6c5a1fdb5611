// SANE devices through the manager, with SANE's own test backend.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <twain/testing/scripted_source.h>

#include "dsm_client.h"

namespace twain {
namespace {

// Scans from the virtual device of SANE's test backend, so the whole path from capabilities to
// DIBs runs without hardware. The environment writes the backend's configuration folder before the
// first test and removes it after the last. SaneFolder depends only on the process id and so names
// the same folder at each call, as SANE needs within one process. Tests find the device through
// TestDeviceId, then open it with a client of their own.
std::string SaneFolder() {
  return (std::filesystem::temp_directory_path() / ("twain-sane-" + std::to_string(::getpid())))
      .string();
}

// Every test of this program sees only the test backend.
class SaneEnvironment : public ::testing::Environment {
public:
  void SetUp() override { testing::UseSaneTestBackend(SaneFolder()); }
  void TearDown() override { std::filesystem::remove_all(SaneFolder()); }
};
// Registered while globals are initialised, before the tests run. GoogleTest takes ownership and
// deletes the object, so nothing here may.
const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new SaneEnvironment);

// Uses a short-lived client of its own; the id stays valid for other clients because ids are
// stable across listings.
std::string TestDeviceId() {
  test::DsmClient dsm;
  for (auto &source : dsm.List())
    if (std::string(source.ProductName) == "frontend-tester (test:0)")
      return std::to_string(source.Id);
  // DsmClient::Open cannot take this empty id: std::stoul throws on it.
  return {};
}

TEST(SaneSource, FeederGivesItsTenPages) {
  const std::string id = TestDeviceId();
  ASSERT_FALSE(id.empty());
  test::DsmClient dsm;
  ASSERT_EQ(dsm.Open(id), TWRC_SUCCESS);
  EXPECT_STREQ(dsm.source.Manufacturer, "Noname");
  ASSERT_EQ(dsm.Set(CAP_DUPLEXENABLED, TWTY_BOOL, 1), TWRC_SUCCESS); // paired by arrival
  ASSERT_EQ(dsm.Set(ICAP_AUTOMATICDESKEW, TWTY_BOOL, 1), TWRC_SUCCESS);
  ASSERT_EQ(dsm.Set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
  ASSERT_EQ(dsm.Set(ICAP_XRESOLUTION, TWTY_FIX32, ItemFromFix32(DoubleToFix32(100))), TWRC_SUCCESS);
  EXPECT_EQ(dsm.Set(ICAP_JPEGQUALITY, TWTY_INT16, 85), TWRC_FAILURE);
  EXPECT_EQ(dsm.Condition(), TWCC_CAPUNSUPPORTED);
  ASSERT_EQ(dsm.Enable(), TWRC_SUCCESS);
  EXPECT_EQ(dsm.NextEvent(), MSG_XFERREADY);
  auto pages = dsm.TransferAll();
  // No transfer count is set, so the scan ends when the feeder runs out.
  ASSERT_EQ(pages.size(), 10u);
  const auto info = test::InfoOf(pages[9]);
  EXPECT_EQ(+info.biBitCount, 8);
  EXPECT_NEAR(info.biWidth, 118, 2); // 30 mm at 100 dpi
  EXPECT_NEAR(info.biHeight, 157, 2);
  EXPECT_EQ(+info.biClrUsed, 256u);
}

TEST(SaneSource, ListingWhileAScanThreadHoldsTheDevice) {
  const std::string id = TestDeviceId();
  test::DsmClient scanner;
  ASSERT_EQ(scanner.Open(id), TWRC_SUCCESS);
  ASSERT_EQ(scanner.Enable(), TWRC_SUCCESS);
  // The thread borrows `id` by reference and must be joined before this function returns. An
  // ASSERT between here and the join could return early and destroy a running std::thread, which
  // terminates the program.
  std::thread listing([&] {
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(TestDeviceId(), id); // the same id while the device is open elsewhere
  });
  const auto pages = scanner.TransferAll();
  listing.join();
  EXPECT_EQ(pages.size(), 10u);
}

TEST(SaneSource, ResolutionBecomesTheNearestTheDeviceHas) {
  test::DsmClient dsm;
  ASSERT_EQ(dsm.Open(TestDeviceId()), TWRC_SUCCESS);
  ASSERT_EQ(dsm.Set(ICAP_XRESOLUTION, TWTY_FIX32, ItemFromFix32(DoubleToFix32(5000))),
            TWRC_SUCCESS);
  // The set reports success although 5000 is out of reach; an application learns the value in
  // force only by reading it back.
  EXPECT_EQ(dsm.Get(ICAP_XRESOLUTION), ItemFromFix32(DoubleToFix32(1200)));
}

// One device setup with the pixel type asked of it and the depth expected back; testConf holds
// extra lines for the backend's settings.
struct FormatCase {
  const char *testConf;
  TW_UINT16 pixelType;
  int bits;
};

TEST(SaneSource, PagesComeInThePixelTypeAsked) {
  const FormatCase cases[] = {
      {"depth 16\n", TWPT_GRAY, 8},
      {"mode Color\n", TWPT_RGB, 24},
      {"mode Color\nthree-pass true\n", TWPT_RGB, 24},
      {"depth 1\n", TWPT_BW, 1},
  };
  for (const FormatCase &c : cases) {
    SCOPED_TRACE(c.testConf);
    // Takes effect because no client is open here: the one from the previous turn closed at the
    // end of its scope.
    testing::UseSaneTestBackend(SaneFolder(), std::string("test-picture \"Grid\"\n") + c.testConf);
    test::DsmClient dsm;
    ASSERT_EQ(dsm.Open(TestDeviceId()), TWRC_SUCCESS);
    ASSERT_EQ(dsm.Set(ICAP_PIXELTYPE, TWTY_UINT16, c.pixelType), TWRC_SUCCESS);
    ASSERT_EQ(dsm.Set(ICAP_XRESOLUTION, TWTY_FIX32, ItemFromFix32(DoubleToFix32(100))),
              TWRC_SUCCESS);
    ASSERT_EQ(dsm.Set(CAP_XFERCOUNT, TWTY_INT16, 1), TWRC_SUCCESS);
    ASSERT_EQ(dsm.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(dsm.NextEvent(), MSG_XFERREADY);
    auto pages = dsm.TransferAll();
    ASSERT_EQ(pages.size(), 1u);
    const auto info = test::InfoOf(pages[0]);
    EXPECT_EQ(+info.biBitCount, c.bits);
    // The grid's 10 mm squares: the top-left pixel and one 40 pixels to its right differ.
    const std::size_t pixels = 40 + 4 * info.biClrUsed;
    const std::size_t stride = DibStride(info.biWidth, info.biBitCount);
    const std::uint8_t *top = &pages[0][pixels + stride * (info.biHeight - 1)];
    // At 100 dpi a 10 mm square is about 39 pixels wide, so x = 2 and x = 42 fall in neighbouring
    // squares. With 1 bit, x = 42 is byte 5, shifted right by 5; with 24 bits it is byte 126.
    auto sample = [&](int x) {
      if (c.bits == 1)
        return (top[x / 8] >> (7 - x % 8)) & 1;
      return static_cast<int>(top[x * c.bits / 8]);
    };
    EXPECT_NE(sample(2), sample(42));
  }
  // Restores the plain settings for tests that run later in this process.
  testing::UseSaneTestBackend(SaneFolder());
}

} // namespace
} // namespace twain
