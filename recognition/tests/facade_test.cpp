// Drives the exported class through the shared library, as a host program does.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/value.h>

#include "Quillon.h"
#include "quillon_tools.h"

namespace {

// White four-channel page whose info points into its own bytes. A copied Page would still point at
// the original's buffer, so keep the Page alive while its info is in use.
struct Page {
  std::vector<unsigned char> bytes;
  IMAGE_INFO info;
  Page(int width, int height) : bytes(static_cast<size_t>(width) * height * 4, 255) {
    info.nSize = static_cast<int>(bytes.size());
    info.pData = bytes.data();
    info.nWidth = width;
    info.nHeight = height;
    info.nStep = width * 4;
  }
};

// The stale text shows that fetching overwrites its argument even with no result. Detaching and
// clearing the cache run twice to show that repeating them is harmless.
TEST(FacadeTest, FreshRecognizerAnswersWithoutASheet) {
  TZQuillon q;
  std::string text = "stale";
  EXPECT_EQ(q.recog_fetch(text), 0);
  EXPECT_EQ(text, "null\n");
  EXPECT_EQ(QuillonTools::Barcode(q), "");
  EXPECT_EQ(q.InitGlog("anything"), 0);
  EXPECT_EQ(q.CloseGlog(), 0);
  EXPECT_EQ(q.recog_Paras(0.7, 0.5), 0) << "no ordering check";
  EXPECT_EQ(q.recog_detach(), 0);
  EXPECT_EQ(q.recog_detach(), 0);
  q.recog_clearCache();
  q.recog_clearCache();
  EXPECT_GE(q.recog_memory(), 0);
  EXPECT_GE(QuillonTools::Used(q), 0);
  EXPECT_GE(QuillonTools::Free(q), 0);
  Answer_ answer;
  QuillonTools::Answers(q, answer);
  EXPECT_TRUE(answer.vecGroups.empty());
  EXPECT_EQ(QuillonTools::Redress(q), 0) << "no template pages: nothing to register";
}

// A page outside 0 and 1 gives -1, while a valid page without an image gives -2; neither touches
// the output string.
TEST(FacadeTest, PagesOutOfRangeAndMissingImages) {
  TZQuillon q;
  std::string out = "kept";
  EXPECT_EQ(q.recog_image(2, ".jpg", out, {1, 20}), -1);
  EXPECT_EQ(q.recog_image(-1, ".jpg", out, {1, 20}), -1);
  EXPECT_EQ(q.recog_image(0, ".jpg", out, {1, 20}), -2);
  EXPECT_EQ(q.recog_image(1, "jpg", out, {}), -2);
  EXPECT_EQ(out, "kept");
  // Here the valid pages 0 and 1 fail with the same -1, since no sheet is attached.
  for (int page : {-1, 2, 0, 1})
    EXPECT_EQ(q.recog_detect_isolatedOption(page, 10, 10, 20, 20, 1), -1) << page;
  EXPECT_EQ(q.recog_numberCode(0), -1);
  EXPECT_EQ(q.recog_detect_objects(), 0);
}

// Each bad set has a single defect in one record, so a rejection can be traced to that defect.
TEST(FacadeTest, CountsAndRecordsAreChecked) {
  Page front(64, 48);
  Page back(64, 48);
  IMAGE_INFO pages[2] = {front.info, back.info};
  IMAGE_INFO badChannels[2] = {front.info, back.info};
  badChannels[1].nChannels = 3;
  IMAGE_INFO shortBuffer[2] = {front.info, back.info};
  // One byte less than the 64 * 48 * 4 = 12288 that the dimensions need.
  shortBuffer[0].nSize -= 1;
  IMAGE_INFO noData[2] = {front.info, back.info};
  noData[1].pData = nullptr;

  TZQuillon q;
  const std::string text = "[{},{}]";
  // The array holds two records, so a count of 3 has to be refused before a third is read.
  for (int count : {0, 1, 3})
    EXPECT_EQ(q.config_setup(text, count, pages), -1) << count;
  for (IMAGE_INFO *scans : {badChannels, shortBuffer, noData})
    EXPECT_EQ(q.config_setup(text, 2, scans), -1);

  for (int count : {0, 1, 3})
    EXPECT_EQ(q.recog_attach(count, pages, -1, -1, -1, -1), -1) << count;
  std::string after;
  q.recog_fetch(after);
  EXPECT_EQ(after, "null\n") << "a bad count fails before anything else";
  for (IMAGE_INFO *scans : {badChannels, shortBuffer, noData})
    EXPECT_EQ(q.recog_attach(2, scans, -1, -1, -1, -1), -1);
  EXPECT_EQ(q.recog_attach(2, nullptr, -1, -1, -1, -1), -1);

  std::string tmpl, secret, places;
  int angle = 0;
  int swapped = 0;
  EXPECT_EQ(
      q.recog_attach_correction(1, pages, tmpl, secret, places, angle, swapped, -1, -1, -1, -1),
      -1);
  int frontScan = 0;
  EXPECT_EQ(q.test_recog_front(3, pages, frontScan, angle), -1);
}

} // namespace
