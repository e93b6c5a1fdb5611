// The small text markup of labels and list cells: <b>, <i>, <u>, <s>, <a link>, <c #colour>,
// <f fontid>, <n> (line break), <p> (paragraph), <x n> (skip n pixels, at most
// kLargestMarkupSkip); '{' and '}' may stand for '<' and '>', and a doubled "<<" or "{{" is
// the character itself. Links are numbered in the order they appear.
#pragma once

#include <ui/base.h>

#include <QFont>

#include <string>
#include <string_view>
#include <vector>

class QPainter;

namespace DuiLib {

class CPaintManagerUI;

struct MarkupLink {
  int index = 0;
  RECT rc{};
};

struct MarkupLayout {
  std::vector<MarkupLink> links;    // one rectangle per drawn piece of a link
  std::vector<CDuiString> contents; // the text after "a " of each link, by index
  SIZE size{};                      // extent of the laid-out text
};

// Draws (painter non-null) or only measures (painter null) `text` inside `rc`. `hotLink`
// is drawn in the hover colour.
MarkupLayout DrawMarkupText(QPainter *painter, CPaintManagerUI *manager, const RECT &rc,
                            const CDuiString &text, DWORD color, int fontId, UINT style,
                            int hotLink = -1);

inline constexpr int kLargestMarkupSkip = 4096;

// The text without its markup.
CDuiString StripMarkup(const CDuiString &text);

// Outside text (a file name, an exam number, a person's name) made safe to put into markup:
// drawn as it is, whatever it holds.
std::string EscapeMarkup(std::string_view text);

} // namespace DuiLib
