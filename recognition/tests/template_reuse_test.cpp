// Set-ups with the same template text and images share one analysis; any other text or image
// is analysed afresh, and concurrent set-ups all get the same analysis.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "drawn_sheet.h"
#include <quillon/image_region.h>
#include <quillon/result_output.h>
#include <quillon/template_setup.h>

using namespace quillon;

namespace {

// The counts are compared in full, so one differing entry fails the check. EXPECT lets a run
// report both vectors when both differ.
void ExpectSameHistogram(const GreyHistogram &a, const GreyHistogram &b) {
  EXPECT_EQ(a.vecCounts, b.vecCounts);
  EXPECT_EQ(a.vecTotals, b.vecTotals);
}

// Compares two analyses field by field. List sizes are asserted before the loops that index both
// sides by one counter; a failed ASSERT leaves only this function, so the caller goes on to its
// next page. The floating-point values are compared exactly, without tolerance, because the same
// input must give the same bits.
void ExpectSameAnalysis(const TemplatePage &a, const TemplatePage &b) {
  EXPECT_EQ(a.m_nWidth, b.m_nWidth);
  EXPECT_EQ(a.m_nHeight, b.m_nHeight);
  EXPECT_EQ(a.m_nPageNum, b.m_nPageNum);
  EXPECT_EQ(a.m_rcPageId, b.m_rcPageId);
  EXPECT_EQ(a.m_rcBarcode, b.m_rcBarcode);
  // Both title copies must be present or both absent. Once that holds, testing a's pointer alone
  // is enough before dereferencing both.
  ASSERT_EQ(a.m_pTitleImage == nullptr, b.m_pTitleImage == nullptr);
  if (a.m_pTitleImage) {
    EXPECT_TRUE(SamePixels(*a.m_pTitleImage, *b.m_pTitleImage));
  }
  ASSERT_EQ(a.m_vecAnchors.size(), b.m_vecAnchors.size());
  for (std::size_t s = 0; s < a.m_vecAnchors.size(); ++s) {
    const AnchorSet &x = a.m_vecAnchors[s];
    const AnchorSet &y = b.m_vecAnchors[s];
    EXPECT_EQ(x.vecPoints, y.vecPoints);
    EXPECT_EQ(x.vecPlace, y.vecPlace);
    ASSERT_EQ(x.vecCrop.size(), y.vecCrop.size());
    ASSERT_EQ(x.vecWideCrop.size(), y.vecWideCrop.size());
    for (std::size_t k = 0; k < x.vecCrop.size(); ++k)
      EXPECT_TRUE(SamePixels(x.vecCrop[k], y.vecCrop[k]));
    for (std::size_t k = 0; k < x.vecWideCrop.size(); ++k)
      EXPECT_TRUE(SamePixels(x.vecWideCrop[k], y.vecWideCrop[k]));
  }
  ASSERT_EQ(a.m_vecOptions.size(), b.m_vecOptions.size());
  for (std::size_t i = 0; i < a.m_vecOptions.size(); ++i) {
    EXPECT_EQ(a.m_vecOptions[i].rcBox, b.m_vecOptions[i].rcBox);
    EXPECT_EQ(a.m_vecOptions[i].dReference, b.m_vecOptions[i].dReference);
    ExpectSameHistogram(a.m_vecOptions[i].hist, b.m_vecOptions[i].hist);
  }
  ASSERT_EQ(a.m_vecChoice.size(), b.m_vecChoice.size());
  for (std::size_t g = 0; g < a.m_vecChoice.size(); ++g) {
    ASSERT_EQ(a.m_vecChoice[g].vecBoxes.size(), b.m_vecChoice[g].vecBoxes.size());
    for (std::size_t i = 0; i < a.m_vecChoice[g].vecBoxes.size(); ++i)
      EXPECT_EQ(a.m_vecChoice[g].vecBoxes[i].dReference, b.m_vecChoice[g].vecBoxes[i].dReference);
  }
  ASSERT_EQ(a.m_vecNumbers.size(), b.m_vecNumbers.size());
  for (std::size_t c = 0; c < a.m_vecNumbers.size(); ++c)
    for (std::size_t i = 0; i < a.m_vecNumbers[c].vecCells.size(); ++i)
      EXPECT_EQ(a.m_vecNumbers[c].vecCells[i].dReference, b.m_vecNumbers[c].vecCells[i].dReference);
  for (int q = 0; q < 4; ++q)
    EXPECT_EQ(a.m_bQuadrant[q], b.m_bQuadrant[q]);
  EXPECT_EQ(a.m_rcTitleBlock, b.m_rcTitleBlock);
  EXPECT_EQ(a.m_dTitleMean, b.m_dTitleMean);
  EXPECT_EQ(a.m_dTitleInk, b.m_dTitleInk);
  EXPECT_EQ(a.m_nTitleGap, b.m_nTitleGap);
  EXPECT_EQ(a.m_bTitleText, b.m_bTitleText);
  EXPECT_EQ(a.m_strTitleText, b.m_strTitleText);
}

// What one set-up produces.
struct SetUpResult {
  std::vector<TemplatePage> pages;
  Json::Value config;
  int poolBase[2] = {0, 0};

