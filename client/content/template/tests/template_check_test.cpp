// The page checks before a template save: the writer's codes, the identification areas of
// each side, the anchors, the evenness of grids and options, and the bounds check.
#include <content/template/templatecheck.h>

#include <network_test_support.h>
#include <settings.h>

#include <json/value.h>

#include "scripted_questions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

// The edges go in as left, top, right, bottom, and code reading the array goes by position.
// Anchors, choice options and grid cells are stored as this bare array.
Json::Value Rect(int l, int t, int r, int b) {
  Json::Value rect(Json::arrayValue);
  for (int edge : {l, t, r, b})
    rect.append(edge);
  return rect;
}

// Wraps the bare array in an object under "rect", the form that pageID, barcode, absent, volumn
// and offder take. The case "A/B volume box not an object" leaves this wrapper out on purpose and
// is refused.
Json::Value WithRect(const Json::Value &rect) {
  Json::Value member(Json::objectValue);
  member["rect"] = rect;
  return member;
}

// The list must not be empty if "points" is to exist, because the array comes into being with the
// first append. The "index" member is left out, since the check writes it.
Json::Value Anchors(std::initializer_list<Json::Value> points) {
  Json::Value anchors(Json::objectValue);
  for (const Json::Value &point : points)
    anchors["points"].append(point);
  return anchors;
}

// A front page that passes: identification areas, three anchors and a course box.
Json::Value Front() {
  Json::Value page(Json::objectValue);
  page["pageID"] = WithRect(Rect(300, 100, 1300, 170));
  page["barcode"] = WithRect(Rect(120, 250, 540, 660));
  // The grid tests change this to 3 and add "number" columns. With 1 the page passes without them.
  page["barcode"]["type"] = 1;
  page["anchors"] =
      Anchors({Rect(60, 60, 110, 90), Rect(1540, 60, 1590, 90), Rect(60, 2240, 110, 2270)});
  // The course holds a list of rectangles under "rect", unlike the single rectangle of pageID, so
  // the box is appended and not assigned.
  page["course"]["rect"].append(Rect(850, 380, 900, 410));
  return page;
}

// A back page that passes. It has neither pageID nor barcode, because either one on a back is
// refused, and no course, so a test can see that the check does not create one.
Json::Value Back() {
  Json::Value page(Json::objectValue);
  page["anchors"] = Anchors({Rect(60, 60, 110, 90)});
  return page;
}

// Runs CheckTemplateData with scripted answers and a settings home of its own, so that the
// AnchorCheck values one test writes do not reach the next. A test sets `answers`, builds a page,
// calls the check and then looks at the result, the message, `asked` and `shortages`. These are
// not reset between the rows of a table, so a loop that depends on them has to clear them itself.
class CheckTest : public ::testing::Test {
protected:
  void SetUp() override { m_configHome.emplace("template-check"); }
  void TearDown() override { m_configHome.reset(); }

  // A context whose questions are answered from `answers` (continue while true), recorded.
  TemplateCheckContext Context(TemplateEditor editor, bool hasVolumeB = false) {
    // Both callbacks point back into the fixture, so a context must not outlive the test that made
    // it. The left-out grid columns stay at their default unless the test fills them in.
    TemplateCheckContext context;
    context.editor = editor;
    context.hasVolumeB = hasVolumeB;
    context.courseText = "数学";
    context.ask = questions.Asker();
    // Counted and not just flagged, so that a second call for the same check would fail the test.
    context.onAnchorShortage = [this] { ++shortages; };
    return context;
  }

  // Declared before the two references below, which bind to its members and need it constructed
  // first.
  ScriptedQuestions questions;
  std::vector<std::string> &asked = questions.asked;
  std::deque<bool> &answers = questions.answers;
  int shortages = 0;
  // Optional so that the home begins in SetUp and ends in TearDown, and not with the fixture
  // object.
  std::optional<ScopedConfigHome> m_configHome;
};

