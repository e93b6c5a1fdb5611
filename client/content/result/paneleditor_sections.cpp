// The panel's answer sections: the absent, violation and volume marks, the objective grid
// (rows in question order, doubtful rows red, the exception page's filter and outlines) and
// the chosen-question grid (rows of a group together, groups in alternating colours).
#include <content/result/paneleditor.h>

#include <ui/scroll_bar.h>

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

using namespace DuiLib;

namespace {

// Each Sync method works in two directions: with bShow it fills the controls from the answers,
// without it it reads them back and clears its own bit in m_uError. A visible mark with neither
// option chosen gives -1 and a text in m_strMessage. Grid rows are read back through their
// children named ResultIndex and ResultValue. Showing the objective grid also fills m_vecNormal,
// which OnShowNumber needs to filter the rows later.
constexpr DWORD kDoubtful = 0xFFFF0000;
constexpr DWORD kToLookAt = 0xFFFFA07A;
constexpr DWORD kGroupColours[2] = {0xEFC0C0C0, 0xEFBEE1FF};
constexpr int kRowHeight = 20;
constexpr int kFlagDoubtful = 50;
// Given to each item read back from a grid, whether or not its value differs from before.
constexpr int kFlagEdited = 100;

constexpr RecogErrorMask kVolumeBit = 0x4;
constexpr RecogErrorMask kChosenBit = 0x200;
constexpr RecogErrorMask kObjectiveBit = 0x400;
constexpr RecogErrorMask kAbsentBit = 0x1000;
constexpr RecogErrorMask kViolationBit = 0x2000;

// Takes the leading digits only: "12" and "12a" both give 12, and text without leading digits
// gives 0. Different questions can therefore share one number.
int QuestionNumber(const std::string &text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// A fixed-size float at (x, 0).
void PlaceFloat(CControlUI *control, int x, int width) {
  control->SetFloat(true);
  control->SetFixedXY(SIZE{x, 0});
  control->SetFixedWidth(width);
  control->SetFixedHeight(kRowHeight);
}

CListContainerElementUI *NewRow(UINT_PTR tag, DWORD colour) {
  auto *row = new CListContainerElementUI;
  row->SetTag(tag);
  row->SetFixedHeight(kRowHeight);
  row->SetBkColor(colour);
  return row;
}

// The parent and grandparent of a grid take the given height.
void SetEnclosingHeights(CControlUI *grid, int height) {
  CControlUI *parent = grid->GetParent();
  for (int level = 0; level < 2 && parent; ++level, parent = parent->GetParent())
    parent->SetFixedHeight(height);
}

} // namespace

// One pair of yes/no options for a mark whose value is 1, 0 or unknown.
static int SyncYesNo(COptionUI *yes, COptionUI *no, int &value, bool bShow, const char *refusal,
                     std::string &message) {
  // A value other than 1 or 0 selects neither option, so an unknown mark shows as undecided.
  if (bShow) {
    yes->Selected(value == 1, false);
    no->Selected(value == 0, false);
    return 0;
  }
  // The yes option's visibility stands for the whole row. The result 1 tells the callers to leave
  // the error bit as it is.
  if (!yes->IsVisible())
    return 1; // a hidden row keeps the paper's value
  if (yes->IsSelected())
    value = 1;
  else if (no->IsSelected())
    value = 0;
  else {
    message = refusal;
    return -1;
  }
  return 0;
}

int PanelEditor::SyncAbsent(_RECOG_ANSWER &answers, bool bShow) {
  const int result = SyncYesNo(Option("ResultAbsent1"), Option("ResultAbsent2"), answers.isAbsent,
                               bShow, "缺考标记未知", m_strMessage);
  if (result < 0)
    return -1;
  // Cleared only on 0, when a choice was really read. A hidden row returned 1, and its bit must
  // survive.
  if (!bShow && result == 0)
    m_uError &= ~kAbsentBit;
  return 0;
}

int PanelEditor::SyncViolation(_RECOG_ANSWER &answers, bool bShow) {
  const int result = SyncYesNo(Option("ResultViolate1"), Option("ResultViolate2"),
                               answers.isOffender, bShow, "违纪点未知", m_strMessage);
  if (result < 0)
    return -1;
  if (!bShow && result == 0)
    m_uError &= ~kViolationBit;
  return 0;
}

int PanelEditor::SyncVolume(_RECOG_ANSWER &answers, bool bShow) {
  COptionUI *a = Option("ResultVolume1");
  COptionUI *b = Option("ResultVolume2");
  if (bShow) {
    // Only the first character counts. An empty type, or one starting with another letter, selects
    // neither option.
    const char first = answers.volumeType.empty() ? '\0' : answers.volumeType[0];
    a->Selected(first == 'A', false);
    b->Selected(first == 'B', false);
    return 0;
  }
  // A hidden row leaves before the bit is cleared, so the volume error stays with the paper.
  if (!a->IsVisible())
    return 0;
  if (a->IsSelected())
    answers.volumeType = "A";
  else if (b->IsSelected())
    answers.volumeType = "B";
  else {
    m_strMessage = kVolumeUnknownText;
    return -1;
  }
  m_uError &= ~kVolumeBit;
  return 0;
}

// Finds the place that keeps the rows in number order. The map's keys are text, where "10" sorts
// before "2". With tags 1, 2, 10 the number 9 goes to index 2; an equal tag puts the new row after
// the old one.
int PanelEditor::InsertIndexByTag(CListUI *pList, int nNumber) {
  for (int i = pList->GetCount() - 1; i >= 0; --i)
    if (static_cast<int>(pList->GetItemAt(i)->GetTag()) <= nNumber)
      return i + 1;
  return 0;
}

// Returns the place after the last row of the same group, or the end for a new group. With rows A,
// B another A goes to index 1.
int PanelEditor::InsertIndexByGroup(CListUI *pList, const std::string &group) {
  for (int i = pList->GetCount() - 1; i >= 0; --i)
    if (pList->GetItemAt(i)->GetUserData() == group)
      return i + 1;
  return pList->GetCount();
}

int PanelEditor::SyncObjective(_RECOG_ANSWER &answers, bool bShow) {
  if (!bShow) {
    // Every row is read, hidden ones too, so the filter does not affect what is saved.
    for (int i = 0; i < m_pChoice->GetCount(); ++i) {
      auto *row = dynamic_cast<CContainerUI *>(m_pChoice->GetItemAt(i));
      CControlUI *index = row ? row->FindSubControl("ResultIndex") : nullptr;
      CControlUI *value = row ? row->FindSubControl("ResultValue") : nullptr;
      if (!index || !value)
        continue;
      // The subscript adds the question if the map lacks it. Only value and flag are written, so
      // the other fields of an existing item stay.
      _ANSWER_ITEM &item = answers.objectiveAnswers[index->GetText()];
      item.value = value->GetText();
      item.flag = kFlagEdited;
    }
    m_uError &= ~kObjectiveBit;
    return 0;
  }

  m_pChoice->RemoveAll();
  Option(m_bShowAll == 1 ? "ShowNumber1" : "ShowNumber2")->Selected(true, false);
  // Rebuilt below together with the rows; old numbers would make OnShowNumber hide the wrong ones.
  m_vecNormal.clear();
  auto recognised = answers.recognisedAnswers.begin();
  for (const auto &[question, current] : answers.objectiveAnswers) {
    // Both maps hold the same questions; a paper read from a result may lack the first reading.
    const _ANSWER_ITEM *first = nullptr;
    // The iterator advances only when its key matches, so maps with equal keys are walked in step
    // without a search. On a mismatch it stays put and the question is looked up by name.
    if (recognised != answers.recognisedAnswers.end() && recognised->first == question)
      first = &(recognised++)->second;
    else if (auto found = answers.recognisedAnswers.find(question);
             found != answers.recognisedAnswers.end())
      first = &found->second;
    // Colour and filter follow the first reading, while the edit shows the current value. A
    // question first read as empty and since set to "B" is still marked, with "B" in its box.
    // Without a first reading the current value stands in.
    const std::string firstValue = first ? first->value : current.value;
    const DWORD colour = first && first->flag == kFlagDoubtful ? kDoubtful : 0;
    const int number = QuestionNumber(question);

    bool hidden = false, toLookAt = false;
    // Without the kinds no row is hidden or outlined, and m_vecNormal stays empty.
    if (m_pQuestionKinds) {
      const auto kind = m_pQuestionKinds->find(question);
      const bool known = kind != m_pQuestionKinds->end();
      // One character is normal whatever the kind. Several are normal only for kind 2 or an
      // unlisted question: "AB" passes for kind 2, but is to be looked at for kinds 1 and 3.
      const bool normal =
          firstValue.size() == 1 || (firstValue.size() > 1 && (!known || kind->second == 2));
      if (normal) {
        m_vecNormal.push_back(number);
        hidden = m_bShowAll == 0;
      }
      toLookAt = firstValue.empty() ||
                 (firstValue.size() > 1 && known && (kind->second == 1 || kind->second == 3));
    }

    CListContainerElementUI *row = NewRow(static_cast<UINT_PTR>(number), colour);
    m_pChoice->AddAt(row, InsertIndexByTag(m_pChoice, number));
    auto *label = new CLabelUI;
    label->SetName("ResultIndex");
    PlaceFloat(label, 0, 50);
    label->SetTextStyle(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    label->SetText(question.c_str());
    row->Add(label);
    // The cells take the look-at colour even on a doubtful row; the row behind them keeps the red.
    const DWORD cellColour = toLookAt ? kToLookAt : colour;
    if (toLookAt)
      ShowQuestionRegions(number, answers.volumeType);
    label->SetBkColor(cellColour);

    auto *edit = new CEditUI;
    edit->SetName("ResultValue");
    PlaceFloat(edit, 40, 150);
    edit->SetTextStyle(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    edit->SetAttribute("textpadding", "2,2,12,2");
    edit->SetBkColor(cellColour);
    edit->SetText(current.value.c_str());
    edit->OnEvent += MakeDelegate(this, &PanelEditor::OnValueEvent);
    row->Add(edit);
    if (hidden)
      row->SetVisible(false);
  }
  m_pChoice->SetFixedHeight(500);
  SetEnclosingHeights(m_pChoice, 500);
  return 0;
}

int PanelEditor::SyncChosen(_RECOG_ANSWER &answers, bool bShow) {
  // Reading back mirrors the objective grid, with the tick box as the value.
  if (!bShow) {
    for (int i = 0; i < m_pChoose->GetCount(); ++i) {
      auto *row = dynamic_cast<CContainerUI *>(m_pChoose->GetItemAt(i));
      CControlUI *index = row ? row->FindSubControl("ResultIndex") : nullptr;
      auto *option = row ? dynamic_cast<COptionUI *>(row->FindSubControl("ResultValue")) : nullptr;
      if (!index || !option)
        continue;
      _ANSWER_ITEM &item = answers.chosenAnswers[index->GetText()];
      item.value = option->IsSelected() ? "1" : "0";
      item.flag = kFlagEdited;
    }
    m_uError &= ~kChosenBit;
    return 0;
  }

  m_pChoose->RemoveAll();
  int counter = -1;
  std::string previous;
  for (const auto &[question, item] : answers.chosenAnswers) {
    // The counter starts at -1 so that the first item opens a group even when its group name is
    // empty and equals previous. The colours then alternate 0, 1, 0 as the name changes.
    if (counter < 0 || item.group != previous) {
      previous = item.group;
      ++counter;
    }
    CListContainerElementUI *row = NewRow(0, kGroupColours[counter % 2]);
    // The group name is what InsertIndexByGroup compares, so each row must carry it before later
    // rows are placed.
    row->SetUserData(item.group.c_str());
    m_pChoose->AddAt(row, InsertIndexByGroup(m_pChoose, item.group));
    const DWORD cellColour = item.flag == kFlagDoubtful ? kDoubtful : 0;

    auto *label = new CLabelUI;
    label->SetName("ResultIndex");
    PlaceFloat(label, 0, 80);
    label->SetTextStyle(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    label->SetText(question.c_str());
    label->SetBkColor(cellColour);
    row->Add(label);

    // The box sits 50 in from the row's start, so its holder spans that much too.
    auto *holder = new CHorizontalLayoutUI;
    holder->SetFixedWidth(50 + 14);
    holder->SetFixedHeight(kRowHeight);
    auto *option = new COptionUI;
    option->SetName("ResultValue");
    option->SetPadding(RECT{50, 2, 0, 0});
    option->SetFixedWidth(14);
    option->SetFixedHeight(14);
    option->SetNormalImage("image\\CTRL_CHECK3_FORE.png");
    option->SetSelectedImage("image\\CTRL_CHECK3_SELECT.png");
    option->SetBkColor(cellColour);
    // Ticked when the first character is '1' or sorts after it; "0" and an empty value stay
    // unticked.
    option->Selected(!item.value.empty() && item.value[0] >= '1', false);
    holder->Add(option);
    row->Add(holder);
  }
  m_pChoose->SetFixedHeight(150);
  SetEnclosingHeights(m_pChoose, 180);
  return 0;
}

void PanelEditor::OnValueChanged(TNotifyUI &msg) {
  auto *edit = dynamic_cast<CEditUI *>(msg.pSender);
  // An edit tagged 1 is left alone, the same mark the name and number edits carry while their
  // handlers run.
  if (!edit || edit->GetTag() == 1)
    return;
  std::string text = edit->GetText();
  // The unsigned char parameter matters: toupper is undefined for the negative values a plain char
  // can hold.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Only the last character is tested, as typing usually adds there: "ab1" becomes "AB1" and then
  // "AB", while "A1B" stays as it is.
  if (!text.empty() && (text.back() < 'A' || text.back() > 'Z'))
    text.pop_back();
  PutText(edit, text);
}

bool PanelEditor::OnValueEvent(void *pParam) {
  const auto *event = static_cast<TEventUI *>(pParam);
  // Returning true lets the control go on handling the event itself.
  if (event->Type != UIEVENT_SETFOCUS)
    return true;
  auto *edit = dynamic_cast<CEditUI *>(event->pSender);
  if (edit)
    edit->SetSelAll();
  CScrollBarUI *bar = m_pChoice->GetVerticalScrollBar();
  const int rows = m_pChoice->GetCount();
  // More than one row is required because the position is divided by rows - 1.
  if (edit && bar && bar->GetScrollRange() > 0 && rows > 1) {
    // The edit was added straight to its row, so its parent is the list item.
    const int index = m_pChoice->GetItemIndex(edit->GetParent());
    if (index >= 0) {
      SIZE pos = m_pChoice->GetScrollPos();
      // Scrolls in proportion to the row's place. With a range of 400 and 41 rows, index 10 gives
      // 100; the first row gives 0 and the last the full range.
      pos.cy = bar->GetScrollRange() * index / (rows - 1);
      m_pChoice->SetScrollPos(pos);
    }
  }
  return true;
}

void PanelEditor::OnShowNumber(TNotifyUI &msg) {
  const bool all = msg.pSender && msg.pSender->GetName() == "ShowNumber1";
  auto *option = dynamic_cast<COptionUI *>(msg.pSender);
  // The option that loses its selection must not change the filter, so only a selected sender
  // counts.
  if (!option || !option->IsSelected())
    return;
  m_bShowAll = all ? 1 : 0;
  for (int i = 0; i < m_pChoice->GetCount(); ++i) {
    CControlUI *row = m_pChoice->GetItemAt(i);
    const int number = static_cast<int>(row->GetTag());
    // Rows are matched by number, so questions with the same leading digits are shown or hidden
    // together.
    const bool normal =
        std::find(m_vecNormal.begin(), m_vecNormal.end(), number) != m_vecNormal.end();
    row->SetVisible(all || !normal);
  }
}

// Focuses the answer box of the first row with this number. The focus event then reaches
// OnValueEvent, which selects the text and scrolls to the row.
void PanelEditor::SelectQuestion(int nQuestion) {
  for (int i = 0; i < m_pChoice->GetCount(); ++i) {
    auto *row = dynamic_cast<CContainerUI *>(m_pChoice->GetItemAt(i));
    CControlUI *index = row ? row->FindSubControl("ResultIndex") : nullptr;
    if (index && QuestionNumber(index->GetText()) == nQuestion) {
      if (CControlUI *value = row->FindSubControl("ResultValue"))
        value->SetFocus();
      return;
    }
  }
}

// Reads the option boxes from the remembered template's JSON and adds an outline to the page view.
// A config that does not parse, or is no array, draws nothing.
void PanelEditor::ShowQuestionRegions(int nQuestion, const std::string &volumeType) {
  const RecogTemplate remembered = GetRecogTemplate();
  Json::Value pages;
  Json::CharReaderBuilder builder;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const char *text = remembered.config.data();
  // The parser gets both ends of the text, so the config needs no terminator.
  if (!reader->parse(text, text + remembered.config.size(), &pages, &errors) || !pages.isArray())
    return;
  const bool volumeA = volumeType == "A";
  // Volume A uses template pages 0 and 1, any other type those from 2 on.
  const Json::ArrayIndex first = volumeA ? 0 : 2;
  const Json::ArrayIndex end = volumeA ? std::min(pages.size(), 2u) : pages.size();
  for (Json::ArrayIndex p = first; p < end; ++p) {
    // The conditional makes a copy that the reference keeps alive. A page without "choice" yields
    // null and is skipped below.
    const Json::Value &choice = pages[p].isObject() ? pages[p]["choice"] : Json::Value();
    // Even template pages belong to the first view and odd ones to the second: page 2 goes to view
    // 0, page 3 to view 1.
    ControlPager *view = m_pPages[p % 2];
    if (!choice.isArray() || !view)
      continue;
    for (const Json::Value &entry : choice) {
      if (!entry.isObject() || !entry["index"].isInt() || entry["index"].asInt() != nQuestion)
        continue;
      const Json::Value &options = entry["options"];
      if (!options.isArray() || options.empty())
        continue;
      const Json::Value &head = options[0u];
      const Json::Value &tail = options[options.size() - 1];
      auto at = [](const Json::Value &box, Json::ArrayIndex i) {
        // A missing or non-numeric coordinate counts as 0.
        return box.isArray() && box.size() > i && box[i].isNumeric() ? box[i].asInt() : 0;
      };
      // Spans from the first option's left and top to the last one's right and bottom, widened by
      // 3. A head starting at 100, 50 and a tail ending at 220, 70 give 97, 47, 223, 73.
      const RECT outline{at(head, 0) - 3, at(head, 1) - 3, at(tail, 2) + 3, at(tail, 3) + 3};
      view->AddArea(nQuestion, outline);
    }
  }
}
