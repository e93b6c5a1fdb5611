// The template page editor: boxes drawn with a scripted mouse and analysed by the real library
// on generated sheets, the manual layouts, the refusals, and the bridge's handling of scripted
// library replies.
#include "editor_test_support.h"

#include <control/dlgtemplateconfig.h>
#include <control/templateanalysis.h>

#include <ui/key_state.h>
#include <win/desktop.h>

#include <sheetgen/sheet.h>

#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {

using namespace templatetest;

// The real library for page images, scripted replies for the area calls that are asked to
// be; every area call is recorded.
class ScriptedFennix : public FennixApi {
public:
  struct Reply {
    int result = 0;
    std::string text;
  };
  std::map<std::string, Reply> replies; // by call name; absent: the real library answers
  std::wstring ocrText;
  // OCR hands back wide text, so it has a switch of its own and not an entry in the map. Scripted,
  // it returns 0 whatever ocrText holds, an empty text included.
  bool scriptOcr = false;
  // Record grows both lists together, so equal indexes describe the same call. A test that clears
  // only one of them loses this pairing and can compare only the newest entries afterwards.
  std::vector<std::string> calls;
  std::vector<std::vector<int>> arguments;
  int denoised = 0;

  int InterfaceRGB2Gray(const unsigned char *p, int size, int bpp, int w, int h, int stride,
                        std::string &reply, bool encoded) override {
    return m_real->InterfaceRGB2Gray(p, size, bpp, w, h, stride, reply, encoded);
  }
  int InterfaceInitiate(const unsigned char *p, int size, int bpp, int w, int h,
                        int stride) override {
    return m_real->InterfaceInitiate(p, size, bpp, w, h, stride);
  }
  int InterfaceDenoise(unsigned char *p, int size, int bpp, int w, int h, int stride,
                       int level) override {
    ++denoised;
    return m_real->InterfaceDenoise(p, size, bpp, w, h, stride, level);
  }
  int InterfaceFirstClusterPara(int a, int b) override {
    Record("cluster", {a, b});
    return m_real->InterfaceFirstClusterPara(a, b);
  }
  int InterfaceRectangleLength(int a, int b, int c, int d) override {
    Record("length", {a, b, c, d});
    return m_real->InterfaceRectangleLength(a, b, c, d);
  }
  int InterfaceOCR(int l, int t, int r, int b, std::wstring &text) override {
    Record("ocr", {l, t, r, b});
    if (!scriptOcr)
      return m_real->InterfaceOCR(l, t, r, b, text);
    text = ocrText;
    return 0;
  }
  // The lambda delays the real call until Area has found no script for the name. It captures the
  // parameters by reference, which holds because Area runs it before returning.
  int InterfaceRecRow(int l, int t, int r, int b, std::string &reply) override {
    return Area("row", {l, t, r, b}, reply,
                [&] { return m_real->InterfaceRecRow(l, t, r, b, reply); });
  }
  int InterfaceRecCol(int l, int t, int r, int b, std::string &reply) override {
    return Area("col", {l, t, r, b}, reply,
                [&] { return m_real->InterfaceRecCol(l, t, r, b, reply); });
  }
  int InterfaceRecRow2(int l, int t, int r, int b, int mode, std::string &reply) override {
    return Area("special", {l, t, r, b, mode}, reply,
                [&] { return m_real->InterfaceRecRow2(l, t, r, b, mode, reply); });
  }
  int InterfaceSetArea(int l, int t, int r, int b, int type, std::string &reply) override {
    return Area("grid", {l, t, r, b, type}, reply,
                [&] { return m_real->InterfaceSetArea(l, t, r, b, type, reply); });
  }
  int InterfaceRecBlack(int l, int t, int r, int b, std::string &reply) override {
    return Area("black", {l, t, r, b}, reply,
                [&] { return m_real->InterfaceRecBlack(l, t, r, b, reply); });
  }
  int InterfaceGetAllAnchors(std::string &reply) override {
    return Area("anchors", {}, reply, [&] { return m_real->InterfaceGetAllAnchors(reply); });
  }

