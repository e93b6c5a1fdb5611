// Template set-up: reading the template text and images into the engine's pages.
#include "recog_engine.h"

int RecogEngine::SetupTemplate(const std::string &templateText, int count,
                               const IMAGE_INFO images[]) {
  (void)templateText;
  (void)images;
  m_vecPages.clear();
  if (count != 2)
    return -1;
  return -1; // the template reader is not built yet
}
