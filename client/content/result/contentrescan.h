// The rescan page: papers of the chosen course waiting to be scanned again.
#pragma once

#include <content/result/contentresult.h>

class ContentRescan : public ContentResult {
public:
  explicit ContentRescan(WindowTask *pTask);
  bool Activate() override;
};
