/*
 * Drives the paper-scan page through its own controls, looked up by name on the current page, and
 * reads the outcome back from labels, list rows, button tags and message boxes. Steps share one
 * pattern: find the controls, wait until they are ready, act, then wait for a visible effect, with
 * a failed lookup or check recorded on the walk and reported as false or none. A page is opened
 * and its combos chosen before a scan, and rows are awaited after it, because the scan leaves
 * behind the start times that the row timing uses. The local store is read separately, straight
 * from its database.
 */
#include "scanwalk_steps.h"

#include <content/contentbase.h>
#include <store/localdatabase.h>

#include <ui/button.h>
#include <ui/combo.h>
#include <ui/edit.h>
#include <ui/markup_text.h>

#include <win/desktop.h>

#include <cstdlib>
#include <stdexcept>

using namespace DuiLib;

namespace {

// Column and link positions within a result row; they must follow the order in which the page
// builds its rows.
constexpr int kColumnNumber = 2;
constexpr int kColumnName = 3;
constexpr int kLinkTick = 0;
constexpr int kLinkNumber = 1;
constexpr char kUnreadNumber[] = "error";

// The number cell's text without its link markup.
std::string ShownNumber(CListTextElementUI *row) {
  // The cell wraps its number in link markup, so comparing the raw text with a plain number would
  // never match.
  return std::string(DuiLib::StripMarkup(row->GetText(kColumnNumber)));
}

CListTextElementUI *RowAt(CListUI *list, int index) {
  return dynamic_cast<CListTextElementUI *>(list->GetItemAt(index));
}

// Rows with a name are the papers expected to upload, so this count is the target in
// WaitForUploads.
int RowsWithExaminee(CListUI *list) {
  int named = 0;
  for (int i = 0; i < list->GetCount(); ++i)
    if (auto *row = RowAt(list, i); row && !std::string(row->GetText(kColumnName)).empty())
      ++named;
  return named;
}

// The first item with exactly this text, or -1 when there is none.
int Index(CComboUI *combo, const std::string &text) {
  for (int i = 0; i < combo->GetCount(); ++i)
    if (text == combo->GetItemAt(i)->GetText().GetData())
      return i;
  return -1;
}

} // namespace

bool ScanSteps::OpenPage(int pageId) {
  // A page still loading refuses to go.
  if (!Settled("the shown page's loads"))
    return false;
  auto *row = m_kit.Find<CContainerUI>(m_frame, "LayouItem");
  for (int index = 0; row && index < row->GetCount(); ++index) {
    // Each navigation option carries its page id as text in its user data; items of another type
    // are skipped.
    auto *option = dynamic_cast<COptionUI *>(row->GetItemAt(index));
    if (option && std::atoi(option->GetUserData().GetData()) == pageId) {
      if (!option->IsSelected())
        m_kit.Click(option);
      return Settled("the page's loads") &&
             Check(m_frame.CurrentPage() && m_frame.CurrentPage()->GetPageId() == pageId,
                   "the page did not open");
    }
  }
  return Check(false, "the navigation row has no such page");
}

bool ScanSteps::Choose(const char *comboName, const std::string &text) {
  auto *combo = Control<CComboUI>(comboName);
  if (!combo)
    return false;
  // The items may still be loading, so their absence is waited out rather than failed at once.
  if (!m_walk.WaitUntil([&] { return Index(combo, text) >= 0; }, text + " in " + comboName))
    return false;
  const int index = Index(combo, text);
  if (combo->GetCurSel() != index)
    m_kit.Choose(combo, index);
  return Settled("the loads of " + text);
}

