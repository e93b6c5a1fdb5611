#include <quillon/title_text.h>

#include "tarnis_text.h"

namespace quillon {

namespace {

bool IsDashLike(wchar_t c) {
  switch (c) {
  case L'-':
  case L'\u2012': // figure dash
  case L'\u2013': // en dash
  case L'\u2014': // em dash
  case L'\u2015': // horizontal bar
  case L'\u2212': // minus
  case L'\u2500': // box-drawing line
  case L'\u30FC': // long vowel mark
  case L'\u4E00': // 一
  case L'\uFF0D': // full-width hyphen
    return true;
  default:
    return false;
  }
}

bool IsFillInLine(wchar_t c) { return c == L'_' || c == L'\uFF3F' || c == L'\u2017'; }

// The text with lines to fill in left out and each run of dash-like print made one dash.
std::wstring Folded(const std::string &text) {
  std::wstring folded;
  for (const wchar_t c : tarnis::WideFromUtf8(text)) {
    if (IsFillInLine(c))
      continue;
    if (IsDashLike(c)) {
      if (folded.empty() || folded.back() != L'\u2014')
        folded.push_back(L'\u2014');
      continue;
    }
    folded.push_back(c);
  }
  return folded;
}

} // namespace

bool SameTitleText(const std::string &read, const std::string &expected) {
  return read == expected || Folded(read) == Folded(expected);
}

} // namespace quillon
