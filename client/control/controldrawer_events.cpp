// What a box does with the mouse and keys: selecting, moving and resizing the box and its
// columns and bubbles, its two buttons, the flyout menu's copy and delete, and editing a
// question number in place.
#include <control/controldrawer.h>
#include <control/flyoutwnd.h>
#include <windowmessages.h>

#include <ui/cursor.h>
#include <ui/foreground.h>
#include <ui/paint_manager.h>

#include <win/desktop.h>
#include <win/message_queue.h>

#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <regex>

namespace {

using namespace DuiLib;

constexpr DWORD kAreaFill = 0x0FFF0000;
constexpr DWORD kAreaBorder = 0xFFFF0000;
// The colour is also state: DoEvent drags a box only while the sender's border has exactly this
// value, one shade off kAreaBorder, which the release puts back.
constexpr DWORD kPressedBorder = 0xFFEE0000; // a box the check dialog or a press selected
constexpr DWORD kIdleBorder = 0xFF0000FF;
constexpr DWORD kColumnColour = 0xFF00CC00;
constexpr DWORD kOptionColour = 0xFF0000FF;
constexpr DWORD kCopyColour = 0xFFFF00FF;
constexpr DWORD kSelectedSubBox = 0xFFFF0000;
constexpr int kCornerGrip = 6;
// The arrow keys beside VK_UP and VK_DOWN.
constexpr WPARAM kKeyLeft = 0x25;
constexpr WPARAM kKeyRight = 0x27;
// Removals that must wait until the handler that asked for them has returned.
constexpr char kRemoveLater[] = "box_removelater";
constexpr char kBadNumberMessage[] = "不支持的题号格式，题号仅支持≤999的正整数，请修改题号！";

bool ArrowDelta(WPARAM key, int &dx, int &dy) {
  dx = dy = 0;
  if (key == kKeyLeft)
    dx = -1;
  else if (key == kKeyRight)
    dx = 1;
  else if (key == VK_UP)
    dy = -1;
  else if (key == VK_DOWN)
    dy = 1;
  else
    return false;
  return true;
}

void Offset(RECT &rc, int dx, int dy) {
  rc.left += dx;
  rc.right += dx;
  rc.top += dy;
  rc.bottom += dy;
}

bool LeftHeld(const TEventUI &event) { return (event.wKeyState & MK_LBUTTON) != 0; }

bool NearBottomRight(const RECT &rc, POINT pt) {
  return pt.x >= rc.right - kCornerGrip && pt.y >= rc.bottom - kCornerGrip;
}

// A rect of the same size moved by (dx, dy), kept inside `bounds` where it fits.
RECT MovedInside(const RECT &rc, int dx, int dy, const RECT &bounds) {
  const int w = rc.right - rc.left;
  const int h = rc.bottom - rc.top;
  int left = rc.left + dx;
  int top = rc.top + dy;
  // The lower bound is applied last, so a rect too large for the bounds is aligned at their left
  // and top. A rect 40 wide moved to 180 in bounds 100 to 200 stops at 160.
  left =
      std::max(std::min(left, static_cast<int>(bounds.right) - w), static_cast<int>(bounds.left));
  top = std::max(std::min(top, static_cast<int>(bounds.bottom) - h), static_cast<int>(bounds.top));
  return RECT{left, top, left + w, top + h};
}

// Floats the control at a view rect (window client coordinates) inside its parent.
void FloatAt(CControlUI *control, const RECT &view) {
  CControlUI *parent = control->GetParent();
  const RECT origin = parent ? parent->GetPos() : RECT{};
  control->SetFixedXY(SIZE{view.left - origin.left, view.top - origin.top});
  control->SetFixedWidth(view.right - view.left);
  control->SetFixedHeight(view.bottom - view.top);
}

// Whole decimal numbers 1 to 999 without a leading zero.
bool IsQuestionNumber(const std::string &text) {
  // regex_match needs the whole text to fit: "7" and "999" pass; "0", "007", "1000" and "12a" do
  // not.
  static const std::regex number("[1-9][0-9]{0,2}");
  return std::regex_match(text, number);
}

CControlUI *NumberBoxOf(CContainerUI *column) {
  for (int i = 0; column && i < column->GetCount(); ++i)
    if (column->GetItemAt(i)->GetTag() == SUBBOX_TAG_NUMBER)
      return column->GetItemAt(i);
  return nullptr;
}

} // namespace

