// Buttons raise "click" when released over themselves (or on Enter and Space); options
// also keep a selected state, shared one-of-many by the options of a group.
#pragma once

#include <ui/hot_state.h>
#include <ui/label.h>

namespace DuiLib {

#define DUI_CTR_BUTTON (_T("Button"))
#define DUI_CTR_OPTION (_T("Option"))

// Hover tracking and text come from the bases; this class adds images and colours for each state.
// The setters only store a value and ask for a repaint, and the Paint overrides draw with whatever
// is stored by then.
class CButtonUI : public CHotStateUI<CLabelUI> {
public:
  CButtonUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  bool Activate() override;
  void SetEnabled(bool bEnable = true) override;
  void DoEvent(TEventUI &event) override;

  // Assignment binds tighter than the comma, so the value is stored first and Invalidate runs
  // after it; the other inline setters follow the same pattern.
  void SetNormalImage(LPCTSTR pStrImage) { m_sNormalImage = pStrImage, Invalidate(); }
  // Points into the stored string, so it holds only until the next SetNormalImage or the end of
  // the button; copy the text to keep it.
  LPCTSTR GetNormalImage() const { return m_sNormalImage.c_str(); }
  void SetHotImage(LPCTSTR pStrImage) { m_sHotImage = pStrImage, Invalidate(); }
  void SetPushedImage(LPCTSTR pStrImage) { m_sPushedImage = pStrImage, Invalidate(); }
  void SetFocusedImage(LPCTSTR pStrImage) { m_sFocusedImage = pStrImage, Invalidate(); }
  void SetDisabledImage(LPCTSTR pStrImage) { m_sDisabledImage = pStrImage, Invalidate(); }
  void SetHotBkColor(DWORD c) { m_dwHotBkColor = c, Invalidate(); }
  DWORD GetHotBkColor() const { return m_dwHotBkColor; }
  void SetPushedBkColor(DWORD c) { m_dwPushedBkColor = c, Invalidate(); }
  void SetHotTextColor(DWORD c) { m_dwHotTextColor = c, Invalidate(); }
  DWORD GetHotTextColor() const { return m_dwHotTextColor; }
  void SetPushedTextColor(DWORD c) { m_dwPushedTextColor = c, Invalidate(); }
  void SetFocusedTextColor(DWORD c) { m_dwFocusedTextColor = c, Invalidate(); }
  // A set of bits, not a single value: hot and pushed can be on together, so test with & rather
  // than ==.
  UINT GetButtonState() const { return m_uButtonState; }

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(QPainter &painter) override;
  void PaintText(QPainter &painter) override;
  void PaintStatusImage(QPainter &painter) override;

protected:
  void OnWidgetCreated(QWidget *widget) override;
  // COptionUI overrides this but not PaintText, so the text colour of a selected option has to
  // come through here.
  virtual DWORD StateTextColor() const;

  DWORD m_dwHotBkColor = 0;
  DWORD m_dwPushedBkColor = 0;
  DWORD m_dwHotTextColor = 0;
  DWORD m_dwPushedTextColor = 0;
  DWORD m_dwFocusedTextColor = 0;
  CDuiString m_sNormalImage;
  CDuiString m_sHotImage;
  CDuiString m_sHotForeImage;
  CDuiString m_sPushedImage;
  CDuiString m_sFocusedImage;
  CDuiString m_sDisabledImage;
};

// Adds a selected flag with its own images and colours, held beside the button's and not in their
// place. The group is stored as a name only; an option keeps no pointer to its siblings.
class COptionUI : public CButtonUI {
public:
  ~COptionUI() override;
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  LPCTSTR GetGroup() const { return m_sGroupName.c_str(); }
  void SetGroup(LPCTSTR pStrGroupName = nullptr);
  bool IsSelected() const { return m_bSelected; }
  // Selecting one option of a group deselects the others; "selectchanged" goes to the
  // option that changed (in a group, only to the one newly selected).
  virtual void Selected(bool bSelected, bool bTriggerEvent = true);
  bool Activate() override;

  void SetSelectedImage(LPCTSTR pStrImage) { m_sSelectedImage = pStrImage, Invalidate(); }
  void SetSelectedHotImage(LPCTSTR pStrImage) { m_sSelectedHotImage = pStrImage, Invalidate(); }
  void SetSelectedTextColor(DWORD c) { m_dwSelectedTextColor = c, Invalidate(); }
  DWORD GetSelectedTextColor() const { return m_dwSelectedTextColor; }
  void SetSelectedBkColor(DWORD c) { m_dwSelectedBkColor = c, Invalidate(); }
  DWORD GetSelectedBkColor() const { return m_dwSelectedBkColor; }

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(QPainter &painter) override;
  void PaintStatusImage(QPainter &painter) override;

protected:
  DWORD StateTextColor() const override;

  // Change it through Selected, which also looks after the group and the event, rather than by
  // setting the field in a derived class.
  bool m_bSelected = false;
  CDuiString m_sGroupName;
  CDuiString m_sSelectedImage;
  CDuiString m_sSelectedHotImage;
  DWORD m_dwSelectedTextColor = 0;
  DWORD m_dwSelectedBkColor = 0;
};

} // namespace DuiLib
