#include <quillon/template_config.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <json/reader.h>

#include <quillon/image_intake.h>
#include <quillon/library_log.h>
#include <quillon/page_limits.h>
#include <quillon/template_analysis.h>
#include <quillon/template_check.h>

namespace quillon {

namespace {

// Template coordinates beyond this lie outside any page; clamping keeps widths from
// overflowing while every check still fails for them.
constexpr double kCoordinateLimit = 1 << 29;

constexpr int kNoGap = 25535;
// Boxes of a row-wise choice group whose tops differ by this much or less share a row.
constexpr int kSameRowTolerance = 8;

// The member of an object, or null when absent (or when the value is not an object).
const Json::Value *Member(const Json::Value &object, const char *name) {
  if (!object.isObject())
    return nullptr;
  return object.find(name, name + std::strlen(name));
}

// The member when it is present and not JSON null.
const Json::Value *Given(const Json::Value &object, const char *name) {
  const Json::Value *member = Member(object, name);
  return member && !member->isNull() ? member : nullptr;
}

// The elements of an array; any other value has none.
const Json::Value &Elements(const Json::Value *value) {
  static const Json::Value none(Json::arrayValue);
  return value && value->isArray() ? *value : none;
}

int ReadCoordinate(const Json::Value &value) {
  const double number = std::clamp(value.asDouble(), -kCoordinateLimit, kCoordinateLimit);
  return static_cast<int>(std::trunc(number));
}

// Row-wise groups: boxes whose tops lie within the tolerance of the previous box's share a row
// (tops sorted); rows go top to bottom and each row left to right. The pairwise rule this
// stands for is not transitive, so it is applied as a grouping, which keeps the sort
// O(n log n) and stable.
void SortChoiceBoxes(std::vector<OptionBox> &boxes, int direction) {
  const auto byTop = [](const OptionBox &a, const OptionBox &b) {
    return a.rcBox.top < b.rcBox.top;
  };
  std::stable_sort(boxes.begin(), boxes.end(), byTop);
  if (direction != 0)
    return;
  // Boxes at one left edge keep the order they were given in.
  const auto byLeft = [](const OptionBox &a, const OptionBox &b) {
    return a.rcBox.left != b.rcBox.left ? a.rcBox.left < b.rcBox.left : a.nPosition < b.nPosition;
  };
  for (std::size_t first = 0; first < boxes.size();) {
    std::size_t last = first + 1;
    while (last < boxes.size() &&
           boxes[last].rcBox.top - boxes[last - 1].rcBox.top <= kSameRowTolerance)
      ++last;
    std::stable_sort(boxes.begin() + first, boxes.begin() + last, byLeft);
    first = last;
  }
}

// One "choice" element k: its boxes sorted, numbered and appended to all.
OptionGroup ReadChoiceGroup(const Json::Value &element, int k, std::vector<OptionBox> &all) {
  OptionGroup group;
  if (const Json::Value *index = Member(element, "index"))
    group.nIndex = index->asInt();
  if (const Json::Value *type = Member(element, "type"))
    group.nType = type->asInt();
  if (const Json::Value *direction = Member(element, "direction"))
    group.nDirection = direction->asInt();
  int position = 0;
  for (const Json::Value &entry : Elements(Member(element, "options"))) {
    OptionBox box;
    box.rcBox = ReadJsonRect(entry);
    box.dExtra = entry.size() > 4 ? entry[4].asDouble() : 0.0;
    box.nQuestion = group.nIndex;
    box.nDirection = group.nDirection;
    box.nGroup = k;
    box.nPosition = position++;
    group.vecBoxes.push_back(box);
  }
  SortChoiceBoxes(group.vecBoxes, group.nDirection);
  for (std::size_t j = 0; j < group.vecBoxes.size(); ++j) {
    group.vecBoxes[j].nPosition = static_cast<int>(j);
    all.push_back(group.vecBoxes[j]);
  }
  return group;
}

AnchorSet ReadAnchorSet(const Json::Value &object) {
  AnchorSet set;
  if (const Json::Value *index = Given(object, "index"))
    set.nIndex = index->asInt();
  for (const Json::Value &point : Elements(Given(object, "points")))
    set.vecPoints.push_back(ReadJsonRect(point));
  return set;
}

void ReadBarcode(const Json::Value &barcode, TemplatePage &page) {
  if (const Json::Value *rect = Given(barcode, "rect"))
    page.m_rcBarcode = ReadJsonRect(*rect);
  const Json::Value *type = Member(barcode, "type");
  if (!type || type->asInt() != 3)
    return;
  for (const Json::Value &element : Elements(Member(barcode, "number"))) {
    NumberColumn column;
    if (const Json::Value *index = Member(element, "index"))
      column.nIndex = index->asInt();
    for (const Json::Value &item : Elements(Member(element, "items"))) {
      NumberCell cell;
      cell.rcCell = ReadJsonRect(item);
      column.vecCells.push_back(cell);
    }
    std::stable_sort(
        column.vecCells.begin(), column.vecCells.end(),
        [](const NumberCell &a, const NumberCell &b) { return a.rcCell.top < b.rcCell.top; });
    page.m_vecNumbers.push_back(std::move(column));
  }
  // Digits are read in the order the columns are numbered, however they are listed.
  std::stable_sort(
      page.m_vecNumbers.begin(), page.m_vecNumbers.end(),
      [](const NumberColumn &a, const NumberColumn &b) { return a.nIndex < b.nIndex; });
}

// The title is compared with the text read off the sheet, which has no blanks.
std::string WithoutBlanks(std::string text) {
  static const std::string kIdeographicSpace = "\xE3\x80\x80";
  for (std::size_t at; (at = text.find(kIdeographicSpace)) != std::string::npos;)
    text.erase(at, kIdeographicSpace.size());
  std::erase_if(text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
  return text;
}

void ReadTitleArea(const Json::Value &pageId, TemplatePage &page) {
  if (const Json::Value *rect = Given(pageId, "rect"))
    page.m_rcPageId = ReadJsonRect(*rect);
  const Json::Value *type = Given(pageId, "type");
  const Json::Value *content = Given(pageId, "content");
  if (!type || !content)
    return;
  page.m_bTitleText = type->asInt() == 2;
  if (page.m_bTitleText)
    page.m_strTitleText = WithoutBlanks(content->asString());
}

bool HasSubjectiveBoxes(const Json::Value &subjective) {
  for (const Json::Value &element : Elements(&subjective)) {
    for (const char *name : {"scoreBoxes", "tfBoxes"}) {
      const Json::Value *boxes = Member(element, name);
      if (boxes && boxes->isArray() && !boxes->empty())
        return true;
    }
  }
  return false;
}

// Gap mean over the middle third of the sorted gaps, divided by n / 3.
double TrimmedGapMean(std::vector<int> gaps) {
  if (gaps.empty())
    return 0.0;
  std::sort(gaps.begin(), gaps.end());
  const double n = static_cast<double>(gaps.size());
  double sum = 0.0;
  for (std::size_t i = gaps.size() / 3; i < gaps.size() && static_cast<double>(i) <= 2.0 * n / 3.0;
       ++i)
    sum += gaps[i];
  return sum / (n / 3.0);
}

void MeasureOptionLayout(TemplatePage &page) {
  if (page.m_vecOptions.empty())
    return;
  double mean = 0.0;
  page.m_nGapX = NumberOptionRows(page.m_vecOptions, mean);
  if (page.m_nGapX < 1)
    page.m_nGapX = page.m_vecOptions.front().rcBox.Width();
  page.m_nGapY = MeasureOptionColumns(page.m_vecOptions, mean);
  if (page.m_nGapY < 1)
    page.m_nGapY = page.m_vecOptions.front().rcBox.Height();

  // The first group's direction decides for the whole page.
  const bool rowWise = page.m_vecChoice.front().nDirection == 0;
  std::vector<int> gaps;
  for (const OptionGroup &group : page.m_vecChoice)
    for (std::size_t k = 1; k < group.vecBoxes.size(); ++k) {
      const TemplateRect &previous = group.vecBoxes[k - 1].rcBox;
      const TemplateRect &next = group.vecBoxes[k].rcBox;
      gaps.push_back(rowWise ? next.left - previous.right : next.top - previous.bottom);
    }
  page.m_dSpacingX = page.m_dSpacingY = TrimmedGapMean(std::move(gaps));
}

void ReadPage(const Json::Value &object, TemplatePage &page) {
  if (const Json::Value *v = Member(object, "iscolorScan"))
    page.m_bColorScan = v->asBool();
  if (const Json::Value *v = Member(object, "isRotate"))
    page.m_bRotate = v->asBool();
  if (const Json::Value *v = Member(object, "iscolor"))
    page.m_bRedPrint = v->asBool();
  if (const Json::Value *v = Given(object, "pagevol"))
    page.m_strVolume = v->asString();
  if (const Json::Value *v = Given(object, "pagenum"))
    page.m_nPageNum = v->asInt();
  if (const Json::Value *v = Given(object, "rotation"))
    page.m_nRotation = v->asInt();
  if (const Json::Value *v = Given(object, "noanchor"))
    page.m_bNoAnchor = v->asBool();
  if (const Json::Value *v = Given(object, "barcode"))
    ReadBarcode(*v, page);
  if (const Json::Value *v = Given(object, "anchors"))
    page.m_vecAnchors.push_back(ReadAnchorSet(*v));
  if (const Json::Value *v = Given(object, "corners"))
    page.m_vecCorners.push_back(ReadAnchorSet(*v));
  if (const Json::Value *v = Given(object, "volumn")) {
    if (const Json::Value *name = Given(*v, "name"))
      page.m_strVolume = name->asString();
    if (const Json::Value *rect = Given(*v, "rect"))
      page.m_rcVolumn = ReadJsonRect(*rect);
  }
  if (const Json::Value *v = Given(object, "absent"))
    if (const Json::Value *rect = Given(*v, "rect"))
      page.m_rcAbsent = ReadJsonRect(*rect);
  if (const Json::Value *v = Given(object, "pageID"))
    ReadTitleArea(*v, page);
  if (const Json::Value *v = Given(object, "offder"))
    if (const Json::Value *rect = Given(*v, "rect"))
      page.m_rcOffder = ReadJsonRect(*rect);
  if (const Json::Value *v = Given(object, "course"))
    for (const Json::Value &rect : Elements(Given(*v, "rect")))
      page.m_vecCourse.push_back(ReadJsonRect(rect));
  if (const Json::Value *v = Given(object, "option"))
    for (const Json::Value &element : Elements(v)) {
      OptionGroup group;
      if (const Json::Value *name = Given(element, "group"))
        group.strGroup = name->asString();
      for (const Json::Value &item : Elements(Member(element, "items"))) {
        OptionBox box;
        if (const Json::Value *rect = Given(item, "rect"))
          box.rcBox = ReadJsonRect(*rect);
        group.vecBoxes.push_back(box);
      }
      page.m_vecOptionGroups.push_back(std::move(group));
    }
  if (const Json::Value *v = Member(object, "subjective"); v && (v->isNull() || v->isArray()))
    page.m_bSubjective = HasSubjectiveBoxes(*v);
  if (const Json::Value *v = Given(object, "choice")) {
    int k = 0;
    for (const Json::Value &element : Elements(v))
      page.m_vecChoice.push_back(ReadChoiceGroup(element, k++, page.m_vecOptions));
  }
  MeasureOptionLayout(page);
}

// The members recognition fills in (each question's marks, the exam number) start empty on
// every sheet: a template's own would be taken for what was read.
void DropReadings(Json::Value &config) {
  if (!config.isArray())
    return;
  for (Json::Value &page : config) {
    if (!page.isObject())
      continue;
    if (page.isMember("barcode") && page["barcode"].isObject())
      page["barcode"].removeMember("value");
    if (page.isMember("choice") && page["choice"].isArray())
      for (Json::Value &question : page["choice"])
        if (question.isObject())
          question.removeMember("value");
  }
}

bool ParseJson(const std::string &text, Json::Value &out) {
  Json::CharReaderBuilder builder;
  // Comments are read past and dropped: the text is written back to callers, and JSON has none.
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
}

} // namespace

TemplateRect ReadJsonRect(const Json::Value &value) {
  int sides[4] = {0, 0, 0, 0};
  for (Json::ArrayIndex i = 0; i < 4 && i < value.size(); ++i)
    sides[i] = ReadCoordinate(value[i]);
  return {sides[0], sides[1], sides[2], sides[3]};
}

int ParseTemplateConfig(const std::string &text, std::vector<TemplatePage> &pages,
                        Json::Value &config) {
  Json::Value root;
  if (!ParseJson(text, root))
    return -1;
  config = root;
  DropReadings(config);
  for (const Json::Value &object : Elements(&root)) {
    pages.emplace_back();
    ReadPage(object, pages.back());
  }
  return 0;
}

namespace {

struct LineGaps {
  int smallest = kNoGap;
  double mean = 0.0;
};

// Rows and columns are measured alike with the axes exchanged. Boxes are sorted by their line
// edge (top for rows, left for columns); a line goes on while consecutive line edges differ by
// at most the extent (height or width) of the box then first in the list, and is sorted along
// its length; the gaps lie between one box's end and the next box's start. Rows are numbered.
LineGaps MeasureLines(std::vector<OptionBox> &boxes, bool rows) {
  int TemplateRect::*const lineEdge = rows ? &TemplateRect::top : &TemplateRect::left;
  int TemplateRect::*const start = rows ? &TemplateRect::left : &TemplateRect::top;
  int TemplateRect::*const end = rows ? &TemplateRect::right : &TemplateRect::bottom;
  const auto by = [](int TemplateRect::*edge) {
    return [edge](const OptionBox &a, const OptionBox &b) { return a.rcBox.*edge < b.rcBox.*edge; };
  };
  std::stable_sort(boxes.begin(), boxes.end(), by(lineEdge));
  LineGaps gaps;
  double sum = 0.0;
  int count = 0;
  int line = 0;
  for (std::size_t first = 0; first < boxes.size(); ++line) {
    // Once the first line is sorted along its length, its first box sets the line extent.
    const TemplateRect &lead = boxes.front().rcBox;
    const int extent = rows ? lead.Height() : lead.Width();
    std::size_t last = first + 1;
    while (last < boxes.size() &&
           std::abs(boxes[last].rcBox.*lineEdge - boxes[last - 1].rcBox.*lineEdge) <= extent)
      ++last;
    std::stable_sort(boxes.begin() + first, boxes.begin() + last, by(start));
    for (std::size_t k = first; k < last; ++k) {
      if (rows) {
        boxes[k].nRow = line;
        boxes[k].nColumn = static_cast<int>(k - first);
      }
      if (k == first)
        continue;
      const int gap = boxes[k].rcBox.*start - boxes[k - 1].rcBox.*end;
      gaps.smallest = std::min(gaps.smallest, gap);
      sum += gap;
      ++count;
    }
    first = last;
  }
  gaps.mean = count > 0 ? sum / count : 0.0;
  return gaps;
}

} // namespace

int NumberOptionRows(std::vector<OptionBox> &boxes, double &meanGap) {
  const LineGaps gaps = MeasureLines(boxes, true);
  meanGap = gaps.mean;
  return gaps.smallest;
}

int MeasureOptionColumns(std::vector<OptionBox> &boxes, double &meanGap) {
  const LineGaps gaps = MeasureLines(boxes, false);
  meanGap = gaps.mean;
  return gaps.smallest;
}

void ComputePoolBaseSize(int width, int height, int out[2]) {
  int w = static_cast<int>(width * 1.3);
  int h = static_cast<int>(height * 1.3);
  while (h < height || h < width)
    h = static_cast<int>(height * 0.2 + h);
  while (w < height || w < width)
    w = static_cast<int>(width * 0.2 + w);
  out[0] = w;
  out[1] = h;
}

int TakeTemplateGreys(std::vector<TemplatePage> &pages, int count, const IMAGE_INFO images[],
                      int poolBase[2]) {
  if (count != 2 || pages.size() != 2 || !images)
    return -1;
  ComputePoolBaseSize(4000, 3000, poolBase);
  // Every page the intake accepts must fit a pool block.
  RaisePoolBase(std::max(poolBase[0] * poolBase[1], kLargestPagePixels));
  for (std::size_t p = 0; p < pages.size(); ++p) {
    TemplatePage &page = pages[p];
    // Same conversion as the scans get, so reference greys compare with scanned greys.
    cv::Mat *grey = nullptr;
    if (ImageInfoToGrey(grey, page.m_holder, images[p]) < 0)
      return -1;
    page.m_pTemplate = grey;
    page.m_nWidth = images[p].nWidth;
    page.m_nHeight = images[p].nHeight;
  }
  return 0;
}

int TakeTemplateImages(std::vector<TemplatePage> &pages, int count, const IMAGE_INFO images[],
                       int poolBase[2]) {
  if (TakeTemplateGreys(pages, count, images, poolBase) < 0) {
    Refuse("a page image was refused: " + Refusal());
    return -1;
  }
  // Regions are measured only once they are known to lie on their pages.
  if (const std::string fault = TemplateRectFault(pages); !fault.empty()) {
    Refuse(fault);
    return -1;
  }
  if (const std::string fault = TemplateImageFault(pages); !fault.empty()) {
    Refuse(fault);
    return -1;
  }
  MakeAnchorCrops(pages);
  CalibrateOptionBoxes(pages);
  CalibrateNumberCells(pages);
  MakePrintProbes(pages);
  if (const std::string fault = TemplateRegistrationFault(pages); !fault.empty()) {
    Refuse(fault);
    return -1;
  }
  return 0;
}

int ValidateTemplateRects(const std::vector<TemplatePage> &pages) {
  return TemplateRectFault(pages).empty() ? 0 : -1;
}

int LoadOptionResults(const std::string &text, std::vector<PaperSlot> &slots) {
  Json::Value root;
  if (!ParseJson(text, root))
    return -1;
  if (slots.size() < 2)
    return -1;
  for (const Json::Value &object : Elements(&root)) {
    int pageNum = 0;
    if (const Json::Value *v = Given(object, "pagenum"))
      pageNum = v->asInt();
    std::vector<OptionGroup> groups;
    std::vector<OptionBox> boxes;
    int k = 0;
    for (const Json::Value &element : Elements(Given(object, "choice")))
      groups.push_back(ReadChoiceGroup(element, k++, boxes));
    if (!boxes.empty()) {
      double mean = 0.0;
      NumberOptionRows(boxes, mean);
      MeasureOptionColumns(boxes, mean);
    }
    PaperSlot &slot = slots[pageNum % 2 != 0 ? 0 : 1];
    slot.vecChoiceGroups = std::move(groups);
    slot.vecOptions = std::move(boxes);
  }
  return 0;
}

} // namespace quillon
