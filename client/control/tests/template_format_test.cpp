// The template format: pages of boxes written as page objects (members, sort orders, error
// codes) and read back into boxes, generated templates read and written again.
#include "template_test_support.h"

#include <control/templateformat.h>

#include <sheetgen/layout.h>
#include <sheetgen/sheet_template.h>
#include <sheetgen/template_json.h>

#include <json/writer.h>

#include <algorithm>
#include <functional>

namespace {

using namespace templatetest;

// Gives one line of text to compare. JsonCpp writes object members sorted by name, so the order in
// which they were added does not matter; emitUTF8 keeps Chinese text unescaped.
std::string Compact(const Json::Value &value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// In a number box the value is the question's index, 7 in the first choice case below; in an
// option it is the fifth figure, written after the rectangle.
_SUB_BOX Number(int l, int t, int r, int b, int value) {
  return _SUB_BOX{RECT{l, t, r, b}, 0xFF880015, SUBBOX_TAG_NUMBER, value};
}
_SUB_BOX Option(int l, int t, int r, int b, int value = 0) {
  return _SUB_BOX{RECT{l, t, r, b}, 0xFF0000FF, SUBBOX_TAG_OPTION, value};
}

class TemplateFormatTest : public PagerFixture {
protected:
  void SetUp() override {
    PagerFixture::SetUp();
    OpenWindow();
  }

public:
  // Public because the case lambdas call it through a reference to this class, which a protected
  // member would not allow from the test's derived class. The meaning of the value text depends on
  // the kind: direction for a choice box, type for an exam number, number and group on separate
  // lines for an optional question.
  ControlDrawer *Box(TestPager *pager, int kind, RECT rect, const std::string &value = "") {
    ControlDrawer *box = pager->CreateArea(kind, rect);
    EXPECT_NE(box, nullptr);
    if (box && !value.empty())
      box->SetValueText(value);
    return box;
  }
  // Three anchors are enough for the page rule. They stand 100 pixels apart, so the third is {210,
  // 10, 240, 30}.
  void Anchors(TestPager *pager, int count) {
    for (int i = 0; i < count; ++i)
      Box(pager, AREA_ANCHORS, RECT{10 + 100 * i, 10, 40 + 100 * i, 30});
  }
};

struct WriteCase {
  const char *name;
  std::function<void(TemplateFormatTest &, TestPager *)> build;
  int result;
  // Null where a box writer stops the page: then only the result is compared, not what was written
  // up to that point.
  const char *json;
};

TEST_F(TemplateFormatTest, PagesOfBoxesAreWrittenAsTheirPageObjects) {
  const WriteCase cases[] = {
      {"an empty page has its rotation only and no anchor rule",
       [](TemplateFormatTest &, TestPager *pager) { pager->SetRotation(90); }, 0,
       R"({"rotation":90})"},
      {"one choice box with two anchors is written and misses an anchor",
       [](TemplateFormatTest &t, TestPager *pager) {
         t.Anchors(pager, 2);
         ControlDrawer *box = t.Box(pager, AREA_CHOICE, RECT{100, 100, 300, 140}, "0");
         // The right-hand option is added first; with direction 0 the options are written by their
         // left edge, so 150 comes before 200. Two anchors give -20003 and none gives -20001: the
         // number found is taken off the code.
         box->AddColumn(RECT{100, 100, 300, 140},
                        {Number(102, 110, 140, 130, 7), Option(200, 110, 240, 130),
                         Option(150, 110, 190, 130)},
                        0xFF00CC00);
       },
       -20003,
       R"({"anchors":{"points":[[10,10,40,30],[110,10,140,30]]},"choice":[{"area":[100,100,300,140],)"
       R"("direction":0,"index":7,"number":[102,110,140,130],"options":[[150,110,190,130,0],)"
       R"([200,110,240,130,0]],"type":0}],"rotation":0})"},
      {"without any anchor",
       [](TemplateFormatTest &t, TestPager *pager) {
         t.Box(pager, AREA_ABSENT, RECT{5, 5, 25, 25});
       },
       -20001, R"({"absent":{"rect":[5,5,25,25]},"rotation":0})"},
      {"two absence boxes leave the later one's rect",
       [](TemplateFormatTest &t, TestPager *pager) {
         t.Anchors(pager, 3);
         t.Box(pager, AREA_ABSENT, RECT{5, 50, 25, 70});
         t.Box(pager, AREA_ABSENT, RECT{30, 50, 50, 70});
       },
       0,
       R"({"absent":{"rect":[30,50,50,70]},"anchors":{"points":[[10,10,40,30],[110,10,140,30],)"
       R"([210,10,240,30]]},"rotation":0})"},
      {"a question without a number box is written without index and number",
       [](TemplateFormatTest &t, TestPager *pager) {
         t.Anchors(pager, 3);
         ControlDrawer *box = t.Box(pager, AREA_CHOICE, RECT{0, 100, 100, 200}, "1");
         // With direction 1 the options are written top to bottom, 120 before 150. Both questions
         // get the whole box as their area, not their own column.
         box->AddColumn(
             RECT{0, 100, 50, 200},
             {Number(2, 102, 40, 110, 3), Option(5, 150, 45, 170), Option(5, 120, 45, 140)},
             0xFF00CC00);
         // This column has no number box. The page is still written in full, and only the returned
         // code tells of it.
         box->AddColumn(RECT{50, 100, 100, 200}, {Option(55, 120, 95, 140)}, 0xFF00CC00);
       },
       TEMPLATE_ERR_CHOICE_INDEX,
       R"({"anchors":{"points":[[10,10,40,30],[110,10,140,30],[210,10,240,30]]},"choice":[)"
       R"({"area":[0,100,100,200],"direction":1,"index":3,"number":[2,102,40,110],"options":)"
       R"([[5,120,45,140,0],[5,150,45,170,0]],"type":0},{"area":[0,100,100,200],"direction":1,)"
       R"("options":[[55,120,95,140,0]],"type":0}],"rotation":0})"},
      {"optional-question boxes group by name in order of first appearance",
       [](TemplateFormatTest &t, TestPager *pager) {
         t.Anchors(pager, 3);
         // The text holds the number, then the group; a third line is ignored. Group A appears
         // first, so 24 joins 22 there although 23 of group B lies between them.
         t.Box(pager, AREA_OPTION, RECT{0, 300, 20, 320}, "22\nA");
         t.Box(pager, AREA_OPTION, RECT{30, 300, 50, 320}, "23\nB");
         t.Box(pager, AREA_OPTION, RECT{60, 300, 80, 320}, "24\nA\nignored");
       },
       0,
       R"({"anchors":{"points":[[10,10,40,30],[110,10,140,30],[210,10,240,30]]},"option":[)"
       R"({"group":"A","items":[{"index":"22","rect":[0,300,20,320]},{"index":"24","rect":)"
       R"([60,300,80,320]}]},{"group":"B","items":[{"index":"23","rect":[30,300,50,320]}]}],)"
       R"("rotation":0})"},
      {"an optional question without number stops the page",
       [](TemplateFormatTest &t, TestPager *pager) {
         t.Anchors(pager, 3);
         t.Box(pager, AREA_OPTION, RECT{0, 300, 20, 320}, "\nA");
       },
       TEMPLATE_ERR_OPTION_INDEX, nullptr},
      {"an optional question without group stops the page",
       [](TemplateFormatTest &t, TestPager *pager) {
         // Without a line break the text has no group. The page has no anchors either, but the box
         // writer's code is returned and not the anchor rule's.
         t.Box(pager, AREA_OPTION, RECT{0, 300, 20, 320}, "5");
       },
       TEMPLATE_ERR_OPTION_GROUP, nullptr},
      {"secret and subjective areas are only named; empty boxes are left out",
       [](TemplateFormatTest &t, TestPager *pager) {
         t.Anchors(pager, 3);
         t.Box(pager, AREA_SECRET, RECT{0, 400, 300, 500}, "s-1");
         t.Box(pager, AREA_ANSWER, RECT{0, 500, 300, 600}, "a-1");
         // Zero width makes this box empty, so it leaves no member, while the two course
         // rectangles below are collected in a list.
         t.Box(pager, AREA_VOLUMN, RECT{50, 50, 50, 80});
         t.Box(pager, AREA_COURSE, RECT{60, 60, 80, 70});
         t.Box(pager, AREA_COURSE, RECT{90, 60, 110, 70});
       },
       0,
       R"({"anchors":{"points":[[10,10,40,30],[110,10,140,30],[210,10,240,30]]},"answer":null,)"
       R"("course":{"rect":[[60,60,80,70],[90,60,110,70]]},"rotation":0,"secret":null})"},
      {"a bubble grid's columns left to right, digits top to bottom",
       [](TemplateFormatTest &t, TestPager *pager) {
         t.Anchors(pager, 3);
         ControlDrawer *box = t.Box(pager, AREA_BARCODE, RECT{300, 300, 400, 400}, "3");
         // The right-hand column is added first, yet the left one is written as index 1. Within a
         // column the option at 310 comes before the one at 330, and each keeps its own digit as
         // the fifth figure.
         box->AddColumn(RECT{350, 300, 370, 360},
                        {Option(350, 330, 370, 340, 2), Option(350, 310, 370, 320, 1)}, 0xFF00CC00);
         box->AddColumn(RECT{310, 300, 330, 360}, {Option(310, 310, 330, 320, 9)}, 0xFF00CC00);
       },
       0,
       R"({"anchors":{"points":[[10,10,40,30],[110,10,140,30],[210,10,240,30]]},"barcode":{)"
       R"("number":[{"index":1,"items":[[310,310,330,320,9]]},{"index":2,"items":)"
       R"([[350,310,370,320,1],[350,330,370,340,2]]}],"rect":[300,300,400,400],"type":3},)"
       R"("rotation":0})"},
  };
  for (const WriteCase &c : cases) {
    SCOPED_TRACE(c.name);
    TestPager *pager = AddPager();
    c.build(*this, pager);
    Json::Value page;
    EXPECT_EQ(pager->ToJson(page), c.result);
    if (c.json) {
      EXPECT_EQ(Compact(page), c.json);
    }
    holder->Remove(pager);
  }
}

TEST_F(TemplateFormatTest, RotationIsWrittenBetweenMinus179And180) {
  TestPager *pager = AddPager();
  // Angles above 180 lose a full turn: 270 - 360 = -90, while 180 stays. The pages are empty, so a
  // result of 0 needs no anchors.
  for (const auto &[rotation, written] :
       std::vector<std::pair<int, int>>{{0, 0}, {180, 180}, {181, -179}, {270, -90}}) {
    pager->SetRotation(rotation);
    Json::Value page;
    EXPECT_EQ(pager->ToJson(page), 0);
    EXPECT_EQ(page["rotation"].asInt(), written) << rotation;
  }
}

TEST_F(TemplateFormatTest, WritingClearsTheModifiedFlagUnlessABoxWriterFailed) {
  TestPager *pager = AddPager();
  // Clearing sets the flag even though the page had no boxes to lose.
  pager->ClearAreas();
  ASSERT_TRUE(pager->IsModified());
  ControlDrawer *box = Box(pager, AREA_OPTION, RECT{0, 300, 20, 320}, "5");
  Json::Value page;
  EXPECT_EQ(pager->ToJson(page), TEMPLATE_ERR_OPTION_GROUP);
  EXPECT_TRUE(pager->IsModified());
  box->SetValueText("5\nA");
  // Started afresh so that nothing of the failed write remains. Now the box writer succeeds and
  // only the anchor rule is broken, which does not keep the flag set.
  page = Json::Value();
  EXPECT_EQ(pager->ToJson(page), TEMPLATE_ERR_ANCHORS);
  EXPECT_FALSE(pager->IsModified());
}

TEST_F(TemplateFormatTest, AKindAboveTenIsNoMember) {
  TestPager *pager = AddPager();
  ControlDrawer box(pager);
  // Init accepts the kind 11; it is refused only when the box is written.
  ASSERT_EQ(box.Init(11, 0), 0);
  Json::Value member;
  EXPECT_EQ(box.ToJson(member, 0x10001), TEMPLATE_ERR_SHAPE);
}

TEST_F(TemplateFormatTest, PageObjectsAreReadIntoBoxes) {
  struct ReadCase {
    const char *name;
    const char *page;
    std::function<void(TestPager *)> check;
  };
  const ReadCase cases[] = {
      {"questions with equal areas are columns of one box",
       R"({"pagenum":65537,"rotation":0,"choice":[
          {"type":0,"direction":1,"area":[0,0,200,100],"index":1,"number":[5,5,35,15],"options":[[5,20,35,30,0]]},
          {"type":0,"direction":1,"area":[0,0,200,100],"index":2,"number":[50,5,80,15],"options":[[50,20,80,30,0]]},
          {"type":0,"direction":1,"area":[0,0,200,101],"index":3,"number":[5,5,35,15],"options":[[5,20,35,30,0]]}]})",
       [](TestPager *pager) {
         // Areas must agree in all four edges: the third one ends at 101 and gets a box of its
         // own. Direction 1 becomes the box's value text and the page's choice layout.
         const auto boxes = pager->AreasOfKind(AREA_CHOICE);
         ASSERT_EQ(boxes.size(), 2u);
         EXPECT_EQ(boxes[0]->GetContent()->GetCount(), 2);
         EXPECT_EQ(boxes[1]->GetContent()->GetCount(), 1);
         EXPECT_EQ(boxes[0]->GetValueText(), "1");
         EXPECT_EQ(pager->ChoiceLayout(), 1);
       }},
      {"an anchor at an existing rect is not made twice; one pixel off is",
       R"({"pagenum":65537,"rotation":0,"anchors":{"points":[[10,10,40,30],[10,10,40,30],[10,10,41,30]]}})",
       [](TestPager *pager) {
         const auto boxes = pager->AreasOfKind(AREA_ANCHORS);
         ASSERT_EQ(boxes.size(), 2u);
         EXPECT_EQ(boxes[1]->GetRect().right, 41);
       }},
      {"a page identification of type 5 is a regular one",
       R"({"pagenum":65538,"rotation":-90,"pageID":{"rect":[1,2,3,4],"type":5,"content":"背面"}})",
       [](TestPager *pager) {
         const auto boxes = pager->AreasOfKind(AREA_PAGEID);
         ASSERT_EQ(boxes.size(), 1u);
         // The type 5 is not kept: box and page both take 1, while the content is still stored as
         // the recognised text.
         EXPECT_EQ(boxes[0]->GetValueText(), "1");
         EXPECT_EQ(pager->PageIdType(), 1);
         EXPECT_EQ(pager->OcrText(), "背面");
         EXPECT_EQ(pager->GetPageKey(), 0x10002u);
         EXPECT_EQ(pager->Rotation(), -90);
       }},
      {"an exam number sets the page's type; optional questions keep number and group",
       R"({"pagenum":65537,"rotation":0,"barcode":{"rect":[0,0,90,30],"type":2},
          "option":[{"group":7,"items":[{"index":23,"rect":[5,5,20,20]},{"index":"24"}]},{"x":1}]})",
       [](TestPager *pager) {
         EXPECT_EQ(pager->AreaType(), 2);
         const auto options = pager->AreasOfKind(AREA_OPTION);
         // One box comes out of three candidates: item 24 has no rect, and the second group has no
         // items. Index and group are accepted as numbers and come out as text.
         ASSERT_EQ(options.size(), 1u);
         EXPECT_EQ(options[0]->GetValueText(), "23\n7");
         ASSERT_EQ(pager->AreasOfKind(AREA_BARCODE).size(), 1u);
         EXPECT_EQ(pager->AreasOfKind(AREA_BARCODE)[0]->GetValueText(), "2");
       }},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.name);
    TestPager *pager = AddPager();
    ASSERT_EQ(pager->LoadJson(ParseJson(c.page)), 0);
    c.check(pager);
    holder->Remove(pager);
  }
}

