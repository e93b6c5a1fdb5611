// The check dialog opened for real over a test opener page: a signed-in devserver holding a
// generated template with its page images, a secret area and a location on its front, and
// an opener page with the scan switches that records the templates it is handed.
#pragma once

#include "template_save_fixture.h"

#include <content/contentbase.h>
#include <content/template/dlgchecktemplate.h>
#include <content/testing/pagehost.h>
#include <control/controlscanner.h>
#include <replyvalues.h>
#include <windowmessages.h>

#include <ui/button.h>
#include <ui/scroll_bar.h>

#include <chrono>
#include <functional>
#include <thread>

namespace checkwindowtest {

using namespace savetest;

// The page that opens the dialog: its switches steer the scan; it keeps no block it is handed.
class TestOpener : public ContentBase {
public:
  explicit TestOpener(WindowTask *task) : ContentBase(9622, task) {}

  int CreateContent(DuiLib::CContainerUI *parent) override {
    const int created = ContentBase::CreateContent(parent);
    for (const char *name : {"CheckTest", "CheckConf"}) {
      auto *check = new DuiLib::COptionUI;
      check->SetName(name);
      check->SetFixedHeight(20);
      Add(check);
    }
    return created;
  }
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID) override {
    if (uMsg != WM_TEMPLATE_CONFIG)
      return ContentBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    const auto &images = *reinterpret_cast<std::map<int, HGLOBAL> *>(wParam);
    received.push_back(
        {static_cast<int>(images.size()), *reinterpret_cast<const std::string *>(lParam)});
    lResult = 0;
    return TRUE;
  }

  struct Handed {
    int images = 0;
    std::string text;
  };
  std::vector<Handed> received;
};

class CheckWindowTest : public SaveFixture {
protected:
  void SetUp() override {
    SaveFixture::SetUp();
    host = pagetest::OpenHost(*kit);
    opener = new TestOpener(&host->Task());
    host->Adopt(opener);
    kit->PumpUntilIdle();
  }
  void TearDown() override {
    host->RemovePage();
    host.reset();
    SaveFixture::TearDown();
  }

  static std::string PutPng(devserver::DevServer &server, const std::string &key,
                            const cv::Mat &image) {
    std::vector<unsigned char> png;
    cv::imencode(".png", image, png);
    server.State().PutObject(key, std::string(png.begin(), png.end()));
    return server.BaseUrl("") + "/" + key;
  }

  // The stored template with its images, a secret area and a location on its front; the
  // flags given turn into each page's options.
  void SeedTemplate(Json::Value pages, int flags = 0) {
    for (Json::Value &page : pages) {
      page["iscolorScan"] = (flags & TEMPLATE_FLAG_COLORSCAN) != 0;
      page["isSingle"] = (flags & TEMPLATE_FLAG_SINGLE) != 0;
    }
    Json::Value attachments(Json::arrayValue);
    for (const Json::Value &page : pages) {
      const unsigned key = page["pagenum"].asUInt();
      Json::Value attachment(Json::objectValue);
      attachment["pageNum"] = key & 0xFFFF;
      attachment["volumeType"] = (key >> 16) == 1 ? "A" : "B";
      attachment["url"] = PutPng(platform.server, "varn-dev/stored/" + std::to_string(key) + ".png",
                                 Generated().images[(key & 0xFFFF) - 1]);
      attachments.append(attachment);
    }
    platform.server.State().WithData([&](Json::Value &data) {
      Json::Value &row = data["templates"][0u];
      row["config"] = CompactJson(pages);
      row["attachments"] = attachments;
      Json::Value secret(Json::objectValue);
      secret["paperTemplateId"] = kTemplateId;
      secret["volumeType"] = "A";
      secret["id"] = 41;
      secret["pageNum"] = 1;
      secret["leftTopX"] = 600;
      secret["leftTopY"] = 1700;
      secret["rightBottomX"] = 1000;
      secret["rightBottomY"] = 1900;
      data["secretAreas"].append(secret);
      Json::Value location(Json::objectValue);
      location["paperTemplateId"] = kTemplateId;
      location["id"] = "loc-21";
      location["pageNum"] = 1;
      location["name"] = "第21题";
      location["leftTopX"] = 100;
      location["leftTopY"] = 1960;
      location["rightBottomX"] = 1500;
      location["rightBottomY"] = 2200;
      data["locations"].append(location);
    });
  }

