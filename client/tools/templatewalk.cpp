// templatewalk OUT_DIR TEMPLATE.json FRONT.png BACK.png: makes a template from nothing as an
// operator does, offscreen, against a devserver started here with the demo fixture (whose
// platform knows TEMPLATE.json's choice questions): signs in, opens the template page, chooses
// the demo course without a template, scans FRONT and BACK through a folder source, draws every
// area of TEMPLATE.json (what the operator sees printed) at 100 % on its side with its kind and
// type, answers the settings windows and saves. Writes template.json and the page images from
// the data folder, platform-config.json (what devserver stored) and 606.png into OUT_DIR;
// prints the areas drawn and the save's message. 0 when saved with every area drawn and no
// question about the platform's questions.
#include "framemain.h"
#include "framemessagebox.h"
#include "globals.h"
#include "walk.h"
#include "windowmessages.h"

#include <content/contentbase.h>
#include <content/tools/demoplatform.h>
#include <control/controlpager.h>
#include <control/dlgtemplateconfig.h>
#include <control/templateformat.h>
#include <network/netwkserver.h>

#include <devserver/devserver.h>
#include <devserver/state.h>

#include <twain/folder_source.h>
#include <twain/source_manager.h>

#include <ui/combo.h>
#include <ui/edit.h>
#include <ui/key_state.h>
#include <ui/paint_manager.h>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/window.h>

#include <json/reader.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

constexpr char kFeederName[] = "模板扫描文件夹";
constexpr char kAccount[] = "13900139000";
constexpr char kPassword[] = "Admin#2024";
// The demo course without a template (英语).
constexpr char kTemplateId[] = "tpl-demo-new";

// One area as the operator draws it: its kind, the type option to choose (0 none), the rect in
// template pixels and the answer to its settings window.
struct Area {
  int kind = 0;
  int type = 0;
  RECT rect{};
  std::function<void(uitest::UiTestKit &, DlgTemplateConfig &)> settings;
  std::string label;
};

RECT RectOf(const Json::Value &value, int grow = 0) {
  return RECT{value[0].asInt() - grow, value[1].asInt() - grow, value[2].asInt() + grow,
              value[3].asInt() + grow};
}

std::string Describe(const RECT &r) {
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + "]";
}

// What the operator draws for one printed page: anchors and single boxes 8 px larger than
// printed, choice blocks at their area, the title and the exam number at their rect.
std::vector<Area> AreasOf(const Json::Value &page, bool twoVolumes) {
  constexpr int kSingleGrow = 8;
  std::vector<Area> areas;
  for (const Json::Value &point : page["anchors"]["points"])
    areas.push_back({AREA_ANCHORS, 0, RectOf(point, kSingleGrow), nullptr, "anchors"});
  if (page.isMember("pageID"))
    areas.push_back({AREA_PAGEID, page["pageID"]["type"].asInt() == 2 ? 2 : 1,
                     RectOf(page["pageID"]["rect"]), nullptr, "pageID"});
  if (page.isMember("barcode")) {
    const int type = page["barcode"]["type"].asInt();
    Area barcode{AREA_BARCODE, type, RectOf(page["barcode"]["rect"]), nullptr, "barcode"};
    if (type == 3)
      barcode.settings = [](uitest::UiTestKit &kit, DlgTemplateConfig &dialog) {
        kit.Click(kit.Find(dialog, "OkBtn"));
      };
    areas.push_back(barcode);
  }
  // One block per printed area, numbered from its first question.
  std::string lastArea;
  for (const Json::Value &question : page["choice"]) {
    const std::string area = question["area"].toStyledString();
    if (area == lastArea)
      continue;
    lastArea = area;
    const int first = question["index"].asInt();
    areas.push_back({AREA_CHOICE, question["direction"].asInt() == 1 ? 2 : 1,
                     RectOf(question["area"]),
                     [first](uitest::UiTestKit &kit, DlgTemplateConfig &dialog) {
                       // Typed, as the operator does: typing is what enables "应用".
                       auto *number = kit.Find<CEditUI>(dialog, "editNum0");
                       number->SetText("");
                       kit.Type(number, std::to_string(first));
                       kit.Click(kit.Find(dialog, "SettingBtn"));
                       kit.Click(kit.Find(dialog, "OkBtn"));
                     },
                     "choice from " + std::to_string(first)});
  }
  const std::pair<const char *, int> singles[] = {
      {"absent", AREA_ABSENT}, {"offder", AREA_OFFDER}, {"volumn", AREA_VOLUMN}};
  for (const auto &[name, kind] : singles)
    if (page.isMember(name) && (kind != AREA_VOLUMN || twoVolumes))
      areas.push_back({kind, 0, RectOf(page[name]["rect"], kSingleGrow), nullptr, name});
  for (const Json::Value &rect : page["course"]["rect"])
    areas.push_back({AREA_COURSE, 0, RectOf(rect, kSingleGrow), nullptr, "course"});
  for (const Json::Value &group : page["option"])
    for (const Json::Value &item : group["items"]) {
      const std::string index = item["index"].isString() ? item["index"].asString()
                                                         : std::to_string(item["index"].asInt());
      const std::string name = group["group"].asString();
      areas.push_back({AREA_OPTION, 0, RectOf(item["rect"], kSingleGrow),
                       [index, name](uitest::UiTestKit &kit, DlgTemplateConfig &dialog) {
                         dialog.SetControlText("editIndex", index.c_str());
                         dialog.SetControlText("editGroup", name.c_str());
                         kit.Click(kit.Find(dialog, "SettingBtn"));
                       },
                       "option " + index + " of " + name});
    }
  return areas;
}

