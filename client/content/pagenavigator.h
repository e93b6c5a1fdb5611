// The numbered page bar under a paged list: previous and next, a row of page buttons with
// ellipses, a page-number edit with its jump button, the page-size combo and the total. The
// host page names the controls in its skin, forwards their events and says how a page loads.
#pragma once

#include <ui/container.h>
#include <ui/notify_pump.h>

#include <functional>
#include <string>
#include <vector>

namespace DuiLib {
class CComboUI;
class CEditUI;
class CLabelUI;
} // namespace DuiLib

// Pages needed for `total` rows at `size` rows each (0 for a size of 0).
unsigned PageCount(unsigned total, unsigned size);

// The bar's children for page `current` of `pages`: a page number each, 0 for an ellipsis.
// Up to 9 pages all show; beyond, the first and last pages stay and five pages around the
// current one (or six at either end) sit between ellipses.
std::vector<unsigned> PageButtonRow(unsigned current, unsigned pages);

// The page-edit text as the user may keep it: its digits, no leading zeros, at most `pages`.
std::string FilterPageText(const std::string &text, unsigned pages);

// The page a jump goes to: the number at the start of the text, 0 when it is none, the
// current page or beyond the last.
unsigned JumpTarget(const std::string &text, unsigned current, unsigned pages);

// The width the total label takes for the total, or 0 to keep its width.
int TotalLabelWidth(unsigned total);

class PageNavigator {
public:
  using LoadPage = std::function<void(unsigned page)>;

  // Finds the bar's controls inside the host page; `sizes` are the page-size combo's sizes
  // by item (another item gives the first).
  void Attach(DuiLib::CContainerUI *host, std::vector<unsigned> sizes, LoadPage load);

  // Builds the bar after a page of rows arrived (the host sets the current page first);
  // called only with rows shown and the current page within the pages.
  void Show(unsigned total);
  // No rows: an empty bar and a total of 0.
  void ShowNoRows();
  // Empties the page buttons only.
  void ClearButtons();

  // The bar's events, forwarded by the host's notify map.
  void OnIndexClick(DuiLib::TNotifyUI &msg);
  void OnPrevPage(DuiLib::TNotifyUI &msg);
  void OnNextPage(DuiLib::TNotifyUI &msg);
  void OnJumpPage(DuiLib::TNotifyUI &msg);
  void OnPageSizeSelect(DuiLib::TNotifyUI &msg);
  void OnPageEditChanged(DuiLib::TNotifyUI &msg);

  // The page size of the combo's choice.
  unsigned ChosenPageSize() const;

  unsigned m_nCurrentPage = 1;
  unsigned m_nPageSize = 20;
  unsigned m_nTotalCount = 0;

private:
  void Load(unsigned page) const;

  DuiLib::CControlUI *m_pPrev = nullptr;
  DuiLib::CControlUI *m_pNext = nullptr;
  DuiLib::CContainerUI *m_pLayoutPage = nullptr;
  DuiLib::CEditUI *m_pEditPage = nullptr;
  DuiLib::CComboUI *m_pComboPageSize = nullptr;
  DuiLib::CLabelUI *m_pLabelTotal = nullptr;
  std::vector<unsigned> m_sizes;
  LoadPage m_load;
};