  // The platform's initial configuration of the template and its two page images.
  void SeedInitial(const Json::Value &pages) {
    Json::Value urls(Json::arrayValue);
    for (int page = 1; page <= 2; ++page)
      urls.append(PutPng(platform.server, "varn-dev/initial/" + std::to_string(page) + ".png",
                         Generated().images[page - 1]));
    platform.server.State().WithData([&](Json::Value &data) {
      Json::Value &row = data["templates"][0u];
      row["objectiveInfoPoint"] = CompactJson(pages);
      row["templateUrls"] = urls;
    });
  }

  Json::Value StoredConfig() {
    const Json::Value templates = platform.server.State().DataMember("templates");
    return templatetest::ParseJson(templates[0u]["config"].asString());
  }

  // Serves the UI thread until the dialog's jobs have ended (five minutes at most), then lets a
  // pending layout step run.
  void PumpWhileJobs(DlgCheckTemplate &dialog) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    do {
      kit->PumpUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (dialog.JobsRunning() && std::chrono::steady_clock::now() < deadline);
    kit->AdvanceTime(DlgCheckTemplate::kLayoutDelayMilliseconds);
    kit->PumpUntilIdle();
  }

  // The next dialog to open: `inside` runs once the stored template has loaded, then the
  // dialog is closed with its title button.
  void WhenOpen(std::function<void(DlgCheckTemplate &)> inside) {
    kit->OnModal([this, inside = std::move(inside)](DuiLib::CWindowWnd &window) {
      auto &dialog = dynamic_cast<DlgCheckTemplate &>(window);
      PumpWhileJobs(dialog);
      inside(dialog);
      PumpWhileJobs(dialog);
      if (IsWindow(dialog.GetHWND()))
        kit->Click(In(dialog, "TitleShut"));
      kit->PumpUntilIdle();
    });
  }
  // Opens the dialog over the test opener, `inside` running as WhenOpen says.
  void RunDialog(std::function<void(DlgCheckTemplate &)> inside) {
    WhenOpen(std::move(inside));
    DlgCheckTemplate dialog(opener, &scanner, kExamId, kCourseId, kTemplateId,
                            dataDir.string() + "/");
    kit->OnModal({});
  }

  static DuiLib::CControlUI *In(DlgCheckTemplate &dialog, const char *name) {
    DuiLib::CControlUI *control = dialog.GetPaintManager()->FindControl(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  static std::string Text(DlgCheckTemplate &dialog, const char *name) {
    return In(dialog, name)->GetText().c_str();
  }
  static bool Checked(DlgCheckTemplate &dialog, const char *name) {
    auto *option = dynamic_cast<DuiLib::COptionUI *>(In(dialog, name));
    return option && option->IsSelected();
  }
  static bool HasText(DuiLib::CControlUI *control, const std::string &text) {
    if (std::string(control->GetText().c_str()) == text)
      return true;
    if (auto *container = dynamic_cast<DuiLib::CContainerUI *>(control))
      for (int i = 0; i < container->GetCount(); ++i)
        if (HasText(container->GetItemAt(i), text))
          return true;
    return false;
  }
  void Wheel(DlgCheckTemplate &dialog, short delta) {
    const WPARAM wheel = static_cast<WPARAM>(static_cast<WORD>(delta)) << 16;
    dialog.GetPaintManager()->RaiseMouseMessage(WM_MOUSEWHEEL, wheel, POINT{600, 400});
    kit->PumpUntilIdle();
  }
  void Save(DlgCheckTemplate &dialog) {
    kit->Click(In(dialog, "ButtonSave"));
    PumpWhileJobs(dialog);
  }

  std::unique_ptr<pagetest::PageHostWindow> host;
  TestOpener *opener = nullptr;
  ControlScanner scanner;
};

} // namespace checkwindowtest
