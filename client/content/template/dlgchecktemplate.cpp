// The check dialog's data: its checks, its save and its loaders.
#include "dlgchecktemplate.h"

#include "templatehandoff.h"
#include "templatesave.h"

#include <content/contentbase.h>
#include <globals.h>
#include <netwkserver.h>

#include <ui/paint_manager.h>

#include <win/desktop.h>
#include <win/message_queue.h>

// The skin is a resource, so its "file" is the resource number as text, "622".
DuiLib::CDuiString DlgCheckTemplate::GetSkinFile() {
  DuiLib::CDuiString file;
  file.Format("%d", SKIN_CHECK_TEMPLATE);
  return file;
}

// The options are separate atomics: another thread can read them without the mutex, but may see
// some new and some old values while this runs.
void DlgCheckTemplate::SetOptions(bool colorScan, bool rotateBack, bool redSheet,
                                  bool singleSided) {
  m_bColorScan = colorScan;
  m_bRotateBack = rotateBack;
  m_bRedSheet = redSheet;
  m_bSingleSided = singleSided;
}

// Returns a copy made under the lock, so the caller can go on using it while a loader replaces the
// list.
Json::Value DlgCheckTemplate::SecretAreas() const {
  std::lock_guard lock(m_mutex);
  return m_jsonSecretAreas;
}

Json::Value DlgCheckTemplate::Locations() const {
  std::lock_guard lock(m_mutex);
  return m_jsonLocations;
}

std::string DlgCheckTemplate::ConfigText() const {
  std::lock_guard lock(m_mutex);
  return m_strConfig;
}

int DlgCheckTemplate::CheckTemplateData(std::string &message, int code, PageKey key,
                                        Json::Value &page) {
  const TemplateCheckContext context{
      TemplateEditor::CheckDialog,
      m_mapPages.count(kPageKeyBFront) != 0,
      m_strCourseId,
      [this](const std::string &question) { return AskSave(question); },
      {}};
  // The leading :: picks the free function over this member of the same name.
  return ::CheckTemplateData(context, message, code, key, page);
}

int DlgCheckTemplate::CheckAreaBounds(std::string &message, PageKey key, int width, int height,
                                      const Json::Value &page) {
  // Held through the whole check, because the shared function gets the dialog's own lists and not
  // copies. The mutex is not recursive, so nothing called from here may lock it again.
  std::lock_guard lock(m_mutex);
  return ::CheckAreaBounds(message, key, width, height, page, m_jsonSecretAreas, m_jsonLocations);
}

// Blocks the calling thread until the operator answers. Call it without holding m_mutex, or a UI
// thread that needs the lists would wait for ever.
bool DlgCheckTemplate::AskSave(const std::string &question) {
  return InvokeOnUiThread(
      [&] { return MessageBox(GetHWND(), question.c_str(), "提示", MB_YESNO) == IDYES; });
}

// A key with a null page counts as missing. Pages beyond the template's keys do not matter, and
// with no keys the answer is true.
bool DlgCheckTemplate::PagesComplete() const {
  for (PageKey key : m_setTemplateKeys)
    if (const auto found = m_mapPages.find(key); found == m_mapPages.end() || !found->second)
      return false;
  return true;
}

// Checks completeness, collects a job from the dialog's data, runs it, writes the lists back and
// then reports. It runs on the save thread, so the page map and the message boxes are reached
// through the UI thread.
int DlgCheckTemplate::SaveTemplate() {
  // A template is stored whole or not at all: a volume left out would be dropped everywhere
  // the save writes.
  if (!InvokeOnUiThread([this] { return PagesComplete(); })) {
    InvokeOnUiThread(
        [this] { MessageBox(GetHWND(), "模板信息不完整。", "保存结果", MB_ICONERROR); });
    return -1;
  }
  TemplateSaveJob job;
  job.editor = TemplateEditor::CheckDialog;
  InvokeOnUiThread([&] {
    for (const auto &[key, page] : m_mapPages)
      job.pages[key] = page;
  });
  job.examId = m_strExamId;
  job.courseId = m_strCourseId;
  job.templateId = m_strTemplateId;
  job.dataDir = m_strDataDir;
  job.courseText = m_strCourseId;
  job.options = {m_bSingleSided, m_bRedSheet, m_bColorScan, m_bRotateBack, false};
  job.ask = [this](const std::string &question) { return AskSave(question); };
  // The save works on copies, so no lock is held while it waits for an answer.
  Json::Value secretAreas = SecretAreas();
  Json::Value locations = Locations();
  // The job points at these locals, and the save may change them; they are copied back into the
  // dialog below.
  job.secretAreas = &secretAreas;
  job.locations = &locations;

  std::string message, configText;
  const int result = RunTemplateSave(job, message, configText);
  {
    // The lists are taken back whatever the result, but the configuration text changes only after
    // a successful save.
    std::lock_guard lock(m_mutex);
    m_jsonSecretAreas = secretAreas;
    m_jsonLocations = locations;
    if (result == 0)
      m_strConfig = configText;
  }
  // 1 means the operator declined, which needs no result box.
  if (result != 1)
    InvokeOnUiThread([&] {
      MessageBox(GetHWND(), message.c_str(), "保存结果", result < 0 ? MB_ICONERROR : MB_OK);
    });
  // Comes after the result box is closed and with the lock released.
  if (result == 0)
    SendTemplateToOpener(configText);
  return result;
}

