// The label-printing page: student barcode labels of the chosen exam and course.
#pragma once

#include <content/contentbase.h>

class ContentPrint : public ContentBase {
public:
  explicit ContentPrint(WindowTask *pTask);
  bool Activate() override;
};
