// The disputed-paper page: papers of the chosen course whose recognition needs a decision.
#pragma once

#include <content/contentbase.h>

class ContentExcept : public ContentBase {
public:
  explicit ContentExcept(WindowTask *pTask);
  bool Activate() override;
};