// A box before Init has kind -1 and a region box 12, so both are excluded.
bool ControlDrawer::IsMovableKind() const {
  return m_nKind >= 0 && m_nKind <= 10 && m_nKind != AREA_VOLUMN;
}

// In the check dialog a move is applied at once through MoveBy, while a resize is only shown and
// applied on release. Elsewhere only an anchor box can be dragged, and its move waits for the
// release. A press records the rect and the pointer, m_nDragMode holds the chosen action until the
// release, and losing focus ends the selection. Returning false keeps the control's own handling
// of the event from running.
bool ControlDrawer::DoEvent(void *param) {
  auto &event = *static_cast<TEventUI *>(param);
  CControlUI *sender = event.pSender;
  if (!sender || !m_pContent)
    return true;
  switch (event.Type) {
  case UIEVENT_KEYDOWN: {
    if (!m_pSelected || !IsMovableKind())
      return true;
    int dx = 0;
    int dy = 0;
    // Arrow keys act on image pixels directly, whatever the zoom.
    if (ArrowDelta(event.wParam, dx, dy))
      MoveBy(dx, dy);
    return false;
  }
  case UIEVENT_BUTTONDOWN: {
    if (!LeftHeld(event))
      return true;
    if (auto *parent = dynamic_cast<CContainerUI *>(m_pParent))
      parent->SetItemIndex(this, parent->GetCount() - 1);
    if (m_pManager)
      ::PostMessage(m_pManager->GetPaintWindow(), WM_BOX_SELECTED, reinterpret_cast<WPARAM>(this),
                    m_nKind);
    const bool anchor = m_nKind == AREA_ANCHORS && sender != m_pClearButton;
    if (anchor || (m_bInCheckDialog && IsMovableKind())) {
      if (anchor && !m_bInCheckDialog)
        sender->SetBorderColor(kPressedBorder);
      // Focus moves before m_pSelected does: the old control's focus loss still finds itself
      // selected and gives up its look. The other way round, that handler would skip it.
      sender->SetFocus();
      m_pSelected = sender;
      m_rcPressed.rc = sender->GetPos();
      m_rcPressed.pt = event.ptMouse;
      m_ptLastDrag = event.ptMouse;
      m_dragView = m_dragMoved = POINT{};
    }
    m_nDragMode = 0;
    return true;
  }
  case UIEVENT_MOUSEMOVE: {
    const bool pressed =
        LeftHeld(event) && sender->GetBorderColor() == kPressedBorder && sender == m_pSelected;
    if (m_bInCheckDialog) {
      if (!IsMovableKind())
        return true;
      // A chosen mode lasts until the release: a resize goes on away from the corner, and a move
      // that passes the corner does not become a resize.
      const bool corner = m_nDragMode == 2 ||
                          (m_nDragMode == 0 && NearBottomRight(sender->GetPos(), event.ptMouse));
      if (corner) {
        SetCursor(LoadCursor(nullptr, IDC_SIZENWSE));
        if (!pressed)
          return true;
        m_nDragMode = 2;
        RECT rc = m_rcPressed.rc;
        rc.right += event.ptMouse.x - m_rcPressed.pt.x;
        rc.bottom += event.ptMouse.y - m_rcPressed.pt.y;
        // The content keeps at least 10 by 6 view pixels and ends at least 10 beyond the farthest
        // column edge, since a resize leaves the columns where they are. With a column ending at
        // 300, the right edge stops at 310.
        int right = rc.left + 10;
        int bottom = rc.top + 6;
        for (CContainerUI *column : Columns()) {
          right = std::max(right, static_cast<int>(column->GetPos().right) + 10);
          bottom = std::max(bottom, static_cast<int>(column->GetPos().bottom) + 10);
        }
        rc.right = std::max(static_cast<int>(rc.right), right);
        rc.bottom = std::max(static_cast<int>(rc.bottom), bottom);
        m_rcDragView = rc;
        m_pContent->SetFixedWidth(rc.right - rc.left);
        m_pContent->SetFixedHeight(rc.bottom - rc.top);
        SetFixedWidth(rc.right - rc.left + 160);
        SetFixedHeight(rc.bottom - rc.top + 120);
        return true;
      }
      if (m_nDragMode == 0)
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
      if (!pressed)
        return true;
      m_nDragMode = 1;
      // View pixels to image pixels over the whole drag, so slow drags move too.
      const int permille = CheckDialogDragPermille(m_pOwner ? m_pOwner->DragZoomPercent() : 0);
      m_dragView.x += event.ptMouse.x - m_ptLastDrag.x;
      m_dragView.y += event.ptMouse.y - m_ptLastDrag.y;
      // The whole distance is scaled and what has been moved already is taken off. At 700 per
      // mille, three steps of 1 view pixel scale to 0, 1 and 2 in total and so move 0, 1 and 1;
      // scaled one by one, each would give 0.
      const int dx = m_dragView.x * permille / 1000 - m_dragMoved.x;
      const int dy = m_dragView.y * permille / 1000 - m_dragMoved.y;
      m_dragMoved.x += dx;
      m_dragMoved.y += dy;
      m_ptLastDrag = event.ptMouse;
      if (dx != 0 || dy != 0)
        MoveBy(dx, dy);
      return true;
    }
    if (m_nKind != AREA_ANCHORS || !pressed)
      return true;
    m_nDragMode = 1;
    // Shifts the control only; m_rcArea keeps its value until the release reads m_rcDragView.
    RECT rc = m_rcPressed.rc;
    Offset(rc, event.ptMouse.x - m_rcPressed.pt.x, event.ptMouse.y - m_rcPressed.pt.y);
    m_rcDragView = rc;
    const RECT origin = m_pParent ? m_pParent->GetPos() : RECT{};
    SetFixedXY(SIZE{rc.left - origin.left, rc.top - origin.top});
    SetFixedWidth(rc.right - rc.left + 160);
    SetFixedHeight(rc.bottom - rc.top + 120);
    return true;
  }
  case UIEVENT_BUTTONUP: {
    // The mode is cleared before the early returns, so a release that changes nothing ends the
    // drag as well.
    const int mode = std::exchange(m_nDragMode, 0);
    if (sender->GetBorderColor() != kPressedBorder || sender != m_pSelected || !m_pOwner)
      return true;
    if (m_bInCheckDialog) {
      if (!IsMovableKind())
        return true;
      // Leaving the pressed colour ends the dragging. A move has been applied already, so only a
      // resize is left to do.
      sender->SetBorderColor(kAreaBorder);
      if (mode == 2) {
        int oldX = m_rcPressed.rc.right, oldY = m_rcPressed.rc.bottom;
        int newX = m_rcDragView.right, newY = m_rcDragView.bottom;
        m_pOwner->MapPoint(oldX, oldY);
        m_pOwner->MapPoint(newX, newY);
        ResizeBy(newX - oldX, newY - oldY);
      }
      return true;
    }
    if (m_nKind != AREA_ANCHORS)
      return true;
    sender->SetBorderColor(kAreaBorder);
    if (sender->GetTag() == SUBBOX_TAG_OPTION)
      sender->SetBorderSize(3);
    int oldX = m_rcPressed.rc.left, oldY = m_rcPressed.rc.top;
    // A click without a drag leaves both points equal and ends in MoveBy(0, 0), which reports no
    // change.
    int newX = oldX, newY = oldY;
    if (mode == 1) {
      newX = m_rcDragView.left;
      newY = m_rcDragView.top;
    }
    m_pOwner->MapPoint(oldX, oldY);
    m_pOwner->MapPoint(newX, newY);
    MoveBy(newX - oldX, newY - oldY);
    return true;
  }
  // Going from the content to a button is a leave too, so the buttons stay while the pointer is
  // over the box or the settings dialog is open.
  case UIEVENT_MOUSELEAVE:
    if (!m_bInCheckDialog && !m_bSettingsOpen && !PointerOverBox())
      ShowButtons(false);
    return true;
  case UIEVENT_MOUSEENTER:
    if (!m_bInCheckDialog)
      ShowButtons(true);
    return true;
  case UIEVENT_KILLFOCUS:
    if (m_pSelected && m_pSelected == sender) {
      if (m_bInCheckDialog && IsMovableKind()) {
        m_pSelected->SetBkColor(kAreaFill);
        m_pSelected->SetBkColor2(kAreaFill);
        m_pSelected->SetBorderSize(2);
        m_pSelected->SetBorderColor(kIdleBorder);
      }
      m_pSelected = nullptr;
    }
    return true;
  case UIEVENT_SETCURSOR:
    return false;
  default:
    return true;
  }
}

