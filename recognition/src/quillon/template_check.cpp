#include <quillon/template_check.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include <opencv2/core.hpp>

#include <quillon/image_region.h>
#include <quillon/number_grid.h>
#include <quillon/option_measure.h>
#include <quillon/page_registration.h>
#include <quillon/print_check.h>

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

// A bubble grid's digit is the place of its darkest cell in the column, top to bottom; the
// columns are read in the order of their "index".
std::string NumberGridFault(const Json::Value &page, const std::string &name) {
  const Json::Value *barcode = Member(page, "barcode");
  if (!barcode || barcode->isNull())
    return {};
  const Json::Value *type = Member(*barcode, "type");
  if (!type || !type->isIntegral() || type->asLargestInt() != 3)
    return {};
  const std::string where = name + ": \"barcode\"";
  const Json::Value *number = Member(*barcode, "number");
  if (!number || !number->isArray() || number->empty())
    return where + " has no columns of cells in \"number\"";
  std::vector<Json::LargestInt> indexes;
  for (Json::ArrayIndex k = 0; k < number->size(); ++k) {
    const std::string which = where + " column " + std::to_string(k + 1);
    const Json::Value &column = (*number)[k];
    if (!column.isObject())
      return which + " is not an object";
    const Json::Value *items = Member(column, "items");
    if (!items || !items->isArray())
      return which + " has no list of \"items\"";
    if (items->empty())
      return which + " has no cells";
    if (items->size() == 1)
      return which + " has one cell: a column's digit is the place of its darkest cell, so "
                     "it needs two or more";
    if (items->size() > kDigitsInColumn)
      return which + " has " + std::to_string(items->size()) + " cells, more than the " +
             std::to_string(kDigitsInColumn) + " digits";
    if (const Json::Value *index = Member(column, "index"); index && !index->isNull()) {
      if (!index->isIntegral())
        return which + " has an \"index\" that is not a whole number";
      if (std::find(indexes.begin(), indexes.end(), index->asLargestInt()) != indexes.end())
        return which + " has the \"index\" " + std::to_string(index->asLargestInt()) +
               " of another column";
      indexes.push_back(index->asLargestInt());
    }
  }
  return {};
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
  for (Json::ArrayIndex k = 0; k < questions.size(); ++k)
    if (ArrayMember(questions[k], "options").empty())
      return name + ": question " + std::to_string(k + 1) + " has no \"options\"";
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
    if (items->empty())
      return which + " has no boxes in \"items\"";
  }
  // A course object stands for the boxes of the sheet's course: without them nothing is read.
  if (const Json::Value *course = Member(page, "course"); course && !course->isNull()) {
    if (!course->isObject())
      return name + ": \"course\" is not an object";
    if (ArrayMember(*course, "rect").empty())
      return name + ": \"course\" has no list of boxes in \"rect\"";
  }
  return NumberGridFault(page, name);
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
  // Read only as objects: anything else given would be left out without a word.
  for (const char *member :
       {"barcode", "anchors", "corners", "volumn", "absent", "pageID", "offder"})
    if (const Json::Value *value = Member(page, member);
        value && !value->isNull() && !value->isObject())
      return name + ": \"" + member + "\" is not an object";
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

// Boxes of different questions that cover one another would count one mark for both.
std::string SharedBoxFault(std::vector<OptionBox> boxes) {
  std::sort(boxes.begin(), boxes.end(),
            [](const OptionBox &a, const OptionBox &b) { return a.rcBox.left < b.rcBox.left; });
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size() && boxes[j].rcBox.left < boxes[i].rcBox.right; ++j)
      if (boxes[i].nQuestion != boxes[j].nQuestion && Overlap(boxes[i].rcBox, boxes[j].rcBox))
        return "questions " + std::to_string(std::min(boxes[i].nQuestion, boxes[j].nQuestion)) +
               " and " + std::to_string(std::max(boxes[i].nQuestion, boxes[j].nQuestion)) +
               " share the box " + RectText(boxes[i].rcBox) +
               (boxes[i].rcBox == boxes[j].rcBox ? "" : " and " + RectText(boxes[j].rcBox));
  return {};
}

