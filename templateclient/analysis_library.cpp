/*
 * Fills the record with libvorm's global functions, in field order.
 */
#include "analysis_library.h"

#include <vorm.h>

AnalysisLibrary vormAnalysis() {
  return {::setConfig, ::getRectFromImage, ::getAutoAnchorFromImage, ::getNumberFromImage,
          ::getChoiceFromImage};
}
