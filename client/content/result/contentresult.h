// The common base of the scan pages: the recognition and upload pipeline they share. The
// derived page stores its own skin id.
#pragma once

#include <content/contentbase.h>

class ContentResult : public ContentBase {
public:
  explicit ContentResult(WindowTask *pTask);
};