// A mark box with what it stands for, to tell boxes of different kinds apart.
struct KindBox {
  TemplateRect rect;
  int kind;
  std::string name;
};

// Mark boxes of different kinds that cover one another: one mark would be read for both, such
// as question 1's option B read as the examinee's absence.
std::string KindOverlapFault(const TemplatePage &page) {
  std::vector<KindBox> boxes;
  int kind = 0;
  for (const OptionBox &box : page.m_vecOptions)
    boxes.push_back({box.rcBox, kind, "question " + std::to_string(box.nQuestion) + "'s option"});
  ++kind;
  for (const OptionGroup &group : page.m_vecOptionGroups)
    for (const OptionBox &box : group.vecBoxes)
      boxes.push_back(
          {box.rcBox, kind, "a box of the group \"" + group.strGroup + "\" (\"option\")"});
  for (const auto &[rect, name] : {std::pair{page.m_rcAbsent, "the absence box (\"absent\")"},
                                   std::pair{page.m_rcOffder, "the discipline box (\"offder\")"},
                                   std::pair{page.m_rcVolumn, "the volume box (\"volumn\")"}})
    if (!rect.IsZero())
      boxes.push_back({rect, ++kind, name});
  ++kind;
  for (const TemplateRect &rect : page.m_vecCourse)
    boxes.push_back({rect, kind, "a course box (\"course\")"});
  ++kind;
  for (const NumberColumn &column : page.m_vecNumbers)
    for (const NumberCell &cell : column.vecCells)
      boxes.push_back({cell.rcCell, kind, "an exam-number cell (\"barcode\")"});
  std::sort(boxes.begin(), boxes.end(),
            [](const KindBox &a, const KindBox &b) { return a.rect.left < b.rect.left; });
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size() && boxes[j].rect.left < boxes[i].rect.right; ++j)
      if (boxes[i].kind != boxes[j].kind && Overlap(boxes[i].rect, boxes[j].rect)) {
        // Told as the later kind lying on the earlier: the absence box on an option.
        const KindBox &under = boxes[i].kind < boxes[j].kind ? boxes[i] : boxes[j];
        const KindBox &over = boxes[i].kind < boxes[j].kind ? boxes[j] : boxes[i];
        return over.name + " " + RectText(over.rect) + " lies on " + under.name + " " +
               RectText(under.rect) + ": a mark there would be read for both";
      }
  return {};
}

// Cells of the exam number's grid that cover one another: a column given twice, or two read
// off one place.
std::string SharedCellFault(const std::vector<NumberColumn> &columns) {
  for (std::size_t a = 0; a < columns.size(); ++a)
    for (std::size_t b = a; b < columns.size(); ++b)
      for (std::size_t i = 0; i < columns[a].vecCells.size(); ++i)
        for (std::size_t j = a == b ? i + 1 : 0; j < columns[b].vecCells.size(); ++j)
          if (Overlap(columns[a].vecCells[i].rcCell, columns[b].vecCells[j].rcCell))
            return "the exam number's cells " + RectText(columns[a].vecCells[i].rcCell) + " and " +
                   RectText(columns[b].vecCells[j].rcCell) + " overlap";
  return {};
}

// Anchors are told apart by where they lie: one given twice, or two over one another, is one
// anchor that registration would count more than once.
std::string SharedAnchorFault(const std::vector<AnchorSet> &sets) {
  std::vector<TemplateRect> points;
  for (const AnchorSet &set : sets)
    points.insert(points.end(), set.vecPoints.begin(), set.vecPoints.end());
  if (points.size() > kMostAnchors)
    return "it has " + std::to_string(points.size()) + " anchors, more than a page has (at most " +
           std::to_string(kMostAnchors) + ")";
  for (std::size_t i = 0; i < points.size(); ++i)
    for (std::size_t j = i + 1; j < points.size(); ++j)
      if (Overlap(points[i], points[j]))
        return "the anchors " + RectText(points[i]) + " and " + RectText(points[j]) + " overlap";
  return {};
}

