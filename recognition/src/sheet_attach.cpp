// Attaching a scanned sheet: identifying front and back and registering both pages.
#include "image_intake.h"
#include "recog_engine.h"

namespace {

bool ScansAccepted(int count, const IMAGE_INFO scans[]) {
  return count == 2 && scans && quillon::IsImageRecordAccepted(scans[0]) &&
         quillon::IsImageRecordAccepted(scans[1]);
}

} // namespace

int RecogEngine::IdentifyPageWithTitle(int count, const IMAGE_INFO scans[], int, int, int) {
  if (!ScansAccepted(count, scans) || m_vecPages.size() != 2)
    return -1;
  return -1; // page identification is not built yet
}

int RecogEngine::AttachPages(int count, const IMAGE_INFO scans[], int, int, int) {
  if (!ScansAccepted(count, scans) || m_vecPages.size() != 2)
    return -1;
  return -1; // page identification is not built yet
}

int RecogEngine::RegisterPages(Json::Value &) {
  if (m_papers.size() != 2)
    return -1;
  return -1; // registration is not built yet
}

int RecogEngine::RegisterPagesColor(Json::Value &) {
  if (m_papers.size() != 2)
    return -1;
  return -1; // registration is not built yet
}
