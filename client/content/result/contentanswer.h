// The answer-key page: an administrator scans a course's standard answer sheet (one per
// paper volume), checks and corrects the recognised objective answers in the result editor
// and saves them to the platform as the course's answer key.
#pragma once

#include <content/contentbase.h>
#include <control/controlscanner.h>
#include <errorkind.h>
#include <network/standardanswer.h>
#include <recognizer.h>
#include <records.h>

#include <ui/list.h>

#include <win/global_memory.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

class ContentAnswer : public ContentBase {
public:
  // One recognised answer-key sheet.
  struct _RESULT_NODE {
    RecogErrorMask errorMask = 0;
    _RECOG_ANSWER answer;         // its volume type says which volume the sheet is
    win::UniqueHGlobal images[2]; // the recognised pages (front, back)
  };

  explicit ContentAnswer(WindowTask *pTask);

  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT &lResult,
                            DWORD dwMsgMapID = 0) override;
  void OnCourseSelected(int nArtCategory) override;
  int CreateContent(DuiLib::CContainerUI *pParent) override;
  bool Activate() override;
  int Deactivate() override;
  // An exam or course change asks first only while an entry holds a scanned key.
  LRESULT OnConfirmClear(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;

protected:
  DUI_DECLARE_MESSAGE_MAP()

  // Template step: the course's template text, flags and page images.
  void LoadTemplate();
  // Scan step: one sheet from the scanner (or two files in test mode), recognised.
  void Scan(DuiLib::TNotifyUI &msg);
  int Recognise(_RESULT_NODE &node, const HGLOBAL hImages[2], const std::string &templateText,
                int nTemplatePages, const HGLOBAL hTemplatePages[4]);
  void OnListSelect(DuiLib::TNotifyUI &msg);
  // Writes the editor's edits into the selected entry's key: 0, or -1 after a refusal that
  // the page honours (shown to the user).
  int CommitEditor(DuiLib::TNotifyUI &msg);
  // Writes the editor's edits into the key it shows: 0, or -1 after a refusal shown to the
  // user.
  int CommitShown();
  // Save step: every volume's key, A first, stopping at the first refusal.
  void Submit(DuiLib::TNotifyUI &msg);

  void EnableButtons(bool bEnable);
  // Puts the scanned key on the entry of its volume: the text to show, or empty when placed.
  std::string PlaceNode(std::unique_ptr<_RESULT_NODE> node);
  void ClearEntries();
  void UpdateNothingToSave();

  std::string m_strTemplate;
  int m_nTemplatePages = 0;
  win::UniqueHGlobal m_hTemplatePages[4];
  ControlScanner m_scanner;
  DuiLib::CListUI *m_pListResult = nullptr;
  // The key of each list entry (null: not scanned yet), by entry index.
  std::vector<std::unique_ptr<_RESULT_NODE>> m_entryNodes;
  // The entry whose key the editor shows, or -1.
  int m_nShownEntry = -1;
  UINT m_uPageFlags = 0;
  // 1 exactly when no entry holds a key.
  BYTE m_bNothingToSave = 1;
  // Tests script the recognition; empty: the recognition library.
  RecognizerFactory m_makeRecognizer;
  // Counted up by each template load: a load overtaken by a later course choice is dropped.
  unsigned m_nTemplateLoad = 0;
};

// The keys to save, one per entry that holds a key: volume "A" for entry 0, "B" for entry
// 1, the objective answers in question order as (question, answer).
std::vector<_STANDARD_ANSWER>
StandardAnswersOf(const std::vector<std::unique_ptr<ContentAnswer::_RESULT_NODE>> &entries);
