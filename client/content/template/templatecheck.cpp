// Checks of one page object before a template is saved.
#include "templatecheck.h"

#include <control/templateformat.h>
#include <settings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// Reads a number leniently: a missing value, an object or an array gives 0, and a string gives its
// leading digits, so "12a" is 12 and "abc" is 0. Callers therefore cannot tell a missing number
// from a real 0.
int IntOf(const Json::Value *value) {
  if (!value)
    return 0;
  // asInt throws on a value it cannot convert, such as a number outside the range of int, so
  // convertibility is asked first.
  if (value->isConvertibleTo(Json::intValue))
    return value->asInt();
  if (value->isString())
    return std::atoi(value->asCString());
  return 0;
}

bool HasContent(const Json::Value &page, const char *key) {
  const Json::Value *member = JsonMember(page, key);
  return member && !member->empty();
}

int Width(const TemplateRect &rc) { return rc.right - rc.left; }
int Height(const TemplateRect &rc) { return rc.bottom - rc.top; }

// Intersects the two rects and asks whether anything with an area is left. Rects that merely touch
// do not overlap: 0 to 10 and 10 to 20 give left 10 and right 10, which fails the strict
// comparison.
bool Overlap(const TemplateRect &a, const TemplateRect &b) {
  const long left = std::max(a.left, b.left);
  const long right = std::min(a.left + Width(a), b.left + Width(b));
  const long top = std::max(a.top, b.top);
  const long bottom = std::min(a.top + Height(a), b.top + Height(b));
  return right > left && bottom > top;
}

// The tolerance shared by the evenness checks: a difference of 5 still passes, 6 does not.
bool FarApart(long a, long b) { return std::abs(a - b) > 5; }

// Without a callback the answer counts as declined, so a context that sets no ask cannot save a
// doubtful template.
bool Ask(const TemplateCheckContext &context, const std::string &question) {
  return context.ask && context.ask(question);
}

// The setting that lets the template page save a side without anchors; written with 1
// when it cannot be read.
std::uint32_t AnchorCheckSetting() {
  std::uint32_t value = 1;
  // Anything but a read of the full size counts as unreadable. The value is set to 1 again because
  // the failed read may have changed it.
  if (ReadRegistryValue("AnchorCheck", &value, sizeof value) != sizeof value) {
    value = 1;
    WriteRegistryValue("AnchorCheck", &value, sizeof value);
  }
  return value;
}

std::string SideText(const std::string &volume, int pageNumber) {
  return volume + "卷" + (pageNumber == 1 ? "正" : "反") + "面";
}

// Turns the writer's code into the result base, a refusal or the user's answer.
int CheckWriterCode(const TemplateCheckContext &context, std::string &message, int code,
                    const std::string &side) {
  // These codes are refusals in both editors; they go back unchanged, with a message added.
  switch (code) {
  case TEMPLATE_ERR_OPTION_GROUP:
    message = "有选做题未设置分组，请检查";
    return code;
  case TEMPLATE_ERR_OPTION_INDEX:
    message = "有选做题未设置题号，请检查";
    return code;
  case TEMPLATE_ERR_CHOICE_INDEX:
    message = "有选择题未设置题号，请检查";
    return code;
  default:
    break;
  }
  if (code >= 0)
    return code;
  // The writer counts the anchors downwards from the base code: the base itself means 0 anchors,
  // one less means 1 and two less means 2. Any other negative code falls outside 0 to 2 and is
  // returned as it came, without a message.
  const int anchors = TEMPLATE_ERR_ANCHORS - code;
  if (anchors < 0 || anchors > 2)
    return code;
  // The check dialog always refuses a side without anchors. The template page does so unless the
  // setting is 0, in which case no anchors leads to the same question as one or two.
  bool refuseNone = true;
  if (context.editor == TemplateEditor::Page) {
    if (context.onAnchorShortage)
      context.onAnchorShortage();
    refuseNone = AnchorCheckSetting() != 0;
  }
  if (anchors == 0 && refuseNone) {
    message = side + "没有设置定位点";
    return code;
  }
  const std::string question = "为了提高识别准确率，建议设置3个或3个以上定位点；\n" + side +
                               "只设了" + std::to_string(anchors) + "个," +
                               "是否增加定位点再保存？";
  // A confirmed question replaces the negative code with 0, so the remaining checks still run.
  // Declining gives 1, which CheckTemplateData recognises as a stop because the writer's code was
  // negative.
  return Ask(context, question) ? 0 : 1;
}

