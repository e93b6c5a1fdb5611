// A box's JSON form: the writers that put it into its page member and the readers that
// rebuild it (rect, columns and sub-boxes) from a template or an analysis result.
#include <control/controldrawer.h>
#include <windowmessages.h>

#include <ui/paint_manager.h>

#include <win/message_queue.h>
#include <win/window.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using namespace DuiLib;

// ARGB values with FF as full opacity: green for columns, dark red for number boxes, blue for
// options and digits.
constexpr DWORD kColumnColour = 0xFF00CC00;
constexpr DWORD kNumberColour = 0xFF880015;
constexpr DWORD kOptionColour = 0xFF0000FF;
constexpr char kCheckTemplateClass[] = "CheckTemplateWindow";

// A value text's leading integer, 0 when it is not a number.
int IntOfText(const std::string &text) { return std::atoi(text.c_str()); }

// Null, text, and numbers outside the int range give 0, because asInt would throw on what it
// cannot convert. A text such as "3" therefore reads as 0 here, not 3.
int IntOf(const Json::Value &value) {
  return value.isConvertibleTo(Json::intValue) && !value.isNull() ? value.asInt() : 0;
}

// The member as the shape the writer appends to; any other value is replaced.
Json::Value &AsObject(Json::Value &member) {
  if (!member.isObject())
    member = Json::Value(Json::objectValue);
  return member;
}
Json::Value &AsArray(Json::Value &member) {
  if (!member.isArray())
    member = Json::Value(Json::arrayValue);
  return member;
}

// The smallest rect that holds both. A zero rect is not neutral: joined with {50,60,70,80} it
// gives {0,0,70,80}, so callers must start from a real rect.
TemplateRect Union(const TemplateRect &a, const TemplateRect &b) {
  return TemplateRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                      std::max(a.bottom, b.bottom)};
}

TemplateRect UnionOf(const SubBoxList &entries) {
  // Starting from the first entry rather than a zero rect keeps the result from being stretched to
  // the page origin. An empty list gives the zero rect.
  TemplateRect rc = entries.empty() ? TemplateRect{} : entries.front().rc;
  for (const _SUB_BOX &entry : entries)
    rc = Union(rc, entry.rc);
  return rc;
}

// Gives five elements, [left, top, right, bottom, value], the same layout OptionEntry takes apart.
Json::Value EntryJson(const SubBoxValue &entry) {
  Json::Value item = MakeRectJson(entry.rc);
  item.append(entry.value);
  return item;
}

// Option or digit entries: [left, top, right, bottom] and the value when there is a fifth.
_SUB_BOX OptionEntry(const Json::Value &entry, bool withValue) {
  _SUB_BOX box;
  box.rc = ReadRectJson(entry);
  box.colour = kOptionColour;
  box.tag = SUBBOX_TAG_OPTION;
  // [10,20,30,40,3] has five elements and gives the value 3; with only four, the value stays as
  // _SUB_BOX initialises it.
  if (withValue && entry.isArray() && entry.size() > 4)
    box.value = IntOf(entry[4]);
  return box;
}

} // namespace

// How a writer treats what is already in member depends on the kind: rect, page id and barcode
// boxes replace it, while anchor, course, choice and option boxes add to it, so several boxes can
// share one member.
int ControlDrawer::ToJson(Json::Value &member, unsigned long pageKey) {
  switch (m_nKind) {
  case AREA_PAGEID:
    return WritePageId(member, pageKey);
  case AREA_ANCHORS:
    return WriteAnchor(member);
  case AREA_BARCODE:
    return WriteBarcode(member);
  case AREA_VOLUMN:
  case AREA_ABSENT:
  case AREA_OFFDER:
    return WriteRect(member);
  case AREA_CHOICE:
    return WriteChoice(member);
  case AREA_COURSE:
    return WriteCourse(member);
  case AREA_OPTION:
    return WriteOption(member);
  // These kinds put nothing into the page but still count as success, unlike an unknown kind.
  case AREA_SECRET:
  case AREA_ANSWER:
    return 0;
  default:
    return TEMPLATE_ERR_SHAPE;
  }
}