  // The area calls only, in order.
  std::vector<std::string> AreaCalls() const {
    // The cluster and length calls only set parameters. Without them an empty result means that no
    // analysis was asked for, even if parameters were handed over before.
    std::vector<std::string> area;
    for (const std::string &call : calls)
      if (call != "cluster" && call != "length")
        area.push_back(call);
    return area;
  }

private:
  void Record(const char *name, std::vector<int> args) {
    calls.emplace_back(name);
    arguments.push_back(std::move(args));
  }
  // Records first, then answers from the script if one exists for the name, without touching the
  // real library. A script stays in force for later calls until the test replaces it.
  template <class Real>
  int Area(const char *name, std::vector<int> args, std::string &reply, Real real) {
    Record(name, std::move(args));
    const auto scripted = replies.find(name);
    if (scripted == replies.end())
      return real();
    reply = scripted->second.text;
    return scripted->second.result;
  }

  // Initiate, denoise and the unscripted area calls all reach this one instance, so an unscripted
  // call analyses the page image that was initiated before it.
  std::unique_ptr<FennixApi> m_real = MakeFennix();
};

bool Near(const RECT &a, const sheetgen::TemplateRect &b, int tolerance) {
  return std::abs(a.left - b.left) <= tolerance && std::abs(a.top - b.top) <= tolerance &&
         std::abs(a.right - b.right) <= tolerance && std::abs(a.bottom - b.bottom) <= tolerance;
}

// A pager whose state the tests read.
class EditorPager : public TestPager {
public:
  using ControlPager::m_nClusterPara1;
  using ControlPager::m_rcRectangleSize;
  bool Modified() const { return m_bModified; }
  void ClearModified() { m_bModified = false; }
};

// Works on one page at a time: OpenPage replaces pager and fennix, and the drawing helpers act on
// the page opened last.
class EditorTest : public DrawingFixture {
protected:
  // A page of the layout's front (or back) set up for analysis, at 100 %.
  EditorPager *OpenPage(const cv::Mat &image) {
    pager = new EditorPager;
    holder->Add(pager);
    pager->SetPageKey(0x10001);
    auto scripted = std::make_unique<ScriptedFennix>();
    // The plain pointer is taken before the move below empties the unique_ptr. The pager owns the
    // library afterwards, so fennix is usable only while the pager keeps it.
    fennix = scripted.get();
    pager->SetAnalysisLibrary(std::move(scripted));
    EXPECT_EQ(pager->SetImage(BitmapOf(image), true, "ImageLayoutCurrent"), 0);
    pager->ShowPage();
    kit->PumpUntilIdle();
    // Zoom takes a difference, so a current zoom of 800 needs a step of 200 to reach 1000. The
    // messages are pumped first so that showing the page cannot change the zoom after it was read.
    pager->Zoom(1000 - pager->GetZoom(), false);
    kit->PumpUntilIdle();
    return pager;
  }
  // cv::Mat takes rows first: the page is 1000 wide and 1200 high. Being plain white it holds no
  // marks, so its tests depend on scripted replies or on boxes they make themselves.
  EditorPager *OpenBlankPage() {
    return OpenPage(cv::Mat(1200, 1000, CV_8UC3, cv::Scalar::all(255)));
  }

