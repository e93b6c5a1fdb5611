// The answer-key page: scans the answer sheets that carry a course's correct answers.
#pragma once

#include <content/contentbase.h>

class ContentAnswer : public ContentBase {
public:
  explicit ContentAnswer(WindowTask *pTask);
  bool Activate() override;
};