// Asks for the pointer's present position instead of using the event's, and converts it to the
// host widget's coordinates. Without a window or a position the answer is false, and the buttons
// get hidden.
bool ControlDrawer::PointerOverBox() const {
  POINT pt{};
  if (!m_pManager || !m_pManager->GetHostWidget() || !GetCursorPos(&pt))
    return false;
  const QPoint local = m_pManager->GetHostWidget()->mapFromGlobal(QPoint(pt.x, pt.y));
  const RECT &rc = GetPos();
  return local.x() >= rc.left && local.x() < rc.right && local.y() >= rc.top &&
         local.y() < rc.bottom;
}

bool ControlDrawer::OnButtonNotify(void *param) {
  const auto &msg = *static_cast<TNotifyUI *>(param);
  if (msg.sType != DUI_MSGTYPE_CLICK || !m_pOwner)
    return true;
  if (msg.pSender == m_pClearButton)
    m_pOwner->RemoveArea(this);
  else if (msg.pSender == m_pSettingsButton)
    OpenSettings(m_pOwner->GetNextQuestionNumber());
  return true;
}

// A number box answers only a double click; the tag test lets columns and options through to the
// rest. A drag changes just the control's place on screen until the release, which writes the new
// image rect into the value text and places the column from it.
bool ControlDrawer::OnMenu(void *param) {
  std::lock_guard lock(m_cs);
  auto &event = *static_cast<TEventUI *>(param);
  CControlUI *sender = event.pSender;
  if (!sender)
    return true;
  if (event.Type == UIEVENT_DBLCLICK) {
    if (!m_bInCheckDialog && sender->GetTag() == SUBBOX_TAG_NUMBER)
      OpenNumberEdit(sender);
    return true;
  }
  const UINT_PTR tag = sender->GetTag();
  if (tag != SUBBOX_TAG_COLUMN && tag != SUBBOX_TAG_OPTION)
    return true;
  CControlUI *parent = sender->GetParent();
  // A column moves inside the content, an option inside its column.
  const RECT bounds = parent ? parent->GetPos() : RECT{};
  switch (event.Type) {
  case UIEVENT_KEYDOWN: {
    if (m_pSelected != sender)
      return true;
    int dx = 0;
    int dy = 0;
    if (ArrowDelta(event.wParam, dx, dy) && m_pOwner) {
      const RECT old = sender->GetPos();
      // A step here is one view pixel converted to image pixels, while the arrow keys of the whole
      // box step by image pixels. The text is written first, since PlaceColumn reads it.
      ShiftByView(sender, old, MovedInside(old, dx, dy, bounds));
      PlaceColumn(tag == SUBBOX_TAG_COLUMN ? sender : parent);
    }
    return false;
  }
  case UIEVENT_BUTTONDOWN:
    sender->SetBorderSize(2);
    sender->SetBorderColor(kSelectedSubBox);
    // Runs before m_pSelected changes, so that the sub-box losing focus still matches it and gets
    // its normal colour back.
    sender->SetFocus();
    m_pSelected = sender;
    m_rcPressed.rc = sender->GetPos();
    m_rcPressed.pt = event.ptMouse;
    m_rcSubDragView = m_rcPressed.rc;
    m_nSubDragMode = 0;
    return true;
  case UIEVENT_MOUSEMOVE: {
    if (!LeftHeld(event) || sender->GetBorderColor() != kSelectedSubBox || sender != m_pSelected)
      return true;
    const int dx = event.ptMouse.x - m_rcPressed.pt.x;
    const int dy = event.ptMouse.y - m_rcPressed.pt.y;
    // The press position decides between resize and move, and the mode then stays; only options
    // can be resized.
    const bool resize = m_nSubDragMode == 2 || (m_nSubDragMode == 0 && tag == SUBBOX_TAG_OPTION &&
                                                NearBottomRight(m_rcPressed.rc, m_rcPressed.pt));
    RECT rc = m_rcPressed.rc;
    if (resize) {
      SetCursor(LoadCursor(nullptr, IDC_SIZENWSE));
      m_nSubDragMode = 2;
      // The option keeps at least 10 by 6 view pixels and ends inside its column: one from 100 to
      // 130 dragged left by 25 stops at 110.
      rc.right = std::min(std::max(rc.right + dx, rc.left + 10), bounds.right);
      rc.bottom = std::min(std::max(rc.bottom + dy, rc.top + 6), bounds.bottom);
    } else {
      m_nSubDragMode = 1;
      rc = MovedInside(rc, dx, dy, bounds);
    }
    m_rcSubDragView = rc;
    FloatAt(sender, rc);
    return true;
  }
  case UIEVENT_BUTTONUP: {
    const int mode = std::exchange(m_nSubDragMode, 0);
    if (sender->GetBorderColor() != kSelectedSubBox || sender != m_pSelected || !m_pOwner ||
        mode == 0)
      return true;
    const RECT &old = m_rcPressed.rc;
    const RECT &now = m_rcSubDragView;
    if (mode == 1) {
      ShiftByView(sender, old, now);
    } else {
      int oldX = old.right, oldY = old.bottom, newX = now.right, newY = now.bottom;
      m_pOwner->MapPoint(oldX, oldY);
      m_pOwner->MapPoint(newX, newY);
      GrowSubBox(sender, newX - oldX, newY - oldY);
    }
    // Replaces the dragged position by the one mapped from the stored image rect, so screen and
    // text agree.
    PlaceColumn(tag == SUBBOX_TAG_COLUMN ? sender : parent);
    return true;
  }
  case UIEVENT_RBUTTONDOWN:
    OpenFlyout(sender, event.ptMouse);
    return true;
  case UIEVENT_KILLFOCUS:
    if (m_pSelected == sender) {
      if (tag == SUBBOX_TAG_COLUMN) {
        sender->SetBorderSize(2);
        sender->SetBorderColor(kColumnColour);
      } else {
        sender->SetBorderSize(3);
        sender->SetBorderColor(kOptionColour);
      }
      m_pSelected = nullptr;
    }
    return true;
  default:
    return true;
  }
}

