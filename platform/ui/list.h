// Lists: a header of columns over a scrolling body of rows. Rows are label elements (one
// text), text elements (a text per column, markup with <a> links raising "link" with the
// link's index across the row) or container elements (any controls). Clicking a row
// selects it ("itemselect" from the list: wParam the new index, lParam the old).
#pragma once

#include <ui/hot_state.h>
#include <ui/label.h>
#include <ui/layouts.h>

#include <vector>

namespace DuiLib {

#define DUI_CTR_LIST (_T("List"))
#define DUI_CTR_ILIST (_T("IList"))
#define DUI_CTR_ILISTOWNER (_T("IListOwner"))
#define DUI_CTR_LISTITEM (_T("ListItem"))
#define DUI_CTR_LISTHEADER (_T("ListHeader"))
#define DUI_CTR_LISTHEADERITEM (_T("ListHeaderItem"))
#define DUI_CTR_LISTELEMENT (_T("ListElement"))
#define DUI_CTR_LISTLABELELEMENT (_T("ListLabelElement"))
#define DUI_CTR_LISTTEXTELEMENT (_T("ListTextElement"))
#define DUI_CTR_LISTCONTAINERELEMENT (_T("ListContainerElement"))

inline constexpr int UILIST_MAX_COLUMNS = 32;

struct TListInfoUI {
  int nColumns = 0;
  RECT rcColumn[UILIST_MAX_COLUMNS]{};
  int nFont = -1;
  UINT uTextStyle = DT_VCENTER | DT_SINGLELINE;
  RECT rcTextPadding{};
  DWORD dwTextColor = 0xFF000000;
  DWORD dwBkColor = 0;
  CDuiString sBkImage;
  bool bAlternateBk = false;
  DWORD dwSelectedTextColor = 0xFF000000;
  DWORD dwSelectedBkColor = 0xFFC1E3FF;
  CDuiString sSelectedImage;
  DWORD dwHotTextColor = 0xFF000000;
  DWORD dwHotBkColor = 0xFFE9F5FF;
  CDuiString sHotImage;
  DWORD dwDisabledTextColor = 0xFFCCCCCC;
  DWORD dwDisabledBkColor = 0xFFFFFFFF;
  DWORD dwLineColor = 0;
  bool bShowRowLine = false;
  bool bShowColumnLine = false;
  bool bShowHtml = false;
  bool bMultiExpandable = false;
};

class IListCallbackUI {
public:
  virtual ~IListCallbackUI() = default;
  virtual LPCTSTR GetItemText(CControlUI *pList, int iItem, int iSubItem) = 0;
};

class IListOwnerUI {
public:
  virtual ~IListOwnerUI() = default;
  virtual TListInfoUI *GetListInfo() = 0;
  virtual int GetCurSel() const = 0;
  virtual bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) = 0;
  virtual void DoEvent(TEventUI &event) = 0;
};

class IListItemUI {
public:
  virtual ~IListItemUI() = default;
  virtual int GetIndex() const = 0;
  virtual void SetIndex(int iIndex) = 0;
  virtual IListOwnerUI *GetOwner() = 0;
  virtual void SetOwner(CControlUI *pOwner) = 0;
  virtual bool IsSelected() const = 0;
  virtual bool Select(bool bSelect = true, bool bTriggerEvent = true) = 0;
  virtual bool IsExpanded() const = 0;
  virtual bool Expand(bool bExpand = true) = 0;
};

class CListHeaderUI;

// The scrolling body of the rows. Only rows in view are placed, laid out and given a widget
// in a layout pass; the others cost a little arithmetic each until they are scrolled in.
class CListBodyUI : public CVerticalLayoutUI {
public:
  explicit CListBodyUI(CControlUI *pOwner);
  void DoEvent(TEventUI &event) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  bool Remove(CControlUI *pControl, bool bDoNotDestroy = false) override;
  bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
  void RemoveAll() override;
  // The row's place as of the last layout pass, in view or not (empty before one).
  RECT GetItemRect(int iIndex) const;

protected:
  // Hit tests see the rows in view only: the others keep the place they last had.
  const std::vector<CControlUI *> &HitTestItems() const override { return m_shown; }

private:
  void ShowRows(std::vector<CControlUI *> shown);

