// pageviewscreens OUT_DIR: renders the page views offscreen into OUT_DIR/pageview.png: two
// views of a generated answer sheet side by side, one fitted with two region boxes over its
// first questions, one turned left at 100 % with its scroll bars; into templatebox.png the
// sheet's template boxes over its blank front at 100 %, one box showing its buttons; and
// into 6001.png the flyout menu a right click on a box's option opens; and the area settings
// window of a choice box (5001.png, its manual tab 5001-manual.png), of a bubble-grid exam
// number (5004.png) and of an optional question (5002.png).
#include <control/controlpager.h>
#include <control/dlgtemplateconfig.h>

#include <json/reader.h>

#include <ui/testing/ui_test_kit.h>
#include <win/desktop.h>

#include <sheetgen/profile.h>
#include <sheetgen/sheet.h>
#include <sheetgen/template_json.h>

#include <QApplication>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

using namespace DuiLib;

constexpr char kSkin[] = R"(<Window size="1200,760">
  <HorizontalLayout bkcolor="#FFE9EEF3" inset="12,12,12,12" childpadding="12">
    <VerticalLayout name="Left" bkcolor="#FFFFFFFF" bordersize="1" bordercolor="#FFC8D0DA"/>
    <VerticalLayout name="Right" bkcolor="#FFFFFFFF" bordersize="1" bordercolor="#FFC8D0DA"/>
  </HorizontalLayout>
</Window>)";

SharedBitmap ToBitmap(const cv::Mat &bgr) {
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  auto bitmap =
      std::make_shared<Gdiplus::Bitmap>(bgra.cols, bgra.rows, Gdiplus::PixelFormat32bppRGB);
  Gdiplus::BitmapData data;
  if (bitmap->LockBits(nullptr, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppRGB, &data) !=
      Gdiplus::Ok)
    return nullptr;
  for (int y = 0; y < bgra.rows; ++y)
    std::memcpy(static_cast<std::uint8_t *>(data.Scan0) +
                    static_cast<std::ptrdiff_t>(y) * data.Stride,
                bgra.ptr(y), static_cast<std::size_t>(bgra.cols) * 4);
  bitmap->UnlockBits(&data);
  return bitmap;
}

// The printed question with its number and options, a little larger.
RECT QuestionRect(const sheetgen::ChoiceQuestion &question) {
  sheetgen::TemplateRect r = question.number;
  for (const sheetgen::TemplateRect &option : question.options) {
    r.left = std::min(r.left, option.left);
    r.top = std::min(r.top, option.top);
    r.right = std::max(r.right, option.right);
    r.bottom = std::max(r.bottom, option.bottom);
  }
  return RECT{r.left - 6, r.top - 6, r.right + 7, r.bottom + 7};
}

class ShotWindow : public uitest::SkinWindow {
public:
  ShotWindow() : SkinWindow(kSkin) {}
};

