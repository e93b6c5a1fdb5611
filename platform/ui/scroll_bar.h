// Scroll bar: a rail with a thumb, owned by a container or used on its own.
#pragma once

#include <ui/control.h>

namespace DuiLib {

class CContainerUI;

#define DUI_CTR_SCROLLBAR (_T("ScrollBar"))

class CScrollBarUI : public CControlUI {
public:
  CScrollBarUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  CContainerUI *GetOwner() const { return m_pOwner; }
  // Only the pointer is kept and the bar does not own the container, so it must be reset to null
  // if the container goes first.
  void SetOwner(CContainerUI *pOwner) { m_pOwner = pOwner; }
  bool IsHorizontal() const { return m_bHorizontal; }
  void SetHorizontal(bool bHorizontal = true);
  int GetScrollRange() const { return m_nRange; }
  void SetScrollRange(int nRange);
  int GetScrollPos() const { return m_nScrollPos; }
  // Clamped to [0, range]; "scroll" is notified when the position changes.
  void SetScrollPos(int nPos);
  int GetLineSize() const { return m_nLineSize; }
  // Zero or a negative size falls back to 8, so a wheel step cannot stall or reverse.
  void SetLineSize(int nSize) { m_nLineSize = nSize > 0 ? nSize : 8; }
  DWORD GetThumbColor() const { return m_dwThumbColor; }
  void SetThumbColor(DWORD color) { m_dwThumbColor = color; }
  RECT GetThumbRect() const;

  void DoEvent(TEventUI &event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintBkColor(QPainter &painter) override;
  void PaintStatusImage(QPainter &painter) override;

protected:
  CContainerUI *m_pOwner = nullptr;
  bool m_bHorizontal = false;
  // The largest position, not the content's length: content of 500 in a view of 200 has a range of
  // 300.
  int m_nRange = 100;
  int m_nScrollPos = 0;
  int m_nLineSize = 8;
  DWORD m_dwThumbColor = 0xFFC1C1C1;
  DWORD m_dwThumbHotColor = 0xFFA8A8A8;
  CDuiString m_sThumbImage;
  CDuiString m_sThumbHotImage;
  CDuiString m_sRailImage;
  // Set while the pointer is over any part of the bar, not just the thumb.
  bool m_bThumbHot = false;
  bool m_bDragging = false;
  // Pointer and position at the press; both stay fixed during a drag, as each move is reckoned
  // from them.
  POINT m_ptDragStart{};
  int m_nDragStartPos = 0;
};

} // namespace DuiLib