// The title area is looked for and read on every sheet: marks in it would change its text.
std::string TitleOverBoxFault(const TemplatePage &page) {
  const TemplateRect &title = page.m_rcPageId;
  if (title.IsZero())
    return {};
  const auto over = [&](const char *what, const TemplateRect &box) {
    return Overlap(title, box)
               ? "the title area " + RectText(title) + " covers " + what + " " + RectText(box)
               : std::string();
  };
  for (const OptionBox &box : page.m_vecOptions)
    if (std::string fault = over("a choice option", box.rcBox); !fault.empty())
      return fault;
  for (const OptionGroup &group : page.m_vecOptionGroups)
    for (const OptionBox &box : group.vecBoxes)
      if (std::string fault = over("a single box", box.rcBox); !fault.empty())
        return fault;
  for (const NumberColumn &column : page.m_vecNumbers)
    for (const NumberCell &cell : column.vecCells)
      if (std::string fault = over("a number cell", cell.rcCell); !fault.empty())
        return fault;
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
  // Question numbers name the answers of the whole sheet.
  std::vector<std::pair<int, std::size_t>> numbered;
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (const OptionGroup &question : pages[p].m_vecChoice) {
      const auto same = std::find_if(numbered.begin(), numbered.end(), [&](const auto &seen) {
        return seen.first == question.nIndex;
      });
      if (same != numbered.end())
        return PageName(p) + ": two questions have the number " + std::to_string(question.nIndex) +
               (same->second == p ? std::string()
                                  : " (the other on " + PageName(same->second) + ")");
      numbered.emplace_back(question.nIndex, p);
    }
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const TemplatePage &page = pages[p];
    if (const std::size_t length = CharacterCount(page.m_strTitleText); length > kLongestTitle)
      return PageName(p) + ": the title text has " + std::to_string(length) +
             " characters, more than a title has (at most " + std::to_string(kLongestTitle) + ")";
    if (page.m_bTitleText && page.m_strTitleText.empty())
      return PageName(p) + ": the title text (\"pageID\" \"content\") is empty";
    std::string fault;
    const auto check = [&](const char *what, const TemplateRect &rect) {
      if (fault.empty() && (rect.right < rect.left || rect.bottom < rect.top))
        fault = PageName(p) + ": " + what + " " + RectText(rect) +
                " is inverted (its right or bottom edge comes before its left or top)";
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
    if (!page.m_rcVolumn.IsZero())
      check("the volume box", page.m_rcVolumn);
    for (const TemplateRect &rect : page.m_vecCourse)
      check("a course box", rect);
    for (const NumberColumn &column : page.m_vecNumbers)
      for (const NumberCell &cell : column.vecCells)
        check("a number cell", cell.rcCell);
    // An anchor is found by matching its crop: a point has nothing to match.
    for (const AnchorSet &set : page.m_vecAnchors)
      for (const TemplateRect &point : set.vecPoints)
        check("an anchor", point);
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
    for (const NumberColumn &column : page.m_vecNumbers)
      for (const NumberCell &cell : column.vecCells)
        checkMark("a number cell", cell.rcCell);
    if (!fault.empty())
      return fault;
  }
  // Boxes that lie on their pages may still cover one another.
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const TemplatePage &page = pages[p];
    for (const std::string &fault :
         {SharedBoxFault(page.m_vecOptions), SharedCellFault(page.m_vecNumbers),
          KindOverlapFault(page), SharedAnchorFault(page.m_vecAnchors), TitleOverBoxFault(page)})
      if (!fault.empty())
        return PageName(p) + ": " + fault;
  }
  return {};
}

constexpr const char *kMarkedOnTemplate =
    " is marked on the template image (the template's images must show a blank sheet)";

