// The batch-recognition page's exam rooms: each recognised paper filed under its examinee's
// room or among the exceptions, the ComboRoom entries with their counts, and the rows of the
// chosen room.
#include <content/controlstate.h>
#include <content/result/contentquantity.h>

#include <content/result/examnocheck.h>
#include <content/result/paneleditor.h>
#include <content/result/paperbits.h>
#include <content/result/rowcolours.h>
#include <globalblocks.h>

#include <ui/list.h>
#include <ui/markup_text.h>

#include <win/desktop.h>
#include <win/sync.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

using namespace DuiLib;

namespace {

// Columns of the batch layout.
enum Column { kSerial = 0, kExamNo = 1, kName = 2, kStatus = 3, kTime = 4, kFile = 5 };

// Status bits that do not make a paper wrong.
constexpr RecogErrorMask kStatusBits = 0x100000 | 0x200000;
// A paper with this mask exactly is not filed under its room.
constexpr RecogErrorMask kUnfiledMask = 0x100800;

// True when at least one page has an empty URL. A paper whose pageUrls is empty altogether gives
// false, since there is no element to test.
bool HasUnsentPage(const _RESULT_NODE &node) {
  return std::any_of(node.pageUrls.begin(), node.pageUrls.end(),
                     [](const std::string &url) { return url.empty(); });
}

// The mask is compared as a number, not tested bit by bit: 0 passes, 0x40 and 0x2000 fail,
// 0x100000 passes, and 0x100800 is refused by name although it is above the limit.
bool Fileable(RecogErrorMask mask) { return (mask == 0 || mask > 0x2000) && mask != kUnfiledMask; }

// Room "12" with 3 papers filed for 40 examinees reads "12 [3/40]". A room name too long for the
// buffer is cut by snprintf, not written past its end.
std::string RoomCountText(const std::string &room, std::size_t filed, UINT_PTR examinees) {
  char text[128];
  std::snprintf(text, sizeof text, "%s [%zu/%u]", room.c_str(), filed,
                static_cast<unsigned>(examinees));
  return text;
}

std::string ExceptionCountText(std::size_t papers) {
  return "异常 [" + std::to_string(papers) + "]";
}

} // namespace

// Returns 1 when the paper was filed under its room and 0 when it went among the exceptions.
// Either way the node ends up in one of the two containers that FreeFiledPapers empties. To be
// filed, the examinee must be matched, the number must be free, the mask must be fileable, and the
// room must have an entry in both room maps.
int ContentQuantity::OnImageMatchT(_RESULT_NODE *pNode, int nResult, _IMAGE_EVENT *pEvent) {
  if (nResult > 0 && MatchStudent(pNode) >= 0) {
    const std::string &room = pNode->student.examRoomNo;
    const auto students = m_mapRoomStudents.find(room);
    const auto filed = m_mapRoomNodes.find(room);
    const bool taken = filed != m_mapRoomNodes.end() && filed->second.count(pNode->answer.examNo) &&
                       filed->second.at(pNode->answer.examNo) != pNode;
    // A second paper of one examinee waits among the exceptions, marked, until the operator
    // settles which one counts.
    if (taken)
      pNode->errorMask |= kDuplicateBit;
    else if (students != m_mapRoomStudents.end() && filed != m_mapRoomNodes.end() &&
             Fileable(pNode->errorMask)) {
      ImageWrite(pNode, students->second.folder, false, false);
      // A platform paper's pages are there already, but for a page turned here.
      if (m_bNetwkLocal && (!pNode->online || HasUnsentPage(*pNode)))
        QueueUpload(pNode);
      // The slot is empty or already holds this same node, because another node there would have
      // set taken; no paper is overwritten.
      filed->second[pNode->answer.examNo] = pNode;
      return 1;
    }
  }
  // An exception without a front page in memory takes over the event's image handles. The vector
  // is sized to two before it is indexed, and the event's pointers are nulled so that each handle
  // keeps a single owner.
  if (pEvent && (pNode->pageImages.empty() || !pNode->pageImages[0])) {
    pNode->pageImages.resize(2, nullptr);
    for (int page = 0; page < 2; ++page) {
      FreeHGlobal(pNode->pageImages[page]);
      pNode->pageImages[page] = pEvent->pageImages[page];
      pEvent->pageImages[page] = nullptr;
    }
  }
  // Papers of a known examinee also land here, when their number was taken or their mask was not
  // fileable, and they get notFound like the unmatched ones.
  m_lsExceptNodes.push_back(pNode);
  pNode->answer.notFound = 1;
  return 0;
}