// Which identification areas the side must and must not have: 0, or -1 with the message.
int CheckRequiredAreas(const TemplateCheckContext &context, std::string &message,
                       const std::string &volume, int pageNumber, Json::Value &page) {
  // Every side other than page 1 is treated as a back, which may hold neither the title area nor
  // the exam-number area and needs nothing else.
  if (pageNumber != 1) {
    if (page.isMember("pageID")) {
      message = "反面不能设置正反面特征区域";
      return -1;
    }
    if (page.isMember("barcode")) {
      message = "反面不能设置准考证号区域";
      return -1;
    }
    return 0;
  }
  // The volume is named only when the template has a B volume; otherwise there is just one front
  // and the letter would tell the user nothing.
  const std::string prefix = context.hasVolumeB ? volume + "卷的" : std::string();
  if (!page.isMember("pageID")) {
    message = prefix + "正反面特征区域未设置";
    return -1;
  }
  if (!page.isMember("barcode")) {
    message = prefix + "准考证号区域未设置";
    return -1;
  }
  if (!context.hasVolumeB)
    return 0;
  if (!page.isMember("volumn")) {
    message = prefix + "AB卷标识未设置";
    return -1;
  }
  message = "模板信息错误";
  if (!page["volumn"].isObject())
    return -1;
  // Reached only for a front of a template with two volumes. The volume box is stamped with the
  // letter taken from the page key, replacing any name already there.
  page["volumn"]["name"] = volume;
  return 0;
}

// A grid column reads one digit: more cells than digits is a template the recognition refuses.
constexpr Json::ArrayIndex kDigitsInColumn = 10;

long CentreX(const TemplateRect &rc) { return (rc.left + rc.right) / 2; }
long CentreY(const TemplateRect &rc) { return (rc.top + rc.bottom) / 2; }

// Takes its own copy because nth_element reorders the values. The list must not be empty. With an
// even count it returns the upper of the two middle values: for ten steps that is the sixth
// smallest.
double MedianOf(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Whether the extra row of a column of eleven cells is its last rather than its first: the end
// whose step to its neighbour and whose size are further from the others'.
bool ExtraRowIsLast(const Json::Value &items) {
  // Needs at least two cells, since both end steps are read below; the caller passes exactly
  // eleven. The medians describe the ordinary rows, which one odd row at an end hardly shifts.
  std::vector<TemplateRect> cells;
  for (const Json::Value &item : items)
    cells.push_back(ReadRectJson(item));
  std::vector<double> steps, widths, heights;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    widths.push_back(Width(cells[i]));
    heights.push_back(Height(cells[i]));
    if (i > 0)
      steps.push_back(CentreY(cells[i]) - CentreY(cells[i - 1]));
  }
  // The floor of 1 keeps the divisions below from dividing by zero when the cells have no size or
  // share one centre.
  const double step = std::max(1.0, MedianOf(steps));
  const double width = std::max(1.0, MedianOf(widths));
  const double height = std::max(1.0, MedianOf(heights));
  // Adds up three relative deviations, so that spacing and size weigh alike. With medians of step
  // 30, width 20 and height 10, an end cell with step 45, width 24 and height 10 scores 0.5 + 0.2
  // + 0 = 0.7.
  const auto unlike = [&](std::size_t end, double endStep) {
    return std::abs(endStep - step) / step + std::abs(widths[end] - width) / width +
           std::abs(heights[end] - height) / height;
  };
  // On a tie the first row is named as the extra one.
  return unlike(cells.size() - 1, steps.back()) > unlike(0, steps.front());
}

// What to do about a grid that misses digits.
const char *const kDrawGridAgain = "：请重新框选填涂区；空白卡扫描歪斜时请放正后重新扫描";

