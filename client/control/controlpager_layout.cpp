// Bubbles laid out by hand from a box's manual layout: the questions of a choice box and the
// digit columns of a bubble-grid exam number, built as the JSON the box's readers take.
#include <control/controlpager.h>

namespace {

// The four edges are followed by a fifth element, 0: edges 10, 20, 30, 40 give 10, 20, 30, 40, 0.
Json::Value OptionJson(int left, int top, int right, int bottom) {
  Json::Value option = MakeRectJson(left, top, right, bottom);
  option.append(0);
  return option;
}

} // namespace

// With direction 0 the questions are stacked downwards and their options run to the right;
// otherwise the questions stand side by side and their options run downwards. In both cases x and
// y end up at the first option of the current question.
int ControlPager::BuildChoiceBoxes(ControlDrawer *box, const _BOX_LAYOUT &layout) {
  const RECT area = box->GetRect();
  const bool across = layout.nDirection == 0;
  int x = across ? area.left + 22 : area.left + 4;
  int y = across ? area.top + 4 : area.top + 22;
  Json::Value questions(Json::arrayValue);
  for (int q = layout.nFirstIndex; q <= layout.nLastIndex; ++q) {
    Json::Value number;
    // The layout's offsets apply once, here. For direction 0 with area.left 100 and nLeft 0, x
    // starts at 122, the number takes 122..132 and the options begin at 134. Later questions
    // subtract 12 and 2 from 134 and so line up at 122..132 again.
    if (q == layout.nFirstIndex) {
      x += layout.nLeft;
      y += layout.nTop;
      if (across) {
        number = MakeRectJson(x, y, x + 10, y + layout.nHeight);
        x += 12;
      } else {
        number = MakeRectJson(x + 8, y, x + layout.nWidth - 8, y + 7);
        y += 9;
      }
    } else if (across) {
      y += layout.nHeight + layout.nSpaceV;
      number = MakeRectJson(x - 12, y, x - 2, y + layout.nHeight);
    } else {
      x += layout.nWidth + layout.nSpaceH;
      number = MakeRectJson(x + 8, y - 9, x + layout.nWidth - 8, y - 2);
    }
    Json::Value options(Json::arrayValue);
    for (int j = 0; j < layout.nOptionCount; ++j) {
      if (across) {
        // With width 20 and gap 5, the third option (j = 2) starts 50 to the right of the first.
        const int step = j * (layout.nWidth + layout.nSpaceH);
        options.append(OptionJson(x + step, y, x + layout.nWidth + step, y + layout.nHeight));
      } else {
        const int step = j * (layout.nHeight + layout.nSpaceV);
        options.append(OptionJson(x, y + step, x + layout.nWidth, y + layout.nHeight + step));
      }
    }
    Json::Value question(Json::objectValue);
    question["type"] = 1;
    question["direction"] = layout.nDirection;
    question["group"] = 1;
    question["index"] = 0;
    question["number"] = number;
    question["options"] = options;
    questions.append(question);
  }
  // The drawn left and top stay; the far edges are derived from the layout. Across, four options
  // of width 20 and gap 5 end at x + 95 and the box at x + 120, one option step further.
  RECT grown = area;
  if (across) {
    grown.right = x + layout.nWidth + layout.nOptionCount * (layout.nWidth + layout.nSpaceH);
    grown.bottom = y + layout.nHeight + layout.nSpaceV;
  } else {
    grown.right = x + layout.nWidth + layout.nSpaceH;
    grown.bottom = y + layout.nHeight + layout.nOptionCount * (layout.nHeight + layout.nSpaceV);
  }
  box->Place(&grown);
  // Old bubbles go before the new ones are read, so building again replaces them.
  box->ClearSubBoxes();
  if (const int read = box->ReadChoice(questions, true); read < 0)
    return read;
  box->Place();
  if (layout.nFirstIndex != 0 && box->GetContent())
    box->RenumberQuestions(layout.nFirstIndex);
  m_bModified = true;
  return 0;
}

// Each column gets ten cells downwards, one per digit, and columns are indexed from 1. The
// finished grid goes through ReadBarcode, the reader also used after an analysis.
int ControlPager::BuildNumberBoxes(ControlDrawer *box, const _BOX_LAYOUT &layout) {
  const RECT area = box->GetRect();
  int x = area.left + 3 + layout.nLeft;
  const int y = area.top + 3 + layout.nTop;
  Json::Value columns(Json::arrayValue);
  for (int c = 1; c <= layout.nOptionCount; ++c) {
    if (c > 1)
      x += layout.nWidth + layout.nSpaceH;
    Json::Value items(Json::arrayValue);
    for (int k = 0; k < 10; ++k) {
      const int step = k * (layout.nHeight + layout.nSpaceV);
      items.append(OptionJson(x, y + step, x + layout.nWidth, y + layout.nHeight + step));
    }
    Json::Value column(Json::objectValue);
    column["index"] = c;
    column["items"] = items;
    columns.append(column);
  }
  Json::Value grid(Json::objectValue);
  grid["type"] = 3;
  grid["number"] = columns;
  // The last cell ends at y + 10 heights + 9 gaps, so the box keeps one cell height below it. With
  // height 10 and gap 4 that is y + 136 for the cell and y + 146 for the box.
  const RECT grown{area.left, area.top, x + layout.nWidth + layout.nSpaceH,
                   y + 11 * layout.nHeight + 9 * layout.nSpaceV};
  box->Place(&grown);
  box->ClearSubBoxes();
  if (const int read = box->ReadBarcode(grid); read < 0)
    return read;
  box->Place();
  m_bModified = true;
  return 0;
}