  // Fills the three members and hands back SetupTemplate's code; the tests take 0 as success and
  // look at the pages only after that.
  int Run(const std::string &text, const IMAGE_INFO images[2]) {
    return SetupTemplate(text, 2, images, pages, config, poolBase);
  }
};

void ExpectSameSetUp(const SetUpResult &a, const SetUpResult &b) {
  EXPECT_EQ(a.config, b.config);
  EXPECT_EQ(a.poolBase[0], b.poolBase[0]);
  EXPECT_EQ(a.poolBase[1], b.poolBase[1]);
  // The size is asserted before the loop because a failed set-up may leave fewer than two pages to
  // index.
  ASSERT_EQ(a.pages.size(), 2u);
  ASSERT_EQ(b.pages.size(), 2u);
  for (int p = 0; p < 2; ++p)
    ExpectSameAnalysis(a.pages[p], b.pages[p]);
}

// Whether b's title copy is a's own (the analysis was reused) rather than an equal copy.
bool SharesTitle(const SetUpResult &a, const SetUpResult &b) {
  // Copies of a cv::Mat share one pixel buffer, so equal data addresses mean one analysis, while
  // an equal but separate copy has another address. Both results must be alive, or a freed
  // buffer's address could come back. Page 0 and its title image must exist, so callers assert
  // that both runs succeeded first.
  return a.pages[0].m_pTitleImage->data == b.pages[0].m_pTitleImage->data;
}

class TemplateReuseTest : public ::testing::Test {
protected:
  void SetUp() override {
    sheet = drawn::DrawTemplate({150});
    // Trailing blanks make this test's text its own: nothing else set up with it before.
    text = sheet.text + std::string(static_cast<std::size_t>(++s_run) + 20, ' ');
    for (int p = 0; p < 2; ++p)
      records[p] = drawn::Record(sheet.pages[p]);
  }