  CControlUI *m_pOwner;
  std::vector<RECT> m_rcRows;        // by row index
  std::vector<CControlUI *> m_shown; // rows with a widget shown, in row order
};

class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
public:
  CListUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  CListHeaderUI *GetHeader() const { return m_pHeader; }
  CListBodyUI *GetList() const { return m_pList; }
  IListCallbackUI *GetTextCallback() const { return m_pCallback; }
  void SetTextCallback(IListCallbackUI *pCallback) { m_pCallback = pCallback; }

  // Rows: every item call below addresses the body's rows, not the header.
  CControlUI *GetItemAt(int iIndex) const override;
  int GetItemIndex(CControlUI *pControl) const override;
  bool SetItemIndex(CControlUI *pControl, int iIndex) override;
  int GetCount() const override;
  bool Add(CControlUI *pControl) override;
  bool AddAt(CControlUI *pControl, int iIndex) override;
  bool Remove(CControlUI *pControl, bool bDoNotDestroy = false) override;
  bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
  void RemoveAll() override;

  TListInfoUI *GetListInfo() override { return &m_ListInfo; }
  int GetCurSel() const override { return m_iCurSel; }
  bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;
  // Keeps at most one row expanded unless multiexpanding is set.
  bool ExpandItem(int iIndex, bool bExpand = true);
  int GetExpandedItem() const { return m_iExpandedItem; }
  void EnsureVisible(int iIndex);
  void Scroll(int dx, int dy);

  SIZE GetScrollPos() const override;
  SIZE GetScrollRange() const override;
  void SetScrollPos(SIZE szPos) override;
  void LineUp() override;
  void LineDown() override;
  void PageUp() override;
  void PageDown() override;
  void HomeUp() override;
  void EndDown() override;
  void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false) override;
  CScrollBarUI *GetVerticalScrollBar() const override;
  CScrollBarUI *GetHorizontalScrollBar() const override;

  void SetPos(RECT rc, bool bNeedInvalidate = true) override;
  void DoEvent(TEventUI &event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

  void SetItemTextColor(DWORD c) { m_ListInfo.dwTextColor = c, Invalidate(); }
  void SetSelectedItemTextColor(DWORD c) { m_ListInfo.dwSelectedTextColor = c, Invalidate(); }
  void SetSelectedItemBkColor(DWORD c) { m_ListInfo.dwSelectedBkColor = c, Invalidate(); }
  void SetHotItemTextColor(DWORD c) { m_ListInfo.dwHotTextColor = c, Invalidate(); }
  void SetHotItemBkColor(DWORD c) { m_ListInfo.dwHotBkColor = c, Invalidate(); }
  void SetItemBkColor(DWORD c) { m_ListInfo.dwBkColor = c, Invalidate(); }
  void SetItemLineColor(DWORD c) { m_ListInfo.dwLineColor = c, Invalidate(); }
  void SetItemShowHtml(bool b = true) { m_ListInfo.bShowHtml = b, Invalidate(); }
  void SetItemFont(int index) { m_ListInfo.nFont = index, Invalidate(); }
  void SetItemTextStyle(UINT style) { m_ListInfo.uTextStyle = style, Invalidate(); }
  void SetItemTextPadding(RECT rc) { m_ListInfo.rcTextPadding = rc, Invalidate(); }
  void SetMultiExpanding(bool b) { m_ListInfo.bMultiExpandable = b; }

protected:
  void Renumber(int from);
  void UpdateColumns();

  bool m_bScrollSelect = false;
  int m_iCurSel = -1;
  int m_iExpandedItem = -1;
  IListCallbackUI *m_pCallback = nullptr;
  CListBodyUI *m_pList = nullptr;
  CListHeaderUI *m_pHeader = nullptr;
  TListInfoUI m_ListInfo;
};

