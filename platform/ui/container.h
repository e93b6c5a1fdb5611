// Containers: own their items, lay them out (a plain container stacks every item over its
// whole inset area), float items at their `pos`, and scroll when asked to.
#pragma once

#include <ui/control.h>

#include <vector>

namespace DuiLib {

class CScrollBarUI;

#define DUI_CTR_CONTAINER (_T("Container"))
#define DUI_CTR_ICONTAINER (_T("IContainer"))

class IContainerUI {
public:
  virtual ~IContainerUI() = default;
  virtual CControlUI *GetItemAt(int iIndex) const = 0;
  virtual int GetItemIndex(CControlUI *pControl) const = 0;
  virtual bool SetItemIndex(CControlUI *pControl, int iIndex) = 0;
  virtual int GetCount() const = 0;
  virtual bool Add(CControlUI *pControl) = 0;
  virtual bool AddAt(CControlUI *pControl, int iIndex) = 0;
  virtual bool Remove(CControlUI *pControl, bool bDoNotDestroy = false) = 0;
  virtual bool RemoveAt(int iIndex, bool bDoNotDestroy = false) = 0;
  virtual void RemoveAll() = 0;
};

class CContainerUI : public CControlUI, public IContainerUI {
public:
  CContainerUI();
  ~CContainerUI() override;

  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  CControlUI *GetItemAt(int iIndex) const override;
  int GetItemIndex(CControlUI *pControl) const override;
  bool SetItemIndex(CControlUI *pControl, int iIndex) override;
  int GetCount() const override;
  bool Add(CControlUI *pControl) override;
  bool AddAt(CControlUI *pControl, int iIndex) override;
  // Removed items are destroyed (after the current event) unless bDoNotDestroy is set.
  bool Remove(CControlUI *pControl, bool bDoNotDestroy = false) override;
  bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
  void RemoveAll() override;

  void DoEvent(TEventUI &event) override;
  void SetVisible(bool bVisible = true) override;
  void SetInternVisible(bool bVisible = true) override;
  void SetMouseEnabled(bool bEnable = true) override;

  virtual RECT GetInset() const { return m_rcInset; }
  virtual void SetInset(RECT rcInset);
  virtual int GetChildPadding() const { return m_iChildPadding; }
  virtual void SetChildPadding(int iPadding);
  virtual bool IsAutoDestroy() const { return m_bAutoDestroy; }
  virtual void SetAutoDestroy(bool bAuto) { m_bAutoDestroy = bAuto; }
  virtual bool IsDelayedDestroy() const { return m_bDelayedDestroy; }
  virtual void SetDelayedDestroy(bool bDelayed) { m_bDelayedDestroy = bDelayed; }
  // Destroyed later, the container loses its items first, a slice at a time, and goes after
  // them, so that thousands of items never go in one piece. Only for a container whose
  // destructor does not touch its items.
  bool IsItemsFirstCleanUp() const { return m_bItemsFirstCleanUp; }
  void SetItemsFirstCleanUp(bool bFirst) { m_bItemsFirstCleanUp = bFirst; }
  virtual bool IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
  virtual void SetMouseChildEnabled(bool bEnable = true);

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void SetManager(CPaintManagerUI *pManager, CControlUI *pParent, bool bInit = true) override;
  CControlUI *FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;
  void AttachWidget(QWidget *parent) override;

  CControlUI *FindSubControl(LPCTSTR pstrSubControlName);

  virtual SIZE GetScrollPos() const;
  virtual SIZE GetScrollRange() const;
  virtual void SetScrollPos(SIZE szPos);
  virtual void LineUp();
  virtual void LineDown();
  virtual void PageUp();
  virtual void PageDown();
  virtual void HomeUp();
  virtual void EndDown();
  virtual void LineLeft();
  virtual void LineRight();
  virtual void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false);
  virtual CScrollBarUI *GetVerticalScrollBar() const { return m_pVerticalScrollBar; }
  virtual CScrollBarUI *GetHorizontalScrollBar() const { return m_pHorizontalScrollBar; }

protected:
  // Places a floating item by its `pos`: negative x or y count from the right or bottom
  // edge of this container, so pos="-110,10,-10,40" is 100 wide and 10 from the right.
  virtual void SetFloatPos(int iIndex);
  // Shows, hides and sizes the scroll bars for content of the given extent inside `rc`.
  virtual void ProcessScrollBar(RECT rc, int cxRequired, int cyRequired);
  // The inset area with the scroll bars taken off.
  RECT ContentRect() const;
  // The items a hit test looks at: all of them, unless some have no place now.
  virtual const std::vector<CControlUI *> &HitTestItems() const { return m_items; }
  void DestroyItem(CControlUI *pControl, bool bDoNotDestroy);

  std::vector<CControlUI *> m_items;
  RECT m_rcInset{};
  int m_iChildPadding = 0;
  bool m_bAutoDestroy = true;
  bool m_bDelayedDestroy = true;
  bool m_bItemsFirstCleanUp = false;
  bool m_bMouseChildEnabled = true;
  bool m_bScrollProcess = false;
  // Set by containers that give their items widgets only while they are in view.
  bool m_bLazyItemWidgets = false;
  CScrollBarUI *m_pVerticalScrollBar = nullptr;
  CScrollBarUI *m_pHorizontalScrollBar = nullptr;
};

} // namespace DuiLib