int ControlDrawer::WriteRect(Json::Value &member) {
  member = Json::Value(Json::objectValue);
  member["rect"] = MakeRectJson(m_rcArea);
  return 0;
}

int ControlDrawer::WritePageId(Json::Value &member, unsigned long pageKey) {
  const int type = IntOfText(GetValueText());
  // SendMessage returns only after the window has handled the message, so passing the address of
  // this local string is valid for the length of the call. Without a paint window the content is
  // written as an empty string.
  std::string content;
  if (m_pManager && m_pManager->GetPaintWindow())
    ::SendMessage(m_pManager->GetPaintWindow(), WM_BOX_CONTENT, reinterpret_cast<WPARAM>(&content),
                  static_cast<LPARAM>(pageKey));
  member = Json::Value(Json::objectValue);
  member["rect"] = MakeRectJson(m_rcArea);
  member["type"] = type;
  member["content"] = content;
  return 0;
}

int ControlDrawer::WriteAnchor(Json::Value &member) {
  // Each anchor box adds one rect, so the order of "points" is the order in which the boxes are
  // written.
  AsArray(AsObject(member)["points"]).append(MakeRectJson(m_rcArea));
  return 0;
}

int ControlDrawer::WriteCourse(Json::Value &member) {
  AsArray(AsObject(member)["rect"]).append(MakeRectJson(m_rcArea));
  return 0;
}

int ControlDrawer::WriteBarcode(Json::Value &member) {
  const int type = IntOfText(GetValueText());
  // WriteRect replaces the whole member, so it has to run before "type" and "number" are set or
  // they would be lost.
  WriteRect(member);
  member["type"] = type;
  // Only type 3 has digit columns; for the others the rect and type are the complete form.
  if (type != 3)
    return 0;
  std::vector<std::pair<SubBoxValue, CContainerUI *>> columns;
  if (m_pContent)
    for (int i = 0; i < m_pContent->GetCount(); ++i) {
      auto *column = dynamic_cast<CContainerUI *>(m_pContent->GetItemAt(i));
      if (!column)
        continue;
      const std::optional<SubBoxValue> value = ParseSubBoxValue(column->GetUserData());
      // A column whose user data does not parse is kept with a default value, so its digits are
      // still written.
      columns.emplace_back(value.value_or(SubBoxValue{}), column);
    }
  // Left to right as they lie on the page.
  std::stable_sort(columns.begin(), columns.end(),
                   [](const auto &a, const auto &b) { return a.first.rc.left < b.first.rc.left; });
  Json::Value number(Json::arrayValue);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::vector<SubBoxValue> digits;
    CContainerUI *column = columns[i].second;
    for (int k = 0; k < column->GetCount(); ++k)
      if (const std::optional<SubBoxValue> digit =
              ParseSubBoxValue(column->GetItemAt(k)->GetUserData()))
        digits.push_back(*digit);
    SortAlongColumn(digits);
    Json::Value object(Json::objectValue);
    // The index is the column's place after sorting, counted from 1, and not its place among the
    // child controls.
    object["index"] = static_cast<int>(i + 1);
    Json::Value &items = object["items"] = Json::Value(Json::arrayValue);
    for (const SubBoxValue &digit : digits)
      items.append(EntryJson(digit));
    // append stores a copy, so the items must be complete before this point.
    number.append(object);
  }
  member["number"] = number;
  return 0;
}

