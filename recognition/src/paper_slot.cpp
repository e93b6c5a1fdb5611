/*
 * Releases a slot's five images and nulls their pointers, so a repeated call does nothing.
 */
#include "paper_slot.h"

namespace quillon {

void PaperSlot::ReleaseImages() {
  for (cv::Mat **image :
       {&pOutputImage, &pMatchedImage, &pColorPaper, &pColorMatched, &pColorOutput}) {
    if (*image)
      (*image)->release();
    *image = nullptr;
  }
}

} // namespace quillon
