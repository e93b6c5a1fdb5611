// A whole template drawn as an operator draws it, on the generated blank pages of several
// layouts with the real analysis library: both pages written out must match the layout's own
// template, and that template must read clean sheets of the layout right.
#include "editor_test_support.h"

#include "layout_pages.h"

#include <control/dlgtemplateconfig.h>
#include <control/spincontrol.h>

#include <ui/key_state.h>
#include <win/desktop.h>

#include <Quillon.h>

#include <sheetgen/profile.h>
#include <sheetgen/sheet.h>
#include <sheetgen/template_json.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <map>

namespace {

using namespace templatetest;

// How many filled sheets are generated and read for each layout.
constexpr int kCleanSheets = 20;

// Anything that is not single-channel is taken as BGR, so callers pass grey or three-channel
// images. The result is a new image with its own pixels.
cv::Mat Bgra(const cv::Mat &image) {
  cv::Mat bgra;
  cv::cvtColor(image, bgra, image.channels() == 1 ? cv::COLOR_GRAY2BGRA : cv::COLOR_BGR2BGRA);
  return bgra;
}

// Only points at the image's pixels, so the cv::Mat must stay alive and unchanged for as long as
// the record is used. That is why callers keep the converted images in named arrays and not in
// temporaries.
IMAGE_INFO Record(cv::Mat &bgra) {
  IMAGE_INFO info;
  info.nSize = static_cast<int>(bgra.step * bgra.rows);
  info.pData = bgra.data;
  info.nWidth = bgra.cols;
  info.nHeight = bgra.rows;
  info.nStep = static_cast<int>(bgra.step);
  return info;
}

// Every element of a rect array within the tolerance.
::testing::AssertionResult NearRect(const Json::Value &got, const Json::Value &want,
                                    int tolerance = 2) {
  // A member missing from the drawn template arrives here as null and is reported as "no rect"
  // instead of being indexed. With the default tolerance an edge at 102 matches 100, and one at
  // 103 does not.
  if (!got.isArray() || got.size() < 4)
    return ::testing::AssertionFailure() << "no rect: " << got.toStyledString();
  for (Json::ArrayIndex i = 0; i < 4; ++i)
    if (std::abs(got[i].asInt() - want[i].asInt()) > tolerance)
      return ::testing::AssertionFailure() << got.toStyledString() << " is not within " << tolerance
                                           << " of " << want.toStyledString();
  return ::testing::AssertionSuccess();
}

int BoxKindOf(sheetgen::BoxKind kind) {
  switch (kind) {
  case sheetgen::BoxKind::Absent:
    return AREA_ABSENT;
  case sheetgen::BoxKind::Offder:
    return AREA_OFFDER;
  case sheetgen::BoxKind::Volume:
    return AREA_VOLUMN;
  case sheetgen::BoxKind::Course:
    return AREA_COURSE;
  case sheetgen::BoxKind::Elective:
    return AREA_OPTION;
  }
  // Reached only by a value outside the enum, since each listed kind returns above.
  return AREA_ABSENT;
}

// Runs once per layout name. DrawPage creates a pager, draws the page's areas with the mouse and
// returns the written JSON; ExpectSamePage compares that with the layout's own template. The pager
// member is set only while DrawPage runs, and the helpers below rely on it.
class EditorSheetsTest : public DrawingFixture, public ::testing::WithParamInterface<const char *> {
protected:
  POINT View(int x, int y) { return DrawingFixture::View(pager, x, y); }
  void Mouse(int type, POINT pt, WORD keys) { DrawingFixture::Mouse(pager, type, pt, keys); }

  // Scrolls the rect into view, then drags from its top-left to its bottom-right.
  void Draw(int kind, const RECT &rect) {
    // The kind has to be set before the drag, because the area made by the drag takes the current
    // kind.
    pager->SetCurrentKind(kind);
    // Leaves 100 pixels before the rect where there is room: a left edge at 640 scrolls to 540,
    // one at 40 stays at 0. Page coordinates are used directly as scroll offsets, which relies on
    // the zoom DrawPage sets.
    pager->SetScrollPos(
        SIZE{std::max<LONG>(0, rect.left - 100), std::max<LONG>(0, rect.top - 100)});
    pager->RefreshAreas();
    kit->PumpUntilIdle();
    // Kept in step with the messages: true from the press through the move, false before the
    // release is sent.
    leftDown = true;
    Mouse(UIEVENT_BUTTONDOWN, View(rect.left, rect.top), MK_LBUTTON);
    Mouse(UIEVENT_MOUSEMOVE, View(rect.right, rect.bottom), MK_LBUTTON);
    leftDown = false;
    Mouse(UIEVENT_BUTTONUP, View(rect.right, rect.bottom), 0);
  }
  // Answers the settings window a drawn box opens: the block's first number, or the optional
  // question's number and group.
  void AnswerSettings(std::function<void(DlgTemplateConfig &)> answer) {
    // The answer is captured by copy because the handler runs later, during Draw, when this
    // function has already returned. A window of another type makes the reference cast throw.
    kit->OnModal([this, answer](CWindowWnd &modal) {
      auto &dialog = dynamic_cast<DlgTemplateConfig &>(modal);
      kit->PumpUntilIdle();
      answer(dialog);
      if (IsWindow(dialog.GetHWND()))
        dialog.Close(0);
    });
  }

