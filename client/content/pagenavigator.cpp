/*
 * Drives the page bar of a paged list without fetching rows itself: free functions do the page
 * arithmetic and text filtering, and PageNavigator applies them to the skin's controls. Its event
 * handlers work out a page and hand it to the host's callback through Load; the host then sets
 * m_nCurrentPage and calls Show to bring the buttons in line. No handler changes m_nCurrentPage,
 * so the bar keeps its page until the host moves it. Attach has to come first, since it finds the
 * controls and stores the callback.
 */
#include <content/pagenavigator.h>

#include <ui/button.h>
#include <ui/combo.h>
#include <ui/edit.h>
#include <ui/label.h>

#include <cctype>

using namespace DuiLib;

namespace {

constexpr unsigned kWideFrom = 1000; // page numbers of four digits get wider buttons
// Pages count from 1, which leaves 0 free to mark a gap in the row.
constexpr unsigned kEllipsis = 0;
// Fifteen digits stay well inside unsigned long long, so neither std::stoull in FilterPageText nor
// the sum in JumpTarget can overflow.
constexpr std::size_t kMaxDigits = 15;

int ButtonWidth(unsigned page) { return page >= kWideFrom ? 33 : 25; }

} // namespace

unsigned PageCount(unsigned total, unsigned size) {
  // The remainder is tested apart because rounding up with total + size - 1 could wrap: 41 rows at
  // 20 give 2 + 1 = 3 pages, 40 rows give 2.
  return size == 0 ? 0 : total / size + (total % size != 0 ? 1 : 0);
}

std::vector<unsigned> PageButtonRow(unsigned current, unsigned pages) {
  std::vector<unsigned> row;
  auto run = [&row](unsigned from, unsigned to) {
    for (unsigned page = from; page <= to; ++page)
      row.push_back(page);
  };
  if (pages < 10) {
    run(1, pages);
  } else if (current <= 4) {
    run(1, 6);
    row.push_back(kEllipsis);
    row.push_back(pages);
  } else if (pages - current >= 4) {
    // Needs current within pages, or the unsigned difference in the test wraps. Of 10 pages, page
    // 6 leaves 4 and gives 1, 0, 4 to 8, 0, 10; page 7 leaves 3 and falls to the last branch, 1,
    // 0, 5 to 10.
    row.push_back(1);
    row.push_back(kEllipsis);
    run(current - 2, current + 2);
    row.push_back(kEllipsis);
    row.push_back(pages);
  } else {
    row.push_back(1);
    row.push_back(kEllipsis);
    run(pages - 5, pages);
  }
  return row;
}

// Of 9 pages, "0a7" becomes "7" and "12" becomes "9". Text without digits gives an empty result,
// so the user can clear the edit.
std::string FilterPageText(const std::string &text, unsigned pages) {
  std::string digits;
  for (char c : text) {
    // Where char is signed, the bytes of non-ASCII text are negative, and passing those to isdigit
    // is undefined without the cast.
    if (!std::isdigit(static_cast<unsigned char>(c)))
      continue;
    if (digits.empty() && c == '0')
      continue;
    digits.push_back(c);
  }
  // Longer than any page count: it is replaced by the last page anyway.
  if (digits.size() > kMaxDigits || (!digits.empty() && std::stoull(digits) > pages))
    return std::to_string(pages);
  return digits;
}

// Unlike FilterPageText, it stops at the first character that is no digit and refuses a number too
// large instead of lowering it: of 9 pages, "7a" gives 7 and "12" gives 0.
unsigned JumpTarget(const std::string &text, unsigned current, unsigned pages) {
  unsigned long long number = 0;
  for (std::size_t i = 0; i < text.size() && i < kMaxDigits; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])))
      break;
    number = number * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (number == 0 || number == current || number > pages)
    return 0;
  return static_cast<unsigned>(number);
}

int TotalLabelWidth(unsigned total) {
  if (total >= 100000)
    return 48;
  if (total >= 10000)
    return 42;
  if (total >= 1000)
    return 36;
  return 0;
}

void PageNavigator::Attach(CContainerUI *host, std::vector<unsigned> sizes, LoadPage load) {
  m_pPrev = host->FindSubControl("ButtonPrev");
  m_pNext = host->FindSubControl("ButtonNext");
  // The casts give null for a control of another type as well as for one not found, so the methods
  // below test each pointer before using it. The host itself must not be null.
  m_pLayoutPage = dynamic_cast<CContainerUI *>(host->FindSubControl("LayoutPage"));
  m_pEditPage = dynamic_cast<CEditUI *>(host->FindSubControl("EditPage"));
  m_pComboPageSize = dynamic_cast<CComboUI *>(host->FindSubControl("ComboPageSize"));
  m_pLabelTotal = dynamic_cast<CLabelUI *>(host->FindSubControl("LabelTotal"));
  m_sizes = std::move(sizes);
  m_load = std::move(load);
  if (!m_sizes.empty())
    m_nPageSize = m_sizes.front();
}