// The side shown on the template page.
ControlPager *ShownSide(ContentBase *page) {
  auto *layout = page ? dynamic_cast<CContainerUI *>(page->FindSubControl("LayoutImage")) : nullptr;
  for (int i = 0; layout && i < layout->GetCount(); ++i)
    if (auto *side = dynamic_cast<ControlPager *>(layout->GetItemAt(i)); side && side->IsVisible())
      return side;
  return nullptr;
}

int CountSides(ContentBase *page) {
  auto *layout = page ? dynamic_cast<CContainerUI *>(page->FindSubControl("LayoutImage")) : nullptr;
  int count = 0;
  for (int i = 0; layout && i < layout->GetCount(); ++i)
    count += dynamic_cast<ControlPager *>(layout->GetItemAt(i)) ? 1 : 0;
  return count;
}

bool ChooseByText(uitest::UiTestKit &kit, CComboUI *combo, const std::string &text) {
  for (int i = 0; combo && i < combo->GetCount(); ++i)
    if (std::string(combo->GetItemAt(i)->GetText()).find(text) != std::string::npos) {
      if (combo->GetCurSel() != i)
        kit.Choose(combo, i);
      return true;
    }
  return false;
}

std::string ReadText(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), {});
}

// The one file of this name under the folder (the page's data folder is made under it).
fs::path FindFile(const fs::path &folder, const std::string &name) {
  std::error_code error;
  for (const auto &entry : fs::recursive_directory_iterator(folder, error))
    if (entry.path().filename() == name)
      return entry.path();
  return {};
}

// The platform knows the printed choice questions (the web's question groups come first), so
// a save that lacks some is asked about.
void SetPlatformQuestions(devserver::DevServer &server, const Json::Value &printed) {
  server.State().WithData([&printed](Json::Value &data) {
    for (const Json::Value &page : printed)
      for (const Json::Value &question : page["choice"]) {
        Json::Value row(Json::objectValue);
        row["paperTemplateId"] = kTemplateId;
        row["questionNum"] = std::to_string(question["index"].asInt());
        row["optionNum"] = question["options"].size();
        row["selectType"] = 1;
        data["objectiveQuestions"].append(row);
      }
  });
}

class TemplateWalk {
public:
  TemplateWalk(Walk &walk, FrameMain &frame) : m_walk(walk), m_kit(walk.Kit()), m_frame(frame) {}

  // Answers the windows the walk opens: settings with the pending answer, the save's question
  // with "继续保存"; any other is pictured and closed.
  void OnModal(CWindowWnd &window) {
    if (auto *dialog = dynamic_cast<DlgTemplateConfig *>(&window)) {
      m_kit.PumpUntilIdle();
      if (m_settings)
        m_settings(m_kit, *dialog);
      if (IsWindow(dialog->GetHWND()))
        dialog->Close(0);
      return;
    }
    if (auto *box = dynamic_cast<FrameMessageBox *>(&window)) {
      m_kit.PumpUntilIdle();
      const std::string question = m_kit.Find(*box, "LabelInfo")->GetText();
      std::printf("question: %s\n", question.c_str());
      // The template lacks or adds questions the platform has: what was drawn is wrong.
      if (question.find("Web端框选题组") != std::string::npos)
        m_walk.Fail("the saved questions differ from the platform's");
      m_kit.Click(m_kit.Find(*box, "ButtonCancel"));
      return;
    }
    m_walk.Save(window, ClassOf(window));
    window.Close(0);
  }

