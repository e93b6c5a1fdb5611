// The TWAIN port over SANE's test device with its document feeder.
#include <gtest/gtest.h>

#include <win/global_memory.h>

#include "scan_test_support.h"

namespace {

// The feeder's ten pages, two to a sheet, make the five pairs counted here.
TEST(ImageTwainSane, SaneFeederOfTenPagesGivesFivePairs) {
  int pairs = 0;
  _IMAGE_EVENT event;
  event.duplex = 1;
  event.onImages = [&pairs](_IMAGE_EVENT &sheet) {
    for (HGLOBAL page : sheet.pageImages) {
      // A BMP file begins with the letters BM.
      EXPECT_EQ(static_cast<const char *>(win::GlobalLockGuard(page).data())[0], 'B');
      GlobalFree(page);
    }
    ++pairs;
    return 1;
  };
  ImageTwain port;
  const std::string id = twain::testing::ListedSourceId("frontend-tester (test:0)");
  ASSERT_FALSE(id.empty());
  EXPECT_GE(scantest::RunScan(port, id, "frontend-tester (test:0)", event), 0);
  EXPECT_EQ(pairs, 5);
  // The callback frees the pages but leaves the handles in place; after the scan the slot must be
  // null again.
  EXPECT_EQ(event.pageImages[0], nullptr);
}

} // namespace