// Converts two view corners to image pixels and applies the difference. A column's children hold
// absolute image rects, so they are shifted too; otherwise the options would stay behind when the
// column is placed.
void ControlDrawer::ShiftByView(CControlUI *control, const RECT &from, const RECT &to) {
  if (!m_pOwner)
    return;
  int oldX = from.left, oldY = from.top, newX = to.left, newY = to.top;
  m_pOwner->MapPoint(oldX, oldY);
  m_pOwner->MapPoint(newX, newY);
  ShiftSubBox(control, newX - oldX, newY - oldY);
  if (control->GetTag() == SUBBOX_TAG_COLUMN)
    if (auto *column = dynamic_cast<CContainerUI *>(control))
      for (int i = 0; i < column->GetCount(); ++i)
        ShiftSubBox(column->GetItemAt(i), newX - oldX, newY - oldY);
}

void ControlDrawer::OpenFlyout(CControlUI *sender, POINT pt) {
  if (!m_pManager)
    return;
  auto *flyout = new CFlyoutWnd(sender, 6001, "MenuWnd");
  flyout->Show(m_pManager->GetPaintWindow(), pt);
}

// A removal takes two passes: menu_Delete queues a kRemoveLater notification, and only that one
// takes the control away, after the handlers working on it have returned. Return and focus loss in
// the number edit go on to CloseNumberEdit.
bool ControlDrawer::CopyItems(void *param) {
  std::lock_guard lock(m_cs);
  const auto &msg = *static_cast<TNotifyUI *>(param);
  CControlUI *sender = msg.pSender;
  if (!sender)
    return true;
  const UINT_PTR tag = sender->GetTag();
  if (msg.sType == "menu_Copy") {
    if (tag == SUBBOX_TAG_COLUMN)
      CopyColumn(sender);
    else if (tag == SUBBOX_TAG_OPTION)
      CopyOption(sender);
  } else if (msg.sType == "menu_Delete") {
    if ((tag == SUBBOX_TAG_COLUMN || tag == SUBBOX_TAG_OPTION) && m_pManager)
      m_pManager->SendNotify(sender, kRemoveLater, 0, 0, true);
  } else if (msg.sType == kRemoveLater) {
    // Has to come before Remove, or m_pSelected would point to a control that is gone.
    if (m_pSelected == sender)
      m_pSelected = nullptr;
    // The number edit goes the same way, but it is no part of the template.
    if (tag == SUBBOX_TAG_COLUMN || tag == SUBBOX_TAG_OPTION)
      Changed();
    if (auto *parent = dynamic_cast<CContainerUI *>(sender->GetParent()))
      parent->Remove(sender);
  } else if (tag == SUBBOX_TAG_EDIT &&
             (msg.sType == DUI_MSGTYPE_RETURN || msg.sType == DUI_MSGTYPE_KILLFOCUS)) {
    if (auto *edit = dynamic_cast<CEditUI *>(sender))
      CloseNumberEdit(edit, msg.sType == DUI_MSGTYPE_KILLFOCUS);
  }
  return true;
}

