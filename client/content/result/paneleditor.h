// The editor panel of one recognised paper. Its process-wide part: the recognition template
// it remembers for re-recognition and question outlines.
#pragma once

#include <string>

#include "recogtemplate.h"

class PanelEditor {
public:
  static void SetRecogTemplate(const std::string &config, int count, const HGLOBAL images[]) {
    ::SetRecogTemplate(config, count, images);
  }
  static RecogTemplate GetRecogTemplate() { return ::GetRecogTemplate(); }
};