  POINT View(int x, int y) { return DrawingFixture::View(pager, x, y); }
  void Mouse(int type, POINT pt, WORD keys) { DrawingFixture::Mouse(pager, type, pt, keys); }
  // Presses at the rect's top-left, moves to its bottom-right and releases there (or presses
  // the right button instead of releasing): the kind's box, as an operator draws it.
  void Draw(int kind, const RECT &rect, bool rightInstead = false) {
    pager->SetCurrentKind(kind);
    // leftDown is changed before the event that reports the change, here and at both releases, so
    // that the fixture's button state and the event agree.
    leftDown = true;
    Mouse(UIEVENT_BUTTONDOWN, View(rect.left, rect.top), MK_LBUTTON);
    Mouse(UIEVENT_MOUSEMOVE, View((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2),
          MK_LBUTTON);
    Mouse(UIEVENT_MOUSEMOVE, View(rect.right, rect.bottom), MK_LBUTTON);
    if (rightInstead) {
      // No left-button release event is sent on this path, so the right press itself has to
      // complete the box. The left button still counts as down during it.
      Mouse(UIEVENT_RBUTTONDOWN, View(rect.right, rect.bottom), MK_LBUTTON | MK_RBUTTON);
      leftDown = false;
      Mouse(ControlPager::UIEVENT_PAGE_RBUTTONUP, View(rect.right, rect.bottom), 0);
    } else {
      leftDown = false;
      Mouse(UIEVENT_BUTTONUP, View(rect.right, rect.bottom), 0);
    }
  }
  ControlDrawer *Last() { return pager->Areas().empty() ? nullptr : pager->Areas().back(); }

  EditorPager *pager = nullptr;
  ScriptedFennix *fennix = nullptr;
};

TEST_F(EditorTest, ManualLayoutsGrowTheBoxAndNumberTheQuestions) {
  OpenBlankPage();
  ControlDrawer *choice = pager->CreateArea(AREA_CHOICE, RECT{100, 100, 200, 150});
  _BOX_LAYOUT layout;
  layout.nFirstIndex = 1;
  layout.nLastIndex = 3;
  ASSERT_EQ(pager->BuildChoiceBoxes(choice, layout), 0);
  EXPECT_EQ(choice->GetRect().right, 434);
  EXPECT_EQ(choice->GetRect().bottom, 234);
  ASSERT_EQ(choice->CountColumns(), 3);
  EXPECT_EQ(choice->GetFirstQuestionNumber(), 1);
  // One past the highest question: 1 to 3 give 4, which is the number a following box would start
  // with.
  EXPECT_EQ(choice->GetMaxQuestionNumber(), 4);
  EXPECT_TRUE(pager->Modified());

  ControlDrawer *grid = pager->CreateArea(AREA_BARCODE, RECT{100, 100, 200, 150});
  layout.nOptionCount = 3;
  ASSERT_EQ(pager->BuildNumberBoxes(grid, layout), 0);
  const RECT rect = grid->GetRect();
  EXPECT_EQ((std::vector<int>{rect.left, rect.top, rect.right, rect.bottom}),
            (std::vector<int>{100, 100, 303, 513}));
  EXPECT_EQ(grid->CountColumns(), 3);
  Json::Value member;
  ASSERT_EQ(grid->ToJson(member, 0x10001), 0);
  const Json::Value &columns = member["number"];
  ASSERT_EQ(columns.size(), 3u);
  for (Json::ArrayIndex c = 0; c < 3; ++c) {
    // Options lie 60 pixels apart by column and 40 by digit: column 2 starts at 123 + 120 = 243,
    // the tenth digit at 113 + 360 = 473. One more step gives the box's right edge 303 and bottom
    // 513.
    EXPECT_EQ(columns[c]["items"][0u][0u].asInt(), 123 + 60 * static_cast<int>(c));
    EXPECT_EQ(columns[c]["items"][9u][1u].asInt(), 113 + 40 * 9);
  }
}

TEST_F(EditorTest, NextQuestionNumberFollowsTheHighestOnThePage) {
  OpenBlankPage();
  EXPECT_EQ(pager->GetNextQuestionNumber(), 1);
  ControlDrawer *box = pager->CreateArea(AREA_CHOICE, RECT{100, 100, 200, 150});
  _BOX_LAYOUT layout;
  layout.nFirstIndex = 20;
  layout.nLastIndex = 25;
  pager->BuildChoiceBoxes(box, layout);
  // Questions 20 to 25 are placed and then an anchor box is added last: the next number has to
  // follow the highest question, giving 26, and not depend on the newest box.
  pager->CreateArea(AREA_ANCHORS, RECT{10, 10, 30, 30});
  EXPECT_EQ(pager->GetNextQuestionNumber(), 26);
}

TEST_F(EditorTest, SetRectangleLengthHandsOverLargestAndSmallest) {
  OpenBlankPage();
  SetRectangleLength(*fennix, 100, 100, 105, 105);
  ASSERT_EQ(fennix->calls.back(), "length");
  // Each direction is handed over as a pair, left and width, then top and height: 100 to 105 gives
  // 100 and 5 twice. The rectangle is a container for the two lengths, not a place on the page.
  EXPECT_EQ(fennix->arguments.back(), (std::vector<int>{100, 5, 100, 5}));
}

TEST_F(EditorTest, ScriptedChoiceRepliesAreRegroupedOrRefused) {
  OpenBlankPage();
  auto question = [](int group, int top) {
    return R"({"direction":0,"group":)" + std::to_string(group) + R"(,"index":0,"number":[110,)" +
           std::to_string(top) + R"(,130,)" + std::to_string(top + 20) + R"(],"options":[[140,)" +
           std::to_string(top) + R"(,160,)" + std::to_string(top + 20) + R"(,0]]})";
  };
  struct Case {
    std::string reply;
    int result;
    std::vector<int> tops; // the questions' number tops in the order they come out
  };
  const std::string noGroup =
      R"({"direction":0,"index":0,"number":[110,400,130,420],"options":[]})";
  // In the first case group 1 moves ahead of the two questions of group 2, which keep their order,
  // and the question without a group is dropped: tops 100, 200, 300 become 200, 100, 300. A gap
  // from group 1 to 3 is refused, whereas -4 and 0 are accepted in reply order.
  const Case cases[] = {
      {R"({"choice":[)" + question(2, 100) + "," + question(1, 200) + "," + question(2, 300) + "," +
           noGroup + "]}",
       1,
       {200, 100, 300}},
      {R"({"choice":[)" + question(1, 100) + "," + question(3, 200) + "]}", -13, {}},
      {R"({"choice":[)" + question(-4, 100) + "," + question(0, 200) + "]}", 1, {100, 200}},
      {R"({"choice":{}})", -13, {}},
      {"not json", -13, {}},
  };
  pager->SetCurrentKind(AREA_CHOICE);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reply);
    fennix->replies["row"] = {0, c.reply};
    Json::Value out;
    EXPECT_EQ(pager->ApplyRecognition(100, 90, 300, 500, out), c.result);
    if (c.result < 0)
      continue;
    std::vector<int> tops;
    for (const Json::Value &q : out)
      tops.push_back(q["number"][1u].asInt());
    EXPECT_EQ(tops, c.tops);
  }
  // The other layouts take their own calls, as the reply stands.
  fennix->calls.clear();
  // A single question of group 5 and an empty choice list both pass with result 1, since neither
  // reply goes through the regrouping above.
  fennix->replies["col"] = {0, R"({"choice":[)" + question(5, 100) + "]}"};
  fennix->replies["special"] = {0, R"({"choice":[]})"};
  Json::Value out;
  pager->SetChoiceLayout(1);
  EXPECT_EQ(pager->ApplyRecognition(100, 90, 300, 500, out), 1);
  EXPECT_EQ(out.size(), 1u);
  pager->SetChoiceLayout(2);
  EXPECT_EQ(pager->ApplyRecognition(100, 90, 300, 500, out), 1);
  EXPECT_EQ(fennix->AreaCalls(), (std::vector<std::string>{"col", "special"}));
  // Clearing calls left the older arguments in place, so only the last entry is compared. The
  // fifth value is the mode that goes with layout 2.
  EXPECT_EQ(fennix->arguments.back(), (std::vector<int>{100, 90, 300, 500, 1}));
}

