// The paper-scan page's notice of scans kept on this computer and not uploaded yet, with
// its link to the local-upload page.
#include <content/result/contentpattern.h>

#include <globals.h>
#include <store/localdatabase.h>
#include <windowmessages.h>

#include <ui/paint_manager.h>

#include <win/desktop.h>
#include <win/message_queue.h>

#include <QCursor>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

using namespace DuiLib;

namespace {

constexpr char kNoticeName[] = "LabelNotifyUpload";
constexpr int kQueryFailed = -1;
constexpr int kNoStore = 2;

// The store's answer: the first unsent scans row, or the failure.
struct PendingScans {
  int result = 0; // 1 rows found, 0 none, 2 no store to read, -1 the query failed
  std::string firstId;
  std::string error;
};

PendingScans QueryStore(const std::string &path, const std::string &userId, bool everyUser,
                        const std::string &examId, const std::string &courseId) {
  PendingScans pending;
  if (!std::ifstream(path, std::ios::binary).is_open()) {
    pending.result = kNoStore;
    return pending;
  }
  try {
    LocalDatabase db(path);
    std::string sql = "SELECT id FROM scans WHERE ";
    std::vector<SqlValue> values;
    if (!everyUser) {
      sql += "user_id = ? AND ";
      values.emplace_back(userId);
    }
    sql += "exam_id = ? AND course_id = ? AND tobe_uploaded > 0";
    values.emplace_back(examId);
    values.emplace_back(courseId);
    const SqlRows rows = db.Query(sql, values);
    if (!rows.empty() && !rows[0].empty()) {
      pending.result = 1;
      pending.firstId = rows[0][0];
    }
  } catch (const std::exception &error) {
    pending.result = kQueryFailed;
    pending.error = error.what();
  }
  return pending;
}

} // namespace

void CMyLabelUI::DoEvent(TEventUI &event) {
  if (QWidget *widget = GetWidget())
    widget->setCursor(Qt::PointingHandCursor);
  if (event.Type == UIEVENT_BUTTONUP && m_pManager) {
    // The main window reads the text after it has started switching pages: it gets its own
    // copy and frees it.
    auto scanId = std::make_unique<std::string>(GetUserData());
    if (PostMessage(g_hWndMain ? g_hWndMain : m_pManager->GetPaintWindow(), WM_OPEN_LOCAL_PAGE,
                    reinterpret_cast<WPARAM>(scanId.get()), 0))
      scanId.release();
  }
  CLabelUI::DoEvent(event);
}

void ContentPattern::QueryPendingUploads() {
  if (m_nScanState == 1 || m_strExamId.empty() || m_strCourseId.empty())
    return;
  const std::string path = GetLocalDatabasePath();
  const bool everyUser = g_strUserRoles.find("GLY") != std::string::npos;
  const unsigned query = ++m_nPendingQuery;
  auto pending = std::make_shared<PendingScans>();
  // The store is read on the pool; an answer overtaken by a newer query is dropped.
  RunAsync(
      0,
      [pending, path, userId = g_strUserId, everyUser, examId = m_strExamId,
       courseId = m_strCourseId](int) {
        *pending = QueryStore(path, userId, everyUser, examId, courseId);
        return pending->result;
      },
      [this, pending, query, examId = m_strExamId](int, int) {
        if (query != m_nPendingQuery || pending->result == kNoStore)
          return;
        if (pending->result < 0) {
          const std::string text = "查询扫描数据错误: " + pending->error;
          ::MessageBox(m_hWnd, text.c_str(), "错误", MB_ICONERROR);
          return;
        }
        CControlUI *notice = FindSubControl(kNoticeName);
        if (pending->result == 0) {
          if (notice)
            notice->SetVisible(false);
          return;
        }
        if (!notice) {
          auto *panel = dynamic_cast<CContainerUI *>(FindSubControl("WindowPanel"));
          if (!panel)
            return;
          auto *label = new CMyLabelUI;
          label->SetName(kNoticeName);
          label->SetShowHtml(true);
          label->SetFixedHeight(40);
          // As wide as its text in the font at hand, so that nothing of it is cut off.
          label->SetAutoCalcWidth(true);
          label->SetPadding(RECT{24, 0, 0, 0});
          label->SetText("<b>部分扫描数据还未上传</b>（<a>立即上传</a>）");
          panel->AddAt(label, 1);
          notice = label;
        }
        notice->SetVisible(true);
        notice->SetUserData(pending->firstId.c_str());
        g_strLastExamLocal = examId;
      });
}