TEST_F(TemplateFormatTest, DamagedMembersGiveMissingOrEmptyBoxesAndAreReported) {
  TestPager *pager = AddPager();
  // Both pagenum and rotation are required; a page lacking either one is refused with -1.
  EXPECT_EQ(pager->LoadJson(ParseJson(R"({"rotation":0})")), -1);
  EXPECT_EQ(pager->LoadJson(ParseJson(R"({"pagenum":65537})")), -1);
  std::vector<std::string> unread;
  ASSERT_EQ(pager->LoadJson(ParseJson(R"({"pagenum":65537,"rotation":0,"absent":5,"choice":{},
      "anchors":[1],"barcode":"x","offder":{"rect":[1,1,9,9]},"unknown":3,"secret":7})"),
                            &unread),
            0);
  // The names come out sorted, not in the page's order. The unknown member and the secret one are
  // not reported, although neither holds an object.
  EXPECT_EQ(unread, (std::vector<std::string>{"absent", "anchors", "barcode", "choice"}));
  ASSERT_EQ(pager->AreasOfKind(AREA_ABSENT).size(), 1u);
  EXPECT_TRUE(pager->AreasOfKind(AREA_ABSENT)[0]->IsEmpty());
  ASSERT_EQ(pager->AreasOfKind(AREA_OFFDER).size(), 1u);
  EXPECT_EQ(pager->AreasOfKind(AREA_OFFDER)[0]->GetRect().right, 9);
  // Two boxes in all: the damaged absence member leaves an empty box and offder a good one, while
  // the damaged anchors, choice and exam number leave none.
  EXPECT_EQ(pager->Areas().size(), 2u);
}

