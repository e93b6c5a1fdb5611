// The check dialog's scan and test recognition, its reset to the platform's initial
// configuration, and its save.
#include "dlgchecktemplate.h"

#include <content/contentbase.h>
#include <control/controlscanner.h>
#include <control/rotatebitmap.h>
#include <globalblocks.h>
#include <imageresult.h>
#include <jsontext.h>
#include <records.h>
#include <replyvalues.h>

#include <win/desktop.h>

#include <algorithm>
#include <memory>

using namespace DuiLib;

namespace {

constexpr char kResetQuestion[] = "重置后识别模板中的非主观题识别内容\r\n（主观题同步为最后保存的结"
                                  "果）将还原\r\n为最初状态，是否继续执行重置操作？";

constexpr char kVolumesMissing[] = "模板信息不完整。";

// Leaves value untouched when the text does not parse, so the result has to be checked before
// value is used.
bool Parse(const std::string &text, Json::Value &value) {
  std::optional<Json::Value> parsed = ParseJson(text);
  if (parsed)
    value = std::move(*parsed);
  return parsed.has_value();
}

// Turns a scanned side upright for the sheet's rotation: 0, or the turn's negative result.
int TurnUpright(SharedBitmap &image, int rotation, bool front) {
  int turns = 0;
  bool toLeft = false;
  // The two sides of a sheet need opposite turns: for 90 the front goes right and the back left,
  // for -90 the other way round. 180 is two turns in one direction, and other values, 0 among
  // them, turn nothing.
  if (rotation == 180)
    turns = 2;
  else if (rotation == -90)
    turns = 1, toLeft = front;
  else if (rotation == 90)
    turns = 1, toLeft = !front;
  for (int i = 0; i < turns; ++i)
    if (const int turned = RotateBitmap90(image, toLeft); turned != 0)
      return turned;
  return 0;
}

} // namespace

// Whether other volumes exist is settled before the job starts and is copied into it. The loading
// runs on the job's thread, while the pages, the overlay and the messages are handled through
// OnUi.
void DlgCheckTemplate::OnReset(TNotifyUI &) {
  if (MessageBox(m_hWnd, kResetQuestion, "重置识别模板", MB_OKCANCEL) != IDOK)
    return;
  // The initial configuration holds volume A only; volume B comes back as last stored.
  const bool otherVolumes = std::any_of(m_setTemplateKeys.begin(), m_setTemplateKeys.end(),
                                        [](PageKey key) { return (key >> 16) != 1; });
  ResetPages();
  ShowLoading(0, "正在获取模板信息");
  StartJob([this, otherVolumes] {
    auto loaded = std::make_shared<InitialTemplate>(LoadThread());
    auto stored = std::make_shared<StoredTemplate>();
    // Without other volumes nothing is loaded here, stored->pages stays empty and the merge in
    // ShowTemplatePages adds no page.
    if (loaded->result >= 0 && otherVolumes)
      stored->result =
          LoadTemplatePages(m_strTemplateId, stored->pages, stored->message, &stored->flags);
    OnUi([&] {
      ShowLoading(-1, nullptr);
      if (loaded->result < 0) {
        MessageBox(m_hWnd, loaded->message.c_str(), "错误", MB_ICONERROR);
        return;
      }
      // ResetPages set the count to 0; ShowTemplatePages takes it as the limit on images, here the
      // two sides of volume A.
      m_nPageCount = 2;
      // Flags of 0 switch the four sheet options off and give the A sides anchor mode 0.
      ShowTemplatePages(loaded->configText, 0, loaded->images, m_nPageCount,
                        stored->result >= 0 ? stored.get() : nullptr);
      // Without the other volumes the template cannot be saved: said now, not at the save.
      if (otherVolumes && stored->result < 0)
        MessageBox(m_hWnd,
                   (std::string(kVolumesMissing) +
                    (stored->message.empty() ? std::string() : "\r\n" + stored->message))
                       .c_str(),
                   "重置识别模板", MB_ICONERROR);
    });
  });
}

void DlgCheckTemplate::StartScan(TNotifyUI &) {
  // The pages stay until a sheet has been read and fitted: a failed scan changes nothing.
  auto event = std::make_shared<_IMAGE_EVENT>();
  ShowLoading(0, "正在扫描模板试卷");
  StartJob([this, event] { ScanThread(*event); });
}

