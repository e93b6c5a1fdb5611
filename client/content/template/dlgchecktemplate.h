// The template check dialog: the A front and back of a stored template with their areas,
// the sheet's secret areas and subjective-question locations, the four sheet options, and
// saving the checked template. It keeps the lists and the configuration it loaded and hands
// a saved or loaded template to the page that opened it (WM_TEMPLATE_CONFIG).
#pragma once

#include "templatecheck.h"
#include "templateverifypage.h"

#include <control/templatepages.h>

#include <ui/window_impl.h>

#include <json/value.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

class ContentBase;
class ControlScanner;

inline constexpr int SKIN_CHECK_TEMPLATE = 622;

// What the stored-template loader fetched.
struct StoredTemplate {
  int result = 0; // negative: failed, with the message
  std::string message;
  ConfigPageMap pages;
  int flags = 0;
  std::string configText;
};

// What the initial-configuration loader fetched: the configuration text and the page images
// of volume A in order, each with its key.
struct InitialTemplate {
  int result = 0;
  std::string message;
  std::string configText;
  std::vector<std::pair<PageKey, std::string>> images; // encoded bytes
};

class DlgCheckTemplate : public DuiLib::WindowImplBase {
public:
  // The opener's window receives WM_TEMPLATE_CONFIG; the scanner is the opener's chooser.
  DlgCheckTemplate(ContentBase *opener, ControlScanner *scanner, std::string examId,
                   std::string courseId, std::string templateId, std::string dataDir);
  ~DlgCheckTemplate() override;
  DlgCheckTemplate(const DlgCheckTemplate &) = delete;
  DlgCheckTemplate &operator=(const DlgCheckTemplate &) = delete;

  // The page checks with the dialog's rules: see ::CheckTemplateData.
  int CheckTemplateData(std::string &message, int code, PageKey key, Json::Value &page);
  // The page's areas and this page's list entries inside the image: see ::CheckAreaBounds.
  int CheckAreaBounds(std::string &message, PageKey key, int width, int height,
                      const Json::Value &page);
  // The save (the body of the save thread): 0 saved, 1 declined, negative failed. Shows the
  // result box over the dialog unless declined, and after a success sends the template to
  // the opener.
  int SaveTemplate();
  // Fetches the secret areas (volume "A") and the subjective locations of the template; when
  // both arrive they replace the dialog's lists. The first negative result, else the last.
  int LoadSecretAreas(std::string &message, const std::string &templateId);
  // The stored template with its pages, flags and configuration, after the lists: what was
  // fetched (on failure `result` is negative with the message). Takes the flags and the
  // configuration text as the dialog's.
  StoredTemplate LoadThread2();
  // The platform's initial configuration and its page images (volume A), after the lists;
  // the text replaces the dialog's configuration. Downloads stop at the first failure.
  InitialTemplate LoadThread();

  // The pages built (the window adds them); the dialog owns none of them.
  std::map<PageKey, TemplateVerifyPage *> &Pages() { return m_mapPages; }
  void SetOptions(bool colorScan, bool rotateBack, bool redSheet, bool singleSided);
  Json::Value SecretAreas() const;
  Json::Value Locations() const;
  std::string ConfigText() const;

protected:
  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("CheckTemplateWindow"); }
  DuiLib::CDuiString GetSkinFile() override;

  // Sends the pages' images and the configuration text to the opener.
  void SendTemplateToOpener(const std::string &configText);
  // A save's question over the dialog ("提示", Yes goes on), asked on the UI thread.
  bool AskSave(const std::string &question);

  ContentBase *m_pOpener;
  ControlScanner *m_pScanner;
  std::string m_strExamId;
  std::string m_strCourseId;
  std::string m_strTemplateId;
  std::string m_strDataDir;

  std::map<PageKey, TemplateVerifyPage *> m_mapPages;
  bool m_bColorScan = false;
  bool m_bRotateBack = false;
  bool m_bRedSheet = false;
  bool m_bSingleSided = false;
  int m_nTemplateFlags = 0;
  int m_nPageCount = 0;
  std::string m_strMessage;

  // The loaders and the save run on threads of their own.
  mutable std::mutex m_mutex;
  std::string m_strConfig;
  Json::Value m_jsonSecretAreas{Json::arrayValue};
  Json::Value m_jsonLocations{Json::arrayValue};
};