  ContentBase *Page() const { return m_frame.CurrentPage(); }

  bool Settle(const std::string &what) {
    return m_walk.WaitUntil([this] { return m_frame.PendingTasks() == 0; }, what);
  }

  bool Click(const char *name) {
    CControlUI *control = Page() ? Page()->FindSubControl(name) : nullptr;
    if (!control) {
      m_walk.Fail(std::string("no ") + name);
      return false;
    }
    m_kit.Click(control);
    return true;
  }

  // Picks the kind, brings the side back when the page showed the other one for the kind,
  // picks the type, scrolls the rect into view and drags over it on the side.
  bool Draw(const Area &area, const char *sideOption, ControlPager *side) {
    auto *kinds = dynamic_cast<CComboUI *>(Page()->FindSubControl("ComboOMR"));
    const int item = kinds->GetCount() == 8 && area.kind > AREA_VOLUMN ? area.kind - 1 : area.kind;
    if (kinds->GetCurSel() != item)
      m_kit.Choose(kinds, item);
    // A kind the side has none of while the other side has shows the other side, as an
    // operator sees and undoes.
    if (ShownSide(Page()) != side) {
      Click(sideOption);
      m_kit.PumpUntilIdle();
    }
    if (ShownSide(Page()) != side) {
      m_walk.Fail(std::string("the side for ") + area.label + " cannot be shown");
      return false;
    }
    if (area.type > 0)
      if (auto *type = dynamic_cast<COptionUI *>(
              Page()->FindSubControl(("Choice" + std::to_string(area.type)).c_str()));
          type && !type->IsSelected())
        m_kit.Click(type);
    const int before = side->CountAreas(area.kind);
    side->SetScrollPos(
        SIZE{std::max<LONG>(0, area.rect.left - 100), std::max<LONG>(0, area.rect.top - 100)});
    side->RefreshAreas();
    m_kit.PumpUntilIdle();
    m_settings = area.settings;
    CPaintManagerUI *manager = m_frame.GetPaintManager();
    bool leftDown = true;
    const AsyncButtonState previous =
        SetAsyncButtonState([&leftDown](int key) { return key == VK_LBUTTON && leftDown; });
    manager->DispatchMouse(side, UIEVENT_BUTTONDOWN, View(side, area.rect.left, area.rect.top),
                           MK_LBUTTON);
    m_kit.PumpUntilIdle();
    manager->DispatchMouse(side, UIEVENT_MOUSEMOVE, View(side, area.rect.right, area.rect.bottom),
                           MK_LBUTTON);
    m_kit.PumpUntilIdle();
    leftDown = false;
    manager->DispatchMouse(side, UIEVENT_BUTTONUP, View(side, area.rect.right, area.rect.bottom),
                           0);
    m_kit.PumpUntilIdle();
    SetAsyncButtonState(previous);
    m_settings = nullptr;
    const bool drawn = side->CountAreas(area.kind) > before;
    std::printf("%s %s %s\n", drawn ? "drew" : "NOT DRAWN", area.label.c_str(),
                Describe(area.rect).c_str());
    return drawn;
  }

private:
  static POINT View(ControlPager *side, int x, int y) {
    // MapRect gives the point within the side; the mouse goes by window coordinates.
    RECT view{};
    side->MapRect(view, RECT{x, y, x + 1, y + 1});
    const RECT place = side->GetPos();
    return POINT{place.left + view.left, place.top + view.top};
  }

