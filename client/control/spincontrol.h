// A number field with up and down arrows (skin 1005): the arrows step the value by one
// within its range, and leaving the field clamps what was typed into the range.
#pragma once

#include <ui/button.h>
#include <ui/container.h>
#include <ui/edit.h>

class CSpinControl : public DuiLib::CContainerUI, public DuiLib::INotifyUI {
public:
  CSpinControl() = default;
  ~CSpinControl() override;

  DuiLib::LPCTSTR GetClass() const override;
  LPVOID GetInterface(DuiLib::LPCTSTR pstrName) override;
  UINT GetControlFlags() const override { return 0; }
  // Shows the text in the edit.
  void SetText(DuiLib::LPCTSTR pstrText) override;
  DuiLib::CDuiString GetText() const override;
  void DoInit() override;
  void Notify(DuiLib::TNotifyUI &msg) override;

  void SetMaxValue(int value) { m_nMax = value; }
  void SetMinValue(int value) { m_nMin = value; }
  int GetMaxValue() const { return m_nMax; }
  int GetMinValue() const { return m_nMin; }
  DuiLib::CEditUI *GetEdit() const { return m_pEdit; }
  DuiLib::CButtonUI *GetButtonUp() const { return m_pUp; }
  DuiLib::CButtonUI *GetButtonDown() const { return m_pDown; }

private:
  int Value() const;
  void ShowValue(int value);

  DuiLib::CEditUI *m_pEdit = nullptr;
  DuiLib::CButtonUI *m_pUp = nullptr;
  DuiLib::CButtonUI *m_pDown = nullptr;
  int m_nMax = 200;
  int m_nMin = 0;
  // Text set before the children exist; shown once they do.
  DuiLib::CDuiString m_sPending;
  DuiLib::CPaintManagerUI *m_pNotifying = nullptr;
};
