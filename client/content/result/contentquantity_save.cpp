// The batch-recognition page saves one exam room at a time (on the pool, behind the
// overlay) and copies the image files of the papers left among the exceptions into a folder.
#include <content/result/contentquantity.h>

#include <content/result/examnocheck.h>
#include <content/result/exceptionexport.h>
#include <content/result/paneleditor.h>

#include <win/desktop.h>
#include <win/sync.h>
#include <win/thread.h>

using namespace DuiLib;

namespace {

// Negative like the other failures, so SaveRoomDone reports an error and leaves the papers in
// place.
constexpr int kRoomMissing = -1168;

} // namespace

// Does the checks that need the controls, then hands the room to SaveRoomWork on the pool; its
// result comes back through SaveRoomDone.
void ContentQuantity::SaveRoom() {
  const int chosen = m_pComboRoom ? m_pComboRoom->GetCurSel() : -1;
  if (chosen < 0)
    return;
  if (chosen == 0) {
    ::MessageBox(m_hWnd, "异常卷不能提交", "错误", MB_ICONERROR);
    return;
  }
  // Copied out of the combo and captured by value, so the save keeps to this room whatever the
  // selection does later.
  const std::string room = m_pComboRoom->GetItemAt(chosen)->GetName();
  // The shown room's rows: an open exception stops the save, missing examinees ask first.
  m_strMessage.clear();
  // The message was cleared just before, so a text found here belongs to this check. A refusal
  // without a text ends quietly.
  if (CheckServerBeforeSubmit(false) < 0) {
    if (!m_strMessage.empty())
      ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
    return;
  }
  if (m_pListResult)
    m_pListResult->SelectItem(-1);
  ShowLoading(0, "正在提交试卷");
  if (m_bSaving)
    return;
  RunAsync(
      0, [this, room](int) { return SaveRoomWork(room); },
      [this, room](int, int result) { SaveRoomDone(room, result); });
}

// Holds m_hmData for the whole save, so no thread that takes the lock can change the room's papers
// between the check and the write.
int ContentQuantity::SaveRoomWork(const std::string &room) {
  const DataLock lock(m_hmData);
  m_bSaving = 1;
  const auto filed = m_mapRoomNodes.find(room);
  if (filed == m_mapRoomNodes.end())
    return kRoomMissing;
  // Only the pointers are copied; the nodes still belong to m_mapRoomNodes until SaveRoomDone
  // frees them.
  std::list<_RESULT_NODE *> papers;
  for (const auto &[examNo, node] : filed->second)
    papers.push_back(node);
  if (m_bNetwkLocal) {
    // -2 means the room has no answer sheets; any other negative result is reported as images
    // still uploading.
    if (const int checked = NodeCheck(papers); checked < 0) {
      m_strMessage = checked == -2 ? "该考室没有答题卡,请选择有答题卡的考室" : "正在上传图片";
      return checked;
    }
  }
  const auto students = m_mapRoomStudents.find(room);
  // A room no longer in the student map is saved under its own key as the folder name.
  const std::string folder = students == m_mapRoomStudents.end() ? room : students->second.folder;
  const int saved = NodeSave(papers, folder, m_bNetwkLocal != 0);
  if (saved >= 0)
    m_strMessage = "提交成功";
  return saved;
}

// Success frees the papers and takes the room off the page; failure keeps everything, so that the
// save can be tried again.
void ContentQuantity::SaveRoomDone(const std::string &room, int nResult) {
  if (nResult >= 0) {
    {
      const DataLock lock(m_hmData);
      if (const auto filed = m_mapRoomNodes.find(room); filed != m_mapRoomNodes.end()) {
        // Saved: their page files are the room's batch now and stay.
        for (const auto &[examNo, node] : filed->second)
          FreeNode(node);
        // With the entry gone, OnImageMatchT sends any later paper of this room among the
        // exceptions, until ResetPapers creates the entry again.
        m_mapRoomNodes.erase(filed);
      }
    }
    if (m_pEditor)
      m_pEditor->Reset();
    ShowEditor(false);
    m_pEditRow = nullptr;
    // The tags are paper addresses that OnLink turns back into pointers, so those of freed papers
    // must not remain.
    if (m_pListResult) {
      // The rows of the saved room hold no paper any more.
      for (int i = 0; i < m_pListResult->GetCount(); ++i)
        m_pListResult->GetItemAt(i)->SetTag(0);
    }
    if (CControlUI *entry = FindRoomItem(room))
      m_pComboRoom->Remove(entry);
    if (m_pListResult)
      m_pListResult->SelectItem(-1);
  }
  // The overlay and the flag go in both outcomes, and before the message box, which blocks until
  // it is answered.
  ShowLoading(-1, nullptr);
  m_bSaving = 0;
  ::MessageBox(m_hWnd, m_strMessage.c_str(), "结果", nResult < 0 ? MB_ICONERROR : MB_OK);
}

void ContentQuantity::ExportExceptions() {
  if (!m_pComboRoom || m_pComboRoom->GetCurSel() != 0)
    return;
  std::vector<std::string> names;
  {
    const DataLock lock(m_hmData);
    // The names are copied under the lock, so the export thread never touches a node that may be
    // freed meanwhile. Papers without an image name are left out.
    for (const _RESULT_NODE *node : m_lsExceptNodes)
      if (!node->imageName.empty())
        names.push_back(node->imageName);
  }
  if (names.empty()) {
    ::MessageBox(m_hWnd, "没有需要导出的异常文件！", "提示", MB_OK);
    return;
  }
  JoinOwnThreads(); // an export that ended
  m_hExportThread = CreateThread([this, names = std::move(names), style = m_nNameStyle] {
    ExportExceptionFiles(names, style);
    return DWORD{0};
  });
}

// Runs on the export thread, dialogs included, and for that reason works only on its arguments and
// gives its message boxes no owner window.
void ContentQuantity::ExportExceptionFiles(const std::vector<std::string> &names, int nStyle) {
  const std::string folder = ChooseExportFolder();
  if (folder.empty())
    return;
  const ExceptionExport written = ExportExceptionPairs(names, nStyle, folder);
  if (written.refused) {
    ::MessageBox(nullptr, "异常文件所在的目录不能作为保存目录，请选择其他目录", "错误",
                 MB_ICONERROR);
    return;
  }
  // With 12 pairs, 1 single front and 2 failures the text ends "数量:12 X 2，单面:1，失败:2"; the last two
  // parts appear only when they are not zero.
  std::string text =
      "异常文件保存成功,保存目录:" + folder + "，数量:" + std::to_string(written.pairs) + " X 2";
  if (written.fronts > 0)
    text += "，单面:" + std::to_string(written.fronts);
  if (written.failed > 0)
    text += "，失败:" + std::to_string(written.failed);
  // If neither a pair nor a front was written, the failure text replaces the summary. A partial
  // failure keeps the summary but shows the error icon.
  const bool nothing = written.pairs + written.fronts == 0;
  ::MessageBox(nullptr,
               nothing ? ("异常文件保存失败，数量:" + std::to_string(written.failed)).c_str()
                       : text.c_str(),
               "结果", nothing || written.failed > 0 ? MB_ICONERROR : MB_OK);
}

// Cancelling the dialog gives an empty string, which ends the export without a message.
std::string ContentQuantity::ChooseExportFolder() {
  ChooseFolderRequest request;
  request.title = "选择异常文件保存目录";
  return ShowChooseFolderDialog(request).value_or(std::string());
}