TEST_F(TemplateFormatTest, AnAnalysedNumberBoxMovesOutOfTheOptionsButNotBelowZero) {
  TestPager *pager = AddPager();
  ControlDrawer *box = pager->CreateArea(AREA_CHOICE, RECT{5, 40, 200, 100});
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->LoadJson(ParseJson(R"([
      {"direction":0,"index":4,"number":[12,50,30,60],"options":[[40,50,60,60,1]]},
      {"direction":1,"index":5,"number":[100,15,130,25],"options":[[100,30,130,40]]}])"),
                          0x10001, true),
            0);
  Json::Value member;
  EXPECT_EQ(box->WriteChoice(member), 0);
  ASSERT_EQ(member.size(), 2u);
  // 20 pixels to the left (the first), upwards (the second), cut at 0; the number box is
  // then widened to 30 pixels inside its column.
  EXPECT_EQ(Compact(member[0]["number"]), "[0,50,30,60]");
  // Above, 12 - 20 is cut to 0 and the width then raised to 30. Here 15 - 20 is cut to 0 as well,
  // and the right edge 130 becomes 128 because the column, as wide as its option, ends at 130.
  EXPECT_EQ(Compact(member[1]["number"]), "[100,0,128,15]");
  EXPECT_EQ(Compact(member[0]["options"]), "[[40,50,60,60,1]]");
  EXPECT_EQ(Compact(member[1]["options"]), "[[100,30,130,40,0]]");
  // The box grows with the moved number boxes: its left edge goes from 5 to 0 and its top from 40
  // to 0.
  EXPECT_EQ(box->GetRect().left, 0);
  EXPECT_EQ(box->GetRect().top, 0);
}

