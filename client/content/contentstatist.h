// The data-query page: scanned papers of the chosen course; the exam list may hand over a
// fourth id.
#pragma once

#include <content/contentbase.h>

class ContentStatist : public ContentBase {
public:
  explicit ContentStatist(WindowTask *pTask);
  bool Activate() override;
};
