// Test and tool entries: front detection, registered dumps and option dumps.
#include "recog_engine.h"

int RecogEngine::TestRecogFront(int count, const IMAGE_INFO scans[], int &, int &) {
  if (count != 2 || !scans)
    return -1;
  return -1; // not built yet
}

int RecogEngine::TestRecogCorrect(Json::Value &, std::string &, const std::string &,
                                  const std::string &, int count, const IMAGE_INFO scans[], int,
                                  int, int) {
  if (count != 2 || !scans)
    return -1;
  return -1; // not built yet
}

int RecogEngine::TestOptionRects(const std::string &, const std::string &, int count,
                                 const IMAGE_INFO scans[]) {
  if (count != 2 || !scans)
    return -1;
  return -1; // not built yet
}

int RecogEngine::TestOptionResults(const std::string &, const std::string &, std::string &,
                                   int count, const IMAGE_INFO scans[]) {
  if (count != 2 || !scans)
    return -1;
  return -1; // not built yet
}
