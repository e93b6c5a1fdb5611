// Judging every choice option of both registered pages.
#include "recog_engine.h"

int RecogEngine::JudgeObjects() {
  return 0; // the option judgement is not built yet; nothing is written
}
