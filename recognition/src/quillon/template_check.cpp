#include <quillon/template_check.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace quillon {

namespace {

std::string PageName(std::size_t index) { return "page " + std::to_string(index + 1); }

std::string RectText(const TemplateRect &rect) {
  return "[" + std::to_string(rect.left) + ", " + std::to_string(rect.top) + ", " +
         std::to_string(rect.right) + ", " + std::to_string(rect.bottom) + "]";
}

const Json::Value *Member(const Json::Value &object, const char *name) {
  if (!object.isObject())
    return nullptr;
  return object.find(name, name + std::strlen(name));
}

// The elements of value.name when it is an array (none otherwise).
const Json::Value &ArrayMember(const Json::Value &value, const char *name) {
  static const Json::Value none(Json::arrayValue);
  const Json::Value *member = Member(value, name);
  return member && member->isArray() ? *member : none;
}

// A rectangle must be null or an array whose first four elements are numbers.
bool IsRectValue(const Json::Value &rect) {
  if (rect.isNull())
    return true;
  if (!rect.isArray())
    return false;
  for (Json::ArrayIndex i = 0; i < 4 && i < rect.size(); ++i)
    if (!rect[i].isNumeric())
      return false;
  return true;
}

// Every box of a page object, with where it sits, for counting and type checks.
struct BoxVisit {
  const char *where;
  const Json::Value &rect;
};

template <typename Visit> void ForEachBox(const Json::Value &page, Visit visit) {
  for (const Json::Value &question : ArrayMember(page, "choice"))
    for (const Json::Value &option : ArrayMember(question, "options"))
      visit(BoxVisit{"a choice option", option});
  for (const Json::Value &group : ArrayMember(page, "option"))
    for (const Json::Value &item : ArrayMember(group, "items"))
      if (const Json::Value *rect = Member(item, "rect"))
        visit(BoxVisit{"a single box", *rect});
  if (const Json::Value *barcode = Member(page, "barcode"))
    for (const Json::Value &column : ArrayMember(*barcode, "number"))
      for (const Json::Value &cell : ArrayMember(column, "items"))
        visit(BoxVisit{"a number cell", cell});
  if (const Json::Value *course = Member(page, "course"))
    for (const Json::Value &rect : ArrayMember(*course, "rect"))
      visit(BoxVisit{"a course box", rect});
  for (const char *name : {"absent", "offder", "volumn", "pageID", "barcode"})
    if (const Json::Value *member = Member(page, name))
      if (const Json::Value *rect = Member(*member, "rect"))
        visit(BoxVisit{name, *rect});
  if (const Json::Value *anchors = Member(page, "anchors"))
    for (const Json::Value &point : ArrayMember(*anchors, "points"))
      visit(BoxVisit{"an anchor", point});
}

bool IsQuarterTurn(const Json::Value &rotation) {
  if (!rotation.isIntegral())
    return false;
  const Json::LargestInt turn = rotation.asLargestInt();
  return turn == 0 || turn == 90 || turn == 180 || turn == 270;
}

// A member that is given (neither absent nor null) must be a list.
bool GivenButNotList(const Json::Value &object, const char *name) {
  const Json::Value *member = Member(object, name);
  return member && !member->isNull() && !member->isArray();
}

// The questions and box groups as lists of objects, each with its list of boxes: anything else
// would silently read as a question or group without boxes.
std::string ListFault(const Json::Value &page, const std::string &name) {
  if (GivenButNotList(page, "choice"))
    return name + ": \"choice\" is not a list of questions";
  const Json::Value &questions = ArrayMember(page, "choice");
  for (Json::ArrayIndex k = 0; k < questions.size(); ++k) {
    const std::string which = name + ": question " + std::to_string(k + 1);
    if (!questions[k].isObject())
      return which + " is not an object";
    const Json::Value *options = Member(questions[k], "options");
    if (!options || !options->isArray())
      return which + " has no list of \"options\"";
  }
  if (GivenButNotList(page, "option"))
    return name + ": \"option\" is not a list of box groups";
  const Json::Value &groups = ArrayMember(page, "option");
  for (Json::ArrayIndex k = 0; k < groups.size(); ++k) {
    const std::string which = name + ": box group " + std::to_string(k + 1);
    if (!groups[k].isObject())
      return which + " is not an object";
    const Json::Value *items = Member(groups[k], "items");
    if (!items || !items->isArray())
      return which + " has no list of \"items\"";
  }
  return {};
}

// Registration finds a page by its anchors; a page without them must say so.
bool HasAnchors(const Json::Value &page) {
  if (const Json::Value *none = Member(page, "noanchor"); none && none->isBool() && none->asBool())
    return true;
  const Json::Value *anchors = Member(page, "anchors");
  return anchors && !ArrayMember(*anchors, "points").empty();
}

std::string PageObjectFault(const Json::Value &page, std::size_t index) {
  const std::string name = PageName(index);
  if (!page.isObject())
    return name + " is not an object";
  const Json::Value *pageNum = Member(page, "pagenum");
  if (!pageNum || !pageNum->isIntegral() || !pageNum->isInt())
    return name + " has no whole-number \"pagenum\"";
  if (const Json::Value *rotation = Member(page, "rotation");
      rotation && !rotation->isNull() && !IsQuarterTurn(*rotation))
    return name + " has \"rotation\" " + rotation->toStyledString().substr(0, 40) +
           ", not 0, 90, 180 or 270";
  if (std::string fault = ListFault(page, name); !fault.empty())
    return fault;
  if (index == 0 && !HasAnchors(page))
    return name + " has no \"anchors\" with points (a page printed without anchors says "
                  "\"noanchor\": true)";
  std::size_t boxes = 0;
  std::string fault;
  ForEachBox(page, [&](const BoxVisit &box) {
    ++boxes;
    if (fault.empty() && !IsRectValue(box.rect))
      fault = name + ": " + box.where + " has coordinates that are not numbers";
  });
  if (!fault.empty())
    return fault;
  if (boxes > kMostBoxesOnPage)
    return name + " has " + std::to_string(boxes) + " boxes, more than " +
           std::to_string(kMostBoxesOnPage);
  return {};
}

// Characters of a UTF-8 text: every byte that does not continue a character.
std::size_t CharacterCount(const std::string &text) {
  std::size_t count = 0;
  for (const char byte : text)
    count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// Two boxes share more than an edge line.
bool Overlap(const TemplateRect &a, const TemplateRect &b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Options of one question that cover one another would read one mark as several.
std::string OverlapFault(std::vector<OptionBox> boxes) {
  std::sort(boxes.begin(), boxes.end(),
            [](const OptionBox &a, const OptionBox &b) { return a.rcBox.left < b.rcBox.left; });
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size() && boxes[j].rcBox.left < boxes[i].rcBox.right; ++j)
      if (Overlap(boxes[i].rcBox, boxes[j].rcBox))
        return "options " + RectText(boxes[i].rcBox) + " and " + RectText(boxes[j].rcBox) +
               " overlap";
  return {};
}

bool Measurable(const TemplateRect &rect) {
  return rect.Width() >= kSmallestBox && rect.Height() >= kSmallestBox;
}

bool RectOnPage(const TemplateRect &rect, int width, int height) {
  return rect.left >= 0 && rect.top >= 0 && rect.right <= width && rect.bottom <= height &&
         rect.Width() > 0 && rect.Height() > 0;
}

} // namespace

std::string TemplateDocumentFault(const Json::Value &root) {
  if (!root.isArray())
    return "it is not an array of page objects";
  if (root.size() != 2)
    return "it has " + std::to_string(root.size()) + " page objects, not a front and a back";
  for (Json::ArrayIndex i = 0; i < root.size(); ++i)
    if (std::string fault = PageObjectFault(root[i], i); !fault.empty())
      return fault;
  if (root[0u]["pagenum"].asInt() == root[1u]["pagenum"].asInt())
    return "both pages have page number " + std::to_string(root[0u]["pagenum"].asInt());
  return {};
}

std::string TemplateBoxFault(const std::vector<TemplatePage> &pages) {
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const TemplatePage &page = pages[p];
    if (const std::size_t length = CharacterCount(page.m_strTitleText); length > kLongestTitle)
      return PageName(p) + ": the title text has " + std::to_string(length) +
             " characters, more than a title has (at most " + std::to_string(kLongestTitle) + ")";
    std::string fault;
    const auto check = [&](const char *what, const TemplateRect &rect) {
      if (fault.empty() && !Measurable(rect))
        fault = PageName(p) + ": " + what + " " + RectText(rect) +
                " is too small to measure (at least " + std::to_string(kSmallestBox) +
                " pixels each way)";
    };
    for (const OptionBox &box : page.m_vecOptions)
      check("choice option", box.rcBox);
    for (const OptionGroup &group : page.m_vecOptionGroups)
      for (const OptionBox &box : group.vecBoxes)
        check("single box", box.rcBox);
    if (!page.m_rcAbsent.IsZero())
      check("the absence box", page.m_rcAbsent);
    if (!page.m_rcOffder.IsZero())
      check("the discipline box", page.m_rcOffder);
    if (!fault.empty())
      return fault;
    for (const OptionGroup &question : page.m_vecChoice)
      if (std::string overlap = OverlapFault(question.vecBoxes); !overlap.empty())
        return PageName(p) + ": question " + std::to_string(question.nIndex) + ": " + overlap;
  }
  return {};
}

