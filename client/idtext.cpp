/*
 * Builds new GUID and UUID texts; both MakeGuidText forms share one body.
 */
#include "idtext.h"

#include <win/guid.h>

int MakeGuidText(std::string *result, const char *suffix) {
  GUID guid;
  CoCreateGuid(&guid);
  std::string text = win::GuidToText(guid);
  if (suffix != nullptr)
    text += suffix;
  // A null result drops the text and still returns 0.
  if (result != nullptr)
    *result = std::move(text);
  return 0;
}

int MakeGuidText(std::string &result, const char *suffix) { return MakeGuidText(&result, suffix); }

std::string MakeUuidText() { return win::NewUuidText(); }