// Writes one question per column, each repeating the box's direction and area. A column without a
// usable number does not stop the writing: all questions are added first, and the error is
// returned at the end.
int ControlDrawer::WriteChoice(Json::Value &member) {
  const int direction = IntOfText(GetValueText());
  AsArray(member);
  bool everyNumbered = true;
  for (CContainerUI *column : Columns()) {
    Json::Value question(Json::objectValue);
    question["type"] = 0;
    question["direction"] = direction;
    question["area"] = MakeRectJson(m_rcArea);
    ColumnContent content = ReadColumn(column);
    // A number box counts only with a number.
    const bool numbered = content.number && content.number->value != 0;
    // A number box with value 0 still gets its index and rect written, although it counts as
    // unnumbered for the result.
    if (content.number) {
      question["index"] = content.number->value;
      question["number"] = MakeRectJson(content.number->rc);
    }
    std::vector<SubBoxValue> &options = content.options;
    SortByDirection(options, direction);
    Json::Value &entries = question["options"] = Json::Value(Json::arrayValue);
    for (const SubBoxValue &option : options)
      entries.append(EntryJson(option));
    member.append(question);
    everyNumbered = everyNumbered && numbered;
  }
  return everyNumbered ? 0 : TEMPLATE_ERR_CHOICE_INDEX;
}

int ControlDrawer::WriteOption(Json::Value &member) {
  // The value text holds the number on its first line and the group on its second; anything after
  // that is ignored. For "12\nA" the first break is at 2, giving number "12" and group "A".
  // Without a break the whole text is the number and the group stays empty.
  const std::string text = GetValueText();
  const std::size_t firstEnd = text.find('\n');
  const std::string number = text.substr(0, firstEnd);
  std::string group;
  if (firstEnd != std::string::npos) {
    const std::size_t secondEnd = text.find('\n', firstEnd + 1);
    group = text.substr(firstEnd + 1, secondEnd == std::string::npos ? std::string::npos
                                                                     : secondEnd - firstEnd - 1);
  }
  // Both checks come before AsArray touches member, so a refused option leaves the page JSON as it
  // was.
  if (number.empty())
    return TEMPLATE_ERR_OPTION_INDEX;
  if (group.empty())
    return TEMPLATE_ERR_OPTION_GROUP;
  Json::Value item(Json::objectValue);
  item["index"] = number;
  item["rect"] = MakeRectJson(m_rcArea);
  // Options of the same group are gathered in one element. The search stops at an element that has
  // neither "group" nor "items", and the option then starts a new group at the end of the array.
  for (Json::Value &element : AsArray(member)) {
    const Json::Value *name = JsonMember(element, "group");
    if (!name && !JsonMember(element, "items"))
      break;
    if (name && JsonText(*name) == group) {
      AsArray(element["items"]).append(item);
      return 0;
    }
  }
  Json::Value object(Json::objectValue);
  object["group"] = group;
  // "items" does not exist yet; append on a null value turns it into an array.
  object["items"].append(item);
  member.append(object);
  return 0;
}

// Picks the reader by the box's kind, then hooks the events and checks which window hosts the box.
// Only choice boxes use adjust, and only page id boxes use pageKey.
int ControlDrawer::LoadJson(const Json::Value &value, unsigned long pageKey, bool adjust) {
  switch (m_nKind) {
  case AREA_ANCHORS:
  case AREA_COURSE:
    ReadPoint(value);
    break;
  case AREA_BARCODE:
    ReadBarcode(value);
    break;
  case AREA_CHOICE:
    ReadChoice(value, adjust);
    break;
  case AREA_OPTION:
    ReadOption(value);
    break;
  default:
    ReadRect(value);
    if (m_nKind == AREA_PAGEID)
      ReadPageId(value, pageKey);
    break;
  }
  HookHandlers();
  if (m_pManager) {
    // Zero-filled, so if GetClassName fails the name is empty and does not match.
    char name[64] = {};
    ::GetClassName(m_pManager->GetPaintWindow(), name, static_cast<int>(sizeof(name)));
    // Compares only the length of the constant, so a class name that merely begins with it matches
    // too. The flag is set here but not cleared.
    if (std::strncmp(name, kCheckTemplateClass, sizeof(kCheckTemplateClass) - 1) == 0)
      m_bInCheckDialog = true;
  }
  return 0;
}

