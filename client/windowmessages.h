// The scanning client's private window messages. Senders and receivers must agree on these
// values; ids 1125 and 1131 are unused.
//
// Sent messages hold the sending thread until the UI thread has handled them, so their
// pointers may point into the sender's stack. Posted messages carry only values or pointers
// to objects that live until the handler runs.
//
// | id   | name                  | sent by (how)                                  | handled by |
// wParam                         | lParam                        |
// |------|-----------------------|------------------------------------------------|----------------------------------------------|--------------------------------|-------------------------------|
// | 1124 | WM_TASK_DONE          | WindowTask::Worker on a pool thread (sent)     | the owning
// window's WindowTask::OnMessage    | 0                              | the WindowTask::Task record
// | | 1126 | WM_START_LOGIN        | FrameMain::OnInitDialog to itself (posted)     |
// FrameMain::OnStartLogin                      | 1 = leave the process          | 1 = a sign-in
// query follows   | | 1127 | WM_SWITCH_PAGE        | ContentBase::RequestPage (posted) |
// FrameMain::OnSwitchPage                      | 0                              | the PageId | |
// 1128 | WM_RECOG_RESULT       | ContentResult::NodeRecog, recognition thread (posted) |
// ContentResult::OnRecogResult          | the _RESULT_NODE               | OnImageMatchT's result |
// | 1129 | WM_UPLOAD_PROGRESS    | first upload worker, submit and check (posted 0/0); student-list
// loading (sent 1/text) | ContentResult::OnUploadProgress | 0 = counters, 1 = overlay text | text
// for wParam 1, else 0 | | 1130 | WM_BOX_SELECTED       | ControlDrawer::DoEvent on a box press
// (posted) | ContentTemplate, DlgCheckTemplate::OnBoxSelected | the box                    | the
// box's page index / AREA_KIND | | 1132 | WM_UPLOAD_PROGRESS2   | second upload worker (posted) |
// ContentResult::OnUploadProgress              | 0                              | 0 | | 1133 |
// WM_BOX_CLICKED        | ControlDrawer::OnClick (posted)                | ContentExcept (hands the
// box to its editor)  | 0                              | the clicked box               | | 1134 |
// WM_RECOVER_START      | DlgRecoverInfo, to the page (posted)           | ContentPattern (starts
// the recovery thread)  | the dialog's window            | 0                             | | 1135 |
// WM_RECOVER_DONE       | ContentPattern's recovery thread, to the dialog (posted) | DlgRecoverInfo
// | number of items restored       | 0                             | | 1136 | WM_SET_BUSY |
// ContentBase::ShowLoading (sent)                | FrameMain::OnSetBusy                         | 1
// = busy, 0 = idle             | 0                             | | 1137 | WM_FIX_HEADER_WIDTH   |
// ContentBase::FillExamCombo (posted)            | ContentBase::OnFixHeaderWidth                | 0
// | 0                             | | 1224 | WM_PROBE_INSTANCE     | ActivateRunningInstance,
// second instance (sent) | FrameMain::HandleMessage (answers 1)        | 0 | 0 | | 1225 |
// WM_RESTORE_INSTANCE   | ActivateRunningInstance (sent)                 |
// FrameMain::OnRestoreInstance                 | 0                              | 0 | | 1226 |
// WM_BOX_OCR_RESULT     | template editor: ContentTemplate::SwitchSide, ControlHelper::RemoveArea,
// ControlPager::ApplyRecognition, ControlPager::LoadJson, page-identification box (sent) |
// ContentTemplate::OnOcrResult | the recognised text | the PageKey | | 1227 | WM_BOX_CONTENT |
// ControlDrawer::WritePageId (sent)              | ContentTemplate (fills the buffer)           |
// the text buffer to fill        | the PageKey                   | | 1228 | WM_PROGRESS_REFRESH   |
// scan-progress page to itself (sent)            | ContentProgress                              |
// private to the page            | private to the page           | | 1229 | WM_SHOW_LOADING       |
// any thread, e.g. the disputed-paper submit thread (sent) | ContentBase::OnShowLoading         |
// overlay top (>= 0 shows, -1 hides) | the overlay text or 0     | | 1230 | WM_EXCEPT_REFRESH     |
// disputed-paper submit thread (sent)            | ContentExcept                                | 0
// | 0                             | | 1231 | WM_PROGRESS_UPDATE    | ContentProgress::OnListInput,
// detail button (posted) | ContentProgress                        | 0 | 0 | | 1232 |
// WM_STATIST_REFRESH    | data-query page after loading (sent)           | ContentStatist | 0 | 0 |
// | 1233 | WM_CHECK_INIT         | DlgCheckTemplate::OnWindowInit to itself (posted) |
// DlgCheckTemplate::ProcessWindowMessage    | 0                              | 0 | | 1234 |
// WM_TEMPLATE_CONFIG    | DlgCheckTemplate loading thread and SaveTemplate, to the page (sent) |
// ContentResult::OnTemplateConfig | template page images | the configuration text   | | 1235 |
// WM_OPEN_LOCAL_PAGE    | CCollapseUI::DoEvent, a CMyLabelUI link (posted) |
// FrameMain::OnOpenLocalPage                 | new std::string: the link's user data (the handler frees it) | 0 | | 1236 |
// WM_BROWSER_NAVIGATE   | CMyWebBrowserEventHandler::BeforeNavigate2 (sent) |
// ContentLocal::OnBrowserRequest            | 0                              | the requested URL
// text        | | 2024 | WM_CONFIRM_CLEAR      | ContentBase::OnExamSelect / OnCourseSelect; scan
// pages for their check combo (posted) | ContentBase::OnConfirmClear | the combo (or 0) | the
// chosen item index |
#pragma once