// A grid whose columns all hold fewer than ten cells, or that leaves out printed columns the
// analysis saw in the drawn area (no saved column lies on them), reads wrong exam numbers: 0,
// or -1 with what was found.
int CheckGridMissesDigits(const TemplateCheckContext &context, std::string &message,
                          const Json::Value &number) {
  // One pass gathers both the cell count of the fullest column and the cells of all columns, which
  // the search for left-out columns needs together.
  Json::ArrayIndex fullest = 0;
  std::vector<TemplateRect> cells;
  for (const Json::Value &column : number) {
    const Json::Value *items = JsonMember(column, "items");
    if (!items || !items->isArray())
      continue;
    fullest = std::max(fullest, items->size());
    for (const Json::Value &item : *items)
      cells.push_back(ReadRectJson(item));
  }
  const std::string found = "准考证号区域识别到" + std::to_string(number.size()) + "列";
  // A single column with ten cells is enough to pass here; shorter columns beside it are left to
  // the count question in CheckNumberGrid. An empty list of columns is not refused by this test.
  if (!number.empty() && fullest < kDigitsInColumn) {
    message = found + "，每列最多" + std::to_string(fullest) + "个选项，少于" +
              std::to_string(kDigitsInColumn) + "个数字" + kDrawGridAgain;
    return -1;
  }
  // A column the analysis left out counts as missed only while no saved cell has its centre inside
  // it, edges included. Once the saved grid covers that column, it no longer blocks the save.
  const auto missed = std::count_if(
      context.gridColumnsLeftOut.begin(), context.gridColumnsLeftOut.end(),
      [&](const TemplateRect &column) {
        return std::none_of(cells.begin(), cells.end(), [&](const TemplateRect &cell) {
          return CentreX(cell) >= column.left && CentreX(cell) <= column.right &&
                 CentreY(cell) >= column.top && CentreY(cell) <= column.bottom;
        });
      });
  if (missed > 0) {
    message =
        found + "，框选范围内还有" + std::to_string(missed) + "列填涂选项未识别" + kDrawGridAgain;
    return -1;
  }
  return 0;
}

// Each column of a bubble-grid exam number: at most ten cells, as many as the first, all of
// one size and one left edge; and no grid that misses digits. 0, 1 when the user declined, or
// -1 with the message.
int CheckNumberGrid(const TemplateCheckContext &context, std::string &message,
                    const Json::Value &barcode) {
  const Json::Value *number = JsonMember(barcode, "number");
  // Only an exam number of type 3 with a list of columns is checked as a grid; every other kind
  // passes.
  if (IntOf(JsonMember(barcode, "type")) != 3 || !number || !number->isArray())
    return 0;
  // Runs before the loop so that a grid with missing digits is refused outright, before the user
  // is asked about uneven columns.
  if (CheckGridMissesDigits(context, message, *number) != 0)
    return -1;
  Json::ArrayIndex reference = 0;
  for (const Json::Value &column : *number) {
    const Json::Value *items = JsonMember(column, "items");
    const Json::ArrayIndex count = items && items->isArray() ? items->size() : 0;
    const std::string prefix =
        "准考证号区域第" + std::to_string(IntOf(JsonMember(column, "index"))) + "列";
    if (count > kDigitsInColumn) {
      message = prefix + "有" + std::to_string(count) + "个选项，多于" +
                std::to_string(kDigitsInColumn) + "个数字";
      // One cell too many is nearly always the row of boxes the number is written into, taken
      // for digit 0 because it is printed close above the grid, or boxes printed under it.
      if (count != kDigitsInColumn + 1)
        message += "，请检查";
      else if (ExtraRowIsLast(*items))
        message += "：最后一行像是填涂区外的方框，请框选到最后一行数字为止";
      else
        message += "：第一行像是填写准考证号的方框，请从第一行数字开始框选填涂区";
      return -1;
    }
    // Zero stands for "not set yet", so the first column that has cells sets the count the later
    // ones are compared with. Counts of 10, 10 and 9 ask one question, about the third column.
    if (reference == 0)
      reference = count;
    if (count != reference && !Ask(context, prefix + "选项个数不一致是否继续保存？"))
      return 1;
    if (count == 0)
      continue;
    // Each cell is compared with the first cell of its own column, so columns may differ from each
    // other in size. The first deviation the user declines ends the check.
    const TemplateRect first = ReadRectJson((*items)[0u]);
    for (Json::ArrayIndex i = 0; i < count; ++i) {
      const TemplateRect rc = ReadRectJson((*items)[i]);
      if ((FarApart(Width(rc), Width(first)) || FarApart(Height(rc), Height(first)) ||
           FarApart(rc.left, first.left)) &&
          !Ask(context, prefix + "第" + std::to_string(i + 1) + "个选项大小不一致是否继续保存？"))
        return 1;
    }
  }
  return 0;
}

