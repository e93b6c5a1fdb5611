// Saving the rescan batch: the checks before, the save and the platform told which rescan
// items are done (on the pool), and the rescan list loaded again after.
#include <content/result/contentrescan.h>

#include <content/result/examnocheck.h>
#include <content/result/paperrows.h>
#include <content/result/rowcolours.h>
#include <globals.h>
#include <network/netwkserver.h>

#include <win/desktop.h>
#include <win/sync.h>

using namespace DuiLib;

namespace {

void EnableBatchCommands(ContentBase &page, CControlUI *upload) {
  for (CControlUI *control :
       {upload, page.FindSubControl("ButtonDelete"), page.FindSubControl("ButtonClear")})
    if (control)
      control->SetEnabled(true);
}

} // namespace

void ContentRescan::OnSubmitClick(TNotifyUI &msg) {
  m_strMessage.clear();
  if (m_pListResult && !m_pListResult->IsVisible()) {
    ::MessageBox(m_hWnd, "请先返回列表", "提示", MB_OK);
    if (m_pButtonUpload)
      m_pButtonUpload->SetEnabled(true);
    return;
  }
  const bool silent = msg.lParam != 0;
  int busy = 0;
  // Called by SubmitDone once the save has ended, when m_strMessage is final.
  const auto finished = [this, silent](int, int result) {
    if (!silent)
      ::MessageBox(m_hWnd, m_strMessage.c_str(), "结果", result < 0 ? MB_ICONERROR : MB_OK);
    EnableBatchCommands(*this, m_pButtonUpload);
  };
  // A negative result means no save was started, so finished will not run and the buttons must be
  // enabled here.
  if (Submit(finished, &busy) < 0)
    EnableBatchCommands(*this, m_pButtonUpload);
  // A save in flight owns m_strMessage on its pool thread and reports when it is done.
  if ((m_nBusy & 0x2) == 0 && !m_strMessage.empty() && !silent)
    ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
}

// Runs the checks, then starts the save on the pool. A negative result is a refusal, with the
// reason in m_strMessage unless the user declined. Zero means started, nothing to do, or uploads
// pending. The done callback runs only if the save was started.
int ContentRescan::Submit(std::function<void(int, int)> done, int *pBusy) {
  if ((m_nBusy & 0x2) || !m_pListResult || m_pListResult->GetCount() == 0)
    return 0;
  m_strMessage.clear();
  if (m_nRecognised != m_nQueued) {
    m_strMessage = "识别还未完成";
    return -1;
  }
  int remaining = 0;
  int pending = 0;
  // Corrected papers are filed first, so remaining counts only those that still could not be
  // placed.
  CollectRoomPapers(&remaining, &pending);
  if (remaining > 0 && m_nCheckMode == 2) {
    m_strMessage = "还有未处理异常";
    return -1;
  }
  // A caller that passes pBusy gets 0 and a 1 in *pBusy, and can tell waiting from refusal; one
  // that passes null gets -1.
  if (pending != 0) {
    m_strMessage = "后台正在上传试卷";
    if (!pBusy)
      return -1;
    *pBusy = 1;
    return 0;
  }
  if (const int checked = CheckBeforeSubmit(); checked < 0)
    return checked;
  // Set before the work starts and cleared in SubmitDone. It blocks a second Submit and keeps
  // OnSubmitClick away from m_strMessage while the pool thread writes it.
  m_nBusy |= 0x2;
  ShowLoading(0, "正在提交试卷");
  RunAsync(
      0, [this](int) { return SubmitWork(); },
      [this, done = std::move(done)](int argument, int result) {
        SubmitDone(argument, result, done);
      });
  return 0;
}

// Returns 0 when all rows are correct, IDYES when the user accepts the rest, and -1 to stop. The
// caller tests only for a negative value.
int ContentRescan::CheckBeforeSubmit() {
  const RowTally rows = TallyRows(m_pListResult);
  g_nUploadedBytes = 0;
  if (rows.error) {
    m_strMessage = "还有未处理异常";
    return -1;
  }
  if (rows.allCorrect)
    return 0;
  const std::string question = ForceSubmitQuestion(rows);
  if (question.empty())
    return -1;
  return ::MessageBox(m_hWnd, question.c_str(), "提示", MB_YESNO) == IDYES ? IDYES : -1;
}

int ContentRescan::SubmitWork() {
  // The batch has stopped changing: the lock is held for the save and the platform's call.
  const DataLock lock(m_hmData);
  int result = 0;
  if (m_nCheckMode == 2) {
    std::list<_RESULT_NODE *> papers;
    for (const auto &[examNo, node] : m_mapRoomPapers)
      papers.push_back(node);
    result = NodeSave(papers, m_strBatchFolder, m_bNetwkLocal != 0);
    if (result >= 0) {
      // The platform hears of the items only after NodeSave has succeeded, so no item is reported
      // done while its paper is unsaved.
      std::list<std::string> items;
      for (const _RESULT_NODE *node : papers)
        items.push_back(node->student.studentSecret);
      result = g_NetwkServer->FinishRescan(m_strMessage, m_strCourseId.c_str(), items);
      if (result < 0 && m_strMessage.empty())
        m_strMessage = "网络异常，请重试";
    }
  } else {
    // Outside mode 2 the papers lie in m_lsResult and no rescan item is reported.
    result = NodeSave(m_lsResult, m_strBatchFolder, m_bNetwkLocal != 0);
  }
  if (result >= 0)
    m_strMessage = "保存试卷成功";
  return result;
}

void ContentRescan::SubmitDone(int nArgument, int nResult, std::function<void(int, int)> done) {
  ShowLoading(-1, nullptr);
  m_nBusy &= ~0x2;
  if (nResult < 0) {
    EnableBatchCommands(*this, m_pButtonUpload);
  } else {
    // Only a successful save drops the batch; after a failure the papers stay and can be submitted
    // again. ForgetBatch empties the rows before OnStudentsLoaded asks for the new list.
    ForgetBatch();
    RefreshCourseCounts();
    OnStudentsLoaded();
  }
  // Called last, because the callback may open a message box and the busy bit must be cleared by
  // then.
  if (done)
    done(nArgument, nResult);
}