// A page key holds the volume in its upper 16 bits and the side in its lower 16, both counted from
// 1: 0x20002 is volume 2, "B", side 2. An index runs through the four pages in order, so index 3
// gives volume 3 / 2 + 1 = 2 and side 3 % 2 + 1 = 2, again 0x20002. Indices outside 0 to 3 give
// -87, which a caller must test for before using the result as a key.
TEST(PageKeyText, DecodesVolumeAndSideAndMapsIndices) {
  std::string volume;
  int page = 0;
  EXPECT_EQ(DecodePageKey(0x20002, volume, page), 0);
  EXPECT_EQ(volume, "B");
  EXPECT_EQ(page, 2);
  EXPECT_EQ(PageIndexToKey(0), 0x10001);
  EXPECT_EQ(PageIndexToKey(3), 0x20002);
  EXPECT_EQ(PageIndexToKey(4), -87);
  EXPECT_EQ(PageIndexToKey(-1), -87);
}

// Each row spoils a passing page in one way and expects the matching refusal. When both areas are
// missing, the page identification is named before the exam number. The volume is put in front of
// the message only for an A/B template: "B卷的正反面特征区域未设置" against plain "正反面特征区域未设置".
TEST_F(CheckTest, SidesMustAndMustNotHaveTheirIdentificationAreas) {
  struct Case {
    const char *name;
    bool hasVolumeB;
    PageKey key;
    std::function<void(Json::Value &)> change;
    int result;
    const char *message;
  };
  const Case cases[] = {
      {"single front", false, 0x10001, [](Json::Value &) {}, 0, ""},
      {"single back", false, 0x10002, [](Json::Value &) {}, 0, ""},
      {"back with exam number", false, 0x10002,
       [](Json::Value &p) { p["barcode"] = WithRect(Rect(1, 1, 5, 5)); }, -1,
       "反面不能设置准考证号区域"},
      {"back with page identification", true, 0x20002,
       [](Json::Value &p) { p["pageID"] = WithRect(Rect(1, 1, 5, 5)); }, -1,
       "反面不能设置正反面特征区域"},
      {"front without both", false, 0x10001,
       [](Json::Value &p) {
         p.removeMember("pageID");
         p.removeMember("barcode");
       },
       -1, "正反面特征区域未设置"},
      {"front without exam number", false, 0x10001,
       [](Json::Value &p) { p.removeMember("barcode"); }, -1, "准考证号区域未设置"},
      {"A/B front without both", true, 0x20001,
       [](Json::Value &p) {
         p.removeMember("pageID");
         p.removeMember("barcode");
       },
       -1, "B卷的正反面特征区域未设置"},
      {"A/B front without volume box", true, 0x10001, [](Json::Value &) {}, -1,
       "A卷的AB卷标识未设置"},
      {"A/B volume box not an object", true, 0x10001,
       [](Json::Value &p) { p["volumn"] = Rect(1, 1, 5, 5); }, -1, "模板信息错误"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The lower half of the key is the side, so 0x10001 and 0x20001 start from a front page and
    // the other keys from a back.
    Json::Value page = (c.key & 0xFFFF) == 1 ? Front() : Back();
    c.change(page);
    // Fresh for each row, so the accepted single-volume rows also show that no text is left behind
    // on success.
    std::string message;
    EXPECT_EQ(CheckTemplateData(Context(TemplateEditor::CheckDialog, c.hasVolumeB), message, 0,
                                c.key, page),
              c.result);
    EXPECT_EQ(message, c.message);
  }

  // Both fronts of an A/B template get their volume's name; the index and course id too.
  for (const auto &[key, name] : {std::pair{0x10001u, "A"}, std::pair{0x20001u, "B"}}) {
    Json::Value page = Front();
    // The box comes without a name. The check derives it from the key's volume and writes it into
    // the page it was given, so the caller's JSON is changed by a successful check.
    page["volumn"] = WithRect(Rect(1300, 317, 1355, 351));
    // Filled beforehand to show that the accepted A/B path overwrites it. A caller has to go by
    // the return value, since the message may hold an error text although the result is 0.
    std::string message = "untouched";
    EXPECT_EQ(CheckTemplateData(Context(TemplateEditor::Page, true), message, 0, key, page), 0);
    EXPECT_EQ(page["volumn"]["name"], name);
    EXPECT_EQ(page["anchors"]["index"], 1);
    EXPECT_EQ(page["course"]["id"], "数学");
    EXPECT_EQ(message, "模板信息错误") << "the last text the accepted path wrote";
  }
  Json::Value back = Back();
  std::string message;
  EXPECT_EQ(CheckTemplateData(Context(TemplateEditor::Page), message, 0, 0x10002, back), 0);
  // The anchors' index is the side from the key: 1 for both fronts above, 2 here.
  EXPECT_EQ(back["anchors"]["index"], 2);
  EXPECT_FALSE(back.isMember("course"));
}

// The code from the writer is passed in as the fourth argument, and the check turns it into a
// refusal, a question or an unchanged result. The anchor count in a question follows from the code
// and not from the page: Front() has three anchors in all rows, yet -20003 asks about 2 and -20001
// about 0. Going on gives 0, declining gives 1, and a refusal returns the code itself.
TEST_F(CheckTest, WriterCodesBecomeMessagesOrQuestions) {
  struct Case {
    const char *name;
    TemplateEditor editor;
    int code;
    // Without a value the setting is removed before the row runs, which counts as checking
    // switched on. With 0 the page editor asks about missing anchors where it would otherwise
    // refuse, but the dialog still refuses.
    std::optional<std::uint32_t> anchorCheck;
    std::deque<bool> answers;
    int result;
    const char *message;
    // Null where no question may be asked.
    const char *question;
  };
  const char *twoAnchors = "为了提高识别准确率，建议设置3个或3个以上定位点；\nA卷正面只设了2个,"
                           "是否增加定位点再保存？";
  const Case cases[] = {
      {"no anchor, dialog",
       TemplateEditor::CheckDialog,
       -20001,
       0,
       {},
       -20001,
       "A卷正面没有设置定位点",
       nullptr},
      {"no anchor, page checking",
       TemplateEditor::Page,
       -20001,
       std::nullopt,
       {},
       -20001,
       "A卷正面没有设置定位点",
       nullptr},
      {"no anchor, page not checking",
       TemplateEditor::Page,
       -20001,
       0,
       {true},
       0,
       "keep",
       "为了提高识别准确率，建议设置3个或3个以上定位点；\nA卷正面只设了0个,是否增加定位点再保存？"},
      {"two anchors, go on",
       TemplateEditor::CheckDialog,
       -20003,
       std::nullopt,
       {true},
       0,
       "keep",
       twoAnchors},
      {"two anchors, decline",
       TemplateEditor::Page,
       -20003,
       std::nullopt,
       {false},
       1,
       "keep",
       twoAnchors},
      {"choice number",
       TemplateEditor::Page,
       -20004,
       std::nullopt,
       {},
       -20004,
       "有选择题未设置题号，请检查",
       nullptr},
      {"option number",
       TemplateEditor::Page,
       -20005,
       std::nullopt,
       {},
       -20005,
       "有选做题未设置题号，请检查",
       nullptr},
      {"option group",
       TemplateEditor::CheckDialog,
       -20006,
       std::nullopt,
       {},
       -20006,
       "有选做题未设置分组，请检查",
       nullptr},
      {"other code", TemplateEditor::Page, -13, std::nullopt, {}, -13, "keep", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The setting outlasts a row, so it is either written or removed each time. Otherwise the 0 of
    // an earlier row would decide the later ones.
    if (c.anchorCheck)
      WriteRegistryValue("AnchorCheck", &*c.anchorCheck, sizeof *c.anchorCheck);
    else
      WriteRegistryValue("AnchorCheck", nullptr, 0);
    asked.clear();
    answers = c.answers;
    shortages = 0;
    Json::Value page = Front();
    // Rows that expect "keep" show that the check leaves the caller's message alone, as it does
    // for questions and for codes it does not know.
    std::string message = "keep";
    EXPECT_EQ(CheckTemplateData(Context(c.editor), message, c.code, 0x10001, page), c.result);
    EXPECT_EQ(message, c.message);
    if (c.question) {
      // Stops the test here if the count is wrong, because the next line reads the first element.
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0], c.question);
    } else {
      EXPECT_TRUE(asked.empty());
    }
    // The callback belongs to the page editor and to the anchor codes -20001 to -20003. It runs
    // once whether the save is then refused, continued or declined; the dialog does not call it.
    const bool anchorCode = c.code <= -20001 && c.code >= -20003;
    EXPECT_EQ(shortages, anchorCode && c.editor == TemplateEditor::Page ? 1 : 0);
  }
  // A missing setting is written with 1.
  WriteRegistryValue("AnchorCheck", nullptr, 0);
  Json::Value page = Front();
  std::string message;
  CheckTemplateData(Context(TemplateEditor::Page), message, -20001, 0x10001, page);
  // Starts at 0 so that the 1 found below must come from the setting. The 4 returned by the read
  // is the size of the value in bytes.
  std::uint32_t stored = 0;
  EXPECT_EQ(ReadRegistryValue("AnchorCheck", &stored, sizeof stored), 4);
  EXPECT_EQ(stored, 1u);
}

