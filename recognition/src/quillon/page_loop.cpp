#include <quillon/page_loop.h>

#include <opencv2/core.hpp>

namespace quillon {

int FoldPageCodes(int front, int back) {
  if (front == RECOG_ERR_DOG_EAR || back == RECOG_ERR_DOG_EAR)
    return RECOG_ERR_DOG_EAR;
  if (front == RECOG_PAGE_NO_ANCHOR)
    return back == RECOG_PAGE_NO_ANCHOR ? RECOG_ERR_BOTH_ANCHOR : RECOG_ERR_FRONT_ANCHOR;
  if (back == RECOG_PAGE_NO_ANCHOR)
    return RECOG_ERR_BACK_ANCHOR;
  return 0;
}

namespace {

void TurnHalfway(RegistrationContext &context) {
  cv::rotate(*context.m_paperImage, *context.m_paperImage, cv::ROTATE_180);
  if (context.m_colorPaper && !context.m_colorPaper->empty())
    cv::rotate(*context.m_colorPaper, *context.m_colorPaper, cv::ROTATE_180);
}

} // namespace

int RegisterPages(const std::vector<TemplatePage> &pages, std::vector<PaperSlot> &papers,
                  Json::Value &images, bool colour) {
  return RunPageLoop(pages, papers, images, colour,
                     [colour](RegistrationContext &context, const int shift[2], int page) {
                       const auto registerOnce = [&] {
                         return colour ? context.RegisterPageColor(shift)
                                       : context.RegisterPage(shift);
                       };
                       const int code = registerOnce();
                       if (page == 0 || code != RECOG_PAGE_NO_ANCHOR)
                         return code;
                       // A sheet printed on both sides along its short edge comes with its back
                       // upside down against its front: the back is tried turned as well, and kept
                       // as it came when that finds no anchors either.
                       TurnHalfway(context);
                       if (const int turned = registerOnce(); turned != RECOG_PAGE_NO_ANCHOR)
                         return turned;
                       TurnHalfway(context);
                       return registerOnce();
                     });
}

int RunPageLoop(const std::vector<TemplatePage> &pages, std::vector<PaperSlot> &papers,
                Json::Value &images, bool colour, const RegisterOnePage &registerPage) {
  if (pages.empty())
    return 0;
  int codes[2] = {0, 0};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i >= papers.size())
      return -1;
    PaperSlot &slot = papers[i];
    if (!slot.pPaperImage || slot.pPaperImage->empty())
      return -1; // nothing was stored to register
    const cv::Size size = slot.pPaperImage->size();
    slot.pMatchedImage = MakeFittedPoolMat(slot.holderRegistered, size.height, size.width, CV_8UC1);
    slot.pOutputImage = MakeFittedPoolMat(slot.holderRegistered, size.height, size.width, CV_8UC3);
    RegistrationContext context;
    context.Init(pages[i], slot.pPaperImage, slot.pMatchedImage, slot.pOutputImage);
    context.m_titlePlaced = slot.bTitlePlaced;
    if (colour) {
      context.m_colorPaper = slot.pColorPaper;
      context.m_colorMatched = slot.pColorMatched;
      context.m_colorOutput = slot.pColorOutput;
    }
    images["Img"][static_cast<Json::ArrayIndex>(i)]; // a null entry; entries already there stay
    const int shift[2] = {slot.nShiftX, slot.nShiftY};
    const int code = registerPage(context, shift, static_cast<int>(i));
    if (code < 0)
      return -1;
    codes[i == 0 ? 0 : 1] = code;
    // The straightened page has served its purpose; its block goes back to the pool.
    slot.holderPage.Release();
    slot.pPaperImage = nullptr;
    context.Release();
  }
  return FoldPageCodes(codes[0], codes[1]);
}

} // namespace quillon