TEST_F(EditorTest, PageIdentificationTextIsCountedInChineseBytes) {
  OpenBlankPage();
  fennix->scriptOcr = true;
  struct Case {
    int type;
    std::wstring text;
    int result;
    bool called;
  };
  // The first two texts are both 30 characters long and differ only in bytes: 30 Chinese
  // characters at two bytes make 60 and are refused with 2000, 29 of them and one letter make 59
  // and pass. An empty text gives 3000, and type 1 makes no call for text.
  const Case cases[] = {
      {2, std::wstring(30, L'题'), 2000, true},
      {2, std::wstring(29, L'题') + L"A", 0, true},
      {2, L"", 3000, true},
      {1, L"ignored", 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    fennix->ocrText = c.text;
    fennix->calls.clear();
    // Cleared so that the entry counted below must come from this round.
    window->ocrTexts.clear();
    pager->SetPageIdType(c.type);
    pager->SetCurrentKind(AREA_PAGEID);
    Json::Value out;
    EXPECT_EQ(pager->ApplyRecognition(50, 50, 600, 90, out), c.result);
    EXPECT_EQ(!fennix->AreaCalls().empty(), c.called);
    if (c.result != 0)
      continue;
    EXPECT_EQ(out["type"].asInt(), c.type);
    // The setting page is told the text (empty for a regular identification).
    ASSERT_EQ(window->ocrTexts.count(0x10001), 1u);
    EXPECT_EQ(window->ocrTexts[0x10001], c.type == 2 ? out["content"].asString() : "");
  }
}

TEST_F(EditorTest, ExamNumbersOtherThanGridsMakeNoCall) {
  OpenBlankPage();
  pager->SetCurrentKind(AREA_BARCODE);
  // For these types the drawn rectangle itself becomes the result; its right edge, 300, is read
  // back from rect.
  for (int type : {1, 2}) {
    pager->SetAreaType(type);
    Json::Value out;
    EXPECT_EQ(pager->ApplyRecognition(10, 20, 300, 80, out), 0);
    EXPECT_EQ(out["type"].asInt(), type);
    EXPECT_EQ(out["rect"][2u].asInt(), 300);
  }
  EXPECT_TRUE(fennix->AreaCalls().empty());
  pager->SetAreaType(3);
  fennix->replies["grid"] = {0, R"({"grid":[]})"};
  Json::Value out;
  EXPECT_EQ(pager->ApplyRecognition(10, 20, 300, 80, out), -13);
}

// The printed columns the analysis keeps out of a drawn grid stay with its box for the save to
// refuse: eight columns of boxes, the last with four boxes only, give seven columns and the
// eighth's rect; reading the grid from a template forgets them.
TEST_F(EditorTest, AGridKeepsThePrintedColumnsItLeftOut) {
  cv::Mat page(1200, 1000, CV_8UC3, cv::Scalar::all(255));
  // Boxes are 38 by 24, with steps of 47 and 35. Column 7 starts at 100 + 329 = 429 and stops
  // after four boxes, the last at 200 + 105 = 305.
  for (int c = 0; c < 8; ++c)
    for (int d = 0; d < (c == 7 ? 4 : 10); ++d)
      cv::rectangle(page, cv::Rect(100 + 47 * c, 200 + 35 * d, 38, 24), cv::Scalar::all(0), 1);
  OpenPage(page);
  pager->SetAreaType(3);
  // Finishing the grid opens the settings dialog inside Draw. The handler presses its button and
  // closes the dialog itself if that left it open, so that Draw can return.
  kit->OnModal([this](CWindowWnd &modal) {
    auto &dialog = dynamic_cast<DlgTemplateConfig &>(modal);
    kit->PumpUntilIdle();
    kit->Click(kit->Find(dialog, "OkBtn"));
    if (IsWindow(dialog.GetHWND()))
      dialog.Close(0);
  });
  Draw(AREA_BARCODE, RECT{90, 190, 540, 570});
  kit->OnModal(nullptr);
  ASSERT_EQ(pager->CountAreas(AREA_BARCODE), 1);
  EXPECT_EQ(Last()->CountColumns(), 7);
  ASSERT_EQ(pager->GridColumnsLeftOut().size(), 1u);
  const RECT leftOut = pager->GridColumnsLeftOut()[0];
  // The edges are the last drawn pixels: 429 + 38 - 1 = 466 and 305 + 24 - 1 = 328.
  EXPECT_EQ((std::vector<int>{leftOut.left, leftOut.top, leftOut.right, leftOut.bottom}),
            (std::vector<int>{429, 200, 466, 328}));

  Json::Value member;
  ASSERT_EQ(Last()->ToJson(member, 0x10001), 0);
  // The same box is emptied and read back from its own JSON; the last argument, false, marks a
  // template and not an analysis result.
  Last()->ClearSubBoxes();
  ASSERT_EQ(Last()->LoadJson(member, 0x10001, false), 0);
  EXPECT_TRUE(pager->GridColumnsLeftOut().empty());
}

TEST_F(EditorTest, RemovalsKeepTheListAndTheChildrenTogether) {
  OpenBlankPage();
  ControlDrawer *pageId = pager->CreateArea(AREA_PAGEID, RECT{10, 10, 200, 40});
  pager->CreateArea(AREA_ANCHORS, RECT{10, 100, 40, 120});
  pager->CreateArea(AREA_ANCHORS, RECT{500, 100, 530, 120});
  pager->CreateArea(AREA_ABSENT, RECT{300, 300, 300, 340}); // empty: not counted
  pager->ClearModified();
  // The pager holds one child more than the listed boxes. If a removal forgot either the list or
  // the children, the two counts would drift apart.
  auto consistent = [&] {
    return pager->GetCount() == 1 + static_cast<int>(pager->Areas().size());
  };

  EXPECT_EQ(pager->CountAreas(AREA_ABSENT), 0);
  EXPECT_EQ(pager->MoveAreas(5, -3), 0);
  EXPECT_EQ(pager->Areas().back()->GetRect().left, 305);
  EXPECT_TRUE(pager->Modified()); // the saved template moved with its boxes
  pager->ClearModified();
  pager->RemoveAnchorAreas();
  EXPECT_EQ(pager->CountAnchors(), 0);
  EXPECT_FALSE(pager->Modified());
  EXPECT_TRUE(consistent());

  EXPECT_EQ(pager->RemoveArea(AREA_SECRET), -1168);
  EXPECT_FALSE(pager->Modified());
  // The empty absence box was not counted, but it is still in the list, so removing its kind
  // succeeds and marks the page.
  EXPECT_EQ(pager->RemoveArea(AREA_ABSENT), 0);
  EXPECT_TRUE(pager->Modified());

  // A page-identification box going tells the setting page to hide its text.
  window->ocrTexts[0x10001] = "shown";
  EXPECT_EQ(static_cast<ControlHelper *>(pager)->RemoveArea(pageId), 0);
  EXPECT_EQ(window->ocrTexts[0x10001], "");
  pager->ClearModified();
  // A second removal reports -1168 but sets the flag all the same, unlike the failed removal by
  // kind above.
  EXPECT_EQ(static_cast<ControlHelper *>(pager)->RemoveArea(pageId), -1168);
  EXPECT_TRUE(pager->Modified());
  EXPECT_TRUE(pager->Areas().empty());
  EXPECT_TRUE(consistent());

  // The setters give the previous value; a negative one only reads.
  EXPECT_EQ(pager->SetChoiceLayout(2), 0);
  EXPECT_EQ(pager->SetChoiceLayout(-1), 2);
  EXPECT_EQ(pager->SetAreaType(3), 1);
  EXPECT_EQ(pager->SetPageIdType(-5), 1);
}

TEST_F(EditorTest, AReanalysisWithABadReplyLeavesTheBoxAsItWas) {
  OpenBlankPage();
  ControlDrawer *box = pager->CreateArea(AREA_CHOICE, RECT{100, 100, 200, 150});
  _BOX_LAYOUT layout;
  layout.nFirstIndex = 4;
  layout.nLastIndex = 6;
  pager->BuildChoiceBoxes(box, layout);
  box->SetRecognitionParams(9, 2, RECT{80, 80, 90, 88});
  pager->ClearModified();
  fennix->replies["row"] = {0, R"({"choice":[{"group":2}]})"};
  EXPECT_EQ(pager->RecognizeChoice(box), -13);
  EXPECT_EQ(box->CountColumns(), 3);
  EXPECT_EQ(box->GetFirstQuestionNumber(), 4);
  EXPECT_FALSE(pager->Modified());
  // The box's own parameters went to the library first.
  const auto at = std::find(fennix->calls.begin(), fennix->calls.end(), "cluster");
  ASSERT_NE(at, fennix->calls.end());
  EXPECT_EQ(fennix->arguments[at - fennix->calls.begin()], (std::vector<int>{9, 2}));
  EXPECT_EQ(fennix->arguments[at - fennix->calls.begin() + 1], (std::vector<int>{80, 10, 80, 8}));

  // A good reply replaces the bubbles and keeps the numbering.
  fennix->replies["row"] = {0, R"({"choice":[
      {"direction":0,"group":1,"index":0,"number":[110,110,120,130],"options":[[130,110,150,130,0]]},
      {"direction":0,"group":1,"index":0,"number":[110,140,120,160],"options":[[130,140,150,160,0]]}]})"};
  // Both questions carry index 0, so the number 4 can only come from what the box held before.
  // Three columns shrink to two.
  EXPECT_EQ(pager->RecognizeChoice(box), 1);
  EXPECT_EQ(box->CountColumns(), 2);
  EXPECT_EQ(box->GetFirstQuestionNumber(), 4);
  EXPECT_TRUE(pager->Modified());
}