// Brings the page in line with a paper just filed: its row when its room is the one shown, then
// the count in the room's combo entry. A positive nResult means filed, the same sense as the value
// OnImageMatchT returns.
int ContentQuantity::OnResultNode(_RESULT_NODE *pNode, int nResult) {
  const std::string room = pNode->student.examRoomNo;
  // Shown where it is filed: under its room, or among the exceptions.
  const bool filed = nResult > 0;
  const std::string entryName = filed ? room : std::string(kExceptionRoom);
  if (m_strRoom == entryName)
    UpdatePaperRow(pNode);
  if (CControlUI *entry = FindRoomItem(entryName)) {
    const DataLock lock(m_hmData);
    if (filed) {
      const auto nodes = m_mapRoomNodes.find(room);
      const std::size_t count = nodes == m_mapRoomNodes.end() ? 0 : nodes->second.size();
      // A room holding papers moves up to index 1, just below the exceptions at 0. A room at index
      // 4 goes to 1 and those at 1 to 3 slide down, so the room filed last is on top.
      if (count > 0 && m_pComboRoom->GetItemIndex(entry) > 1)
        m_pComboRoom->SetItemIndex(entry, 1);
      // The entry's tag is its number of examinees, stored by AddRoomItem.
      entry->SetText(RoomCountText(room, count, entry->GetTag()).c_str());
    } else {
      entry->SetText(ExceptionCountText(m_lsExceptNodes.size()).c_str());
    }
  }
  if (m_pComboRoom)
    m_pComboRoom->Invalidate();
  // The online run sets state 2 once its downloads have ended; results that arrive after that give
  // the buttons back.
  if (m_nImportState == 2) {
    ResetRunButtons();
    EnableControl(FindSubControl("ButtonModify"), true);
  }
  return 0;
}

// Makes one placeholder row per examinee and returns the next serial: 41 after 40 examinees, 1 for
// an unknown room. It takes no lock itself; OnRoomSelect holds m_hmData around the call.
int ContentQuantity::FillRoomRows(const std::string &strRoom) {
  const auto room = m_mapRoomStudents.find(strRoom);
  if (room == m_mapRoomStudents.end() || !m_pListResult)
    return 1;
  int serial = 1;
  for (const _STUDENT_INFO *student : room->second.students) {
    CListTextElementUI *row = NewRow(student->examNo);
    row->SetBkImage("");
    row->SetBkColor(kRowPlaceholder);
    // The row joins the list before its texts are set, because a DuiLib text row takes its column
    // count from the list that owns it.
    m_pListResult->Add(row);
    row->SetText(kSerial, std::to_string(serial++).c_str());
    row->SetText(kExamNo, ("<a>" + DuiLib::EscapeMarkup(student->examNo) + "</a>").c_str());
    row->SetText(kName, DuiLib::EscapeMarkup(student->name).c_str());
    // 状态 stays empty until the examinee's paper is read.
  }
  return serial;
}

void ContentQuantity::UpdatePaperRow(_RESULT_NODE *pNode) {
  if (!m_pListResult)
    return;
  const int index = AddResultRow(pNode, 2, 0, 1);
  auto *row = dynamic_cast<CListTextElementUI *>(m_pListResult->GetItemAt(index));
  if (!row)
    return;
  row->SetBkImage("");
  // OnRoomSelect already holds m_hmData when it calls this, so the lock has to be one that the
  // same thread can take twice.
  const DataLock lock(m_hmData);
  const std::string &examNo = pNode->answer.examNo;
  // The list draws markup: numbers, names and file names are escaped.
  row->SetText(kExamNo, examNo.empty() ? "error" : ("<a>" + DuiLib::EscapeMarkup(examNo) + "</a>").c_str());
  row->SetText(kName, DuiLib::EscapeMarkup(pNode->student.name).c_str());
  row->SetText(kStatus, RowStatusText(pNode->errorMask).c_str());
  row->SetBkColor(RowColour(pNode->errorMask));
  row->SetText(kTime, std::to_string(pNode->recogTicks).c_str());
  // Both separators count: "C:\scan\0001.jpg" shows as "0001.jpg". A name without a separator
  // leaves the cell empty.
  const std::size_t slash = pNode->imageName.find_last_of("/\\");
  row->SetText(kFile, slash == std::string::npos
                          ? ""
                          : ("<a>" + DuiLib::EscapeMarkup(pNode->imageName.substr(slash + 1)) + "</a>").c_str());
}

// Index 0 is the exceptions entry, which ResetPapers adds first; only there can exceptions be
// exported.
void ContentQuantity::OnRoomSelect(TNotifyUI &) {
  const int chosen = m_pComboRoom ? m_pComboRoom->GetCurSel() : -1;
  EnableControl(m_pButtonSaveException, chosen == 0);
  if (chosen < 0)
    return;
  // The entry's name is the key into the room maps. Its text will not do, since OnResultNode
  // rewrites that with the counts.
  m_strRoom = m_pComboRoom->GetItemAt(chosen)->GetName();
  if (m_pListResult)
    m_pListResult->RemoveAll();
  // The row it pointed to may have gone with RemoveAll, so the pointer must not outlive it.
  m_pEditRow = nullptr;
  {
    const DataLock lock(m_hmData);
    if (IsRoomEntry(m_strRoom)) {
      // The placeholders come first, so that every examinee has a row; the filed papers are then
      // put over them.
      FillRoomRows(m_strRoom);
      if (const auto nodes = m_mapRoomNodes.find(m_strRoom); nodes != m_mapRoomNodes.end())
        for (const auto &[examNo, node] : nodes->second)
          UpdatePaperRow(node);
    } else {
      for (_RESULT_NODE *node : m_lsExceptNodes)
        UpdatePaperRow(node);
    }
  }
  if (m_pListResult)
    m_pListResult->SelectItem(-1);
  if (m_pEditor)
    m_pEditor->Reset();
  ShowEditor(false);
}

