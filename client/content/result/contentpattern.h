// The paper-scan page: scans the chosen course's answer sheets.
#pragma once

#include <content/result/contentresult.h>

class ContentPattern : public ContentResult {
public:
  explicit ContentPattern(WindowTask *pTask);
  bool Activate() override;
  // Offers to recover unsaved scans left in the temporary cache; the result is not used.
  int RecoverTempCache();
};