void DlgCheckTemplate::SendTemplateToOpener(const std::string &configText) {
  HWND window = nullptr;
  std::map<PageKey, ControlPager *> pages;
  // The opener's window and the pages are read on the UI thread; window stays null when the opener
  // has no paint manager.
  InvokeOnUiThread([&] {
    if (m_pOpener && m_pOpener->GetManager())
      window = m_pOpener->GetManager()->GetPaintWindow();
    for (const auto &[key, page] : m_mapPages)
      pages[key] = page;
  });
  SendTemplateConfig(window, pages, configText);
}

// Both lists are fetched into locals before either is stored, so a failure of the second call
// leaves the old pair together. The lock is taken after the network calls, so readers do not wait
// for them.
int DlgCheckTemplate::LoadSecretAreas(std::string &message, const std::string &templateId) {
  Json::Value secretAreas, locations;
  const int found = g_NetwkServer->FindSecretArea(message, templateId, "A", secretAreas);
  if (found < 0)
    return found;
  const int listed = g_NetwkServer->ListLocationsForScan(message, templateId, locations);
  if (listed < 0)
    return listed;
  std::lock_guard lock(m_mutex);
  // Kept as received: a save refuses lists that are not arrays before it calls the platform.
  m_jsonSecretAreas = secretAreas;
  m_jsonLocations = locations;
  return listed;
}

StoredTemplate DlgCheckTemplate::LoadThread2() {
  StoredTemplate loaded;
  loaded.result = LoadTemplatePages(m_strTemplateId, loaded.pages, loaded.message, &loaded.flags,
                                    &loaded.configText);
  if (loaded.result < 0)
    return loaded;
  {
    std::lock_guard lock(m_mutex);
    m_strConfig = loaded.configText;
  }
  m_nTemplateFlags = loaded.flags;
  SetOptions((loaded.flags & TEMPLATE_FLAG_COLORSCAN) != 0,
             (loaded.flags & TEMPLATE_FLAG_ROTATE) != 0, (loaded.flags & TEMPLATE_FLAG_COLOR) != 0,
             (loaded.flags & TEMPLATE_FLAG_SINGLE) != 0);
  // The configuration, flags and options are already taken at this point; a failure here makes the
  // result negative but does not undo them.
  if (const int result = LoadSecretAreas(loaded.message, m_strTemplateId); result < 0)
    loaded.result = result;
  return loaded;
}

InitialTemplate DlgCheckTemplate::LoadThread() {
  InitialTemplate loaded;
  std::list<_PAGE_IMAGE> addresses;
  loaded.result = g_NetwkServer->FindConfigByPaperTemplateId(
      loaded.message, m_strTemplateId.c_str(), &loaded.configText, &addresses);
  if (loaded.result < 0)
    return loaded;
  {
    std::lock_guard lock(m_mutex);
    m_strConfig = loaded.configText;
  }
  if (const int result = LoadSecretAreas(loaded.message, m_strTemplateId); result < 0) {
    loaded.result = result;
    return loaded;
  }
  for (const _PAGE_IMAGE &address : addresses) {
    const int key = MakePageKey(address.volumeType, address.pageNum);
    // The key is checked before it is cast to PageKey. Stopping instead of skipping keeps the
    // images an unbroken run from the first address.
    if (PageKeyToIndex(key) < 0)
      break;
    std::string bytes;
    // A failed download leaves the result as it was, so the caller can tell only from the number
    // of images that some did not arrive.
    if (g_NetwkServer->GetObjectByAnyUrl(&bytes, address.url.c_str()) < 0)
      break;
    loaded.images.emplace_back(static_cast<PageKey>(key), std::move(bytes));
  }
  return loaded;
}