void ContentQuantity::OnLink(TNotifyUI &msg) {
  if (!m_pListResult || msg.pSender != m_pListResult->GetItemAt(m_pListResult->GetCurSel()))
    return;
  // Only the file-name column's link opens the file's folder.
  CListHeaderUI *header = m_pListResult->GetHeader();
  // Without columns there is no last header item to measure, and the index below would be -1.
  const int columns = header ? header->GetCount() : 0;
  if (columns == 0)
    return;
  const RECT span = header->GetItemAt(columns - 1)->GetPos();
  if (msg.ptMouse.x < span.left || msg.ptMouse.x > span.right)
    return;
  // The row's tag is the paper's address. It is 0 after the room was saved, and then the click
  // does nothing.
  const auto *node = reinterpret_cast<_RESULT_NODE *>(msg.pSender->GetTag());
  if (!node || node->imageName.empty())
    return;
  const std::filesystem::path file(node->imageName);
  OpenUrl("file://" + file.parent_path().string());
}

// The number of examinees goes into the tag for the later counts; a name that is no room, such as
// the exceptions, gets 0.
void ContentQuantity::AddRoomItem(const std::string &name, const std::string &text) {
  if (!m_pComboRoom)
    return;
  auto *item = new CListLabelElementUI;
  item->SetName(name.c_str());
  item->SetText(text.c_str());
  item->SetUserData("0");
  const auto room = m_mapRoomStudents.find(name);
  item->SetTag(room == m_mapRoomStudents.end() ? 0 : room->second.students.size());
  m_pComboRoom->Add(item);
}

// Deletes the nodes before clearing the containers that hold their only listed pointers. The
// caller holds m_hmData.
void ContentQuantity::FreeFiledPapers() {
  for (auto &[room, nodes] : m_mapRoomNodes)
    for (auto &[examNo, node] : nodes)
      DeleteNode(node);
  m_mapRoomNodes.clear();
  for (_RESULT_NODE *node : m_lsExceptNodes)
    DeleteNode(node);
  m_lsExceptNodes.clear();
}

// Returns -1 with nothing changed when the operator declines. The question is asked only if
// bConfirm is set and something has been recognised.
int ContentQuantity::ResetPapers(bool bConfirm) {
  if (bConfirm && m_nRecognised != 0 &&
      ::MessageBox(m_hWnd, "重新识别将清除数据，是否继续？", "提示", MB_YESNO) != IDYES)
    return -1;
  {
    const DataLock lock(m_hmData);
    FreeFiledPapers();
  }
  if (m_pListResult)
    m_pListResult->RemoveAll();
  m_pEditRow = nullptr;
  if (m_pComboRoom)
    m_pComboRoom->RemoveAll();
  if (m_pEditor)
    m_pEditor->Reset();
  ShowEditor(false);
  // Must stay the first entry: OnRoomSelect, SaveRoom and ExportExceptions all take index 0 for
  // the exceptions.
  AddRoomItem(kExceptionRoom, "异常");
  // Rooms in their numbers' order, as the map of filed papers keeps them.
  std::map<std::string, std::string> rooms;
  // The keys are ordered as text, so room "10" comes before room "2".
  for (const auto &[name, room] : m_mapRoomStudents)
    rooms.emplace(name, room.examRoomNo);
  {
    const DataLock lock(m_hmData);
    for (const auto &[name, number] : rooms) {
      AddRoomItem(name, number);
      // Creates the room's empty entry. OnImageMatchT files only into rooms that have one; without
      // it each paper would go among the exceptions.
      m_mapRoomNodes[name];
    }
  }
  m_strRoom = kExceptionRoom;
  if (m_pComboRoom)
    m_pComboRoom->SelectItem(0);
  m_nCheckMode = 0;
  return Reset(false, 0);
}

// Null when there is no combo or no such entry, as for a room whose entry SaveRoomDone has
// removed.
CControlUI *ContentQuantity::FindRoomItem(const std::string &name) const {
  if (!m_pComboRoom)
    return nullptr;
  for (int i = 0; i < m_pComboRoom->GetCount(); ++i)
    if (CControlUI *item = m_pComboRoom->GetItemAt(i); item->GetName() == name.c_str())
      return item;
  return nullptr;
}

// Empty when nothing is chosen; with the exceptions chosen it is kExceptionRoom, so a caller has
// to tell that apart from a room.
std::string ContentQuantity::ChosenRoom() const {
  const int chosen = m_pComboRoom ? m_pComboRoom->GetCurSel() : -1;
  return chosen < 0 ? std::string() : std::string(m_pComboRoom->GetItemAt(chosen)->GetName());
}
