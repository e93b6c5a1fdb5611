// Edit: a QLineEdit inside the control (so input methods work), with password, number-only,
// read-only and length settings; raises "textchanged" on typing and "return" on Enter.
// The multi-line form (RichEdit in skins) uses a QPlainTextEdit.
#pragma once

#include <ui/label.h>

class QLineEdit;
class QPlainTextEdit;

namespace DuiLib {

#define DUI_CTR_EDIT (_T("Edit"))
#define DUI_CTR_RICHEDIT (_T("RichEdit"))

class CEditUI : public CLabelUI {
public:
  explicit CEditUI(bool multiLine = false);
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  void SetText(LPCTSTR pstrText) override;
  CDuiString GetText() const override;
  void SetEnabled(bool bEnable = true) override;
  void SetMaxChar(UINT uMax);
  UINT GetMaxChar() const { return m_uMaxChar; }
  void SetReadOnly(bool bReadOnly);
  bool IsReadOnly() const { return m_bReadOnly; }
  void SetPasswordMode(bool bPasswordMode);
  bool IsPasswordMode() const { return m_bPasswordMode; }
  void SetNumberOnly(bool bNumberOnly);
  bool IsNumberOnly() const { return m_bNumberOnly; }
  void SetPromptText(LPCTSTR pstrText);
  // Selection and caret: nStartChar..nEndChar in characters; -1 as the end means the end.
  void SetSel(long nStartChar, long nEndChar);
  void SetSelAll();
  void SetReplaceSel(LPCTSTR lpszReplace);
  int GetCaretPos() const;
  CDuiString GetSelText() const;

  void DoEvent(TEventUI &event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(QPainter &painter) override;

  // The Qt editor inside, once the control is in a window.
  QWidget *GetEditWidget() const;

protected:
  void OnWidgetCreated(QWidget *widget) override;
  void OnWidgetGeometry() override;
  void ApplyEditorState();

  bool m_bMultiLine;
  UINT m_uMaxChar = 255;
  bool m_bReadOnly = false;
  bool m_bPasswordMode = false;
  bool m_bNumberOnly = false;
  CDuiString m_sPromptText;
  QLineEdit *m_pLine = nullptr;
  QPlainTextEdit *m_pPlain = nullptr;
  bool m_bSettingText = false;
};

} // namespace DuiLib
