/*
 * Groups boxes by question as pointers into the caller's vector, valid only while it is neither
 * resized nor destroyed, and drops the image crops kept from set-up.
 */
#include <quillon/template_model.h>

namespace quillon {

std::map<int, std::vector<const OptionBox *>>
BoxesByQuestion(const std::vector<OptionBox> &options) {
  std::map<int, std::vector<const OptionBox *>> questions;
  for (const OptionBox &option : options)
    questions[option.nGroup].push_back(&option);
  return questions;
}

void TemplatePage::ReleaseCache() {
  m_pTitleImage.reset();
  for (AnchorSet &anchors : m_vecAnchors) {
    anchors.vecCrop.clear();
    anchors.vecWideCrop.clear();
  }
}

} // namespace quillon
