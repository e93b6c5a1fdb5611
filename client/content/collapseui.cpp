#include <content/collapseui.h>

#include <content/examitem.h>
#include <globals.h>
#include <windowmessages.h>

#include <ui/paint_manager.h>

#include <win/message_queue.h>

#include <QCursor>
#include <QWidget>

#include <memory>

using namespace DuiLib;

void CCollapseUI::DoEvent(TEventUI &event) {
  const bool mouseOrKey = event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND;
  if ((mouseOrKey || (event.Type > UIEVENT__KEYBEGIN && event.Type < UIEVENT__KEYEND)) &&
      GetWidget())
    GetWidget()->setCursor(Qt::PointingHandCursor);
  if (event.Type == UIEVENT_BUTTONUP && m_pManager) {
    if (CControlUI *button = FindSubControl(_T("ButtonExam")))
      m_pManager->SendNotify(button, DUI_MSGTYPE_CLICK, 0, 1, true);
    // Only a release opens the link: passing over it must not switch pages.
    for (CControlUI *child : m_items) {
      const std::string name = child->GetName();
      const auto marker = name.find(kPendingLinkMarker);
      if (marker == std::string::npos || !PtInRect(child->GetPos(), event.ptMouse))
        continue;
      // The main window reads the text after it has started switching pages: it gets its
      // own copy and frees it.
      auto scanId = std::make_unique<std::string>(child->GetUserData());
      if (PostMessage(m_pManager->GetPaintWindow(), WM_OPEN_LOCAL_PAGE,
                      reinterpret_cast<WPARAM>(scanId.get()), 0))
        scanId.release();
      g_strLastExamLocal = name.substr(marker + sizeof(kPendingLinkMarker) - 1);
      break;
    }
  }
  CHorizontalLayoutUI::DoEvent(event);
}