void PageNavigator::Show(unsigned total) {
  const unsigned current = m_nCurrentPage;
  const unsigned pages = PageCount(total, m_nPageSize);
  if (m_pNext)
    m_pNext->SetEnabled(current < pages);
  if (m_pPrev)
    m_pPrev->SetEnabled(current > 1);
  if (!m_pLayoutPage)
    return;

  // A bar that already shows the page only moves its selection.
  COptionUI *shown = nullptr;
  // A button is recognised by the page number in its tag; ellipses are plain labels, which the
  // cast passes over.
  for (int i = 0; i < m_pLayoutPage->GetCount() && !shown; ++i)
    if (auto *button = dynamic_cast<COptionUI *>(m_pLayoutPage->GetItemAt(i)))
      if (button->GetTag() == current)
        shown = button;
  if (shown) {
    for (int i = 0; i < m_pLayoutPage->GetCount(); ++i)
      if (auto *button = dynamic_cast<COptionUI *>(m_pLayoutPage->GetItemAt(i)))
        button->Selected(button == shown, false);
    if (total != m_nTotalCount)
      m_pLayoutPage->GetItemAt(m_pLayoutPage->GetCount() - 1)
          ->SetText(std::to_string(pages).c_str());
    return;
  }

  m_pLayoutPage->RemoveAll();
  int width = 0;
  for (unsigned page : PageButtonRow(current, pages)) {
    CControlUI *child = nullptr;
    if (page == kEllipsis) {
      auto *ellipsis = new CLabelUI;
      ellipsis->SetText("...");
      ellipsis->SetFixedWidth(10);
      ellipsis->SetFixedHeight(20);
      child = ellipsis;
      // The label's 10 plus the padding of 5 on either side; a button adds the same 10, so a bar
      // of 9 pages is 9 x 35 = 315 wide.
      width += 20;
    } else {
      auto *button = new COptionUI;
      button->SetName("ButtonIndex");
      button->SetGroup("PageGroup");
      button->SetText(std::to_string(page).c_str());
      button->SetTag(page);
      button->SetBorderSize(2);
      button->SetBorderColor(0xFFC2C2C2);
      button->SetSelectedBkColor(0xFF77AFEA);
      button->SetFixedWidth(ButtonWidth(page));
      button->SetFixedHeight(25);
      child = button;
      width += ButtonWidth(page) + 10;
    }
    child->SetPadding(RECT{5, 2, 5, 0});
    m_pLayoutPage->Add(child);
    // The cast holds because current is at least 1 and so cannot match an ellipsis, whose entry is
    // 0.
    if (page == current)
      static_cast<COptionUI *>(child)->Selected(true, false);
  }
  m_pLayoutPage->SetFixedWidth(width);

  m_nTotalCount = total;
  if (m_pLabelTotal) {
    m_pLabelTotal->SetText(std::to_string(total).c_str());
    if (const int labelWidth = TotalLabelWidth(total))
      m_pLabelTotal->SetFixedWidth(labelWidth);
  }
}

void PageNavigator::ShowNoRows() {
  ClearButtons();
  m_nTotalCount = 0;
  if (m_pNext)
    m_pNext->SetEnabled(false);
  if (m_pPrev)
    m_pPrev->SetEnabled(false);
  if (m_pLabelTotal) {
    m_pLabelTotal->SetText("0");
    // A later total below 1000 keeps this width, as TotalLabelWidth gives 0 for it.
    m_pLabelTotal->SetFixedWidth(30);
  }
}

void PageNavigator::ClearButtons() {
  if (m_pLayoutPage)
    m_pLayoutPage->RemoveAll();
}

// Calling an empty std::function would throw, hence the test for a bar without a callback.
void PageNavigator::Load(unsigned page) const {
  if (m_load)
    m_load(page);
}

void PageNavigator::OnIndexClick(TNotifyUI &msg) {
  const auto page = static_cast<unsigned>(msg.pSender ? msg.pSender->GetTag() : 0);
  if (page != 0 && page != m_nCurrentPage)
    Load(page);
}

void PageNavigator::OnPrevPage(TNotifyUI &) {
  if (m_nCurrentPage > 1)
    Load(m_nCurrentPage - 1);
}

// The upper limit is kept by Show, which disables the button on the last page.
void PageNavigator::OnNextPage(TNotifyUI &) { Load(m_nCurrentPage + 1); }

void PageNavigator::OnJumpPage(TNotifyUI &) {
  if (!m_pEditPage)
    return;
  const unsigned page = JumpTarget(std::string(m_pEditPage->GetText()), m_nCurrentPage,
                                   PageCount(m_nTotalCount, m_nPageSize));
  if (page != 0)
    Load(page);
}

unsigned PageNavigator::ChosenPageSize() const {
  const int index = m_pComboPageSize ? m_pComboPageSize->GetCurSel() : -1;
  if (index >= 0 && index < static_cast<int>(m_sizes.size()))
    return m_sizes[static_cast<std::size_t>(index)];
  return m_sizes.empty() ? 20 : m_sizes.front();
}

void PageNavigator::OnPageSizeSelect(TNotifyUI &) {
  // Stored before loading, so that the host's request and the page count in Show both use the new
  // size. Loading restarts at page 1 because a page number stands for other rows under another
  // size.
  m_nPageSize = ChosenPageSize();
  Load(1);
}

void PageNavigator::OnPageEditChanged(TNotifyUI &) {
  if (!m_pEditPage || m_pEditPage->GetTag() != 0)
    return; // our own text change
  const std::string kept =
      FilterPageText(std::string(m_pEditPage->GetText()), PageCount(m_nTotalCount, m_nPageSize));
  // The tag marks the edit as busy while its text is replaced, so a change event raised by SetText
  // returns at the top instead of filtering again.
  m_pEditPage->SetTag(1);
  m_pEditPage->SetText(kept.c_str());
  m_pEditPage->SetSel(static_cast<long>(kept.size()), static_cast<long>(kept.size()));
  m_pEditPage->SetTag(0);
}