// The copy lies 5 image pixels below the source. Its values become 0, so the copied number box
// shows no number until it gets one. As the last child, the new column also comes last in
// renumbering.
void ControlDrawer::CopyColumn(CControlUI *column) {
  auto *source = dynamic_cast<CContainerUI *>(column);
  const std::optional<SubBoxValue> columnValue = ParseSubBoxValue(column->GetUserData());
  if (!source || !columnValue)
    return;
  SubBoxList entries;
  for (int i = 0; i < source->GetCount(); ++i) {
    CControlUI *subBox = source->GetItemAt(i);
    const std::optional<SubBoxValue> sub = ParseSubBoxValue(subBox->GetUserData());
    if (!sub)
      continue;
    _SUB_BOX entry;
    entry.rc = sub->rc;
    Offset(entry.rc, 0, 5);
    entry.colour = subBox->GetBorderColor();
    entry.tag = subBox->GetTag();
    entry.value = 0;
    entries.push_back(entry);
  }
  TemplateRect rc = columnValue->rc;
  Offset(rc, 0, 5);
  AddColumn(rc, entries, kCopyColour);
  Changed();
  for (CContainerUI *each : Columns())
    PlaceColumn(each);
}

// Looks for a place in image pixels: in the widest gap if the copy fits there, else after the last
// option, but before the first one when there is ample room behind the number box. Column and area
// then grow around it.
void ControlDrawer::CopyOption(CControlUI *option) {
  auto *column = dynamic_cast<CContainerUI *>(option->GetParent());
  const std::optional<SubBoxValue> copied = ParseSubBoxValue(option->GetUserData());
  const std::optional<SubBoxValue> columnValue =
      column ? ParseSubBoxValue(column->GetUserData()) : std::nullopt;
  if (!column || !copied || !columnValue || column->GetCount() == 0)
    return;
  // atoi reads the leading number of the box's value text; 0, or a text without one, means options
  // side by side.
  const bool across = std::atoi(GetValueText().c_str()) == 0;
  ColumnContent content = ReadColumn(column);
  // Without a number box, the column's first child stands for it.
  TemplateRect numberRect{};
  if (content.number)
    numberRect = content.number->rc;
  else if (const std::optional<SubBoxValue> first =
               ParseSubBoxValue(column->GetItemAt(0)->GetUserData()))
    numberRect = first->rc;
  std::vector<SubBoxValue> &options = content.options;
  // The copied option has been parsed and is a child of this column, so the list holds at least
  // one entry and front and back are valid. Sorting makes neighbours adjacent, which the gaps
  // need.
  SortAlongColumn(options);

  // The gaps between neighbouring options along the column.
  int largest = 0;
  int smallest = 0;
  std::size_t largestAt = 0;
  for (std::size_t i = 1; i < options.size(); ++i) {
    const TemplateRect &a = options[i - 1].rc;
    const TemplateRect &b = options[i].rc;
    const bool sideBySide = std::abs(b.left - a.left) > std::abs(b.top - a.top);
    const int gap = sideBySide ? b.left - a.right : b.top - a.bottom;
    if (i == 1 || gap > largest) {
      largest = gap;
      largestAt = i;
    }
    if (i == 1 || gap < smallest)
      smallest = gap;
  }
  const TemplateRect &source = copied->rc;
  const int width = source.right - source.left;
  const int height = source.bottom - source.top;
  const int s = across ? width : height;
  // Where even the narrowest gap has room, the spacing becomes half of what is left: width 20 and
  // gaps of 50 give 15, and as 20 + 15 < 50 the copy lands in the middle of a gap.
  if (s + 7 < smallest)
    smallest = (smallest - s) / 2;

  // With width 20 and gaps of 20 and 60, 40 < 60 holds and the copy goes into the second gap. With
  // gaps of 20 and 20 it goes 20 beyond the last option.
  const TemplateRect &after =
      s + smallest < largest ? options[largestAt - 1].rc : options.back().rc;
  // A single option has no gaps, so its spacing is 0 and becomes 10.
  int spacing = smallest;
  if (!(s + smallest < largest) && spacing == 0)
    spacing = 10;
  TemplateRect rc{};
  if (across)
    rc = TemplateRect{after.right + spacing, after.top, after.right + spacing + width,
                      after.top + height};
  else
    rc = TemplateRect{after.left, after.bottom + spacing, after.left + width,
                      after.bottom + spacing + height};
  // Before the first option when the number box leaves room there.
  const TemplateRect &first = options.front().rc;
  // Overrides the place found above. With width and spacing of 20, the room must be over 60. If
  // the first option itself stands in for the number box, the room is negative and the place above
  // holds.
  const int room = across ? first.left - numberRect.right : first.top - numberRect.bottom;
  if (s + spacing < room - 20) {
    if (across)
      rc = TemplateRect{first.left - spacing - width, first.top, first.left - spacing,
                        first.top + height};
    else
      rc = TemplateRect{first.left, first.top - spacing - height, first.left + width,
                        first.top - spacing};
  }

  TemplateRect columnRect = columnValue->rc;
  // A margin of 2 is kept at each level: a copy ending at 150 pushes the column to at least 152
  // and the area to at least 154.
  columnRect.left = std::min(columnRect.left, rc.left - 2);
  columnRect.top = std::min(columnRect.top, rc.top - 2);
  columnRect.right = std::max(columnRect.right, rc.right + 2);
  columnRect.bottom = std::max(columnRect.bottom, rc.bottom + 2);
  column->SetUserData(FormatSubBoxValue(columnValue->value, columnRect).c_str());
  m_rcArea.left = std::min(m_rcArea.left, columnRect.left - 2);
  m_rcArea.top = std::min(m_rcArea.top, columnRect.top - 2);
  m_rcArea.right = std::max(m_rcArea.right, columnRect.right + 2);
  m_rcArea.bottom = std::max(m_rcArea.bottom, columnRect.bottom + 2);

  auto *added = new CButtonUI;
  column->Add(added);
  added->SetTag(SUBBOX_TAG_OPTION);
  SetSubBox(added, rc, copied->value, kCopyColour);
  added->SetBorderSize(3);
  Changed();
  Place();
}

