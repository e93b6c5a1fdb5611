// The batch-recognition page: the paper-scan page fed from image folders.
#pragma once

#include <content/result/contentpattern.h>

class ContentQuantity : public ContentPattern {
public:
  explicit ContentQuantity(WindowTask *pTask);
  bool Activate() override;
  int Deactivate() override;
};
