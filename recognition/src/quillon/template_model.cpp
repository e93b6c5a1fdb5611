#include <quillon/template_model.h>

namespace quillon {

void TemplatePage::ReleaseCache() {
  m_pTitleImage.reset();
  for (AnchorSet &anchors : m_vecAnchors) {
    anchors.vecCrop.clear();
    anchors.vecWideCrop.clear();
  }
}

} // namespace quillon