// Opens the front page of a generated a4-200 sheet, whose geometry says where the printed marks
// lie, so the real library's findings can be checked against known rectangles.
class SheetEditorTest : public EditorTest {
protected:
  void OpenFront() {
    sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
    pages = sheetgen::RenderTemplatePages(sheet);
    OpenPage(pages[0]);
  }
  const sheetgen::PageGeometry &Front() const { return sheet.pages[0]; }

  sheetgen::SheetTemplate sheet;
  std::array<cv::Mat, 2> pages;
};

TEST_F(SheetEditorTest, DrawnAnchorShrinksToItsBlockAndATouchingOneIsRefused) {
  OpenFront();
  const auto &anchor = Front().anchors.at(0);
  Draw(AREA_ANCHORS, Grown(anchor, 12));
  ASSERT_EQ(pager->Areas().size(), 1u);
  EXPECT_TRUE(Near(Last()->GetRect(), anchor, 2));
  EXPECT_TRUE(kit->MessageBoxes().empty());

  // Drawn again around the same block: it would lie on the first one.
  Draw(AREA_ANCHORS, Grown(anchor, 10));
  EXPECT_EQ(pager->Areas().size(), 1u);
  ASSERT_EQ(kit->MessageBoxes().size(), 1u);
  EXPECT_EQ(kit->MessageBoxes()[0].text, "定位点重合");
  EXPECT_EQ(kit->MessageBoxes()[0].caption, "错误");
  // The refusal put the analysis parameters back to the defaults.
  EXPECT_EQ(pager->m_nClusterPara1, 8);

  // A course mark over another is accepted.
  fennix->replies["black"] = {1, R"({"anchors":[{"points":[[200,200,230,220]]}]})"};
  Draw(AREA_COURSE, RECT{190, 190, 240, 230});
  Draw(AREA_COURSE, RECT{195, 195, 245, 235});
  EXPECT_EQ(pager->CountAreas(AREA_COURSE), 2);
  EXPECT_EQ(kit->MessageBoxes().size(), 1u);
}

