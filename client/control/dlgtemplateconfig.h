// The settings window that opens beside an area box: for a choice box (skin 5001) and a
// bubble-grid exam-number box (skin 5004) the analysis parameters on one tab and a manual
// bubble layout on the other, for an optional-question box (skin 5002) its question number
// and group. Changes go to the box while the window is open, through the box's own
// operations. Constructing it runs it modally; it is done when the constructor returns.
#pragma once

#include <ui/window_impl.h>

#include <string>

class ControlDrawer;
class CSpinControl;
struct _BOX_LAYOUT;

inline constexpr int SKIN_CHOICE_SETTINGS = 5001;
inline constexpr int SKIN_OPTION_SETTINGS = 5002;
inline constexpr int SKIN_NUMBER_SETTINGS = 5004;

class DlgTemplateConfig final : public DuiLib::WindowImplBase {
public:
  // The anchor is the box content's left, bottom, right and bottom in view coordinates of
  // the box's window.
  DlgTemplateConfig(ControlDrawer *box, int left, int top, int right, int bottom, int skinId,
                    int nextQuestionNumber);
  ~DlgTemplateConfig() override;

  void InitWindow() override;
  void Notify(DuiLib::TNotifyUI &msg) override;

  void SetControlInt(const char *name, int value);
  void SetControlText(const char *name, const std::string &text);
  // A negative or missing number reads as 0.
  int GetControlInt(const char *name);
  std::string GetControlText(const char *name);

protected:
  DuiLib::LPCTSTR GetWindowClassName() const override { return _T("TemplateConfigWindow"); }
  DuiLib::CDuiString GetSkinFile() override;
  DuiLib::CControlUI *CreateControl(DuiLib::LPCTSTR pstrClass) override;
  LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
  LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL &bHandled) override;

private:
  void PlaceBesideBox();
  void InitBatch();
  void InitBoxSettings();
  void InitOptionQuestion();
  // The manual tab's fields and the analysis parameters shown from the box.
  void ShowLayout(const _BOX_LAYOUT &layout, bool choice);
  void ShowRecognitionParams();
  void SwitchToManualTab();

  void OnChoiceNotify(DuiLib::TNotifyUI &msg);
  void OnNumberNotify(DuiLib::TNotifyUI &msg);
  // What the choice and exam-number forms share; `choice` picks their differences.
  void OnLayoutFormNotify(DuiLib::TNotifyUI &msg, bool choice);
  void OnOptionNotify(DuiLib::TNotifyUI &msg);
  LRESULT OnKillFocus();

  void ApplyDefaults(bool choice);
  void ApplyRecognition(bool choice);
  void CheckQuestionRange();
  // The manual tab's fields over the box's layout (its manual flag kept).
  _BOX_LAYOUT ReadManualLayout(bool choice);
  int Rebuild(bool choice);
  void ConfirmManualLayout(bool choice);
  void ShowQuestionCount();
  void EnableSettingButton(bool enable);
  void ShowDirectionPicture(bool vertical);
  bool OnManualTab() const;
  // The message line of the current tab (or of the optional-question form).
  void ShowMessage(const std::string &text, DWORD colour = 0xFFFF0000);
  void ClearMessage() { ShowMessage(std::string()); }
  CSpinControl *FindSpin(const char *name);
  // Whether the sender is an arrow of one of the window's spin boxes.
  static bool IsSpinArrow(DuiLib::CControlUI *sender);
  static bool IsSpinEdit(DuiLib::CControlUI *sender);

  ControlDrawer *m_pBox;
  RECT m_rcAnchor;
  int m_nSkinId;
  int m_nNextQuestion;
  bool m_bInitializing = false;
};