  // Draws every area of the page as an operator would and writes the page out.
  Json::Value DrawPage(const sheetgen::SheetTemplate &sheet, int side, const cv::Mat &blank,
                       cv::Mat &kept) {
    pager = new TestPager;
    holder->Add(pager);
    pager->SetPageKey(side == 0 ? sheetgen::kFrontPageKey : sheetgen::kBackPageKey);
    EXPECT_EQ(pager->SetImage(BitmapOf(blank), true, "ImageLayoutCurrent"), 0);
    pager->ShowPage();
    kit->PumpUntilIdle();
    // Zoom is given the difference from the current value, so the page ends at 1000 whatever zoom
    // it opened with.
    pager->Zoom(1000 - pager->GetZoom(), false);
    kit->PumpUntilIdle();
    const sheetgen::PageGeometry &page = sheet.pages[side];

    // Drawn 12 larger than the printed mark, while the comparison allows only 2, so the page
    // matches only if the analysis finds the mark itself inside the drawn box.
    for (const auto &anchor : page.anchors)
      Draw(AREA_ANCHORS, Grown(anchor, 12));
    if (!page.title.text.empty()) {
      pager->SetPageIdType(2);
      Draw(AREA_PAGEID, Grown(page.titleRect, 8));
    }
    if (!page.examNumberRect.IsZero()) {
      const auto kind = sheet.layout.examNumber;
      const bool grid = kind == sheetgen::ExamNumberKind::Grid;
      // Set before drawing, as it decides how the exam-number area is treated: 3 for a bubble
      // grid, 2 for a QR code, 1 for the remaining kind.
      pager->SetAreaType(grid ? 3 : kind == sheetgen::ExamNumberKind::QrCode ? 2 : 1);
      AnswerSettings([this](DlgTemplateConfig &dialog) { kit->Click(kit->Find(dialog, "OkBtn")); });
      // A code is drawn exactly on its printed rect because that rect itself is compared later.
      // For a grid the digit bubbles are compared, so the drawn box may have slack.
      const RECT exact{page.examNumberRect.left, page.examNumberRect.top, page.examNumberRect.right,
                       page.examNumberRect.bottom};
      Draw(AREA_BARCODE, grid ? Grown(page.examNumberRect, 8) : exact);
    }
    // Question blocks: the questions printed in one area, drawn in the order printed.
    std::vector<std::vector<const sheetgen::ChoiceQuestion *>> blocks;
    // Only neighbouring questions are joined: a new block starts whenever the area differs from
    // the last block's. The empty test comes first because back() needs an element. The stored
    // pointers refer to the sheet's own questions, which stay unchanged during the drawing.
    for (const auto &question : page.questions) {
      if (blocks.empty() || !(blocks.back().front()->area == question.area))
        blocks.emplace_back();
      blocks.back().push_back(&question);
    }
    for (const auto &block : blocks) {
      const int first = block.front()->index;
      // Direction 0 is a row, 1 a column; it must be set before the block is drawn, since drawing
      // starts the analysis.
      pager->SetChoiceLayout(block.front()->direction == sheetgen::Direction::Row ? 0 : 1);
      AnswerSettings([this, first](DlgTemplateConfig &dialog) {
        // Typed, as the operator does: typing is what enables "应用".
        auto *number = kit->Find<CEditUI>(dialog, "editNum0");
        number->SetText("");
        kit->Type(number, std::to_string(first));
        kit->Click(kit->Find(dialog, "SettingBtn"));
        kit->Click(kit->Find(dialog, "OkBtn"));
      });
      Draw(AREA_CHOICE, Grown(block.front()->area, 8));
    }
    for (const auto &box : page.boxes) {
      // The operator marks out only this course's box among the printed course boxes.
      if (box.kind == sheetgen::BoxKind::Course && box.name != sheet.layout.course)
        continue;
      // Set for every box, but the fields it fills belong to the optional-question form. For a
      // kind that opens no window it stays unused until the next round replaces it.
      AnswerSettings([this, box](DlgTemplateConfig &dialog) {
        dialog.SetControlText("editIndex", box.name);
        dialog.SetControlText("editGroup", box.group);
        kit->Click(kit->Find(dialog, "SettingBtn"));
      });
      Draw(BoxKindOf(box.kind), Grown(box.rect, 10));
    }
    // Removes the last answer, so that it cannot act on a window opened after this page.
    kit->OnModal(nullptr);

    // A page printed with fewer than three anchors is written, and the writer says so.
    const int anchors = static_cast<int>(page.anchors.size());
    Json::Value written;
    // The expected code includes the count: two anchors give TEMPLATE_ERR_ANCHORS - 2. The JSON is
    // filled in even then and goes on to the comparison.
    EXPECT_EQ(pager->ToJson(written), anchors < 3 ? TEMPLATE_ERR_ANCHORS - anchors : 0) << Shown();
    written["pagenum"] = static_cast<Json::UInt>(pager->GetPageKey());
    SharedBitmap image;
    // Taken back from the pager, not from the blank page, so that the recognizer later gets the
    // very image the areas were drawn on. It has to be read before the pager is removed.
    pager->GetImage(image);
    kept = PixelsOf(image);
    holder->Remove(pager);
    pager = nullptr;
    kit->PumpUntilIdle();
    return written;
  }

