#include <quillon/template_check.h>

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

bool Measurable(const TemplateRect &rect) {
  return rect.Width() >= kSmallestBox && rect.Height() >= kSmallestBox;
}

bool RectOnPage(const TemplateRect &rect, int width, int height) {
  return rect.left >= 0 && rect.top >= 0 && rect.right <= width && rect.bottom <= height &&
         rect.Width() > 0 && rect.Height() > 0;
}

} // namespace

std::string TextEncodingFault(const std::string &text) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char lead = bytes[i];
    std::size_t length = 0;
    unsigned int smallest = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      smallest = 0x10000;
    } else {
      return "byte " + std::to_string(i) + " is not UTF-8";
    }
    if (i + length > size)
      return "byte " + std::to_string(i) + " is not UTF-8 (the text ends inside a character)";
    unsigned int code = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80)
        return "byte " + std::to_string(i) + " is not UTF-8";
      code = (code << 6) | (bytes[i + k] & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return "byte " + std::to_string(i) + " is not UTF-8";
    i += length;
  }
  return {};
}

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
    for (const OptionBox &box : page.m_vecOptions)
      if (!Measurable(box.rcBox))
        return PageName(p) + ": choice option " + RectText(box.rcBox) +
               " is too small to measure (at least " + std::to_string(kSmallestBox) +
               " pixels each way)";
    for (const OptionGroup &group : page.m_vecOptionGroups)
      for (const OptionBox &box : group.vecBoxes)
        if (!Measurable(box.rcBox))
          return PageName(p) + ": single box " + RectText(box.rcBox) +
                 " is too small to measure (at least " + std::to_string(kSmallestBox) +
                 " pixels each way)";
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
    if (!page.m_rcPageId.IsZero())
      check("the title area", page.m_rcPageId);
    if (!page.m_rcBarcode.IsZero())
      check("the barcode area", page.m_rcBarcode);
    for (const AnchorSet &set : page.m_vecAnchors)
      for (const TemplateRect &point : set.vecPoints)
        check("an anchor", point);
    for (const OptionGroup &group : page.m_vecChoice)
      for (const OptionBox &box : group.vecBoxes)
        check("a choice option", box.rcBox);
    for (const OptionBox &box : page.m_vecOptions)
      check("a choice option", box.rcBox);
    for (const OptionGroup &group : page.m_vecOptionGroups)
      for (const OptionBox &box : group.vecBoxes)
        check("a single box", box.rcBox);
    // The volume and course boxes are judged on the page like single boxes.
    if (!page.m_rcVolumn.IsZero())
      check("the volume box", page.m_rcVolumn);
    for (const TemplateRect &rect : page.m_vecCourse)
      check("a course box", rect);
    if (!fault.empty())
      return fault;
  }
  return {};
}

} // namespace quillon
