// Progress bar: the part [min, value] of the bar shows the fore image or colour.
#pragma once

#include <ui/label.h>

namespace DuiLib {

#define DUI_CTR_PROGRESS (_T("Progress"))

class CProgressUI : public CLabelUI {
public:
  CProgressUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  bool IsHorizontal() const { return m_bHorizontal; }
  void SetHorizontal(bool bHorizontal = true);
  int GetMinValue() const { return m_nMin; }
  void SetMinValue(int nMin);
  int GetMaxValue() const { return m_nMax; }
  void SetMaxValue(int nMax);
  int GetValue() const { return m_nValue; }
  // Clamped to [min, max].
  void SetValue(int nValue);
  void SetForeColor(DWORD color) { m_dwForeColor = color, Invalidate(); }

  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(QPainter &painter) override;

protected:
  bool m_bHorizontal = true;
  bool m_bStretchForeImage = true;
  int m_nMin = 0;
  int m_nMax = 100;
  int m_nValue = 0;
  DWORD m_dwForeColor = 0;
};

} // namespace DuiLib