// The options of each choice question evenly spaced, of one size and in one line. 0, or 1
// when the user declined.
int CheckChoiceOptions(const TemplateCheckContext &context, const Json::Value &choice) {
  if (!choice.isArray())
    return 0;
  for (const Json::Value &question : choice) {
    const Json::Value *options = JsonMember(question, "options");
    if (!options || !options->isArray())
      continue;
    // Any direction other than 0 means the options run downwards: gaps are then measured from
    // bottom to top edge and alignment by the left edges.
    const bool vertical = IntOf(JsonMember(question, "direction")) != 0;
    const std::string prefix =
        "选择题第" + std::to_string(IntOf(JsonMember(question, "index"))) + "题第";
    TemplateRect previous{};
    int width0 = 0, height0 = 0;
    long gap0 = 0;
    for (Json::ArrayIndex i = 0; i < options->size(); ++i) {
      const TemplateRect rc = ReadRectJson((*options)[i]);
      const std::string position = prefix + std::to_string(i + 1) + "个选项";
      // The distance from the far edge of the previous option to the near edge of this one. For
      // the first option it has no meaning and is not used.
      const long gap = vertical ? rc.top - previous.bottom : rc.left - previous.right;
      // The first option sets the reference size and becomes its own predecessor, so the size and
      // line checks below pass for it without a special case.
      if (i == 0) {
        width0 = Width(rc);
        height0 = Height(rc);
        previous = rc;
      } else if (i == 1) {
        // The gap between the first two options is the reference for the rest. With gaps of 12, 12
        // and 20 the fourth option raises the question, because 20 and 12 differ by 8.
        gap0 = gap;
      } else if (FarApart(gap, gap0) && !Ask(context, position + "间隔距离不一致是否继续保存？")) {
        return 1;
      }
      if ((FarApart(Width(rc), width0) || FarApart(Height(rc), height0)) &&
          !Ask(context, position + "大小不一致是否继续保存？"))
        return 1;
      // The line is judged against the option just before, while the size is judged against the
      // first option.
      const bool offLine =
          vertical ? FarApart(rc.left, previous.left) : FarApart(rc.top, previous.top);
      if (offLine && !Ask(context, position + "位置偏差过大是否继续保存？"))
        return 1;
      previous = rc;
    }
  }
  return 0;
}

// The right and bottom edges may equal the image size, so an area covering the full image is
// inside. An image without a width or height leaves every area outside.
bool OutsideImage(const TemplateRect &rc, int width, int height) {
  return rc.left < 0 || rc.top < 0 || rc.right > width || rc.bottom > height || width < 1 ||
         height < 1;
}

// The list entries of the page, each as its rectangle: whether one leaves the image.
bool ListEntryOutside(const Json::Value &list, PageKey key, int width, int height) {
  if (!list.isArray())
    return false;
  for (const Json::Value &entry : list) {
    // The volumes in "pageNum" are counted from 0 in the high word, those of a PageKey from 1,
    // hence the added 0x10000: a "pageNum" of 0x10001 belongs to key 0x20001. Entries of other
    // pages are skipped.
    if (!entry.isObject() ||
        static_cast<PageKey>(IntOf(JsonMember(entry, "pageNum")) + 0x10000) != key)
      continue;
    // These lists store their corners as four plain members rather than as a rect, so ReadRectJson
    // is not used.
    const TemplateRect rc{
        IntOf(JsonMember(entry, "leftTopX")), IntOf(JsonMember(entry, "leftTopY")),
        IntOf(JsonMember(entry, "rightBottomX")), IntOf(JsonMember(entry, "rightBottomY"))};
    if (OutsideImage(rc, width, height))
      return true;
  }
  return false;
}

} // namespace

// Key 0x20001 gives "B" and 1. The high word has to start at 1, because 0 would give the character
// before "A".
int DecodePageKey(PageKey key, std::string &volume, int &pageNumber) {
  volume = std::string(1, static_cast<char>('A' + static_cast<int>(key >> 16) - 1));
  pageNumber = static_cast<int>(key & 0xFFFF);
  return 0;
}

