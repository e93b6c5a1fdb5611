// The template-setting page: the answer-sheet template of the chosen course.
#pragma once

#include <content/contentbase.h>

class ContentTemplate : public ContentBase {
public:
  explicit ContentTemplate(WindowTask *pTask);
  bool Activate() override;
};