std::string TemplateImageFault(const std::vector<TemplatePage> &pages) {
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const TemplatePage &page = pages[p];
    if (!page.m_pTemplate)
      continue;
    const cv::Mat &image = *page.m_pTemplate;
    // An anchor is found on a sheet by its print: one drawn on bare paper is never found.
    for (const AnchorSet &set : page.m_vecAnchors)
      for (const TemplateRect &point : set.vecPoints) {
        const cv::Mat region = CopyRegion(image, ToCvRect(point));
        const int ink = LocalDarkGrey(image, point);
        cv::Mat dark;
        cv::compare(region, ink, dark, cv::CMP_LE);
        if (static_cast<double>(cv::countNonZero(dark)) < kLeastAnchorInk * region.total())
          return PageName(p) + ": the anchor " + RectText(point) +
                 " shows no print on the template image";
      }
    // Boxes are calibrated on the template image as a blank sheet's: a marked one would be
    // taken for the look of an empty box.
    // A column reads a digit where one cell is much darker than the others, as on a sheet.
    std::vector<NumberColumn> columns = page.m_vecNumbers;
    MeasureNumberCells(image, columns);
    for (const NumberColumn &column : columns) {
      const auto darkest = std::min_element(
          column.vecCells.begin(), column.vecCells.end(),
          [](const NumberCell &a, const NumberCell &b) { return a.dMeanGrey < b.dMeanGrey; });
      const auto palest = std::max_element(
          column.vecCells.begin(), column.vecCells.end(),
          [](const NumberCell &a, const NumberCell &b) { return a.dMeanGrey < b.dMeanGrey; });
      if (darkest != column.vecCells.end() && darkest->dMeanGrey < kDigitDarkest &&
          palest->dMeanGrey - darkest->dMeanGrey > kDigitContrast)
        return PageName(p) + ": the number cell " + RectText(darkest->rcCell) + kMarkedOnTemplate;
    }
    // Every sheet's options are located as here: one that cannot be located on the blank
    // template fails every sheet.
    if (page.m_vecOptions.empty())
      continue;
    const SearchMargins margins = OptionSearchMargins(page, page.m_vecOptions.front().rcBox);
    std::vector<OptionBox> probes;
    probes.reserve(page.m_vecOptions.size());
    for (const OptionBox &box : page.m_vecOptions) {
      OptionBox probe = box;
      TemplateRect found;
      if (LocateOptionBox(image, box.rcBox, found, probe, margins.nHorizontal, margins.nVertical) <
              0 ||
          MeasureOptionBox(image, found, probe) < 0)
        return PageName(p) + ": question " + std::to_string(box.nQuestion) + ": the option " +
               RectText(box.rcBox) + " cannot be located on the template image";
      probes.push_back(probe);
    }
    // A printed letter inside a round bubble can make ink the box's commonest grey: a mark is
    // also much darker than the page's typical option.
    std::vector<double> means;
    means.reserve(probes.size());
    for (const OptionBox &probe : probes)
      means.push_back(probe.dMeanGrey);
    std::nth_element(means.begin(), means.begin() + means.size() / 2, means.end());
    const double typicalMean = means[means.size() / 2];
    for (std::size_t i = 0; i < probes.size(); ++i) {
      const OptionBox &box = page.m_vecOptions[i];
      if (probes[i].dPeakGrey <= LocalDarkGrey(image, box.rcBox) &&
          typicalMean - probes[i].dMeanGrey > kDigitContrast)
        return PageName(p) + ": question " + std::to_string(box.nQuestion) + ": the option " +
               RectText(box.rcBox) + kMarkedOnTemplate;
    }
  }
  return {};
}

std::string TemplateRegistrationFault(const std::vector<TemplatePage> &pages) {
  const int unshifted[2] = {0, 0};
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const TemplatePage &page = pages[p];
    if (!page.m_pTemplate)
      continue;
    // Every sheet is registered by its anchors searched with the template image's crops: what
    // fails on the template image itself fails on every sheet.
    const RegistrationPlan plan = PlanRegistration(page, *page.m_pTemplate, unshifted);
    if (PageCode(false, plan.anchors.size(), plan.gathered) != 0)
      return PageName(p) + ": only " + std::to_string(plan.anchors.size()) + " of its " +
             std::to_string(plan.gathered) +
             " anchors are found on the template image where their rects put them (are the "
             "rects drawn for another image?)";
    cv::Mat registered;
    ApplyTransform(plan.transform, *page.m_pTemplate, registered);
    if (const PrintFinding finding = FindPrint(registered, page.m_vecPrintProbes);
        PrintMissing(finding))
      return PageName(p) + ": registered by its own anchors, the template image shows " +
             std::to_string(finding.nMissing) + " of its " + std::to_string(finding.nProbes) +
             " printed boxes away from their rects (are the rects drawn for another image?)";
  }
  return {};
}

} // namespace quillon