bool ScanSteps::Scan(double &seconds) {
  auto *button = Control<CButtonUI>("ButtonScan");
  if (!button ||
      !m_walk.WaitUntil([&] { return button->IsEnabled(); }, "the scan button to be enabled"))
    return false;
  // Boxes shown earlier stay in the kit's list, so only growth beyond this count belongs to this
  // scan.
  const std::size_t boxes = m_kit.MessageBoxes().size();
  auto *scanned = Control<CLabelUI>("LabelScan");
  m_scanStart = std::chrono::steady_clock::now();
  // A time left from an earlier scan would otherwise stand, since NoteFirstSheet never overwrites
  // one.
  m_firstSheet.reset();
  m_kit.Click(button);
  // The tag is 1 while a scan runs and 0 afterwards. Without this check a scan that never began
  // would pass the wait below at once.
  if (!Check(button->GetTag() == 1, "the scan did not start"))
    return false;
  const bool ended = m_walk.WaitUntil(
      [&] {
        // The count is sampled during the wait because Rows later measures from the first sheet,
        // not from the click.
        NoteFirstSheet(scanned);
        return button->GetTag() == 0;
      },
      "the scan's end");
  if (!ended)
    return false;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_scanStart).count();
  return Check(m_kit.MessageBoxes().size() == boxes, "the scan ended with a message box");
}

bool ScanSteps::Rows(int sheets, bool uploads, double &seconds) {
  auto *list = Control<CListUI>("ListResult");
  auto *scanned = Control<CLabelUI>("LabelScan");
  if (!list || !scanned)
    return false;
  if (!m_walk.WaitUntil(
          [&] {
            NoteFirstSheet(scanned);
            // More rows than asked for also pass, and 0 sheets passes immediately.
            return list->GetCount() >= sheets;
          },
          "a row of every sheet"))
    return false;
  // Taken before the uploads are awaited, so their time is not included. The click's time serves
  // when no sheet was seen counted.
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                          m_firstSheet.value_or(m_scanStart))
                .count();
  return !uploads || WaitForUploads();
}

bool ScanSteps::WaitForUploads() {
  auto *list = Control<CListUI>("ListResult");
  auto *uploaded = Control<CLabelUI>("LabelUpload");
  return list && uploaded &&
         m_walk.WaitUntil(
             [&] { return std::atoi(uploaded->GetText().GetData()) >= RowsWithExaminee(list); },
             "the uploads of every paper");
}

bool ScanSteps::CorrectBlankNumber(const std::string &number) {
  auto *list = Control<CListUI>("ListResult");
  if (!list)
    return false;
  CListTextElementUI *row = nullptr;
  for (int i = 0; i < list->GetCount() && !row; ++i)
    if (auto *candidate = RowAt(list, i); candidate && ShownNumber(candidate) == kUnreadNumber)
      row = candidate;
  if (!Check(row != nullptr, "no row lacks its exam number") ||
      !Check(m_kit.ClickLink(row, kLinkNumber), "the row's exam number is no link"))
    return false;
  auto *edit = Control<CEditUI>("ResultNumber");
  auto *modify = Control<CButtonUI>("ButtonModify");
  if (!edit || !modify ||
      !m_walk.WaitUntil([&] { return edit->IsVisible() && modify->IsEnabled(); },
                        "the paper's editor"))
    return false;
  m_kit.Type(edit, number);
  // The examinees the number matches are listed under the edit: the operator picks theirs.
  if (auto *suggested = Control<CListUI>("ResultNumberList"); suggested && suggested->IsVisible())
    for (int i = 0; i < suggested->GetCount(); ++i)
      if (std::string(suggested->GetItemAt(i)->GetUserData()).ends_with("|" + number)) {
        m_kit.Click(suggested->GetItemAt(i));
        break;
      }
  m_kit.Click(modify);
  return m_walk.WaitUntil([&] { return list->IsVisible() && m_frame.PendingTasks() == 0; },
                          "the list after 修改") &&
         Check(RowsShowing(number) > 0, "the corrected number has no row");
}

bool ScanSteps::DeleteOneRowOf(const std::string &number) {
  auto *list = Control<CListUI>("ListResult");
  auto *button = Control<CButtonUI>("ButtonDelete");
  if (!list || !button)
    return false;
  // Several rows may show the same number, so success is a drop in the count, say from 2 to 1, not
  // its absence.
  const int before = RowsShowing(number);
  CListTextElementUI *row = nullptr;
  for (int i = 0; i < list->GetCount(); ++i)
    if (auto *candidate = RowAt(list, i); candidate && ShownNumber(candidate) == number)
      row = candidate;
  if (!Check(row != nullptr, "no row shows " + number) ||
      !Check(m_kit.ClickLink(row, kLinkTick), "the row has no tick box"))
    return false;
  // The answer is queued before the click, since the question can open while the click is still
  // being handled.
  m_kit.AnswerMessageBoxes({IDYES});
  m_kit.Click(button);
  return m_walk.WaitUntil(
      [&] { return RowsShowing(number) < before && m_frame.PendingTasks() == 0; },
      "the row's deletion");
}