  // The layout's template decides what is compared: a part it lacks is not looked for in the drawn
  // one. Sizes are asserted before the elements are indexed, and a failed ASSERT leaves only this
  // function, so the test checks HasFailure afterwards.
  void ExpectSamePage(const Json::Value &got, const Json::Value &want) {
    const Json::Value &points = got["anchors"]["points"];
    ASSERT_EQ(points.size(), want["anchors"]["points"].size());
    for (Json::ArrayIndex i = 0; i < points.size(); ++i)
      EXPECT_TRUE(NearRect(points[i], want["anchors"]["points"][i])) << "anchor " << i;
    if (want.isMember("pageID")) {
      EXPECT_EQ(got["pageID"]["content"].asString(), want["pageID"]["content"].asString());
    }
    for (const char *single : {"absent", "offder", "volumn"}) {
      if (want.isMember(single)) {
        EXPECT_TRUE(NearRect(got[single]["rect"], want[single]["rect"])) << single;
      }
    }
    if (want.isMember("course")) {
      ASSERT_EQ(got["course"]["rect"].size(), want["course"]["rect"].size());
      for (Json::ArrayIndex i = 0; i < want["course"]["rect"].size(); ++i)
        EXPECT_TRUE(NearRect(got["course"]["rect"][i], want["course"]["rect"][i]));
    }
    if (want.isMember("option")) {
      ASSERT_EQ(got["option"].size(), want["option"].size());
      for (Json::ArrayIndex g = 0; g < want["option"].size(); ++g) {
        // Groups and their items are compared by position, so they must come in the same order as
        // in the layout's template.
        EXPECT_EQ(got["option"][g]["group"], want["option"][g]["group"]);
        const Json::Value &items = want["option"][g]["items"];
        ASSERT_EQ(got["option"][g]["items"].size(), items.size());
        for (Json::ArrayIndex i = 0; i < items.size(); ++i) {
          EXPECT_EQ(got["option"][g]["items"][i]["index"], items[i]["index"]);
          EXPECT_TRUE(NearRect(got["option"][g]["items"][i]["rect"], items[i]["rect"]));
        }
      }
    }
    if (want.isMember("barcode")) {
      EXPECT_EQ(got["barcode"]["type"], want["barcode"]["type"]);
      // Type 3 is the bubble grid, compared digit by digit in each column; the other types have a
      // single rect.
      if (want["barcode"]["type"].asInt() == 3) {
        const Json::Value &columns = want["barcode"]["number"];
        ASSERT_EQ(got["barcode"]["number"].size(), columns.size());
        for (Json::ArrayIndex c = 0; c < columns.size(); ++c)
          for (Json::ArrayIndex d = 0; d < columns[c]["items"].size(); ++d)
            EXPECT_TRUE(NearRect(got["barcode"]["number"][c]["items"][d], columns[c]["items"][d]))
                << "digit " << d << " of column " << c;
      } else {
        EXPECT_TRUE(NearRect(got["barcode"]["rect"], want["barcode"]["rect"]));
      }
    }
    // Compared without an isMember test: a page without questions gives null, whose size is 0, so
    // the drawn page must have none either.
    const Json::Value &questions = want["choice"];
    ASSERT_EQ(got["choice"].size(), questions.size());
    for (Json::ArrayIndex q = 0; q < questions.size(); ++q) {
      const Json::Value &question = got["choice"][q];
      EXPECT_EQ(question["index"].asInt(), questions[q]["index"].asInt()) << "question " << q;
      ASSERT_EQ(question["options"].size(), questions[q]["options"].size()) << "question " << q;
      for (Json::ArrayIndex o = 0; o < questions[q]["options"].size(); ++o)
        EXPECT_TRUE(NearRect(question["options"][o], questions[q]["options"][o]))
            << "option " << o << " of question " << questions[q]["index"].asInt();
    }
  }

