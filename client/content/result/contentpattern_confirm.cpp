// The duplicate editor's confirmation: the paper and its saved twin (in the local store or on
// the platform) each take the number the operator confirmed, the twin is rewritten and the
// paper is saved on its own and leaves the batch.
#include <content/result/contentpattern.h>

#include <content/result/answertexts.h>
#include <content/result/examnocheck.h>
#include <content/result/examnoeditor.h>
#include <content/result/paperrows.h>
#include <network/netwkserver.h>

#include <win/desktop.h>

using namespace DuiLib;

namespace {

// A string is returned as it stands and a missing or null member as empty text; other kinds go
// through the JSON library's styled writer. Reading through the const reference keeps a missing
// key from being added to the reply.
std::string TextOf(const Json::Value &reply, const char *key) {
  const Json::Value &value = reply[key];
  return value.isString() ? value.asString()
         : value.isNull() ? std::string()
                          : value.toStyledString();
}

} // namespace

void ContentPattern::OnLocalDuplicateConfirm(TNotifyUI &msg) {
  FinishDuplicateConfirm(msg, [this](_RESULT_NODE *node, std::string &message) {
    return ConfirmLocalPair(node, message);
  });
}

void ContentPattern::OnServerDuplicateConfirm(TNotifyUI &msg) {
  FinishDuplicateConfirm(msg, [this](_RESULT_NODE *node, std::string &message) {
    return ConfirmServerPair(node, message);
  });
}

// Shared ending of both confirm handlers: the callback does the work that differs between store
// and platform, and its 0 closes the editor. With msg.lParam at 0 the callback is not run at all,
// so the editor closes and the paper stays in the batch as it was.
void ContentPattern::FinishDuplicateConfirm(
    TNotifyUI &msg, const std::function<int(_RESULT_NODE *, std::string &)> &confirm) {
  std::string message;
  _RESULT_NODE *node = m_pEditRow ? PaperOfRow(m_pEditRow) : nullptr;
  // Without its paper, or after a refusal or a cancelled question, the editor stays open.
  const bool close = node && (msg.lParam == 0 || confirm(node, message) == 0);
  if (close) {
    m_pExamNoEditor->Clear();
    HideDuplicateEditor();
    // A confirmed paper has been removed from the batch by now and its row may have gone with it,
    // so the pointer must not outlive the editor's closing.
    m_pEditRow = nullptr;
  }
  // The message is tested apart from the close because ConfirmLocalPair can return 0 and still
  // report that the old record was not deleted.
  if (!message.empty())
    ::MessageBox(m_hWnd, message.c_str(), "错误", MB_ICONERROR);
  else if (close)
    for (const char *name : {"ButtonDelete", "ButtonClear"})
      if (CControlUI *button = FindSubControl(name))
        button->SetEnabled(true);
}

// Edits a copy of the paper and writes it back only after the editor has accepted the number, so a
// refusal returns -1 with the node's number, answer and pages untouched.
int ContentPattern::ConfirmCurrentPaper(_RESULT_NODE *node, std::string &message) {
  EditedPaper edit = CopyForEdit(node);
  auto &[mask, answer, student] = edit;
  const std::string oldNo = student.examNo;
  RefreshEditorPapers();
  if (m_pExamNoEditor->Confirm(answer, mask, message, 0, CourseMode(), CheckSchoolId(),
                               m_strTemplateId) < 0)
    return -1;
  // A confirmed number of another examinee brings that examinee.
  if (student.examNo.empty() || student.examNo != answer.examNo) {
    // The match runs on a second copy. Its examinee is taken over only when MatchEdited returns 0,
    // but its mask is taken either way, so the errors found by a failed match still reach the
    // node.
    EditedPaper matched = edit;
    if (MatchEdited(matched) == 0)
      student = matched.student;
    mask = matched.mask;
  }
  const DataLock lock(m_hmData);
  if (node->status != 0)
    node->status = 2;
  node->errorMask = mask;
  node->answer = answer;
  // After a failed match student still holds oldNo, so the node keeps its former examinee although
  // its answer already carries the confirmed number.
  if (student.examNo != oldNo)
    node->student = student;
  // The school chosen in the editor is applied after the examinee is assigned, because that
  // assignment would overwrite it.
  std::string schoolId;
  if (m_pExamNoEditor->GetSchoolId(schoolId) >= 0 && !schoolId.empty())
    node->student.schoolId = schoolId;
  HGLOBAL edited[2] = {nullptr, nullptr};
  m_pExamNoEditor->GetEditedImages(edited);
  ReplacePages(node, edited);
  return 0;
}

// The twin has no node in the batch, so the mask filled by the editor is dropped and only the
// answer goes back to the caller.
int ContentPattern::ConfirmTwin(_RECOG_ANSWER &twin, std::string &message) {
  RecogErrorMask mask = 0;
  if (m_pExamNoEditor->Confirm(twin, mask, m_strMessage, 1, CourseMode(), CheckSchoolId(),
                               m_strTemplateId) < 0) {
    message = m_strMessage;
    return -1;
  }
  return 0;
}