// The number box is hidden, not removed: its value text stays the record while the user types. The
// edit's own tag makes ReadColumn ignore it and leads its notifications to CloseNumberEdit.
void ControlDrawer::OpenNumberEdit(CControlUI *numberBox) {
  auto *column = dynamic_cast<CContainerUI *>(numberBox->GetParent());
  const std::optional<SubBoxValue> number = ParseSubBoxValue(numberBox->GetUserData());
  if (!column || !number)
    return;
  auto *edit = new CEditUI;
  column->Add(edit);
  edit->SetFloat(true);
  edit->SetFixedXY(numberBox->GetFixedXY());
  edit->SetFixedWidth(numberBox->GetFixedWidth());
  edit->SetFixedHeight(numberBox->GetFixedHeight());
  edit->SetBorderSize(1);
  edit->SetBorderColor(numberBox->GetBorderColor());
  edit->SetText(std::to_string(number->value).c_str());
  edit->SetTag(SUBBOX_TAG_EDIT);
  edit->OnEvent += MakeDelegate(this, &ControlDrawer::OnMenu);
  edit->OnNotify += MakeDelegate(this, &ControlDrawer::CopyItems);
  numberBox->SetVisible(false);
  edit->SetVisible(true);
  edit->SetFocus();
  edit->SetSelAll();
}