std::optional<std::string> ScanSteps::Save(bool checkNumbers) {
  auto *check = Control<COptionUI>("CheckExamNo");
  auto *button = Control<CButtonUI>("ButtonUpload");
  if (!check || !button ||
      !m_walk.WaitUntil([&] { return button->IsEnabled(); }, "the save button to be enabled"))
    return std::nullopt;
  // A click toggles the box, so it is clicked only when its state differs from the one wanted.
  if (check->IsSelected() != checkNumbers)
    m_kit.Click(check);
  const std::size_t boxes = m_kit.MessageBoxes().size();
  m_kit.AnswerMessageBoxes({IDYES});
  m_kit.Click(button);
  // Searches only boxes added since the click: with 2 shown before, a "提示" at index 2 is passed
  // over and a result at index 3 is returned.
  const auto result = [&]() -> const uitest::ShownMessageBox * {
    for (std::size_t i = boxes; i < m_kit.MessageBoxes().size(); ++i)
      if (m_kit.MessageBoxes()[i].caption != "提示")
        return &m_kit.MessageBoxes()[i];
    return nullptr;
  };
  if (!m_walk.WaitUntil([&] { return result() != nullptr && m_frame.PendingTasks() == 0; },
                        "the save's result"))
    return std::nullopt;
  // A refusal's text is returned too, so the caller must compare it to know whether the save
  // succeeded.
  return result()->text;
}

int ScanSteps::RowsShowing(const std::string &number) {
  auto *list = Control<CListUI>("ListResult");
  int shown = 0;
  for (int i = 0; list && i < list->GetCount(); ++i)
    if (auto *row = RowAt(list, i); row && ShownNumber(row) == number)
      ++shown;
  return shown;
}

int ScanSteps::RowCount() {
  auto *list = Control<CListUI>("ListResult");
  return list ? list->GetCount() : 0;
}

void ScanSteps::NoteFirstSheet(CLabelUI *scanned) {
  if (!m_firstSheet && scanned && std::atoi(scanned->GetText().GetData()) > 0)
    m_firstSheet = std::chrono::steady_clock::now();
}

bool ScanSteps::Settled(const std::string &what) {
  return m_walk.WaitUntil([&] { return m_frame.PendingTasks() == 0; }, what);
}

// The text describes the failure, not the expectation; the condition is passed through so that
// checks can be chained.
bool ScanSteps::Check(bool condition, const std::string &what) {
  if (!condition)
    m_walk.Fail(what);
  return condition;
}

// No page, no such control and a control of another type all give null, and each is recorded as a
// failure even if the caller carries on.
template <class T> T *ScanSteps::Control(const char *name) {
  ContentBase *page = m_frame.CurrentPage();
  auto *control = page ? dynamic_cast<T *>(page->FindSubControl(name)) : nullptr;
  Check(control != nullptr, std::string("the page has no ") + name);
  return control;
}

std::optional<StoredScan> FindStoredScan(const std::string &examName,
                                         const std::string &courseName) {
  try {
    LocalDatabase store(ContentBase::GetLocalDatabasePath());
    const SqlRows rows = store.Query(
        "SELECT scan_amount, tobe_uploaded, (SELECT COUNT(*) FROM recogs WHERE scan_id = "
        "scans.id) FROM scans WHERE exam_name = ? AND course_name = ?",
        {examName, courseName});
    if (rows.empty())
      return std::nullopt;
    // The query's order differs from the struct's: column 2 is the counted papers, columns 0 and 1
    // the stored counters. Only the first matching record is used.
    return StoredScan{std::atoi(rows[0][2].c_str()), std::atoi(rows[0][0].c_str()),
                      std::atoi(rows[0][1].c_str())};
  } catch (const std::runtime_error &) {
    return std::nullopt;
  }
}
