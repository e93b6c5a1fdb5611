// templatescreens OUT_DIR: renders the template-setting page (skin 606) into OUT_DIR/606.png
// with the demo course's stored template on its front, its boxes and the choice kind's help,
// 606-new.png for the demo course that has no template yet, and the check dialog (skin 622)
// over the page with the stored template, a secret area and a location (622.png), against a
// devserver started in-process with the demo fixture.
#include <content/contenttemplate.h>
#include <content/template/dlgchecktemplate.h>
#include <content/testing/pagehost.h>
#include <content/tools/demoplatform.h>
#include <control/controlscanner.h>
#include <globals.h>
#include <network/netwkserver.h>

#include <devserver/devserver.h>
#include <devserver/state.h>

#include <ui/paint_manager.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A secret area and a subjective-question location on the demo template's front.
void AddSecretAreaAndLocation(devserver::DevServer &server) {
  server.State().WithData([](Json::Value &data) {
    Json::Value secret(Json::objectValue);
    secret["paperTemplateId"] = "tpl-demo";
    secret["volumeType"] = "A";
    secret["id"] = 1;
    secret["pageNum"] = 1;
    secret["leftTopX"] = 1150;
    secret["leftTopY"] = 250;
    secret["rightBottomX"] = 1550;
    secret["rightBottomY"] = 680;
    data["secretAreas"].append(secret);
    Json::Value location(Json::objectValue);
    location["paperTemplateId"] = "tpl-demo";
    location["id"] = "loc-1";
    location["pageNum"] = 1;
    location["name"] = "第61题";
    location["leftTopX"] = 110;
    location["leftTopY"] = 1530;
    location["rightBottomX"] = 1540;
    location["rightBottomY"] = 2200;
    data["locations"].append(location);
  });
}

// Opens the check dialog over the page, waits for its template and grabs it.
bool ShootCheckDialog(uitest::UiTestKit &kit, ContentBase *page, const fs::path &file) {
  bool saved = false;
  kit.OnModal([&](DuiLib::CWindowWnd &window) {
    auto &dialog = dynamic_cast<DlgCheckTemplate &>(window);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      kit.PumpUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (dialog.JobsRunning() && std::chrono::steady_clock::now() < deadline);
    kit.AdvanceTime(DlgCheckTemplate::kLayoutDelayMilliseconds);
    if (DuiLib::CControlUI *fit = dialog.GetPaintManager()->FindControl("ButtonFit"))
      kit.Click(fit);
    kit.AdvanceTime(DlgCheckTemplate::kLayoutDelayMilliseconds);
    saved = kit.Grab(dialog).save(QString::fromStdString(file.string()));
    dialog.Close(1);
  });
  ControlScanner scanner;
  { DlgCheckTemplate dialog(page, &scanner, "e-3", "c-tpl-set", "tpl-demo", "/nonexistent/"); }
  kit.OnModal({});
  return saved;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: templatescreens OUT_DIR\n");
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  // No scanner to probe: the page lists none.
  const fs::path work =
      fs::temp_directory_path() / ("templatescreens-" + std::to_string(::getpid()));
  fs::create_directories(work);
  std::ofstream(work / "dll.conf") << "";
  ::setenv("SANE_CONFIG_DIR", work.c_str(), 1);

  devserver::DevServer server;
  const Json::Value fixture = devserver::DevServer::LoadFixture(DEVSERVER_DEMO_FIXTURE);
  server.Start(fixture);
  AddSecretAreaAndLocation(server);
  NetwkServer client;
  client.UseSettings(DemoPlatformSettings(server, fixture));
  net::SetTransportOptions(DemoPlatformSettings(server, fixture).transport);
  std::string error, name, role, region, area;
  if (client.Login(error, name, role, region, area, "13900139000", "Admin#2024") != 200) {
    std::fprintf(stderr, "templatescreens: cannot sign in: %s\n", error.c_str());
    return 1;
  }
  g_strAreaId = area;
  ScopedNetwkServer installed(client);

  uitest::EnsureApplication();
  DuiLib::CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  int failures = 0;
  {
    uitest::UiTestKit kit;
    auto host = pagetest::OpenHost(kit, 1280, 800);
    const struct {
      const char *course;
      const char *file;
    } shots[] = {{"c-tpl-set", "606.png"}, {"c-tpl-new", "606-new.png"}};
    for (const auto &shot : shots) {
      g_strChosenIds[0] = "e-3";
      g_strChosenIds[1] = shot.course;
      ContentBase *page = host->OpenPage(PAGE_TEMPLATE);
      pagetest::PumpUntilTasksDone(kit, *host);
      // The whole front, and the choice kind with its type options, layout picture and help.
      if (DuiLib::CControlUI *fit = page ? page->FindSubControl("ButtonFit") : nullptr)
        kit.Click(fit);
      if (auto *kinds =
              page ? dynamic_cast<DuiLib::CComboUI *>(page->FindSubControl("ComboOMR")) : nullptr)
        kinds->SelectItem(3, false);
      pagetest::PumpUntilTasksDone(kit, *host);
      for (const uitest::ShownMessageBox &box : kit.MessageBoxes()) {
        std::fprintf(stderr, "templatescreens: %s: %s\n", box.caption.c_str(), box.text.c_str());
        ++failures;
      }
      const fs::path file = out / shot.file;
      const bool saved = kit.Grab(*host).save(QString::fromStdString(file.string()));
      std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.string().c_str());
      failures += saved ? 0 : 1;
      if (std::string(shot.course) == "c-tpl-set") {
        const fs::path dialogFile = out / "622.png";
        const bool shot622 = ShootCheckDialog(kit, page, dialogFile);
        std::printf("%s %s\n", shot622 ? "wrote" : "FAILED", dialogFile.string().c_str());
        failures += shot622 ? 0 : 1;
      }
      host->RemovePage();
    }
  }
  client.StopRefreshThread();
  server.Stop();
  fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}
