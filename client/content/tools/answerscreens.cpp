// answerscreens OUT_DIR: renders the answer-key page (skin 609) into OUT_DIR/609.png with a
// key scanned and shown in the editor: a generated answer sheet fed by a folder scanner and
// recognised with its template from a devserver started in-process with the demo fixture.
#include <content/result/paneleditor.h>
#include <content/testing/pagehost.h>
#include <content/tools/demoplatform.h>
#include <globals.h>
#include <network/netwkserver.h>

#include <devserver/devserver.h>
#include <devserver/state.h>
#include <sheetgen/layout.h>
#include <sheetgen/profile.h>
#include <sheetgen/sheet.h>
#include <sheetgen/template_json.h>
#include <twain/folder_source.h>

#include <ui/paint_manager.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The string carries raw PNG bytes, zero bytes included, so its length marks the end and not a
// terminator.
std::string Png(const cv::Mat &image) {
  std::vector<unsigned char> bytes;
  cv::imencode(".png", image, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// Builds one JSON object from key and value pairs; literals in the braces convert to Json::Value,
// and a key given twice keeps its last value.
Json::Value Row(std::initializer_list<std::pair<const char *, Json::Value>> members) {
  Json::Value row(Json::objectValue);
  for (const auto &[key, value] : members)
    row[key] = value;
  return row;
}

// The demo platform with one exam whose course has a two-volume generated answer sheet; its
// page images are listed once the server's address is known.
Json::Value Fixture(const std::string &templateText) {
  Json::Value fixture = devserver::DevServer::LoadFixture(DEVSERVER_DEMO_FIXTURE);
  // The three appended rows are joined by their ids: the course names exam e-key and template
  // tpl-key, and main later chooses e-key and c-key for the page. The demo's own rows stay in
  // place.
  fixture["exams"].append(Row({{"id", "e-key"},
                               {"name", "2025学年第一学期期末检测"},
                               {"gradeName", "高三"},
                               {"startTime", "2025-01-10 08:00:00"},
                               {"orgId", "org-1"},
                               {"level", 1},
                               {"state", 3}}));
  fixture["courses"].append(Row({{"examId", "e-key"},
                                 {"courseId", "c-key"},
                                 {"courseName", "数学"},
                                 {"paperTemplateId", "tpl-key"},
                                 {"artCategory", 0}}));
  // The config member holds the template as JSON text in a string, not as a nested object.
  fixture["templates"].append(Row({{"id", "tpl-key"}, {"config", templateText}}));
  return fixture;
}

// The first volume box on the first page decides the result; later ones are not looked at, and a
// page without such a box gives false.
bool VolumeMarked(const sheetgen::SheetTruth &truth) {
  for (const sheetgen::BoxTruth &box : truth.pages[0].boxes)
    if (box.kind == sheetgen::BoxKind::Volume)
      return box.expected == 2;
  return false;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: answerscreens OUT_DIR\n");
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  // The process id in the name keeps two runs at the same time out of each other's folder.
  const fs::path work = fs::temp_directory_path() / ("answerscreens-" + std::to_string(::getpid()));
  const fs::path feeder = work / "feeder";
  fs::create_directories(feeder);
  // The folder of generated sheets is the only scanner.
  std::ofstream(work / "dll.conf") << "";
  ::setenv("SANE_CONFIG_DIR", work.c_str(), 1);

  const sheetgen::SheetTemplate sheet = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
  // The blank pages serve twice: as the ground the filled sheet is drawn on, and later as the
  // template's page images on the server.
  const std::array<cv::Mat, 2> blank = sheetgen::RenderTemplatePages(sheet);
  const sheetgen::Profile clean = *sheetgen::FindProfile("clean");
  // Only the index changes between rounds, so sheets 0, 1, 2 and so on are made until one has its
  // volume box marked as VolumeMarked wants; that one becomes the scanner's paper.
  for (int index = 0;; ++index) {
    const sheetgen::GeneratedSheet made = sheetgen::MakeSheet(sheet, blank, clean, 3, index);
    if (VolumeMarked(made.truth)) {
      cv::imwrite((feeder / "1-1.png").string(), made.scans[0]);
      cv::imwrite((feeder / "1-2.png").string(), made.scans[1]);
      break;
    }
  }

  devserver::DevServer server;
  const Json::Value fixture = Fixture(sheetgen::TwoVolumeTemplateJson(sheet));
  server.Start(fixture);
  // Ends up with four entries, A1, A2, B1 and B2. The file name depends on the number alone, so
  // page 1 of both volumes points to key-1.png.
  Json::Value attachments(Json::arrayValue);
  for (const char *volume : {"A", "B"})
    for (int number : {1, 2})
      attachments.append(Row({{"pageNum", number},
                              {"volumeType", volume},
                              {"url", server.BaseUrl("") + "/varn-dev/templates/key-" +
                                          std::to_string(number) + ".png"}}));
  // Changes the running server's data; the local fixture keeps its template row without
  // attachments, which does no harm because DemoPlatformSettings reads only the password key and
  // the storage keys from it.
  server.State().WithData([&](Json::Value &data) {
    for (Json::Value &row : data["templates"])
      if (row["id"] == "tpl-key")
        row["attachments"] = attachments;
  });
  // The object keys must equal the path after the server's address in the attachment URLs, or the
  // page images would not be found.
  server.State().PutObject("varn-dev/templates/key-1.png", Png(blank[0]));
  server.State().PutObject("varn-dev/templates/key-2.png", Png(blank[1]));

  NetwkServer client;
  client.UseSettings(DemoPlatformSettings(server, fixture));
  // The transport options are also handed to the net layer itself, with plain HTTP to the loopback
  // address allowed for the in-process server.
  net::SetTransportOptions(DemoPlatformSettings(server, fixture).transport);
  std::string error, name, role, region, area;
  // Success is the status 200, not zero; the remaining strings are outputs that the tool does not
  // use further.
  if (client.Login(error, name, role, region, area, "13900139000", "Admin#2024") != 200) {
    std::fprintf(stderr, "answerscreens: cannot sign in: %s\n", error.c_str());
    return 1;
  }
  // The client is installed after it has signed in, and being declared earlier it outlives this
  // guard.
  ScopedNetwkServer installed(client);
  const int source = twain::AddFolderSource(feeder, "答题卡文件夹");

  uitest::EnsureApplication();
  DuiLib::CPaintManagerUI::SetResourcePath(VARNEL_RESOURCE_DIR);
  // The inner block ends the lives of the host and the kit before the scanner source, the client's
  // thread and the server are taken down below.
  int failures = 0;
  {
    uitest::UiTestKit kit;
    auto host = pagetest::OpenHost(kit, 1280, 800);
    // Both ids are set before the page is opened and match the rows added by Fixture.
    g_strChosenIds[0] = "e-key";
    g_strChosenIds[1] = "c-key";
    ContentBase *page = host->OpenPage(PAGE_ANSWER);
    pagetest::PumpUntilTasksDone(kit, *host);
    // Without a page or a scan button the click is skipped and the picture is still taken. The
    // second pump waits for the work the click starts.
    if (auto *scan = page ? page->FindSubControl("ButtonScan") : nullptr) {
      kit.Click(scan);
      pagetest::PumpUntilTasksDone(kit, *host);
    }
    // A message box counts as a failure even when the picture is saved: one box and a good save
    // still make the exit code 1.
    for (const uitest::ShownMessageBox &box : kit.MessageBoxes()) {
      std::fprintf(stderr, "answerscreens: %s: %s\n", box.caption.c_str(), box.text.c_str());
      ++failures;
    }
    if (page && page->m_pEditor)
      for (int step = 0; step < 6; ++step) // a whole page in view
        page->m_pEditor->StepZoom(0, true);
    kit.PumpUntilIdle();
    const fs::path file = out / "609.png";
    const bool saved = kit.Grab(*host).save(QString::fromStdString(file.string()));
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", file.string().c_str());
    failures += saved ? 0 : 1;
    host->ClosePage();
  }
  // Teardown order matters: the refresh thread stops before the server it talks to, and the work
  // folder goes last because the folder source reads from it.
  twain::RemoveSourceProvider(source);
  client.StopRefreshThread();
  server.Stop();
  fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}
