// The paper rows of the scan pages' result list: how a row is made, found, filled from its
// paper, and recoloured, reordered and numbered. The pages differ only in the parameters.
#pragma once

#include <records.h>

#include <ui/list.h>

#include <functional>
#include <string>

// Columns of the layout with a check column.
enum PaperColumn {
  kColumnCheck = 0,
  kColumnSerial = 1,
  kColumnExamNo = 2,
  kColumnName = 3,
  kColumnRoom = 4,
  kColumnStatus = 5,
  kColumnAbsent = 6,
  kColumnOffender = 7,
  kColumnObjective = 8,
  kColumnChosen = 9,
  kColumnClass = 10,
  kColumnSeat = 11,
};

inline constexpr char kRowCheckImage[] =
    "file='image\\CTRL_CHECK3_FORE.png' dest='13,11,27,25' source='0,0,14,14'";
inline constexpr char kRowCheckedImage[] =
    "file='image\\CTRL_CHECK3_SELECT.png' dest='13,11,27,25' source='0,0,14,14'";
inline constexpr char kRowCheckCell[] = "<a>  </a>";
// Column 6 of a placeholder row: its examinee can be marked absent.
inline constexpr char kSetAbsentLink[] = "<a>设置</a>";

// The paper a row shows, or null.
_RESULT_NODE *PaperOfRow(const DuiLib::CControlUI *row);
// "__<address>": the name of a row that no examinee names.
std::string UniqueRowName(const _RESULT_NODE *node);
// A new unchecked row of the given name, not yet in a list.
DuiLib::CListTextElementUI *NewPaperRow(const std::string &name);
DuiLib::CListTextElementUI *FindRowNamed(DuiLib::CListUI *list, const std::string &name);
// Toggles a row's check mark (user data "1" / "0" with its picture).
void ToggleRowCheck(DuiLib::CControlUI *row);

// Columns 2 to 11 and the colour from the paper; a row whose paper has any bit set moves to
// the top. The number is a link when bLinkNumber, or when the paper has a scan place or
// its page bit (0x2).
void FillPaperCells(DuiLib::CListUI *list, DuiLib::CListTextElementUI *row,
                    const _RESULT_NODE &node, bool bLinkNumber);

struct RefreshRules {
  int serialColumn = kColumnSerial;
  int statusColumn = kColumnStatus;
  // Correct rows move to the end (room mode of the paper-scan page), the scroll position
  // keeping the rows still to look at in view.
  bool correctToEnd = false;
};
// Recolours every row from its paper (a placeholder without paper keeps its colour), moves
// red and salmon rows to the top keeping their order, and numbers the rows.
void RefreshPaperRows(DuiLib::CListUI *list, const RefreshRules &rules);

// The rows of a paper leaving the page: each row that showed it lets it go, and `goes` says
// whether that row goes too (the page restores a row that stays). The one other paper of a
// duplicate's exam number is no longer a duplicate. The row to remove, or null.
DuiLib::CListTextElementUI *
ReleasePaperRows(DuiLib::CListUI *list, _RESULT_NODE *node,
                 const std::function<bool(DuiLib::CListTextElementUI *)> &goes);

// Rows by colour, for the checks before a submit. Counting stops at a red row.
struct RowTally {
  bool error = false;     // a red row: an open exception
  bool allCorrect = true; // every row white
  int exceptions = 0;     // salmon rows
  int placeholders = 0;   // rows still without their paper
};
RowTally TallyRows(DuiLib::CListUI *list);
// The force question for the rows to confirm and the rows without their paper; empty when
// nothing is to force.
std::string ForceSubmitQuestion(const RowTally &tally);