// A template page whose exam numbers are bubble grids, so their settings open.
class ShotPager : public ControlPager {
public:
  using ControlPager::CreateArea;
  int GetAreaType() override { return 3; }
  int GetNextQuestionNumber() override { return 1; }
};

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pageviewscreens OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);

  const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
  const auto blank = sheetgen::RenderTemplatePages(sheet);
  const sheetgen::GeneratedSheet filled =
      sheetgen::MakeSheet(sheet, blank, *sheetgen::FindProfile("clean"), 1, 0);
  const SharedBitmap front = ToBitmap(filled.printed[0]);
  if (!front) {
    std::fprintf(stderr, "pageviewscreens: the page could not be made\n");
    return 1;
  }

  uitest::EnsureApplication();
  uitest::UiTestKit kit;
  ShotWindow window;
  window.Create(nullptr, "SkinWindow", UI_WNDSTYLE_FRAME, 0, 0, 0, 1200, 760);
  kit.PumpUntilIdle();

  auto *fitted = new ControlPager;
  kit.Find<CContainerUI>(window, "Left")->Add(fitted);
  fitted->SetImage(front, false, "ImageLayoutCurrent1");
  fitted->ShowPage();
  kit.PumpUntilIdle();
  fitted->Zoom(0, true);
  const auto &questions = sheet.pages[0].questions;
  for (std::size_t q = 0; q < std::min<std::size_t>(2, questions.size()); ++q)
    fitted->AddArea(questions[q].index, QuestionRect(questions[q]));

  auto *turned = new ControlPager;
  kit.Find<CContainerUI>(window, "Right")->Add(turned);
  turned->SetImage(front, false, "ImageLayoutCurrent2");
  turned->ShowPage();
  turned->Rotate(true, false);
  turned->Zoom(1000 - turned->GetZoom(), false);

  int failures = 0;
  auto save = [&](const QImage &image, const char *name) {
    const std::filesystem::path file = out / name;
    const bool saved = image.save(QString::fromStdString(file.string()));
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.string().c_str());
    failures += saved ? 0 : 1;
  };
  save(kit.Grab(window), "pageview.png");

  // The template's boxes over the blank front, the first choice box hovered.
  ShotWindow boxes;
  boxes.Create(nullptr, "SkinWindow", UI_WNDSTYLE_FRAME, 0, 0, 0, 1200, 760);
  kit.PumpUntilIdle();
  auto *page = new ShotPager;
  kit.Find<CContainerUI>(boxes, "Left")->Add(page);
  page->SetImage(ToBitmap(blank[0]), false, "ImageLayoutTemplate");
  page->ShowPage();
  kit.PumpUntilIdle();
  Json::Value pages;
  Json::Reader().parse(sheetgen::TemplateToJson(sheet), pages);
  page->LoadJson(pages[0u]);
  page->SetCurrentKind(AREA_CHOICE);
  kit.PumpUntilIdle();
  // Scrolled to the first choice box once the boxes are laid out.
  page->HighlightAreas(true);
  kit.PumpUntilIdle();
  page->RefreshAreas();
  kit.PumpUntilIdle();
  ControlDrawer *hovered = nullptr;
  for (int i = 0; i < page->GetCount() && !hovered; ++i)
    if (auto *box = dynamic_cast<ControlDrawer *>(page->GetItemAt(i));
        box && box->GetKind() == AREA_CHOICE)
      hovered = box;
  if (hovered) {
    boxes.GetPaintManager()->DispatchMouse(hovered->GetContent(), UIEVENT_MOUSEENTER, POINT{}, 0);
    kit.PumpUntilIdle();
  }
  save(kit.Grab(boxes), "templatebox.png");

  // The flyout of an option of that box.
  CControlUI *option = nullptr;
  if (hovered && hovered->GetContent()->GetCount() > 0)
    if (auto *column = dynamic_cast<CContainerUI *>(hovered->GetContent()->GetItemAt(0));
        column && column->GetCount() > 1)
      option = column->GetItemAt(1);
  if (!option) {
    std::fprintf(stderr, "pageviewscreens: no option to open the flyout on\n");
    return 1;
  }
  const RECT &at = option->GetPos();
  boxes.GetPaintManager()->DispatchMouse(option, UIEVENT_RBUTTONDOWN,
                                         POINT{(at.left + at.right) / 2, (at.top + at.bottom) / 2},
                                         MK_RBUTTON);
  kit.PumpUntilIdle();
  QWidget *flyout = nullptr;
  for (QWidget *top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowType() == Qt::Popup)
      flyout = top;
  if (!flyout) {
    std::fprintf(stderr, "pageviewscreens: the flyout did not open\n");
    return 1;
  }
  save(flyout->grab().toImage(), "6001.png");
  flyout->close();
  kit.PumpUntilIdle();

  // The settings windows, each grabbed inside its modal run and closed.
  auto settings = [&](ControlDrawer *box, const char *name, bool manual) {
    if (!box) {
      std::fprintf(stderr, "pageviewscreens: no box for %s\n", name);
      ++failures;
      return;
    }
    kit.OnModal([&](CWindowWnd &modal) {
      auto &dialog = dynamic_cast<DlgTemplateConfig &>(modal);
      kit.PumpUntilIdle();
      if (manual) {
        kit.AnswerMessageBoxes({IDYES});
        kit.Click(kit.Find(dialog, "optAdvanceCfg"));
      }
      save(kit.Grab(dialog), name);
      kit.Click(kit.Find(dialog, manual ? "OkBtn" : "TitleShut"));
    });
    box->OpenSettings(1);
    kit.PumpUntilIdle();
  };
  settings(hovered, "5001.png", false);
  settings(hovered, "5001-manual.png", true);
  ControlDrawer *number = page->CreateArea(AREA_BARCODE, RECT{100, 100, 400, 400});
  if (number)
    number->Place();
  settings(number, "5004.png", false);
  ControlDrawer *optional = page->CreateArea(AREA_OPTION, RECT{100, 450, 300, 500});
  if (optional) {
    optional->SetValueText("23\n选做题A");
    optional->Place();
  }
  settings(optional, "5002.png", false);
  return failures == 0 ? 0 : 1;
}
