// Judging one single box (absent, discipline, volume, course, elective) on a registered page.
#include "recog_engine.h"

int RecogEngine::JudgeIsolatedOption(int page, const quillon::TemplateRect &, int, int[4]) {
  if (page != 0 && page != 1)
    return -1;
  if (m_papers.size() != 2)
    return -1;
  return -1; // the single-box judgement is not built yet
}

int RecogEngine::JudgeSingleOptionTest() {
  return -1; // the single-box judgement is not built yet
}
