// Attach for template checking: the template's regions rewritten into the scan's geometry.
#include "recog_engine.h"

int RecogEngine::AttachCorrection(int count, const IMAGE_INFO scans[], std::string &, std::string &,
                                  std::string &, int &, int &, int, int, int) {
  if (count != 2 || !scans || m_vecPages.size() != 2)
    return -1;
  return -1; // the corrected attach is not built yet
}