// Refusals and questions come in a fixed order, and the first one that stops the save ends the
// check. The page is changed along the way, so members added before a refusal stay in it.
int CheckTemplateData(const TemplateCheckContext &context, std::string &message, int code,
                      PageKey key, Json::Value &page) {
  std::string volume;
  int pageNumber = 0;
  DecodePageKey(key, volume, pageNumber);
  const int base = CheckWriterCode(context, message, code, SideText(volume, pageNumber));
  // A base of 1 means "declined" only when the writer reported an error. A writer code of 1 is an
  // ordinary result, carried through and returned at the end.
  if (base < 0 || (code < 0 && base == 1))
    return base;
  // The member calls below need an object, so a null or otherwise unusable page becomes an empty
  // one and then fails or passes by the normal rules.
  if (!page.isObject())
    page = Json::Value(Json::objectValue);

  // HasContent comes first because indexing a page that lacks the member would add a null
  // "anchors" to what is saved.
  if (HasContent(page, "anchors") && page["anchors"].isObject()) {
    page["anchors"]["index"] = pageNumber;
    const Json::Value *points = JsonMember(page["anchors"], "points");
    // Only the check dialog refuses overlapping anchors; the template page goes on without this
    // test.
    if (context.editor == TemplateEditor::CheckDialog && points && points->isArray())
      for (Json::ArrayIndex i = 0; i < points->size(); ++i)
        for (Json::ArrayIndex j = 0; j < points->size(); ++j)
          if (i != j && Overlap(ReadRectJson((*points)[i]), ReadRectJson((*points)[j]))) {
            message = "多个定位点区域有重叠，请检查！";
            return -1;
          }
  }
  if (HasContent(page, "course") && page["course"].isObject())
    page["course"]["id"] = context.courseText;
  if (CheckRequiredAreas(context, message, volume, pageNumber, page) != 0)
    return -1;
  // The result is passed on as it is, since the grid check can both refuse with -1 and report a
  // declined question with 1.
  if (const Json::Value *barcode = JsonMember(page, "barcode"))
    if (const int result = CheckNumberGrid(context, message, *barcode); result != 0)
      return result;
  if (const Json::Value *choice = JsonMember(page, "choice"))
    if (CheckChoiceOptions(context, *choice) != 0)
      return 1;
  return base;
}

// Tests the areas one after another and stops at the first outside the image, so the order below
// decides which message the user sees. Nothing in the page is changed.
int CheckAreaBounds(std::string &message, PageKey key, int width, int height,
                    const Json::Value &page, const Json::Value &secretAreas,
                    const Json::Value &locations) {
  // An area that is not there passes; whether it has to exist is decided in CheckRequiredAreas.
  auto outside = [&](const Json::Value *rect) {
    return rect && OutsideImage(ReadRectJson(*rect), width, height);
  };
  auto anyOutside = [&](const Json::Value *rects) {
    if (rects && rects->isArray())
      for (const Json::Value &rect : *rects)
        if (outside(&rect))
          return true;
    return false;
  };
  auto fail = [&message](const char *text) {
    message = text;
    return -1;
  };
  // Returns a pointer into the page, or null when the area or its "rect" is missing, which both
  // outside and anyOutside accept.
  auto rectOf = [&page](const char *key) -> const Json::Value * {
    const Json::Value *member = JsonMember(page, key);
    return member ? JsonMember(*member, "rect") : nullptr;
  };
  if (outside(rectOf("pageID")))
    return fail("正反面特征区域越界");
  if (outside(rectOf("barcode")))
    return fail("准考证号特征区域越界");
  if (outside(rectOf("absent")))
    return fail("缺考标记特征区域越界");
  if (outside(rectOf("volumn")))
    return fail("AB卷标记特征区域越界");
  if (const Json::Value *anchors = JsonMember(page, "anchors");
      anchors && anyOutside(JsonMember(*anchors, "points")))
    return fail("定位点标记特征区域越界");
  if (const Json::Value *choice = JsonMember(page, "choice"); choice && choice->isArray())
    for (const Json::Value &question : *choice)
      if (outside(JsonMember(question, "area")))
        return fail("选择题特征区域越界");
  if (outside(rectOf("offder")))
    return fail("违纪标记特征区域越界");
  // The course "rect" is a list with several boxes, unlike the single rects above, so each entry
  // is tested.
  if (anyOutside(rectOf("course")))
    return fail("科目标记特征区域越界");
  if (const Json::Value *option = JsonMember(page, "option"); option && option->isArray())
    for (const Json::Value &group : *option)
      if (const Json::Value *items = JsonMember(group, "items"); items && items->isArray())
        for (const Json::Value &item : *items)
          if (outside(JsonMember(item, "rect")))
            return fail("选做题特征区域越界");
  // Both lists may hold entries of several pages, so the key picks out those of this page.
  if (ListEntryOutside(secretAreas, key, width, height))
    return fail("试卷保密区域越界");
  if (ListEntryOutside(locations, key, width, height))
    return fail("主观题区域越界");
  return 0;
}