TEST_F(TemplateFormatTest, AMissingNumberBoxIsMadeBeforeTheFirstOption) {
  TestPager *pager = AddPager();
  ControlDrawer *box = pager->CreateArea(AREA_CHOICE, RECT{100, 100, 400, 140});
  ASSERT_EQ(box->LoadJson(ParseJson(R"([{"direction":0,"index":9,"area":[100,100,400,140],
      "options":[[200,110,220,130,0],[240,110,260,130,0]]}])"),
                          0x10001, false),
            0);
  Json::Value member;
  EXPECT_EQ(box->WriteChoice(member), 0);
  // Two pixels before the option and one option wide, then widened to 30 pixels.
  EXPECT_EQ(Compact(member[0]["number"]), "[178,110,208,130]");
  EXPECT_EQ(member[0]["index"].asInt(), 9);
}

// --- Generated templates read and written again --------------------------------------------

// What validation and the save add, which the editor does not write.
void DropSaveMembers(Json::Value &page) {
  for (const char *key : {"pagenum", "isSingle", "iscolor", "iscolorScan", "isRotate", "noanchor"})
    page.removeMember(key);
  // The isMember checks matter: JsonCpp's operator[] on a non-const value would add a missing
  // member as null, and the comparison would fail.
  if (page.isMember("anchors"))
    page["anchors"].removeMember("index");
  if (page.isMember("course"))
    page["course"].removeMember("id");
  if (page.isMember("volumn"))
    page["volumn"].removeMember("name");
}