// A choice area or bubble grid drawn where the analysis finds no bubble stays, says why and
// opens its settings on the manual layout.
TEST_F(SheetEditorTest, AnAreaWithoutBubblesStaysForItsManualLayout) {
  OpenFront();
  const auto &anchor = Front().anchors.at(0);
  const RECT blank{anchor.right + 20, anchor.top, anchor.right + 120, anchor.bottom};
  const struct {
    int kind;
    const char *message;
  } cases[] = {{AREA_CHOICE, "没有识别到客观题区域"}, {AREA_BARCODE, "没有识别到填涂区"}};
  pager->SetAreaType(3);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    // Read inside the handler, because the dialog is closed before Draw returns. It starts as
    // false in each round so that a dialog that did not open fails the check.
    bool manualTab = false;
    kit->OnModal([&](CWindowWnd &modal) {
      auto &dialog = dynamic_cast<DlgTemplateConfig &>(modal);
      kit->PumpUntilIdle();
      manualTab = kit->Find<COptionUI>(dialog, "optAdvanceCfg")->IsSelected();
      dialog.Close(0);
    });
    const std::size_t shown = kit->MessageBoxes().size();
    Draw(c.kind, blank);
    EXPECT_EQ(pager->CountAreas(c.kind), 1);
    ASSERT_EQ(kit->MessageBoxes().size(), shown + 1);
    EXPECT_EQ(kit->MessageBoxes().back().text, c.message);
    EXPECT_TRUE(manualTab);
  }
  kit->OnModal(nullptr);
}