#include <win/messages.h>
#include <win/types.h>

inline constexpr UINT WM_TASK_DONE = 1124;
inline constexpr UINT WM_START_LOGIN = 1126;
inline constexpr UINT WM_SWITCH_PAGE = 1127;
inline constexpr UINT WM_RECOG_RESULT = 1128;
inline constexpr UINT WM_UPLOAD_PROGRESS = 1129;
inline constexpr UINT WM_BOX_SELECTED = 1130;
inline constexpr UINT WM_UPLOAD_PROGRESS2 = 1132;
inline constexpr UINT WM_BOX_CLICKED = 1133;
inline constexpr UINT WM_RECOVER_START = 1134;
inline constexpr UINT WM_RECOVER_DONE = 1135;
inline constexpr UINT WM_SET_BUSY = 1136;
inline constexpr UINT WM_FIX_HEADER_WIDTH = 1137;
// Posted by a recognition worker when the first starts or the last ends a sheet; the scan
// page then enables or disables its controls by whether any worker still runs. 0, 0.
inline constexpr UINT WM_RECOG_RUNNING = 1138;
// Posted by DlgRecoverInfo to the page when the operator cancels while the recovery runs: the
// page stops it. wParam the dialog's window (gone by the time the page looks), lParam 0.
inline constexpr UINT WM_RECOVER_CANCEL = 1139;
// Posted by the paper-scan page's scan thread as it ends, to the page through the main
// window: the failure box, the scan state and the controls. wParam the scan's result (an
// int), lParam 0.
inline constexpr UINT WM_SCAN_FINISHED = 1140;
// Posted by an upload worker of the paper-scan page when no upload is pending any more: the
// page submits automatically when that is due. 0, 0.
inline constexpr UINT WM_AUTO_SUBMIT = 1141;
// Posted by the batch-recognition page's import worker and online paging thread: a run
// started or ended (ContentQuantity::RunEnd in wParam; lParam the failed downloads).
inline constexpr UINT WM_BATCH_RUN_ENDED = 1142;
inline constexpr UINT WM_PROBE_INSTANCE = 1224;
inline constexpr UINT WM_RESTORE_INSTANCE = 1225;
inline constexpr UINT WM_BOX_OCR_RESULT = 1226;
inline constexpr UINT WM_BOX_CONTENT = 1227;
inline constexpr UINT WM_PROGRESS_REFRESH = 1228;
inline constexpr UINT WM_SHOW_LOADING = 1229;
inline constexpr UINT WM_EXCEPT_REFRESH = 1230;
inline constexpr UINT WM_PROGRESS_UPDATE = 1231;
inline constexpr UINT WM_STATIST_REFRESH = 1232;
inline constexpr UINT WM_CHECK_INIT = 1233;
inline constexpr UINT WM_TEMPLATE_CONFIG = 1234;
inline constexpr UINT WM_OPEN_LOCAL_PAGE = 1235;
inline constexpr UINT WM_BROWSER_NAVIGATE = 1236;
// Posted to the main window by EndProgram (the process is to end, e.g. the platform no longer
// accepts the sign-in): the pages shut down without asking, keeping what is unsaved for
// recovery, and the message loop ends with the exit code in wParam. lParam 0.
inline constexpr UINT WM_END_PROGRAM = 1237;
inline constexpr UINT WM_CONFIRM_CLEAR = 2024;

// The main window's relayout timer, set 100 ms after a resize; pages see it as WM_TIMER.
inline constexpr UINT_PTR TIMER_RELAYOUT = 1004;