// Runs on a job's thread. Each stage starts only while result is not negative, and message holds
// the text for the stage that may fail next, so that every outcome passes through the same
// freeing, restoring and reporting at the end.
int DlgCheckTemplate::ScanThread(_IMAGE_EVENT &event) {
  // The fitting replaces the configuration and the lists; a failed scan puts them back.
  const std::string configBefore = ConfigText();
  const Json::Value secretAreasBefore = SecretAreas();
  const Json::Value locationsBefore = Locations();
  std::string message = "从扫描仪获取图片失败";
  int result = -1;
  // The opener's CheckTest box takes the sheet from files instead of the scanner, and exactly two
  // images are required. With neither source the result stays -1.
  if (OpenerChecked("CheckTest")) {
    HGLOBAL images[2] = {nullptr, nullptr};
    if (m_pOpener && m_pOpener->LoadSheetsFromFiles(images) == 2) {
      event.pageImages[0] = images[0];
      event.pageImages[1] = images[1];
      result = 0;
    }
  } else if (m_pScanner) {
    event.duplex = 1;
    event.showSourceUI = OpenerChecked("CheckConf") ? 1 : 0;
    event.iscolor = m_bRedSheet ? 1 : 0;
    event.iscolorScan = m_bColorScan ? 1 : 0;
    // A scan that reports success still fails here unless both sides arrived.
    result = m_pScanner->Scan(event) < 0 || !event.pageImages[0] || !event.pageImages[1] ? -1 : 0;
  }
  OnUi([this] { ShowLoading(-1, nullptr); });

  // Files that are not images are told as such, before the recognition tries them.
  std::array<SharedBitmap, 2> scanned;
  for (std::size_t i = 0; i < 2 && result >= 0; ++i)
    if (ReloadBitmapFromHGlobal(scanned[i], event.pageImages[i]) != 0) {
      message = "加载图片失败！";
      result = -1;
    }

  int rotation = 0;
  int front = 0;
  if (result >= 0) {
    message = "选择一个页面";
    result = TestRecognition(event, message, rotation, front);
  }
  Json::Value config;
  // ConfigText now returns what TestRecognition stored, so this is the corrected configuration. It
  // must be an array because the pages below are taken from it by index.
  if (result >= 0 && (!Parse(ConfigText(), config) || !config.isArray()))
    result = -1;

  std::array<SharedBitmap, 2> sides;
  if (result >= 0) {
    message = "加载图片失败！";
    for (std::size_t i = 0; i < 2 && result >= 0; ++i) {
      // When front is 1 the sheet was fed back side first and the sides change places. The swap
      // precedes the turn, since TurnUpright treats index 0 as the front.
      sides[i] = scanned[front == 0 ? i : 1 - i];
      if (TurnUpright(sides[i], rotation, i == 0) != 0)
        result = -1;
    }
  }
  // The recognition still needed these blocks, so they are freed only now, after success and
  // failure alike. They are set to null because the event outlives this method.
  for (HGLOBAL &block : event.pageImages) {
    FreeHGlobal(block);
    block = nullptr;
  }

  // Needed even after a good recognition, as a failed turn comes after the new values were stored.
  // The lock ends with this block, before the UI step in which BuildPage reads both lists.
  if (result < 0) {
    std::lock_guard lock(m_mutex);
    m_strConfig = configBefore;
    m_jsonSecretAreas = secretAreasBefore;
    m_jsonLocations = locationsBefore;
  }
  OnUi([&] {
    if (result < 0) {
      MessageBox(m_hWnd, message.c_str(), "错误", MB_ICONERROR);
      return;
    }
    // The sheet replaces the A sides; the other volumes stay.
    const PageKey keys[] = {kPageKeyAFront, kPageKeyABack};
    // A configuration with a single entry leaves the back page without an object, so it shows its
    // image alone.
    for (Json::ArrayIndex i = 0; i < 2; ++i)
      BuildPage(keys[i], sides[i], i < config.size() ? &config[i] : nullptr, 0);
    FinishPages();
  });
  return result;
}

// Fits the scanned sheet to the initial template and returns a negative result on failure. Every
// scan starts from the initial configuration, not from an earlier correction, whereas the secret
// areas and locations go in as they stand now.
int DlgCheckTemplate::TestRecognition(_IMAGE_EVENT &event, std::string &message, int &rotation,
                                      int &front) {
  const InitialTemplate initial = LoadThread();
  if (initial.result < 0) {
    message = initial.message;
    return initial.result;
  }
  if (initial.images.size() < 2)
    return -1;
  HGLOBAL templates[2] = {HGlobalFromBytes(initial.images[0].second),
                          HGlobalFromBytes(initial.images[1].second)};
  int result = -1;
  if (templates[0] && templates[1]) {
    ImageResult recognizer;
    result = recognizer.config_setup(initial.configText, 2, templates);
    if (result >= 0) {
      // The recogniser works on these copies; the members change only below, under the lock.
      std::string corrected = initial.configText;
      std::string secretAreas = CompactJson(SecretAreas());
      std::string locations = CompactJson(Locations());
      RecogErrorMask mask = 0;
      result = recognizer.RecogCorrection(event.pageImages, mask, corrected, secretAreas, locations,
                                          rotation, front);
      Json::Value secretList, locationList;
      const bool listsRead = Parse(secretAreas, secretList) && Parse(locations, locationList);
      std::lock_guard lock(m_mutex);
      // The lists are taken as a pair or not at all. They are stored even when the result is
      // negative, which is why ScanThread puts the earlier ones back.
      if (listsRead) {
        m_jsonSecretAreas = secretList;
        m_jsonLocations = locationList;
      }
      if (result >= 0)
        m_strConfig = corrected;
    }
  }
  // Freed after the block above has ended, so the recogniser that was set up with them is already
  // gone.
  for (HGLOBAL block : templates)
    FreeHGlobal(block);
  return result;
}

void DlgCheckTemplate::StartSave(TNotifyUI &) {
  ShowLoading(0, "正在保存模板信息");
  // Saving runs as a job, which also keeps the shut button from closing the window until it ends.
  StartJob([this] {
    SaveTemplate();
    OnUi([this] { ShowLoading(-1, nullptr); });
  });
}