std::string TemplateRectFault(const std::vector<TemplatePage> &pages) {
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const TemplatePage &page = pages[p];
    const int width = page.m_nWidth;
    const int height = page.m_nHeight;
    std::string fault;
    const auto check = [&](const char *what, const TemplateRect &rect) {
      if (fault.empty() && !RectOnPage(rect, width, height))
        fault = PageName(p) + ": " + what + " " + RectText(rect) + " lies outside the " +
                std::to_string(width) + " x " + std::to_string(height) + " page";
    };
    // A mark is judged by how much of its box is dark: a box over much of the page reads
    // whatever is printed there as marks.
    const auto checkMark = [&](const char *what, const TemplateRect &rect) {
      check(what, rect);
      if (fault.empty() && (static_cast<long long>(rect.Width()) * kLargestMarkShare > width ||
                            static_cast<long long>(rect.Height()) * kLargestMarkShare > height))
        fault = PageName(p) + ": " + what + " " + RectText(rect) +
                " is larger than a mark's box can be (at most a " +
                std::to_string(kLargestMarkShare) + "th of the page each way)";
    };
    if (!page.m_rcPageId.IsZero())
      check("the title area", page.m_rcPageId);
    if (!page.m_rcBarcode.IsZero())
      check("the barcode area", page.m_rcBarcode);
    for (const AnchorSet &set : page.m_vecAnchors)
      for (const TemplateRect &point : set.vecPoints)
        check("an anchor", point);
    for (const OptionGroup &group : page.m_vecChoice)
      for (const OptionBox &box : group.vecBoxes)
        checkMark("a choice option", box.rcBox);
    for (const OptionBox &box : page.m_vecOptions)
      checkMark("a choice option", box.rcBox);
    for (const OptionGroup &group : page.m_vecOptionGroups)
      for (const OptionBox &box : group.vecBoxes)
        checkMark("a single box", box.rcBox);
    // The absence, discipline, volume and course boxes are judged like single boxes.
    if (!page.m_rcAbsent.IsZero())
      checkMark("the absence box", page.m_rcAbsent);
    if (!page.m_rcOffder.IsZero())
      checkMark("the discipline box", page.m_rcOffder);
    if (!page.m_rcVolumn.IsZero())
      checkMark("the volume box", page.m_rcVolumn);
    for (const TemplateRect &rect : page.m_vecCourse)
      checkMark("a course box", rect);
    if (!fault.empty())
      return fault;
  }
  return {};
}

} // namespace quillon