  // Static because gtest builds a new fixture object for each test, and a plain member would start
  // at 0 again. It is raised before use: the first test's text ends in 21 blanks, the second's in
  // 22.
  static inline int s_run = 0;
  drawn::DrawnTemplate sheet;
  std::string text;
  IMAGE_INFO records[2];
};

TEST_F(TemplateReuseTest, SameTextAndImagesShareOneAnalysis) {
  SetUpResult first;
  ASSERT_EQ(first.Run(text, records), 0);
  SetUpResult second;
  ASSERT_EQ(second.Run(text, records), 0);
  ExpectSameSetUp(first, second);
  EXPECT_TRUE(SharesTitle(first, second)) << "the second set-up reused the first one's analysis";
  // Clearing one recognizer's cache leaves the other's crops alone.
  ClearPageCache(second.pages);
  ASSERT_TRUE(first.pages[0].m_pTitleImage);
  EXPECT_FALSE(first.pages[0].m_vecAnchors.at(0).vecCrop.at(0).empty());
  const cv::Rect title = sheet.title;
  // The pixels are compared with a fresh grey cut of the drawn page, so a buffer that survived the
  // clearing but was overwritten would fail too.
  EXPECT_TRUE(SamePixels(*first.pages[0].m_pTitleImage, drawn::Grey(sheet.pages[0])(title)));
}

TEST_F(TemplateReuseTest, AnotherImageOrTextIsAnalysedAfresh) {
  SetUpResult original;
  ASSERT_EQ(original.Run(text, records), 0);

  // One pixel of the title area changed: the title copy must show it.
  cv::Mat front = sheet.pages[0].clone();
  // The pixel lies 3 columns and 2 rows into the title area. It is read back below as at(2, 3),
  // since cv::Mat takes the row first. With all three colours at 17, its grey value is 17 as well.
  const cv::Point pixel(sheet.title.x + 3, sheet.title.y + 2);
  front.at<cv::Vec4b>(pixel) = cv::Vec4b(17, 17, 17, 255);
  IMAGE_INFO changed[2] = {drawn::Record(front), records[1]};
  SetUpResult otherImage;
  ASSERT_EQ(otherImage.Run(text, changed), 0);
  EXPECT_FALSE(SharesTitle(original, otherImage));
  EXPECT_EQ(otherImage.pages[0].m_pTitleImage->at<unsigned char>(2, 3), 17);
  // Guards the check above: if the drawn title already had 17 here, the changed pixel would prove
  // nothing.
  EXPECT_NE(original.pages[0].m_pTitleImage->at<unsigned char>(2, 3), 17);

  // One anchor of the back printed paler (an anchor on bare paper is refused): its crop must
  // show it.
  cv::Mat back = sheet.pages[1].clone();
  const cv::Rect anchor = sheet.anchors[1].at(0);
  back(anchor).setTo(cv::Scalar(100, 100, 100, 255));
  IMAGE_INFO blotted[2] = {records[0], drawn::Record(back)};
  SetUpResult otherBack;
  ASSERT_EQ(otherBack.Run(text, blotted), 0);
  // Only the back was changed, yet the front's title copy must be a new one: the two images
  // together decide whether an analysis is reused, not each page for itself.
  EXPECT_FALSE(SharesTitle(original, otherBack));
  double lowest = 0.0;
  // The whole anchor was painted 100, so the darkest pixel of its crop is exactly 100. A crop kept
  // from the original sheet would show the original print instead.
  cv::minMaxLoc(otherBack.pages[1].m_vecAnchors.at(0).vecCrop.at(0), &lowest);
  EXPECT_EQ(lowest, 100.0);

  // The same template written differently is another key: analysed again, to the same result.
  SetUpResult otherText;
  // JSON ignores blanks before the document, so the parsed template is the same and only the text
  // differs.
  ASSERT_EQ(otherText.Run(" " + text, records), 0);
  EXPECT_FALSE(SharesTitle(original, otherText));
  ExpectSameSetUp(original, otherText);

  // And the original pair is still served its own analysis.
  SetUpResult again;
  ASSERT_EQ(again.Run(text, records), 0);
  ExpectSameSetUp(original, again);
}

TEST_F(TemplateReuseTest, ConcurrentSetUpsAllGetTheSameAnalysis) {
  SetUpResult reference;
  // The extra blank gives the reference its own text. The threads' text has therefore not been set
  // up yet when they start, and they meet at its first analysis instead of finding it finished.
  ASSERT_EQ(reference.Run(text + " ", records), 0);
  constexpr int kThreads = 8;
  // Sized before the threads start, so that each thread writes only to its own element and the
  // outer vectors never reallocate. That is why no lock is needed here.
  std::vector<std::vector<SetUpResult>> setUps(kThreads);
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      setUps[t].resize(4);
      // Eight threads with four set-ups each make 32 runs. Failures are counted and checked after
      // the join, because an ASSERT in here would only leave the lambda.
      for (SetUpResult &setUp : setUps[t])
        failures[t] += setUp.Run(text, records) != 0;
    });
  for (std::thread &thread : threads)
    thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0);
    for (const SetUpResult &setUp : setUps[t])
      ExpectSameSetUp(reference, setUp);
  }
}

} // namespace
