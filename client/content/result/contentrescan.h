// The rescan page: papers of the chosen course waiting to be scanned again.
#pragma once

#include <content/result/contentresult.h>

class ContentRescan : public ContentResult {
public:
  explicit ContentRescan(WindowTask *pTask);
  bool Activate() override;
  // Not built yet: nothing is scanned here, so nothing reaches these.
  int OnTemplateLoaded(UINT uPageFlags) override;
  int OnImageMatchT(_RESULT_NODE *pNode, int nResult, _IMAGE_EVENT *pEvent) override;
  int OnResultNode(_RESULT_NODE *pNode, int nResult) override;
  int ShowProgress(int nSheets, int nUploadedPapers) override;
  int OnUploadFinished() override;
};