int ControlDrawer::ReadRect(const Json::Value &value) {
  const Json::Value *rect = JsonMember(value, "rect");
  if (!rect)
    return TEMPLATE_ERR_SHAPE;
  // Without a "rect" the method has already returned, so the area and the value text change only
  // when a rect is given.
  m_rcArea = ReadRectJson(*rect);
  if (const Json::Value *id = JsonMember(value, "id"))
    SetValueText(JsonText(*id));
  return 0;
}

int ControlDrawer::ReadPoint(const Json::Value &value) {
  // Expects the array of rects itself, not the object around it that WriteAnchor and WriteCourse
  // build. One box takes the first rect.
  if (!value.isArray())
    return TEMPLATE_ERR_SHAPE;
  m_rcArea = ReadRectJson(value[0u]);
  return 0;
}

int ControlDrawer::ReadPageId(const Json::Value &value, unsigned long pageKey) {
  int type = 1;
  // Only 2 is kept; a missing type or any other value becomes 1.
  if (const Json::Value *given = JsonMember(value, "type"))
    type = IntOf(*given) == 2 ? 2 : 1;
  SetValueText(std::to_string(type));
  const Json::Value *content = JsonMember(value, "content");
  std::string text = content ? JsonText(*content) : std::string();
  // The message is sent even when there is no content, with an empty text. As in WritePageId, the
  // pointer to the local string is valid only until SendMessage returns.
  if (m_pManager && m_pManager->GetPaintWindow())
    ::SendMessage(m_pManager->GetPaintWindow(), WM_BOX_OCR_RESULT, reinterpret_cast<WPARAM>(&text),
                  static_cast<LPARAM>(pageKey));
  return 0;
}

int ControlDrawer::ReadOption(const Json::Value &value) {
  if (!value.isObject())
    return TEMPLATE_ERR_SHAPE;
  const Json::Value *index = JsonMember(value, "index");
  const Json::Value *group = JsonMember(value, "group");
  // Builds the two-line text that WriteOption splits again. If either part is missing, the present
  // value text stays.
  if (index && group)
    SetValueText(JsonText(*index) + "\n" + JsonText(*group));
  if (const Json::Value *rect = JsonMember(value, "rect"))
    m_rcArea = ReadRectJson(*rect);
  return 0;
}

int ControlDrawer::ReadBarcode(const Json::Value &value) {
  const Json::Value *type = JsonMember(value, "type");
  if (!type)
    return TEMPLATE_ERR_SHAPE;
  SetValueText(std::to_string(IntOf(*type)));
  if (IntOf(*type) != 3)
    return ReadRect(value);
  // An analysis result has its columns under "choice" with "options", a template under "number"
  // with "items". When both are present, "choice" wins. The fifth element of a digit is taken over
  // only from an analysis result.
  const Json::Value *analysed = JsonMember(value, "choice");
  const Json::Value *columns = analysed ? analysed : JsonMember(value, "number");
  if (!columns || !columns->isArray())
    return TEMPLATE_ERR_SHAPE;
  // Cleared on each type 3 load that has columns, so rects from an earlier result do not pile up;
  // a template leaves the list empty.
  m_gridLeftOut.clear();
  if (const Json::Value *leftOut = analysed ? JsonMember(value, "leftOut") : nullptr;
      leftOut && leftOut->isArray())
    for (const Json::Value &rect : *leftOut)
      m_gridLeftOut.push_back(ReadRectJson(rect));
  for (const Json::Value &column : *columns) {
    SubBoxList entries;
    const Json::Value *digits = JsonMember(column, analysed ? "options" : "items");
    if (digits && digits->isArray())
      for (const Json::Value &digit : *digits)
        entries.push_back(OptionEntry(digit, analysed != nullptr));
    // A failed column ends the load; the columns added before it are not taken back here.
    if (!AddColumn(UnionOf(entries), entries, kColumnColour))
      return -8;
  }
  return 0;
}