// Question-number boxes at least 30 wide, ending 2 pixels inside their column.
void WidenNumbers(Json::Value &page) {
  if (!page.isMember("choice"))
    return;
  for (Json::Value &question : page["choice"]) {
    TemplateRect column = ReadRectJson(question["number"]);
    for (const Json::Value &option : question["options"]) {
      const TemplateRect rc = ReadRectJson(option);
      column = RECT{std::min(column.left, rc.left), std::min(column.top, rc.top),
                    std::max(column.right, rc.right), std::max(column.bottom, rc.bottom)};
    }
    Json::Value &number = question["number"];
    // Widening comes before cutting because it can push the edge out of the column. A number from
    // 178 to 198 is widened to 208 and stays so in a column ending at 260; one from 100 to 130 in
    // a column ending at 130 is cut to 128.
    if (number[2].asInt() - number[0].asInt() < 30)
      number[2] = number[0].asInt() + 30;
    if (number[2].asInt() > column.right - 2)
      number[2] = column.right - 2;
  }
}

class GeneratedTemplateTest : public PagerFixture {
protected:
  void SetUp() override {
    PagerFixture::SetUp();
    OpenWindow();
  }
  // Each page loaded into a pager of its own and written again, in the pages' order.
  Json::Value ReadAndWrite(const Json::Value &pages) {
    Json::Value written(Json::arrayValue);
    for (const Json::Value &page : pages) {
      TestPager *pager = AddPager();
      std::vector<std::string> unread;
      EXPECT_EQ(pager->LoadJson(page, &unread), 0);
      EXPECT_TRUE(unread.empty());
      Json::Value object;
      // Pages with fewer than three anchors are written whole, with the anchor rule's code.
      const int anchors = static_cast<int>(page["anchors"]["points"].size());
      EXPECT_EQ(pager->ToJson(object), anchors < 3 ? TEMPLATE_ERR_ANCHORS - anchors : 0);
      EXPECT_EQ(pager->GetPageKey(), page["pagenum"].asUInt());
      written.append(object);
    }
    return written;
  }
  // Taken by value, so the caller's pages keep the members removed here and can still be compared
  // with the written ones.
  static Json::Value Expected(Json::Value pages) {
    for (Json::Value &page : pages) {
      DropSaveMembers(page);
      WidenNumbers(page);
    }
    return pages;
  }
};

