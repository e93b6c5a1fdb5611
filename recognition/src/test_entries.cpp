// Test entries: which scan is the front by the title block, and the registered pages dumped.
#include <opencv2/imgcodecs.hpp>

#include "image_intake.h"
#include "json_text.h"
#include "recog_engine.h"
#include "title_block.h"

using namespace quillon;

// Success gives 0 and fills scanIndex (1 or 2) and angle; on any other return both keep the
// caller's values.
int RecogEngine::IdentifyFrontTest(int count, const IMAGE_INFO scans[], int &scanIndex,
                                   int &angle) {
  if (count != 2 || !scans)
    return -1;
  m_jsResult = m_jsConfig;
  // The title shift is kept in slot 0, so the slots must exist before it is read below; slots
  // already there keep their shifts.
  if (m_papers.size() < 2)
    m_papers.resize(2);
  if (m_vecPages.empty())
    return -1;
  const TemplatePage &page0 = m_vecPages[0];

  PoolMatHolder work;
  cv::Mat *grey[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i)
    if (ImageInfoToGrey(grey[i], work, scans[i]) < 0)
      return -1;
  const bool templateUpright = page0.m_nHeight > page0.m_nWidth;
  const bool scanUpright = scans[0].nHeight > scans[0].nWidth;
  // Only the first scan's shape decides, for both scans. For a 1000 x 1400 template and a 1400 x
  // 1000 scan the angle is -90 and both scans are scaled to 1400 x 1000, still unturned.
  const int baseAngle = templateUpright == scanUpright ? 0 : -90;
  const cv::Size size = baseAngle == 0 ? cv::Size(page0.m_nWidth, page0.m_nHeight)
                                       : cv::Size(page0.m_nHeight, page0.m_nWidth);
  for (cv::Mat *&image : grey)
    if (!ScalePoolImage(image, work, size))
      return -1;

  TitleMatch chosen;
  // The scoring starts from slot 0's shift, and what it leaves there is stored even when no block
  // is chosen; a choice then overwrites it.
  int shift[2] = {m_papers[0].nShiftX, m_papers[0].nShiftY};
  const int outcome = ScoreTitleBlocks(*grey[0], *grey[1], baseAngle, page0, chosen, shift);
  m_papers[0].nShiftX = shift[0];
  m_papers[0].nShiftY = shift[1];
  if (outcome != kTitleBlockChosen)
    return outcome;
  m_papers[0].nShiftX = chosen.nShiftX;
  m_papers[0].nShiftY = chosen.nShiftY;
  scanIndex = chosen.nScan;
  angle = chosen.nAngle;
  return 0;
}

int RecogEngine::AttachPagesTest(int count, const IMAGE_INFO scans[], int hint, int rotation0,
                                 int rotation1) {
  AttachSteps steps;
  steps.bReadTitle = false;
  steps.bTitleBlocks = true;
  steps.bTurnBack = false;
  // Every negative attach code becomes -1 and every other code 0.
  return AttachSheet(count, scans, hint, rotation0, rotation1, steps) < 0 ? -1 : 0;
}

int RecogEngine::DumpCorrectionTest(Json::Value &document, std::string &out,
                                    const std::string &frontPath, const std::string &backPath) {
  const int loop = RegisterPages(document);
  auto registered = [this](std::size_t slot) -> const cv::Mat * {
    return slot < m_papers.size() ? m_papers[slot].pMatchedImage : nullptr;
  };
  const cv::Mat *front = registered(0);
  // After a negative loop code the second slot is not used: the front's image, if there is one,
  // goes to both paths.
  const cv::Mat *back = loop >= 0 ? registered(1) : front;
  // The outcome of the writes is not part of the result; nothing registered, nothing written.
  if (front && !front->empty())
    cv::imwrite(frontPath, *front);
  if (back && !back->empty())
    cv::imwrite(backPath, *back);
  out = CompactJsonText(document);
  return loop;
}