int ControlDrawer::ReadChoice(const Json::Value &value, bool adjust) {
  if (!value.isArray())
    return TEMPLATE_ERR_SHAPE;
  for (const Json::Value &question : value) {
    if (!question.isObject())
      continue;
    // A missing direction counts as 0 for the shift below, but the value text is changed only when
    // the member is present. With several questions, the last one that has a direction sets the
    // text.
    const int direction = IntOf(question["direction"]);
    if (question.isMember("direction"))
      SetValueText(std::to_string(direction));
    SubBoxList options;
    if (const Json::Value *given = JsonMember(question, "options"); given && given->isArray())
      for (const Json::Value &option : *given)
        options.push_back(OptionEntry(option, true));

    _SUB_BOX number;
    number.tag = SUBBOX_TAG_NUMBER;
    number.colour = kNumberColour;
    if (const Json::Value *index = JsonMember(question, "index"))
      number.value = IntOf(*index);
    TemplateRect columnRect{};
    bool columnStarted = false;
    if (const Json::Value *given = JsonMember(question, "number")) {
      number.rc = ReadRectJson(*given);
      // Remembers the number's given place, so that after a shift the column still covers both the
      // old and the new rect.
      columnRect = number.rc;
      columnStarted = true;
      if (adjust) {
        // Out of the options' way: 20 pixels to the left or upwards, never below 0.
        const TemplateRect old = number.rc;
        // With direction 0, {100,50,130,70} becomes {80,50,100,70}: the new box ends where the old
        // one began. With any other direction it becomes {100,30,130,50}.
        if (direction == 0)
          number.rc = TemplateRect{std::max(old.left - 20, 0), old.top, old.left, old.bottom};
        else
          number.rc = TemplateRect{old.left, std::max(old.top - 20, 0), old.right, old.top};
        columnRect = Union(columnRect, number.rc);
        // The area grows left and up with the shifted box so that the box stays inside it. Later
        // questions without a number box start from this enlarged area.
        m_rcArea.left = std::min(m_rcArea.left, number.rc.left);
        m_rcArea.top = std::min(m_rcArea.top, number.rc.top);
      }
    } else {
      // No number box given: one before the first option that starts left of it.
      number.rc = m_rcArea;
      for (const _SUB_BOX &option : options) {
        if (option.rc.left >= number.rc.right)
          continue;
        // With area {100,50,500,90} and option {160,55,180,75}, the box first becomes
        // {102,55,158,75}. That is wider than the option's 20, so left moves to 160 - 20 - 2 =
        // 138. A following option at 190 is skipped, since 190 is not left of 158.
        number.rc.left += 2;
        number.rc.right = option.rc.left - 2;
        number.rc.top = option.rc.top;
        number.rc.bottom = option.rc.bottom;
        const int optionWidth = option.rc.right - option.rc.left;
        if (optionWidth < number.rc.right - number.rc.left)
          number.rc.left = option.rc.left - optionWidth - 2;
      }
    }
    // The number box goes first, ahead of the options, and is there even when the question has no
    // "index". With no options and no number rect it covers the whole area.
    SubBoxList entries{number};
    entries.insert(entries.end(), options.begin(), options.end());
    TemplateRect unionRect = UnionOf(entries);
    // columnRect is still all zeros when no number was given, and joining it then would stretch
    // the column to the page origin.
    if (columnStarted)
      unionRect = Union(unionRect, columnRect);
    if (!AddColumn(unionRect, entries, kColumnColour))
      return -8;
  }
  return 0;
}

// Runs once per box, since a second pass would add the same delegate again and handle each event
// twice. Controls that are null during that pass are skipped and not picked up by later calls.
void ControlDrawer::HookHandlers() {
  if (m_bHandlersHooked)
    return;
  m_bHandlersHooked = true;
  for (CControlUI *control :
       {static_cast<CControlUI *>(m_pContent), static_cast<CControlUI *>(m_pClearButton),
        static_cast<CControlUI *>(m_pSettingsButton)})
    if (control)
      control->OnEvent += MakeDelegate(this, &ControlDrawer::DoEvent);
}