TEST_F(SheetEditorTest, ARightPressWhileDrawingFinishesTheSameBoxSilently) {
  OpenFront();
  const auto &anchors = Front().anchors;
  Draw(AREA_ANCHORS, Grown(anchors.at(0), 12));
  Draw(AREA_ANCHORS, Grown(anchors.at(1), 12), true);
  ASSERT_EQ(pager->Areas().size(), 2u);
  EXPECT_TRUE(Near(pager->Areas().front()->GetRect(), anchors[0], 2));
  EXPECT_TRUE(Near(Last()->GetRect(), anchors[1], 2));
  EXPECT_TRUE(kit->MessageBoxes().empty());
  // A refusal that the release would tell goes unsaid after a right press.
  pager->SetPageIdType(1);
  Draw(AREA_PAGEID, RECT{300, 300, 600, 340}, true);
  // This one breaks the rule of one page identification per page and is dropped; after a left
  // release the same step shows a message.
  Draw(AREA_PAGEID, RECT{300, 400, 600, 440}, true);
  EXPECT_EQ(pager->CountAreas(AREA_PAGEID), 1);
  EXPECT_TRUE(kit->MessageBoxes().empty());
}

TEST_F(SheetEditorTest, SecondPageIdentificationOrExamNumberIsRefused) {
  OpenFront();
  pager->SetAreaType(1);
  struct Case {
    int kind;
    RECT first;
    RECT second;
    const char *message;
  };
  const Case cases[] = {
      {AREA_PAGEID, RECT{40, 40, 300, 90}, RECT{320, 40, 600, 90}, "正反面特征不能重复框选！"},
      {AREA_BARCODE, RECT{400, 300, 700, 400}, RECT{400, 420, 700, 500}, "准考证号不能重复框选！"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    Draw(c.kind, c.first);
    EXPECT_EQ(pager->CountAreas(c.kind), 1);
    const std::size_t shown = kit->MessageBoxes().size();
    Draw(c.kind, c.second);
    EXPECT_EQ(pager->CountAreas(c.kind), 1);
    ASSERT_EQ(kit->MessageBoxes().size(), shown + 1);
    EXPECT_EQ(kit->MessageBoxes().back().text, c.message);
    EXPECT_EQ(kit->MessageBoxes().back().caption, "提示");
  }
  // Too small or drawn backwards: gone without a word.
  const std::size_t shown = kit->MessageBoxes().size();
  // One box is a single pixel wide, the other ends left of and above its start. The child count is
  // checked too, since a dropped box must leave the pager as well as the list.
  Draw(AREA_ABSENT, RECT{500, 600, 501, 700});
  Draw(AREA_ABSENT, RECT{500, 600, 450, 550});
  EXPECT_EQ(pager->CountAreas(AREA_ABSENT), 0);
  EXPECT_EQ(pager->GetCount(), 1 + static_cast<int>(pager->Areas().size()));
  EXPECT_EQ(kit->MessageBoxes().size(), shown);
}

TEST_F(SheetEditorTest, AfterALeftTurnTheAnalysisWorksOnTheTurnedImage) {
  OpenFront();
  const int width = pages[0].cols;
  ASSERT_EQ(pager->Rotate(true, true), 0);
  // A left turn takes (x, y) to (y, width - 1 - x).
  const auto &anchor = Front().anchors.at(0);
  // The right edge becomes the top because x is mirrored: on a page 1000 wide, an anchor {10, 20,
  // 40, 30} becomes {20, 959, 30, 989}.
  const sheetgen::TemplateRect turned{anchor.top, width - 1 - anchor.right, anchor.bottom,
                                      width - 1 - anchor.left};
  Draw(AREA_ANCHORS, Grown(turned, 12));
  ASSERT_EQ(pager->Areas().size(), 1u);
  EXPECT_TRUE(Near(Last()->GetRect(), turned, 2));
  EXPECT_EQ(pager->Rotation(), 270);
}

TEST_F(SheetEditorTest, ComputedAnchorsReuseABoxAtTheSameRect) {
  OpenFront();
  // The anchors are computed only in anchor mode 1; before that the call returns -1.
  EXPECT_EQ(pager->LoadAnchorsFromAnalysis(), -1);
  pager->SetAnchorMode(1);
  const auto &anchors = Front().anchors;
  std::string reply;
  fennix->InterfaceGetAllAnchors(reply);
  const Json::Value points = ParseJson(reply)["anchors"][0u]["points"];
  ASSERT_EQ(points.size(), anchors.size());
  const RECT first = ReadRectJson(points[0u]);
  // A box is placed at the first computed rectangle beforehand. Loading must count it and keep it,
  // which comparing the pointers below proves.
  ControlDrawer *existing = pager->CreateArea(AREA_ANCHORS, first);
  EXPECT_EQ(pager->LoadAnchorsFromAnalysis(), static_cast<int>(anchors.size()));
  EXPECT_EQ(pager->CountAnchors(), static_cast<int>(anchors.size()));
  ControlDrawer *found = nullptr;
  ASSERT_EQ(pager->FindArea(first.left, first.top, first.right, first.bottom, &found), 1);
  EXPECT_EQ(found, existing);
  // Computed anchors cannot be drawn.
  Draw(AREA_ANCHORS, Grown(anchors.at(0), 30));
  EXPECT_EQ(pager->CountAnchors(), static_cast<int>(anchors.size()));
}

TEST_F(SheetEditorTest, DenoiseShowsTheDenoisedImageAndKeepsTheBoxes) {
  cv::Mat speckled;
  sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
  pages = sheetgen::RenderTemplatePages(sheet);
  // OpenFront is not used because the specks have to be painted before the page is opened; the
  // clone leaves pages[0] unpainted.
  speckled = pages[0].clone();
  for (int i = 0; i < 40; ++i)
    cv::rectangle(speckled, cv::Rect(24, 500 + i * 17, 2, 2), cv::Scalar::all(0), cv::FILLED);
  OpenPage(speckled);
  pager->CreateArea(AREA_ANCHORS, RECT{10, 10, 40, 40});
  SharedBitmap before;
  pager->GetImage(before);
  EXPECT_GE(pager->Denoise(12), 0);
  EXPECT_EQ(fennix->denoised, 1);
  EXPECT_EQ(pager->Areas().size(), 1u);
  SharedBitmap after;
  pager->GetImage(after);
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after.get(), before.get());
  // A speck is gone from the shown image.
  EXPECT_LT(PixelsOf(before).at<cv::Vec4b>(501, 25)[0], 128);
  EXPECT_GT(PixelsOf(after).at<cv::Vec4b>(501, 25)[0], 128);
}

} // namespace