TEST_F(GeneratedTemplateTest, EveryBuiltInLayoutIsWrittenAsItWasRead) {
  for (const std::string &name : sheetgen::BuiltinLayoutNames()) {
    SCOPED_TRACE(name);
    const Json::Value pages =
        ParseJson(sheetgen::TemplateToJson(sheetgen::PlaceLayout(*sheetgen::BuiltinLayout(name))));
    ASSERT_EQ(pages.size(), 2u);
    const Json::Value written = ReadAndWrite(pages);
    const Json::Value expected = Expected(pages);
    for (Json::ArrayIndex p = 0; p < pages.size(); ++p)
      EXPECT_EQ(Compact(written[p]), Compact(expected[p])) << "page " << p;
    // The page identification's text came back through the page window.
    EXPECT_EQ(written[0u]["pageID"]["content"], pages[0u]["pageID"]["content"]);
    // The holder is emptied so that the next layout's pages do not meet pagers left over from this
    // one.
    holder->RemoveAll();
  }
}

TEST_F(GeneratedTemplateTest, AFourPageTemplateOfTwoLayoutsKeepsEachPage) {
  const Json::Value a = ParseJson(
      sheetgen::TemplateToJson(sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"))));
  const Json::Value b = ParseJson(
      sheetgen::TemplateToJson(sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a3-wide"))));
  Json::Value pages(Json::arrayValue);
  pages.append(a[0u]);
  pages.append(a[1u]);
  for (Json::ArrayIndex p = 0; p < 2; ++p) {
    Json::Value page = b[p];
    // Adding 0x10000 turns the front's number from 0x10001 into 0x20001. Recognised texts are kept
    // by page key, so without this the second layout's text would share a key with the first
    // one's.
    page["pagenum"] = page["pagenum"].asInt() + 0x10000;
    page["rotation"] = p == 0 ? 270 : 181;
    pages.append(page);
  }
  const Json::Value written = ReadAndWrite(pages);
  Json::Value expected = Expected(pages);
  // Expected leaves rotations alone, so the written forms are put in by hand: 181 - 360 = -179 and
  // 270 - 360 = -90.
  expected[3u]["rotation"] = -179;
  expected[2u]["rotation"] = -90;
  ASSERT_EQ(written.size(), 4u);
  for (Json::ArrayIndex p = 0; p < 4; ++p)
    EXPECT_EQ(Compact(written[p]), Compact(expected[p])) << "page " << p;
  // The B front's recognised text is its own.
  EXPECT_EQ(window->ocrTexts[0x20001], b[0u]["pageID"]["content"].asString());
  EXPECT_EQ(written[2u]["pageID"]["content"], b[0u]["pageID"]["content"]);
}

} // namespace
