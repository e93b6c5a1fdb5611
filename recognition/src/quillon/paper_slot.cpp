/*
 * Loads a two-sided sheet into page slots: the template's boxes, the grey pages and, where wanted,
 * colour copies. The store functions put the front in slot 0 and the back in slot 1 without
 * checking the size, so papers must already hold two slots. Colour goes in after grey, because
 * storing grey replaces holderRegistered, in which the colour images are made. An image that
 * cannot be made leaves its pointer null.
 */
#include <quillon/paper_slot.h>

namespace quillon {

void PaperSlot::ReleaseImages() {
  for (cv::Mat **image :
       {&pOutputImage, &pMatchedImage, &pColorPaper, &pColorMatched, &pColorOutput}) {
    if (*image)
      (*image)->release();
    *image = nullptr;
  }
}

void CopyGroupsToSlots(const std::vector<TemplatePage> &pages, std::vector<PaperSlot> &papers) {
  // The shorter list sets the count: with three slots and two pages, papers[2] keeps its old
  // groups and flags.
  for (std::size_t i = 0; i < papers.size() && i < pages.size(); ++i) {
    PaperSlot &slot = papers[i];
    const TemplatePage &page = pages[i];
    slot.vecChoiceGroups = page.m_vecChoice;
    slot.vecOptions = page.m_vecOptions;
    slot.vecOptionGroups = page.m_vecOptionGroups;
    slot.vecNumberGroups = page.m_vecNumbers;
    slot.bOptionsMeasured = false; // the option measurements belong to the previous sheet
    slot.bTitlePlaced = false;
  }
}

void StoreGreyPages(std::vector<PaperSlot> &papers, const cv::Mat &front, const cv::Mat &back) {
  const cv::Mat *pages[2] = {&front, &back};
  for (int i = 0; i < 2; ++i) {
    PaperSlot &slot = papers[i];
    slot.nPage = i;
    // Cleared before the holders are replaced, so none of the three still names an image from the
    // old ones.
    slot.pPaperImage = slot.pMatchedImage = slot.pOutputImage = nullptr;
    slot.holderPage = PoolMatHolder();
    slot.holderRegistered = PoolMatHolder();
    // Made in the page's own size and type, since copyTo reallocates a target that differs.
    slot.pPaperImage =
        MakeFittedPoolMat(slot.holderPage, pages[i]->rows, pages[i]->cols, pages[i]->type());
    if (slot.pPaperImage)
      pages[i]->copyTo(*slot.pPaperImage);
  }
}

void StoreGreyPages(std::vector<PaperSlot> &papers, PoolMatHolder &owner, cv::Mat *front,
                    cv::Mat *back) {
  cv::Mat *pages[2] = {front, back};
  for (int i = 0; i < 2; ++i) {
    PaperSlot &slot = papers[i];
    cv::Mat *page = pages[i]; // the swap repoints this copy only
    slot.nPage = i;
    slot.pPaperImage = slot.pMatchedImage = slot.pOutputImage = nullptr;
    slot.holderPage = PoolMatHolder();
    slot.holderRegistered = PoolMatHolder();
    slot.pPaperImage = MakeFittedPoolMat(slot.holderPage, page->rows, page->cols, page->type());
    // With no image to swap or copy into, this page stays with owner and the other is still tried.
    if (!slot.pPaperImage)
      continue;
    // The page changes owner instead of being copied; the new empty image goes to owner.
    if (!SwapPoolImages(slot.holderPage, slot.pPaperImage, owner, page))
      page->copyTo(*slot.pPaperImage);
  }
}

void StoreColorPages(std::vector<PaperSlot> &papers, const cv::Mat &front, const cv::Mat &back) {
  const cv::Mat *pages[2] = {&front, &back};
  for (int i = 0; i < 2; ++i) {
    PaperSlot &slot = papers[i];
    slot.nPage = i;
    // Three separate copies, so drawing on one leaves the others untouched.
    for (cv::Mat **copy : {&slot.pColorPaper, &slot.pColorMatched, &slot.pColorOutput}) {
      *copy = MakeFittedPoolMat(slot.holderRegistered, pages[i]->rows, pages[i]->cols,
                                pages[i]->type());
      if (*copy)
        pages[i]->copyTo(**copy);
    }
  }
}

} // namespace quillon
