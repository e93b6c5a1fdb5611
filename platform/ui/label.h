// Labels (one line of text by default, markup with showhtml) and text controls (word-wrapped
// text whose <a> links raise "link" with the link's index in wParam).
#pragma once

#include <ui/control.h>
#include <ui/markup_text.h>

namespace DuiLib {

#define DUI_CTR_LABEL (_T("Label"))
#define DUI_CTR_TEXT (_T("Text"))

class CLabelUI : public CControlUI {
public:
  CLabelUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  void SetTextStyle(UINT uStyle);
  UINT GetTextStyle() const { return m_uTextStyle; }
  void SetTextColor(DWORD dwTextColor);
  DWORD GetTextColor() const { return m_dwTextColor; }
  void SetDisabledTextColor(DWORD dwTextColor);
  DWORD GetDisabledTextColor() const { return m_dwDisabledTextColor; }
  void SetFont(int index);
  int GetFont() const { return m_iFont; }
  RECT GetTextPadding() const { return m_rcTextPadding; }
  void SetTextPadding(RECT rc);
  bool IsShowHtml() const { return m_bShowHtml; }
  void SetShowHtml(bool bShowHtml = true);
  bool GetAutoCalcWidth() const { return m_bAutoCalcWidth; }
  void SetAutoCalcWidth(bool bAutoCalcWidth);
  void SetText(LPCTSTR pstrText) override;

  SIZE EstimateSize(SIZE szAvailable) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintText(QPainter &painter) override;

protected:
  RECT TextRect() const;
  DWORD EffectiveTextColor(DWORD color) const;
  // Draws plain or marked-up text; returns the link layout of marked-up text.
  MarkupLayout DrawLabelText(QPainter &painter, DWORD color, int hotLink = -1);

  DWORD m_dwTextColor = 0;
  DWORD m_dwDisabledTextColor = 0;
  int m_iFont = -1;
  UINT m_uTextStyle = DT_VCENTER | DT_SINGLELINE;
  RECT m_rcTextPadding{};
  bool m_bShowHtml = false;
  bool m_bAutoCalcWidth = false;
};

class CTextUI : public CLabelUI {
public:
  CTextUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  // The target text of link `iIndex` (what follows "a " in its tag).
  CDuiString *GetLinkContent(int iIndex);
  int GetLinkCount() const { return static_cast<int>(m_layout.contents.size()); }
  // The link index at a point in window client coordinates, or -1.
  int LinkAt(POINT pt) const;

  void DoEvent(TEventUI &event) override;
  void PaintText(QPainter &painter) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetText(LPCTSTR pstrText) override;

protected:
  void Relayout();
  MarkupLayout m_layout;
  int m_iHotLink = -1;
};

} // namespace DuiLib
