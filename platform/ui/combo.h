// Combo: a closed box showing the selected item's text, whose items (list label elements
// with text, tooltip, user data and tag) drop down in a pop-up. "itemselect" carries the new
// index in wParam and the old one in lParam; SelectItem can select without notifying.
#pragma once

#include <ui/hot_state.h>
#include <ui/list.h>

#include <QPointer>

namespace DuiLib {

#define DUI_CTR_COMBO (_T("Combo"))

class ComboPopup;

class CComboUI : public CHotStateUI<CContainerUI>, public IListOwnerUI {
public:
  CComboUI();
  ~CComboUI() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  CDuiString GetText() const override;
  void SetEnabled(bool bEnable = true) override;

  bool AddAt(CControlUI *pControl, int iIndex) override;
  bool Add(CControlUI *pControl) override;
  bool Remove(CControlUI *pControl, bool bDoNotDestroy = false) override;
  bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
  void RemoveAll() override;
  bool SetItemIndex(CControlUI *pControl, int iIndex) override;

  TListInfoUI *GetListInfo() override { return &m_ListInfo; }
  int GetCurSel() const override { return m_iCurSel; }
  bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;

  // Opens the pop-up ("dropdown"); the pop-up selects and closes on a click.
  bool Activate() override;
  bool IsDropped() const;
  void CloseDrop();
  SIZE GetDropBoxSize() const { return m_szDropBox; }
  void SetDropBoxSize(SIZE szDropBox) { m_szDropBox = szDropBox; }
  RECT GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(RECT rc) { m_rcTextPadding = rc, Invalidate(); }
  void SetItemTextStyle(UINT style) { m_ListInfo.uTextStyle = style, Invalidate(); }
  void SetItemFont(int index) { m_ListInfo.nFont = index, Invalidate(); }
  void SetShowText(bool flag) { m_bShowText = flag, Invalidate(); }

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void DoEvent(TEventUI &event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(QPainter &painter) override;
  void PaintText(QPainter &painter) override;

protected:
  void Renumber();

  int m_iCurSel = -1;
  RECT m_rcTextPadding{};
  SIZE m_szDropBox{0, 150};
  bool m_bShowText = true;
  int m_iFont = -1;
  DWORD m_dwTextColor = 0;
  CDuiString m_sNormalImage;
  CDuiString m_sHotImage;
  CDuiString m_sPushedImage;
  CDuiString m_sFocusedImage;
  CDuiString m_sDisabledImage;
  TListInfoUI m_ListInfo;
  QPointer<ComboPopup> m_pPopup;
};

} // namespace DuiLib
