// The layouts: items stacked top to bottom, left to right, or one page at a time.
#pragma once

#include <ui/container.h>

namespace DuiLib {

#define DUI_CTR_VERTICALLAYOUT (_T("VerticalLayout"))
#define DUI_CTR_HORIZONTALLAYOUT (_T("HorizontalLayout"))
#define DUI_CTR_TABLAYOUT (_T("TabLayout"))

// Items with a fixed height keep it; the rest share what is left equally, the last one
// taking the remainder. Widths fill the layout unless fixed.
class CVerticalLayoutUI : public CContainerUI {
public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

class CHorizontalLayoutUI : public CContainerUI {
public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

// Shows only the selected item; "tabselect" tells the new and the old index.
class CTabLayoutUI : public CContainerUI {
public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  bool Add(CControlUI *pControl) override;
  bool AddAt(CControlUI *pControl, int iIndex) override;
  bool Remove(CControlUI *pControl, bool bDoNotDestroy = false) override;
  void RemoveAll() override;
  int GetCurSel() const { return m_iCurSel; }
  virtual bool SelectItem(int iIndex, bool bTriggerEvent = true);
  virtual bool SelectItem(CControlUI *pControl, bool bTriggerEvent = true);

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
  int m_iCurSel = -1;
};

} // namespace DuiLib
