// The paper-scan page: scans the chosen course's answer sheets.
#pragma once

#include <content/result/contentresult.h>

class ContentPattern : public ContentResult {
public:
  explicit ContentPattern(WindowTask *pTask);
  bool Activate() override;
  // Not built yet: nothing is scanned here, so nothing reaches these.
  int OnTemplateLoaded(UINT uPageFlags) override;
  int OnImageMatchT(_RESULT_NODE *pNode, int nResult, _IMAGE_EVENT *pEvent) override;
  int OnResultNode(_RESULT_NODE *pNode, int nResult) override;
  int ShowProgress(int nSheets, int nUploadedPapers) override;
  int OnUploadFinished() override;
  // Offers to recover unsaved scans left in the temporary cache; the result is not used.
  int RecoverTempCache();
};
