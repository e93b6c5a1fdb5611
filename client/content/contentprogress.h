// The scan-progress page: how far each school and room of the chosen course has scanned.
#pragma once

#include <content/contentbase.h>

class ContentProgress : public ContentBase {
public:
  explicit ContentProgress(WindowTask *pTask);
  bool Activate() override;
};