// The right and bottom edges do not belong to a rectangle: 0 to 10 and 10 to 20 touch at 10 and
// pass, while a second anchor starting at 9, 9 shares one pixel with the first and is refused by
// the dialog.
TEST_F(CheckTest, OverlappingAnchorsAreRefusedInTheDialogOnly) {
  struct Case {
    const char *name;
    TemplateEditor editor;
    Json::Value second;
    int result;
  };
  const Case cases[] = {
      {"touching, dialog", TemplateEditor::CheckDialog, Rect(10, 0, 20, 10), 0},
      {"overlapping, dialog", TemplateEditor::CheckDialog, Rect(9, 9, 20, 20), -1},
      {"overlapping, page", TemplateEditor::Page, Rect(9, 9, 20, 20), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value page = Front();
    // The third anchor lies far from the other two, so the second one alone decides the row.
    page["anchors"] = Anchors({Rect(0, 0, 10, 10), c.second, Rect(500, 500, 520, 520)});
    std::string message;
    EXPECT_EQ(CheckTemplateData(Context(c.editor), message, 0, 0x10001, page), c.result);
    EXPECT_EQ(message, c.result ? "多个定位点区域有重叠，请检查！" : "");
  }
}

// A horizontal choice question with options 40 wide at the left edges, 24 high at the tops.
Json::Value ChoiceQuestion(int index, std::vector<int> lefts, std::vector<int> tops = {}) {
  // The options' spacing comes from the left edges: 100, 150, 200 leave gaps of 10, since an
  // option ends 40 after its left edge. If tops are given there must be as many as lefts, because
  // both are read with the same index.
  Json::Value question(Json::objectValue);
  question["index"] = index;
  question["direction"] = 0;
  for (std::size_t i = 0; i < lefts.size(); ++i) {
    const int top = tops.empty() ? 700 : tops[i];
    question["options"].append(Rect(lefts[i], top, lefts[i] + 40, top + 24));
  }
  return question;
}

// A bubble-grid column of digits 30 wide and 20 high, 30 apart; `wider` widens one.
Json::Value GridColumn(int index, int digits, int wider = -1, int by = 0) {
  // Columns are 40 apart, so index 1 spans 140 to 170 and index 2 spans 180 to 210. Ten cells
  // reach from 300 to 590, the last being 570 to 590. The default -1 for `wider` matches no cell.
  Json::Value column(Json::objectValue);
  column["index"] = index;
  // Set to an array first, so that a column of no digits has an empty list and not a null.
  column["items"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < digits; ++i) {
    const int top = 300 + 30 * i;
    column["items"].append(
        Rect(100 + 40 * index, top, 130 + 40 * index + (i == wider ? by : 0), top + 20));
  }
  return column;
}

// The texts count from 1 and name a question by its "index", not by its place in the list. With
// left edges 100, 150, 200, 262 the gaps are 10, 10 and 22, so the fourth option is named; with
// 255 the last gap is 15, which is 5 off and still accepted. A top 10 lower and a cell 6 wider are
// both asked about.
TEST_F(CheckTest, UnevenBubblesAskBeforeSaving) {
  struct Case {
    const char *name;
    std::function<void(Json::Value &)> change;
    std::vector<std::string> questions; // each answered "go on"
  };
  const Case cases[] = {
      {"even options and grid", [](Json::Value &) {}, {}},
      {"gaps 10, 10, 22",
       [](Json::Value &p) {
         p["choice"].append(ChoiceQuestion(1, {100, 150, 200, 262}));
       },
       {"选择题第1题第4个选项间隔距离不一致是否继续保存？"}},
      {"gap within 5",
       [](Json::Value &p) {
         p["choice"].append(ChoiceQuestion(2, {100, 150, 200, 255}));
       },
       {}},
      {"one option lower",
       [](Json::Value &p) {
         p["choice"].append(ChoiceQuestion(3, {100, 150, 200}, {700, 700, 710}));
       },
       {"选择题第3题第3个选项位置偏差过大是否继续保存？"}},
      {"grid item 6 px wider",
       [](Json::Value &p) { p["barcode"]["number"][0u] = GridColumn(1, 10, 2, 6); },
       {"准考证号区域第1列第3个选项大小不一致是否继续保存？"}},
      {"grid column short of digits",
       [](Json::Value &p) { p["barcode"]["number"][1u] = GridColumn(2, 9); },
       {"准考证号区域第2列选项个数不一致是否继续保存？"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Json::Value page = Front();
    page["barcode"]["type"] = 3;
    page["barcode"]["number"].append(GridColumn(1, 10));
    page["barcode"]["number"].append(GridColumn(2, 10));
    // An even question that stays in front of the one a row adds, so the odd one is found although
    // it is second in the list.
    page["choice"].append(ChoiceQuestion(9, {100, 150, 200, 250}));
    c.change(page);
    asked.clear();
    // As many answers as expected questions: one question too many would find none left, be
    // declined and turn the result into 1.
    answers.assign(c.questions.size(), true);
    std::string message;
    EXPECT_EQ(CheckTemplateData(Context(TemplateEditor::CheckDialog), message, 0, 0x10001, page),
              0);
    EXPECT_EQ(asked, c.questions);
    // The same page once more, now in the page editor and with no answers. The first question is
    // declined, which ends the check with 1 before another is asked.
    if (!c.questions.empty()) {
      asked.clear();
      answers.clear(); // declined
      EXPECT_EQ(CheckTemplateData(Context(TemplateEditor::Page), message, 0, 0x10001, page), 1);
      EXPECT_EQ(asked.size(), 1u);
    }
  }
}

// A column of ten digits with one more box, a little larger than a cell, close above or under it.
Json::Value WithExtraRow(Json::Value column, bool under) {
  // The box is placed from the grid's own numbers. Above, its top is 300 - 33 = 267 and it ends at
  // 290, 10 before the first cell; under, it runs from 601 to 624, 11 after the last cell ends at
  // 590. It is 2 wider and 3 higher than a cell. `column` is a copy, so the caller's value stays
  // as it was.
  const TemplateRect first = ReadRectJson(column["items"][0u]);
  const int top = under ? 300 + 30 * 10 + 1 : 300 - 31 - 2;
  const Json::Value extra = Rect(first.left - 1, top, first.right + 1, top + 23);
  if (under) {
    column["items"].append(extra);
    return column;
  }
  // The list is built anew to put the box first, because the cells are kept from top to bottom and
  // the check judges the first and last row by their place.
  Json::Value items(Json::arrayValue);
  items.append(extra);
  for (const Json::Value &item : column["items"])
    items.append(item);
  column["items"] = items;
  return column;
}

// A column reads one digit of ten: more cells is refused, naming the column, before any
// question about the columns' evenness. Eleven cells are most likely the write-in row taken for
// digit 0, or boxes under the grid taken for a row, and the message names the row to leave out.
TEST_F(CheckTest, AGridColumnOfMoreThanTenCellsIsRefused) {
  // Eleven cells of equal size count as a first row too many, just like a larger box above the
  // grid. Only the box under it gets the message about the last row. Twelve cells get the general
  // message without advice about a row.
  const struct {
    Json::Value column;
    const char *message;
  } cases[] = {
      {GridColumn(2, 11),
       "准考证号区域第2列有11个选项，多于10个数字：第一行像是填写准考证号的方框，"
       "请从第一行数字开始框选填涂区"},
      {WithExtraRow(GridColumn(2, 10), false),
       "准考证号区域第2列有11个选项，多于10个数字：第一行像是填写准考证号的方框，"
       "请从第一行数字开始框选填涂区"},
      {WithExtraRow(GridColumn(2, 10), true),
       "准考证号区域第2列有11个选项，多于10个数字：最后一行像是填涂区外的方框，"
       "请框选到最后一行数字为止"},
      {GridColumn(2, 12), "准考证号区域第2列有12个选项，多于10个数字，请检查"},
  };
  for (const auto &c : cases)
    for (const TemplateEditor editor : {TemplateEditor::Page, TemplateEditor::CheckDialog}) {
      Json::Value page = Front();
      page["barcode"]["type"] = 3;
      page["barcode"]["number"].append(GridColumn(1, 10));
      // Placed after a regular column, so the message has to name column 2. The unequal cell
      // counts would also raise the evenness question, and the empty `asked` below shows that the
      // refusal comes first.
      page["barcode"]["number"].append(c.column);
      asked.clear();
      std::string message;
      EXPECT_EQ(CheckTemplateData(Context(editor), message, 0, 0x10001, page), -1);
      EXPECT_EQ(message, c.message);
      EXPECT_TRUE(asked.empty());
    }
}

// A grid that misses digits reads every exam number wrong: columns that all hold fewer than ten
// cells (a pale grid's digits taken for its cells, a turned page's rows run together) or printed
// columns the analysis kept out of the drawn area are refused with what was found, before any
// question. A left-out column the operator added by hand is no longer missed.
TEST_F(CheckTest, AGridThatMissesDigitsIsRefused) {
  const std::string drawAgain = "：请重新框选填涂区；空白卡扫描歪斜时请放正后重新扫描";
  const struct {
    const char *name;
    // Cells per column. The message gives the largest count, so 2, 2, 1 reads as at most 2.
    std::vector<int> cells;
    std::vector<TemplateRect> leftOut;
    std::string message; // empty: saved
  } cases[] = {
      {"three cells a column",
       {3, 3, 3},
       {},
       "准考证号区域识别到3列，每列最多3个选项，少于10个数字" + drawAgain},
      {"two cells a column",
       {2, 2, 1},
       {},
       "准考证号区域识别到3列，每列最多2个选项，少于10个数字" + drawAgain},
      {"two printed columns left out",
       {10, 10, 10},
       {{300, 300, 330, 590}, {340, 300, 370, 590}},
       "准考证号区域识别到3列，框选范围内还有2列填涂选项未识别" + drawAgain},
      {"the left-out column added by hand", {10, 10, 10}, {{180, 300, 210, 590}}, ""},
      {"ten cells in one column", {10, 10, 10}, {}, ""},
  };
  for (const auto &c : cases)
    for (const TemplateEditor editor : {TemplateEditor::Page, TemplateEditor::CheckDialog}) {
      SCOPED_TRACE(c.name);
      Json::Value page = Front();
      page["barcode"]["type"] = 3;
      for (std::size_t i = 0; i < c.cells.size(); ++i)
        page["barcode"]["number"].append(GridColumn(static_cast<int>(i) + 1, c.cells[i]));
      TemplateCheckContext context = Context(editor);
      context.gridColumnsLeftOut = c.leftOut;
      asked.clear();
      // Answers are ready, so a question asked too early would be accepted and show up in `asked`
      // and not be mistaken for the refusal.
      answers.assign(3, true);
      std::string message;
      const int result = CheckTemplateData(context, message, 0, 0x10001, page);
      if (c.message.empty()) {
        EXPECT_EQ(result, 0);
        continue;
      }
      EXPECT_EQ(result, -1);
      EXPECT_EQ(message, c.message);
      EXPECT_TRUE(asked.empty());
    }
}

// An edge may equal the image size but not pass it: right 2480 in an image 2480 wide is inside,
// 2481 is out. The result is -1 with the kind's own message. Areas that are not there are not
// measured, so an empty page passes even with a width of 0.
TEST(AreaBounds, TheFirstAreaOutsideTheImageNamesItsKind) {
  Json::Value page(Json::objectValue);
  std::string message;
  const Json::Value none(Json::arrayValue);
  page["pageID"] = WithRect(Rect(2000, 10, 2480, 100));
  EXPECT_EQ(CheckAreaBounds(message, 0x10001, 2480, 3508, page, none, none), 0);
  page["pageID"] = WithRect(Rect(2000, 10, 2481, 100));
  EXPECT_EQ(CheckAreaBounds(message, 0x10001, 2480, 3508, page, none, none), -1);
  EXPECT_EQ(message, "正反面特征区域越界");
  EXPECT_EQ(CheckAreaBounds(message, 0x10001, 0, 3508, Json::Value(Json::objectValue), none, none),
            0)
      << "a page without areas";

  // Every kind outside at once: each fix lets the next message through, in this order.
  Json::Value secret(Json::arrayValue), locations(Json::arrayValue);
  // Secret areas and subjective locations are flat records with named corners and a page number,
  // unlike the page's rectangle arrays.
  auto entry = [](int pageNum, int right) {
    Json::Value e(Json::objectValue);
    e["pageNum"] = pageNum;
    e["leftTopX"] = 1;
    e["leftTopY"] = 1;
    e["rightBottomX"] = right;
    e["rightBottomY"] = 10;
    return e;
  };
  secret.append(entry(2, 9000)); // the back's: not this page's concern
  secret.append(entry(1, 9000));
  locations.append(entry(1, 9000));
  // The rectangles below go over different edges: left -1, top -1, bottom 3509 and right 2481, so
  // all four comparisons are tried.
  page["pageID"] = WithRect(Rect(-1, 0, 10, 10));
  page["barcode"] = WithRect(Rect(0, -1, 10, 10));
  page["absent"] = WithRect(Rect(0, 0, 10, 3509));
  page["volumn"] = WithRect(Rect(0, 0, 2481, 10));
  // The first anchor is inside, so the search has to go on to the second.
  page["anchors"] = Anchors({Rect(0, 0, 10, 10), Rect(0, 0, 2481, 10)});
  page["choice"].append(Json::Value(Json::objectValue));
  // A choice question is measured by its "area" and not by a "rect".
  page["choice"][0u]["area"] = Rect(-5, 0, 10, 10);
  page["offder"] = WithRect(Rect(0, 0, 9999, 10));
  page["course"]["rect"].append(Rect(0, 0, 10, 9999));
  page["option"].append(Json::Value(Json::objectValue));
  page["option"][0u]["items"].append(WithRect(Rect(-1, -1, 10, 10)));
  const Json::Value inside = Rect(0, 0, 10, 10);
  // The order of the rows is the order of precedence in the check. The fixes hold references to
  // page, secret and locations and change them in place, so a row counts on those before it having
  // run.
  const std::vector<std::pair<const char *, std::function<void()>>> order = {
      {"正反面特征区域越界", [&] { page["pageID"]["rect"] = inside; }},
      {"准考证号特征区域越界", [&] { page["barcode"]["rect"] = inside; }},
      {"缺考标记特征区域越界", [&] { page["absent"]["rect"] = inside; }},
      {"AB卷标记特征区域越界", [&] { page["volumn"]["rect"] = inside; }},
      {"定位点标记特征区域越界", [&] { page["anchors"]["points"][1u] = inside; }},
      {"选择题特征区域越界", [&] { page["choice"][0u]["area"] = inside; }},
      {"违纪标记特征区域越界", [&] { page["offder"]["rect"] = inside; }},
      {"科目标记特征区域越界", [&] { page["course"]["rect"][0u] = inside; }},
      {"选做题特征区域越界", [&] { page["option"][0u]["items"][0u]["rect"] = inside; }},
      {"试卷保密区域越界", [&] { secret[1u]["rightBottomX"] = 2480; }},
      {"主观题区域越界", [&] { locations[0u]["rightBottomX"] = 2480; }},
  };
  for (const auto &[expected, fix] : order) {
    EXPECT_EQ(CheckAreaBounds(message, 0x10001, 2480, 3508, page, secret, locations), -1);
    EXPECT_EQ(message, expected);
    fix();
  }
  // Passes although the back's secret area still reaches to 9000, because its page number is 2 and
  // the key names side 1.
  EXPECT_EQ(CheckAreaBounds(message, 0x10001, 2480, 3508, page, secret, locations), 0);
  // The same lists for the back: now that record counts, and it is reported even though the page
  // itself is a null value.
  EXPECT_EQ(CheckAreaBounds(message, 0x10002, 2480, 3508, Json::Value(), secret, locations), -1);
  EXPECT_EQ(message, "试卷保密区域越界");
}

} // namespace
