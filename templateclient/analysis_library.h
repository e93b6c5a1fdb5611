// The analysis calls the worker makes into libvorm, held as one record so that a test can put
// a script in the library's place. Each text answered stays the library's.
#pragma once

#include <functional>

struct AnalysisLibrary {
  std::function<int(int hspace, int vspace, int minWidth, int maxWidth, int minHeight,
                    int maxHeight)>
      setConfig;
  std::function<const char *(int index, int x, int y, int width, int height, bool isDenoise)>
      getRectFromImage;
  std::function<const char *(int index)> getAutoAnchorFromImage;
  std::function<const char *(int index, int x, int y, int width, int height, bool isDenoise)>
      getNumberFromImage;
  std::function<const char *(int index, int kind, int x, int y, int width, int height,
                             bool isDenoise)>
      getChoiceFromImage;
};

// libvorm's own functions.
AnalysisLibrary vormAnalysis();