  Walk &m_walk;
  uitest::UiTestKit &m_kit;
  FrameMain &m_frame;
  std::function<void(uitest::UiTestKit &, DlgTemplateConfig &)> m_settings;
};

} // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: templatewalk OUT_DIR TEMPLATE.json FRONT.png BACK.png\n");
    return 2;
  }
  const fs::path out = argv[1];
  std::error_code error;
  fs::create_directories(out, error);
  Json::Value printed;
  if (!Json::Reader().parse(ReadText(argv[2]), printed) || !printed.isArray() ||
      printed.size() != 2) {
    std::fprintf(stderr, "templatewalk: %s is no two-page template\n", argv[2]);
    return 2;
  }

  // A private home (settings, data folder) and the two pages in a folder source.
  const fs::path home = fs::temp_directory_path() / ("templatewalk-" + std::to_string(::getpid()));
  fs::remove_all(home, error);
  fs::create_directories(home / "feeder");
  fs::copy_file(argv[3], home / "feeder" / "1-1.png");
  fs::copy_file(argv[4], home / "feeder" / "1-2.png");
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  const int source = twain::AddFolderSource(home / "feeder", kFeederName);

  devserver::DevServer server;
  const Json::Value fixture = devserver::DevServer::LoadFixture(DEVSERVER_DEMO_FIXTURE);
  server.Start(fixture);
  SetPlatformQuestions(server, printed);
  NetwkServer client;
  client.UseSettings(DemoPlatformSettings(server, fixture));
  net::SetTransportOptions(DemoPlatformSettings(server, fixture).transport);
  ScopedNetwkServer installed(client);

  int result = 1;
  {
    uitest::UiTestKit kit;
    Walk walk(kit, out, "templatewalk");
    FrameMain frame({"varnel"}, nullptr);
    TemplateWalk steps(walk, frame);
    if (SignIn(walk, frame, kAccount, kPassword,
               [&steps](CWindowWnd &window) { steps.OnModal(window); })) {
      kit.Click(kit.Find(frame, "TitleRest"));
      ::PostMessage(frame.GetHWND(), WM_SWITCH_PAGE, 0, PAGE_TEMPLATE);
      walk.WaitUntil([&] { return steps.Page() && steps.Page()->GetPageId() == PAGE_TEMPLATE; },
                     "the template page");
      steps.Settle("the exam list");
      ContentBase *page = steps.Page();
      auto combo = [&](const char *name) {
        return page ? dynamic_cast<CComboUI *>(page->FindSubControl(name)) : nullptr;
      };
      bool ready = ChooseByText(kit, combo("ComboExam"), "模板设置示例考试") &&
                   steps.Settle("the course list") &&
                   ChooseByText(kit, combo("ComboCourse"), "英语") &&
                   steps.Settle("the course's template") &&
                   ChooseByText(kit, combo("ComboDevice"), kFeederName);
      if (!ready)
        walk.Fail("the exam, course or scanner cannot be chosen");
      ready = ready && steps.Click("ButtonScan") &&
              walk.WaitUntil([&] { return CountSides(page) == 2 && ShownSide(page); }, "the scan");
      // Each side at 100 %, every printed area drawn on it.
      int drawn = 0, missed = 0;
      for (int side = 0; ready && side < 2; ++side) {
        const char *option = side == 0 ? "OptionFront" : "OptionBack";
        steps.Click(option);
        kit.PumpUntilIdle();
        steps.Click("ButtonFitOriginal");
        kit.PumpUntilIdle();
        ControlPager *shown = ShownSide(page);
        for (const Area &area : AreasOf(printed[side], false))
          (steps.Draw(area, option, shown) ? drawn : missed) += 1;
      }
      std::printf("areas drawn: %d, not drawn: %d\n", drawn, missed);
      const std::size_t boxes = kit.MessageBoxes().size();
      if (ready && steps.Click("ButtonUpload"))
        walk.WaitUntil(
            [&] {
              return steps.Settle("the save") && kit.MessageBoxes().size() > boxes &&
                     kit.MessageBoxes().back().caption == "保存结果";
            },
            "the save's result");
      for (std::size_t i = 0; i < kit.MessageBoxes().size(); ++i)
        std::printf("%s: %s\n", kit.MessageBoxes()[i].caption.c_str(),
                    kit.MessageBoxes()[i].text.c_str());
      const bool saved = !kit.MessageBoxes().empty() &&
                         kit.MessageBoxes().back().caption == "保存结果" &&
                         kit.MessageBoxes().back().text == "保存模板成功";
      walk.Save(frame, "606");

      // What the save left in the data folder and on the platform.
      const fs::path local = FindFile(home / "data", "template.json");
      for (const char *name : {"template.json", "template-00010001.png", "template-00010002.png"})
        if (local.empty() || !fs::copy_file(local.parent_path() / name, out / name,
                                            fs::copy_options::overwrite_existing, error))
          walk.Fail(std::string("no ") + name + " in the data folder");
      std::string stored;
      server.State().WithData([&](Json::Value &data) {
        for (const Json::Value &row : data["templates"])
          if (row["id"].asString() == kTemplateId)
            stored = row["config"].asString();
      });
      std::ofstream(out / "platform-config.json", std::ios::binary) << stored;
      result = saved && missed == 0 && walk.Failures() == 0 ? 0 : 1;
      kit.AnswerMessageBoxes({IDYES});
      ::PostMessage(frame.GetHWND(), WM_CLOSE, 0, 0);
      kit.PumpUntilIdle();
    }
  }
  client.StopRefreshThread();
  server.Stop();
  twain::RemoveSourceProvider(source);
  fs::remove_all(home, error);
  return result;
}