// Runs twice when Return ends the edit: first to store the number and hide the edit, then for the
// focus loss that follows, which queues the removal. The second pass stores the same value and
// reports no change. Text that is no question number leaves the old one in place, and the message
// waits for the focus loss.
void ControlDrawer::CloseNumberEdit(CEditUI *edit, bool lostFocus) {
  auto *column = dynamic_cast<CContainerUI *>(edit->GetParent());
  CControlUI *numberBox = NumberBoxOf(column);
  if (!column || !numberBox || (!edit->IsVisible() && !lostFocus))
    return;
  const std::string text = edit->GetText();
  const bool valid = IsQuestionNumber(text);
  if (valid)
    if (const std::optional<SubBoxValue> number = ParseSubBoxValue(numberBox->GetUserData())) {
      const int value = std::atoi(text.c_str());
      if (value != number->value)
        Changed();
      numberBox->SetUserData(FormatSubBoxValue(value, number->rc).c_str());
      ApplyNumberLook(numberBox, value);
    }
  numberBox->SetVisible(true);
  if (!lostFocus) {
    edit->SetVisible(false); // its focus loss follows and takes it away
    return;
  }
  if (edit->GetTag() != SUBBOX_TAG_EDIT)
    return; // taken away already
  // Cleared before the message box, whose opening can move the focus again: with tag 0, neither
  // CopyItems nor this method closes the edit a second time.
  edit->SetTag(0);
  if (!valid && m_pManager)
    ::MessageBox(m_pManager->GetPaintWindow(), kBadNumberMessage, "提示", MB_OK);
  if (m_pManager)
    m_pManager->SendNotify(edit, kRemoveLater, 0, 0, true);
}