int ContentPattern::ConfirmLocalPair(_RESULT_NODE *node, std::string &message) {
  std::string oldNo;
  {
    const DataLock lock(m_hmData);
    // This has to be read before ConfirmCurrentPaper, which may replace node->student and with it
    // the number the twin is saved under.
    oldNo = node->student.examNo;
  }
  if (ConfirmCurrentPaper(node, message) < 0)
    return -1;
  _RECOG_ANSWER twin;
  if (ConfirmTwin(twin, message) < 0)
    return -1;
  // A twin that keeps oldNo needs no rewrite. Any other number must be in m_mapStudents, since the
  // stored record takes the whole examinee and not just the number.
  if (twin.examNo != oldNo) {
    const auto examinee = m_mapStudents.find(twin.examNo);
    if (examinee == m_mapStudents.end() ||
        RenumberLocalPaper(m_llScanId, oldNo, examinee->second) < 0) {
      message = "修改重复考生信息失败";
      return -1;
    }
  }

  int saved = 0;
  {
    const CheckOverlay overlay(this);
    // The lock is taken inside the job: holding it on this thread while waiting would block the
    // job for good.
    saved = RunServingMessages([&] {
      const DataLock lock(m_hmData);
      return SaveNodesLocal({node});
    });
  }
  // The paper stays in the batch when it could not be saved.
  if (saved < 0) {
    message = m_strMessage;
    return -1;
  }
  UpdateDoneAndTotal();
  // This applies when neither side keeps the old number, say 1001 confirmed as 1002 for the paper
  // and 1003 for the twin. A failure fills the message, but the pair still counts as confirmed.
  if (node->student.examNo != oldNo && twin.examNo != oldNo &&
      DeleteLocalPaper(m_llScanId, oldNo) < 0)
    message = m_strMessage;
  RemoveResultNode(node, 1, 0);
  return 0;
}

int ContentPattern::ConfirmServerPair(_RESULT_NODE *node, std::string &message) {
  if (ConfirmCurrentPaper(node, message) < 0)
    return -1;
  _RECOG_ANSWER twin;
  if (ConfirmTwin(twin, message) < 0)
    return -1;
  RESULT_DATA confirmed;
  AnswerToResultData(confirmed, twin);
  Json::Value reply;
  m_pExamNoEditor->GetDuplicateReply(reply);
  std::string twinSchool;
  m_pExamNoEditor->GetSchoolId2(twinSchool);
  // The confirmed values go into a copy, so after a failed post or save the next attempt starts
  // again from the records ShowServerDuplicate fetched.
  std::list<RESULT_DATA> records = m_lsServerPapers;
  {
    const DataLock lock(m_hmData);
    for (RESULT_DATA &record : records) {
      record.schoolId = twinSchool;
      record.examNo = confirmed.examNo;
      record.isAdd = confirmed.isAdd;
      record.name = TextOf(reply, "name");
      record.className = TextOf(reply, "className");
      record.examRoom = TextOf(reply, "examRoomNo");
      record.seatNo = TextOf(reply, "examSeatNo");
      record.classId = reply["classID"].isNull() ? node->student.classId : TextOf(reply, "classID");
      // The category may arrive as an integer or as text, where "2" becomes 2; without one the
      // paper's own category is used, as with the class id above.
      record.nCategory = reply["nCategory"].isNull() ? node->student.nCategory
                         : reply["nCategory"].isInt()
                             ? reply["nCategory"].asInt()
                             : std::atoi(TextOf(reply, "nCategory").c_str());
    }
  }

  const std::string ids[3] = {m_strExamId, m_strCourseId, m_strTemplateId};
  // The twin is posted before the paper is saved, and the save can fail after the post succeeded.
  // This flag lets the counters follow the post in that case too.
  bool twinPosted = false;
  int saved = 0;
  {
    // The platform calls and the save run on the pool behind the overlay.
    const CheckOverlay overlay(this);
    saved = RunServingMessages([&] {
      std::string error;
      if (const int posted = g_NetwkServer->SubmitScanResults(error, ids, records, false,
                                                              IsSingle(), false, false);
          posted < 0) {
        m_strMessage = error;
        return posted;
      }
      twinPosted = true;
      const DataLock lock(m_hmData);
      return NodeSave({node}, m_strBatchFolder, m_bNetwkLocal != 0);
    });
  }
  if (twinPosted)
    UpdateDoneAndTotal();
  if (saved < 0) {
    message = m_strMessage;
    return -1;
  }
  // This second request replaces the one started after the post, because UpdateDoneAndTotal shows
  // only the answer to its latest query.
  UpdateDoneAndTotal();
  RemoveResultNode(node, 1, 0);
  return 0;
}
