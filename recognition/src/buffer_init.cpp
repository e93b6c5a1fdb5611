// Set-up and attach from encoded image bytes, for tools.
#include "recog_engine.h"

int RecogEngine::InitTemplateFromBuffers(const std::string &, const char *, unsigned, int, int, int,
                                         const char *, unsigned, int, int, int) {
  return -1; // not built yet
}

int RecogEngine::InitImagesFromBuffers(const char *, unsigned, int, int, int, const std::string &,
                                       const char *, unsigned, int, int, int, const std::string &,
                                       const std::string &, int) {
  return -1; // not built yet
}
