// Test entries: which scan is the front by the title block, and the registered pages dumped.
#include <opencv2/imgcodecs.hpp>

#include <quillon/image_intake.h>
#include <quillon/json_text.h>
#include <quillon/page_loop.h>
#include <quillon/test_entries.h>
#include <quillon/title_block.h>

namespace quillon {

int IdentifyFrontTest(const std::vector<TemplatePage> &pages, const Json::Value &config,
                      std::vector<PaperSlot> &papers, Json::Value &result, int count,
                      const IMAGE_INFO scans[], int &scanIndex, int &angle) {
  if (count != 2 || !scans)
    return -1;
  // From here on a failure still leaves its mark: result has been replaced and papers may have
  // grown to two slots, even when -1 follows.
  result = config;
  if (papers.size() < 2)
    papers.resize(2);
  if (pages.empty())
    return -1;
  const TemplatePage &page0 = pages[0];

  PoolMatHolder work;
  cv::Mat *grey[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i)
    if (ImageInfoToGrey(grey[i], work, scans[i]) < 0)
      return -1;
  // The first scan alone decides the turn for both, and a square counts as not upright. A 2000 x
  // 3000 template with a 3000 x 2000 scan gives -90 and a working size of 3000 x 2000, so the
  // scans are scaled in their own orientation, with the template's sides swapped.
  const bool templateUpright = page0.m_nHeight > page0.m_nWidth;
  const bool scanUpright = scans[0].nHeight > scans[0].nWidth;
  const int baseAngle = templateUpright == scanUpright ? 0 : -90;
  const cv::Size size = baseAngle == 0 ? cv::Size(page0.m_nWidth, page0.m_nHeight)
                                       : cv::Size(page0.m_nHeight, page0.m_nWidth);
  for (cv::Mat *&image : grey)
    if (!ScalePoolImage(image, work, size))
      return -1;

  TitleMatch chosen;
  // The scoring starts from the slot's present shifts, and what it leaves in them is stored even
  // when no block is chosen; a chosen match then overwrites both.
  int shift[2] = {papers[0].nShiftX, papers[0].nShiftY};
  const int outcome = ScoreTitleBlocks(*grey[0], *grey[1], baseAngle, page0, chosen, shift);
  papers[0].nShiftX = shift[0];
  papers[0].nShiftY = shift[1];
  // The outcome goes back unchanged, with scanIndex and angle left as the caller had them.
  if (outcome != kTitleBlockChosen)
    return outcome;
  papers[0].nShiftX = chosen.nShiftX;
  papers[0].nShiftY = chosen.nShiftY;
  scanIndex = chosen.nScan;
  angle = chosen.nAngle;
  return 0;
}

int AttachPagesTest(const SheetScans &sheet, const std::vector<TemplatePage> &pages,
                    const Json::Value &config, std::vector<PaperSlot> &papers, Json::Value &result,
                    TitleCorrelator &correlator) {
  AttachSteps steps;
  steps.bReadTitle = false;
  steps.bTitleBlocks = true;
  steps.bTurnBack = false;
  return AttachSheet(sheet, steps, pages, config, papers, result, correlator).code < 0 ? -1 : 0;
}

int DumpCorrectionTest(const std::vector<TemplatePage> &pages, std::vector<PaperSlot> &papers,
                       Json::Value &document, std::string &out, const std::string &frontPath,
                       const std::string &backPath) {
  const int loop = RegisterPages(pages, papers, document, false);
  auto registered = [&papers](std::size_t slot) -> const cv::Mat * {
    return slot < papers.size() ? papers[slot].pMatchedImage : nullptr;
  };
  const cv::Mat *front = registered(0);
  // After a negative loop result the front image takes the back's place, so backPath gets a second
  // copy of the front instead of slot 1's image.
  const cv::Mat *back = loop >= 0 ? registered(1) : front;
  // The outcome of the writes is not part of the result; nothing registered, nothing written.
  if (front && !front->empty())
    cv::imwrite(frontPath, *front);
  if (back && !back->empty())
    cv::imwrite(backPath, *back);
  // The text is made even when registration failed, so it shows whatever the document held by
  // then.
  out = CompactJsonText(document);
  return loop;
}

} // namespace quillon
