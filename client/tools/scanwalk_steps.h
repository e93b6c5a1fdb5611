// An operator's steps on the paper-scan page of a signed-in main window, each waiting on the
// UI thread's events for what it started: shared by scanwalk and the road test.
#pragma once

#include "walk.h"

#include <ui/label.h>
#include <ui/list.h>

#include <chrono>
#include <optional>
#include <string>

class ScanSteps {
public:
  ScanSteps(Walk &walk, FrameMain &frame) : m_walk(walk), m_kit(walk.Kit()), m_frame(frame) {}

  // Opens the page of the navigation row with this id and waits for its loads.
  bool OpenPage(int pageId);
  // Picks the combo's item of this text as the user does, then waits for what it loads.
  bool Choose(const char *comboName, const std::string &text);
  // Clicks 开始扫描 once the course is ready and waits until the scan has ended; `seconds`
  // from the click.
  bool Scan(double &seconds);
  // Waits until the list has `sheets` rows and, with `uploads`, every paper of a known
  // examinee is uploaded (the others wait for a correction); `seconds` from the first sheet
  // counted to the last row shown.
  bool Rows(int sheets, bool uploads, double &seconds);
  // Waits until every paper of a known examinee is uploaded (a corrected one is uploaded
  // after its correction; the save refuses while an upload runs).
  bool WaitForUploads();
  // Opens the row whose exam number was not read, types the number, clicks 修改 and confirms
  // the platform's match (the box's default answer), then waits for the list again.
  bool CorrectBlankNumber(const std::string &number);
  // Ticks the last row showing the number, clicks 删除, answers Yes and waits until one row
  // fewer shows it.
  bool DeleteOneRowOf(const std::string &number);
  // Ticks 保存时考生验重 (unticks it without `checkNumbers`), clicks 保存 (Yes to a force
  // question) and waits for the first box that is not a "提示" one: its text ("保存试卷成功"
  // or why the batch was refused), none after a failed step.
  std::optional<std::string> Save(bool checkNumbers = true);

  // Rows whose number cell shows the number.
  int RowsShowing(const std::string &number);
  int RowCount();

private:
  bool Settled(const std::string &what);
  bool Check(bool condition, const std::string &what);
  template <class T> T *Control(const char *name);
  // The moment the page first counts a sheet.
  void NoteFirstSheet(DuiLib::CLabelUI *scanned);

  Walk &m_walk;
  uitest::UiTestKit &m_kit;
  FrameMain &m_frame;
  std::chrono::steady_clock::time_point m_scanStart;
  std::optional<std::chrono::steady_clock::time_point> m_firstSheet;
};

// What the local store holds of a course's scan record: its rows and its counters.
struct StoredScan {
  int papers = 0;
  int scanAmount = 0;
  int toBeUploaded = 0;
  bool operator==(const StoredScan &) const = default;
};
// The scan record of the exam and course (by their names) in the page's local store; none
// without one.
std::optional<StoredScan> FindStoredScan(const std::string &examName,
                                         const std::string &courseName);
