// The page loops: register both stored pages against their template pages and fold the codes.
#include "recog_engine.h"

namespace quillon {

int FoldPageCodes(int front, int back) {
  if (front == RECOG_ERR_DOG_EAR || back == RECOG_ERR_DOG_EAR)
    return RECOG_ERR_DOG_EAR;
  if (front == RECOG_PAGE_NO_ANCHOR)
    return back == RECOG_PAGE_NO_ANCHOR ? RECOG_ERR_BOTH_ANCHOR : RECOG_ERR_FRONT_ANCHOR;
  if (back == RECOG_PAGE_NO_ANCHOR)
    return RECOG_ERR_BACK_ANCHOR;
  return 0;
}

} // namespace quillon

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
