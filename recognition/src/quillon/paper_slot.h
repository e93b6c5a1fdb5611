// The working set of one page of an attached sheet.
#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

#include <quillon/image_pool.h>
#include <quillon/template_model.h>

namespace quillon {

// Every image pointer points at a pool image owned by one of the slot's holders (or by a holder
// the registration swapped it in from), so moving a slot moves its images with it.
struct PaperSlot {
  cv::Mat *pPaperImage = nullptr;   // straightened grey page, until it is registered
  cv::Mat *pMatchedImage = nullptr; // registered grey page in template geometry
  cv::Mat *pOutputImage = nullptr;  // registered 3-channel page the judgements draw on
  cv::Mat *pColorPaper = nullptr;   // colour templates only
  cv::Mat *pColorMatched = nullptr;
  cv::Mat *pColorOutput = nullptr;
  // The page its options were measured on: the registered page, or it in full light (judgement).
  cv::Mat matOptionsImage;
  PoolMatHolder holderWork;
  PoolMatHolder holderPage;
  PoolMatHolder holderRegistered; // owns the matched and output images until the detach
  int nPage = 0;
  int nShiftX = 0;
  int nShiftY = 0;
  bool bTitlePlaced = false; // the attach found the front's title crop where the shift says
  std::vector<OptionGroup> vecChoiceGroups;
  std::vector<OptionBox> vecOptions;
  std::vector<OptionGroup> vecOptionGroups;
  std::vector<NumberColumn> vecNumberGroups;
  double dMarkLevel = 0.0;  // mean peak grey of the darkest options of the page
  double dBlankLevel = 0.0; // the paper around the options of the page (their median)
  // How much darker the page's boxes measure than empty on the template, over most of them:
  // the paper's and the scanner's share, left out of each box's darkening.
  double dPaperDarkening = 0.0;
  // How many more of their pixels than on the template the page's boxes hold as dark as pencil,
  // over most of them: the scan's print against the template's.
  double dPencilOffset = 0.0;
  bool bOptionsMeasured = false; // the option pre-pass has run on this sheet's page
  bool bTestPrepared = false;

  // Releases the pixels of every image of the slot that is set and empties the pointers; the
  // holders give the blocks back when the slot is destroyed.
  void ReleaseImages();
};

// Each slot takes the groups, options and number columns of its template page afresh; the
// option measurements of the previous sheet are dropped.
void CopyGroupsToSlots(const std::vector<TemplatePage> &pages, std::vector<PaperSlot> &papers);
// Stores the straightened grey front and back as the first two slots' paper images (copies).
void StoreGreyPages(std::vector<PaperSlot> &papers, const cv::Mat &front, const cv::Mat &back);
// The same for two pool images of owner, which the slots take over instead of copying; the
// caller's pointers stay valid, naming the images the slots now hold.
void StoreGreyPages(std::vector<PaperSlot> &papers, PoolMatHolder &owner, cv::Mat *front,
                    cv::Mat *back);
// Stores the colour copies of front and back (colour-scan templates).
void StoreColorPages(std::vector<PaperSlot> &papers, const cv::Mat &front, const cv::Mat &back);

} // namespace quillon