  // The message boxes shown so far, for a failure's report.
  std::string Shown() const {
    std::string texts;
    for (const auto &box : kit->MessageBoxes())
      texts += box.text + "\n";
    return texts;
  }

  TestPager *pager = nullptr;
};

TEST_P(EditorSheetsTest, DrawnTemplateMatchesTheLayoutAndReadsItsSheets) {
  // The same placed sheet provides the blank pages, the template to compare with and, later, the
  // filled sheets, so all three share one geometry.
  const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(TestLayout(GetParam()));
  const std::array<cv::Mat, 2> blank = sheetgen::RenderTemplatePages(sheet);
  const Json::Value printed = ParseJson(sheetgen::TemplateToJson(sheet));
  Json::Value drawn(Json::arrayValue);
  std::array<cv::Mat, 2> kept;
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side == 0 ? "front" : "back");
    drawn.append(DrawPage(sheet, side, blank[side], kept[side]));
    ExpectSamePage(drawn[side], printed[static_cast<Json::ArrayIndex>(side)]);
  }
  // Drawing a right template should bring up no message at all, so the text of any box shown is
  // put into the report.
  EXPECT_TRUE(kit->MessageBoxes().empty()) << Shown();
  // A template already known to differ would only add misread sheets to the report, so reading is
  // left out.
  if (HasFailure())
    return;

  // The drawn template with its two pages reads the layout's clean sheets.
  TZQuillon recognizer;
  // The records refer to the pixels in kept, which lives until the end of the test.
  const IMAGE_INFO images[2] = {Record(kept[0]), Record(kept[1])};
  ASSERT_EQ(recognizer.config_setup(drawn.toStyledString(), 2, images), 0) << QuillonLastError();
  const sheetgen::Profile clean = *sheetgen::FindProfile("clean");
  int wrong = 0;
  for (int i = 0; i < kCleanSheets; ++i) {
    const sheetgen::GeneratedSheet made = sheetgen::MakeSheet(sheet, blank, clean, 7, i);
    // Named so that the pixels outlive the records: both stay valid until recog_detach at the end
    // of the round.
    cv::Mat scans[2] = {Bgra(made.scans[0]), Bgra(made.scans[1])};
    const IMAGE_INFO records[2] = {Record(scans[0]), Record(scans[1])};
    ASSERT_EQ(recognizer.recog_attach(2, records, -1, -1, -1, -1), 0) << "sheet " << i;
    ASSERT_EQ(recognizer.recog_detect_objects(), 0) << "sheet " << i;
    // A bubble-grid number is read along with the other objects; a printed code needs this
    // separate call, made before the results are fetched.
    if (sheet.layout.examNumber != sheetgen::ExamNumberKind::Grid)
      recognizer.recog_numberCode(0);
    std::string text;
    recognizer.recog_fetch(text);
    const Json::Value result = ParseJson(text);
    EXPECT_EQ(result[0u]["barcode"]["value"].asString(), made.truth.numberText) << "sheet " << i;
    for (int p = 0; p < 2; ++p) {
      const Json::Value &questions = drawn[p]["choice"];
      // The result lists the questions in the drawn template's order, so k indexes both. The truth
      // may be ordered differently and is matched by question number.
      for (Json::ArrayIndex k = 0; k < questions.size(); ++k)
        for (const auto &truth : made.truth.pages[p].questions) {
          if (truth.index != questions[k]["index"].asInt())
            continue;
          const Json::Value &values = result[p]["choice"][k]["value"];
          // The number of options must agree first, then every mark. The loop stops at the first
          // difference, so values is not read beyond its size.
          bool right = values.size() == truth.options.size();
          for (std::size_t j = 0; right && j < truth.options.size(); ++j)
            right = values[static_cast<Json::ArrayIndex>(j)].asInt() == truth.options[j].mark;
          // Wrong questions are added up over all sheets and checked once at the end, so a failure
          // shows how many were misread instead of stopping at the first.
          wrong += right ? 0 : 1;
        }
    }
    recognizer.recog_detach();
  }
  EXPECT_EQ(wrong, 0);
}

// The names contain characters such as "-", "+" and "@", which GoogleTest does not accept in test
// names, so TestNameOf supplies the suffix.
INSTANTIATE_TEST_SUITE_P(Layouts, EditorSheetsTest,
                         ::testing::Values("a4-200", "a4-150", "a4-300", "a3-wide",
                                           "a4-200+round", "letter-80-digital@200+box"),
                         [](const auto &info) { return TestNameOf(info.param); });

} // namespace