class CListHeaderUI : public CHorizontalLayoutUI {
public:
  CListHeaderUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  SIZE EstimateSize(SIZE szAvailable) override;
};

class CListHeaderItemUI : public CLabelUI {
public:
  CListHeaderItemUI();
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  void DoEvent(TEventUI &event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
  void PaintStatusImage(QPainter &painter) override;

protected:
  CDuiString m_sNormalImage;
  CDuiString m_sHotImage;
  CDuiString m_sPushedImage;
  CDuiString m_sSepImage;
  int m_iSepWidth = 0;
  DWORD m_dwSepColor = 0;
};

// What every row shares: index, owner, selection, activation, clicks, hot state and row
// background. Label and text rows build on a plain control, container rows on a horizontal
// layout; the template is instantiated for those two bases only.
template <class Base> class CListRowUI : public CHotStateUI<Base>, public IListItemUI {
public:
  int GetIndex() const override { return m_iIndex; }
  void SetIndex(int iIndex) override { m_iIndex = iIndex; }
  IListOwnerUI *GetOwner() override { return m_pOwner; }
  void SetOwner(CControlUI *pOwner) override;
  bool IsSelected() const override { return m_bSelected; }
  bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
  // Raises "itemactivate".
  bool Activate() override;
  void PaintBkColor(QPainter &painter) override;

protected:
  // A press of either button raises "itemclick" and selects the row; the release is taken
  // too; the mouse entering and leaving switch the hot state. True when the event was handled.
  bool DoRowEvent(TEventUI &event);

  int m_iIndex = -1;
  bool m_bSelected = false;
  IListOwnerUI *m_pOwner = nullptr;
};

class CListElementUI : public CListRowUI<CControlUI> {
public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  bool IsExpanded() const override { return false; }
  bool Expand(bool bExpand = true) override;
  void SetVisible(bool bVisible = true) override;
  void DoEvent(TEventUI &event) override;
  void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
  DWORD RowTextColor() const;
};

class CListLabelElementUI : public CListElementUI {
public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  SIZE EstimateSize(SIZE szAvailable) override;
  void PaintText(QPainter &painter) override;
};

class CListTextElementUI : public CListLabelElementUI {
public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;

  CDuiString GetText(int iIndex) const;
  void SetText(int iIndex, LPCTSTR pstrText);
  using CControlUI::GetText;
  using CControlUI::SetText;
  CDuiString *GetLinkContent(int iIndex);
  int GetLinkCount() const;
  int LinkAt(POINT pt) const;

  void DoEvent(TEventUI &event) override;
  void PaintText(QPainter &painter) override;
  void SetPos(RECT rc, bool bNeedInvalidate = true) override;

protected:
  // Lays the cells out (and draws them with a painter); links get their places.
  void Layout(QPainter *painter);
  // The links' places, laid out again only when a text or a cell's size has changed.
  void EnsureLinks() const;
  std::vector<RECT> CellRects() const;
  std::vector<CDuiString> m_aTexts;
  std::vector<MarkupLink> m_aLinks;
  std::vector<CDuiString> m_aLinkContents;
  std::vector<RECT> m_rcLaidCells; // the cells the links were laid out in
  bool m_bLinksDirty = true;
  int m_iHotLink = -1;
};

class CListContainerElementUI : public CListRowUI<CHorizontalLayoutUI> {
public:
  LPCTSTR GetClass() const override;
  LPVOID GetInterface(LPCTSTR pstrName) override;
  UINT GetControlFlags() const override;

  bool IsExpanded() const override { return m_bExpanded; }
  // Rows that can open (the exam list's) override this; the base cannot.
  bool Expand(bool bExpand = true) override;

  void DoEvent(TEventUI &event) override;

protected:
  bool m_bExpanded = false;
};

} // namespace DuiLib
