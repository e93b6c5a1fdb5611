// The check dialog's page set and view: building pages from a stored template, from the
// initial configuration or from a scanned sheet, removing them, showing a side, zooming,
// fitting, turning and the scroll bars that move the image.
#include "dlgchecktemplate.h"

#include "templatescrollbar.h"

#include <control/controldrawer.h>
#include <globalblocks.h>
#include <jsontext.h>
#include <texthelpers.h>

#include <ui/paint_manager.h>

#include <win/desktop.h>
#include <win/global_memory.h>
#include <win/tick_clock.h>
#include <win/timer.h>

using namespace DuiLib;

namespace {

constexpr char kIncomplete[] = "模板信息不完整。";
constexpr int kBarThickness = 10;

// Every gap on the way (no pageID, a pageID that is not an object, a content that is not a string)
// ends in an empty string, so BuildPage can store the result unchecked.
std::string PageIdContent(const Json::Value &page) {
  const Json::Value *pageId = JsonMember(page, "pageID");
  const Json::Value *content =
      pageId && pageId->isObject() ? JsonMember(*pageId, "content") : nullptr;
  return content && content->isString() ? content->asString() : std::string();
}

} // namespace

// Builds the page for one key and puts it in place of the page the map held for that key. A caller
// ends its run of BuildPage calls with one FinishPages, which puts the scroll bars back behind the
// new pages in the area's child list and shows a side.
TemplateVerifyPage *DlgCheckTemplate::BuildPage(PageKey key, const SharedBitmap &image,
                                                const Json::Value *object, int anchorMode) {
  auto *page = new TemplateVerifyPage;
  m_pPageArea->Add(page);
  page->SetPageKey(key);
  page->SetAnchorMode(anchorMode);
  page->SetImage(image, false, "ImageLayoutCurrent");
  page->LoadSecretAreas(SecretAreas(), Locations(), key);
  // The text kept here answers WM_BOX_CONTENT. Without an object the key's old entry has to go, or
  // the new page would answer with the text of the page it replaces.
  if (object) {
    page->LoadJson(*object);
    m_mapPageIdContent[key] = PageIdContent(*object);
  } else {
    m_mapPageIdContent.erase(key);
  }
  page->SetFloat(true);
  page->SetFixedXY(SIZE{0, 0});
  page->SetFixedWidth(kVerifyPageSize);
  page->SetFixedHeight(kVerifyPageSize);
  page->SetMaxWidth(kVerifyPageSize);
  page->SetMaxHeight(kVerifyPageSize);
  // The map still holds the old page here, as the new one is entered only below. The shown page
  // and the selected box are forgotten before the removal; otherwise ShowSide would call HidePage
  // on a removed page and OnBoxSelected would recolour a removed box.
  if (const auto found = m_mapPages.find(key); found != m_mapPages.end() && found->second) {
    if (found->second == m_pShownPage)
      m_pShownPage = nullptr;
    m_pSelectedBox = nullptr; // it may have been one of the old page's boxes
    m_pPageArea->Remove(found->second);
  }
  m_mapPages[key] = page;
  return page;
}

// Makes both scroll bars anew, so that they follow the pages among the area's children, and then
// shows the side whose option is selected. With neither option selected nothing is shown until
// SwitchSide runs.
void DlgCheckTemplate::FinishPages() {
  for (CTemplateScrollUI *bar : {m_pScrollH, m_pScrollV})
    if (bar)
      m_pPageArea->Remove(bar);
  m_pScrollH = m_pScrollV = nullptr;
  const int width = m_pPageArea->GetWidth();
  const int height = m_pPageArea->GetHeight();
  auto makeBar = [this](const char *name, const char *style, bool horizontal) {
    auto *bar = new CTemplateScrollUI;
    // The style's defaults go first, so that the name, direction, float and range set below win
    // over them.
    if (LPCTSTR defaults = m_PaintManager.GetDefaultAttributeList(style))
      bar->ApplyAttributeList(defaults);
    bar->SetName(name);
    bar->SetHorizontal(horizontal);
    bar->SetFloat(true);
    // The range stays 0 until UpdateScrollRange has measured the laid out image.
    bar->SetScrollRange(0);
    m_pPageArea->Add(bar);
    return bar;
  };
  m_pScrollH = makeBar("ScrollHorizontal", "HScrollBar", true);
  m_pScrollH->SetFixedHeight(kBarThickness);
  m_pScrollV = makeBar("ScrollVertical", "VScrollBar", false);
  m_pScrollV->SetFixedWidth(kBarThickness);
  // In an area of 800 by 600 the horizontal bar lies at (0, 590) and is 800 wide, the vertical one
  // at (790, 0) and 600 high.
  m_pScrollH->SetFixedXY(SIZE{0, height - kBarThickness});
  m_pScrollH->SetFixedWidth(width);
  m_pScrollV->SetFixedXY(SIZE{width - kBarThickness, 0});
  m_pScrollV->SetFixedHeight(height);
  if (m_pOptionFront && m_pOptionFront->IsSelected())
    ShowSide(kPageKeyAFront);
  else if (m_pOptionBack && m_pOptionBack->IsSelected())
    ShowSide(kPageKeyABack);
}

// The anchor mode comes from m_nTemplateFlags, which must be set before this call. The keys
// gathered here are what OnReset looks at later to learn whether the template has volumes besides
// A.
void DlgCheckTemplate::BuildStoredPages(const ConfigPageMap &pages) {
  const int anchorMode = (m_nTemplateFlags & TEMPLATE_FLAG_NOANCHOR) != 0 ? 1 : 0;
  m_setTemplateKeys.clear();
  for (const auto &[key, config] : pages)
    if (config) {
      BuildPage(static_cast<PageKey>(key), config->image, &config->page, anchorMode);
      m_setTemplateKeys.insert(static_cast<PageKey>(key));
    }
  FinishPages();
}

// Returns 0 once the pages are built, or -1 when the configuration names a page that has no image.
// That check is finished before the first BuildPage, so a refusal leaves the present pages as they
// are.
int DlgCheckTemplate::ShowTemplatePages(const std::string &configText, int flags,
                                        const std::vector<std::pair<PageKey, std::string>> &images,
                                        int count, const StoredTemplate *stored) {
  static constexpr PageKey kKeys[] = {kPageKeyAFront, kPageKeyABack, kPageKeyBFront, kPageKeyBBack};
  std::map<PageKey, SharedBitmap> decoded;
  // An image gets its key by position, not by the key stored beside it: a count of 2 gives A front
  // and A back. The first image that fails to load ends the loop, and the check below then catches
  // a configuration that needs it or a later one.
  for (int i = 0; i < count && i < 4 && i < static_cast<int>(images.size()); ++i) {
    HGLOBAL block = HGlobalFromBytes(images[static_cast<std::size_t>(i)].second);
    SharedBitmap image;
    if (!block || LoadBitmapFromHGlobal(image, &block, TRUE) != 0)
      break;
    decoded[kKeys[i]] = image;
  }

  // Text that does not parse becomes a null value, which is no array, so the pages are then built
  // from their images alone.
  const Json::Value config = ParseJson(configText).value_or(Json::Value());
  std::map<PageKey, const Json::Value *> objects;
  if (config.isArray()) {
    for (const Json::Value &object : config) {
      const Json::Value *number = object.isObject() ? JsonMember(object, "pagenum") : nullptr;
      // The type is tested first because asUInt fails on a value it cannot convert. A missing or
      // unsuitable number counts as key 0 and is looked up like the rest.
      const PageKey key = number && number->isConvertibleTo(Json::uintValue) ? number->asUInt() : 0;
      if (!decoded.count(key)) {
        MessageBox(m_hWnd, kIncomplete, "错误", MB_ICONERROR);
        return -1;
      }
      // The pointers lead into config, which therefore has to live until the last BuildPage below.
      objects[key] = &object;
    }
  }
  const int anchorMode = (flags & TEMPLATE_FLAG_NOANCHOR) != 0 ? 1 : 0;
  for (const auto &[key, image] : decoded) {
    const auto object = objects.find(key);
    BuildPage(key, image, object != objects.end() ? object->second : nullptr, anchorMode);
  }
  // The initial configuration has volume A only: the others come back as last stored.
  if (stored) {
    // Stored pages keep the anchor mode of their own flags, since OnReset passes 0 as flags for
    // the new ones. Keys that were just decoded are skipped, so a stored A side cannot replace the
    // initial one.
    const int storedAnchorMode = (stored->flags & TEMPLATE_FLAG_NOANCHOR) != 0 ? 1 : 0;
    for (const auto &[key, config] : stored->pages)
      if (config && !decoded.count(static_cast<PageKey>(key)))
        BuildPage(static_cast<PageKey>(key), config->image, &config->page, storedAnchorMode);
  }
  FinishPages();
  ShowOptions((flags & TEMPLATE_FLAG_COLORSCAN) != 0, (flags & TEMPLATE_FLAG_ROTATE) != 0,
              (flags & TEMPLATE_FLAG_COLOR) != 0, (flags & TEMPLATE_FLAG_SINGLE) != 0);
  return 0;
}

// Clears the pages and whatever points into them; the bars go with RemoveAll. m_setTemplateKeys is
// kept, so a second reset still knows of the other volumes. A layout timer still pending finds
// null pointers, does nothing with them and releases m_bBusy.
void DlgCheckTemplate::ResetPages() {
  for (const auto &[key, page] : m_mapPages)
    if (page)
      m_pPageArea->Remove(page);
  m_mapPages.clear();
  m_mapPageIdContent.clear();
  m_pPageArea->RemoveAll();
  m_nTemplateFlags = 0;
  m_nPageCount = 0;
  m_pShownPage = nullptr;
  m_pScrollH = nullptr;
  m_pScrollV = nullptr;
  m_pSelectedBox = nullptr;
}

void DlgCheckTemplate::SwitchSide(TNotifyUI &msg) {
  auto *option = static_cast<COptionUI *>(msg.pSender->GetInterface(DUI_CTR_OPTION));
  if (!option || !option->IsSelected())
    return;
  ShowSide(option == m_pOptionFront ? kPageKeyAFront : kPageKeyABack);
}

// A key without a page hides the present one and leaves the bars without a page.
void DlgCheckTemplate::ShowSide(PageKey key) {
  const auto found = m_mapPages.find(key);
  TemplateVerifyPage *page = found != m_mapPages.end() ? found->second : nullptr;
  if (page == m_pShownPage)
    return;
  if (m_pShownPage)
    m_pShownPage->HidePage(false);
  m_pShownPage = page;
  for (CTemplateScrollUI *bar : {m_pScrollH, m_pScrollV})
    if (bar)
      bar->SetPage(page);
  if (!page)
    return;
  page->ShowPage();
  // A null message means a zoom step of 0: it refreshes the label and starts the timer that sets
  // the scroll ranges. If a layout step is already pending the call returns at once, and that step
  // measures whichever page is shown by then.
  OnZoomButton(nullptr);
}

void DlgCheckTemplate::ShowZoom(int zoom) {
  // Zoom values are tenths of a percent, so 1000 shows as 100% and 1255 as 125%.
  m_nZoomPercent = zoom / 10;
  for (const auto &[key, page] : m_mapPages)
    page->SetDragZoom(m_nZoomPercent);
  if (CControlUI *label = m_PaintManager.FindControl(_T("LabeZoom")))
    label->SetText(FormatText("%d%%", m_nZoomPercent).c_str());
}

// m_bBusy keeps zooming, fitting and turning from overlapping: each sets it and OnLayoutTimer
// clears it. A button's step of 100 is 10 on the label's scale.
void DlgCheckTemplate::OnZoomButton(TNotifyUI *msg) {
  if (!m_pShownPage || m_bBusy)
    return;
  m_bBusy = true;
  const int step = !msg ? 0 : msg->pSender->GetName() == "ButtonZoomOut" ? -100 : 100;
  ShowZoom(m_pShownPage->Zoom(step, false));
  // At 100% or less a page whose own bar has a range moves up by 16, from position 50 to 34 for
  // example, and back to the left edge.
  if (m_nZoomPercent <= 100)
    if (CScrollBarUI *bar = m_pShownPage->GetVerticalScrollBar(); bar && bar->GetScrollRange() > 0)
      m_pShownPage->SetScrollPos(SIZE{0, bar->GetScrollPos() - 16});
  StartLayoutJob();
}

void DlgCheckTemplate::OnFitButton(TNotifyUI &msg) {
  if (!m_pShownPage || m_bBusy)
    return;
  // The button's caption picks the action, not its name, so these strings must match the captions
  // in the layout.
  const std::string text = msg.pSender->GetText();
  int zoom = 0;
  if (text == "适配屏幕")
    zoom = m_pShownPage->Zoom(0, true);
  else if (text == "原始比例")
    zoom = m_pShownPage->Zoom(1000, true);
  else
    return;
  // Set only after the caption was recognised: the return above starts no timer that could clear
  // it.
  m_bBusy = true;
  ShowZoom(zoom);
  StartLayoutJob();
}

void DlgCheckTemplate::OnRotateButton(TNotifyUI &msg) {
  if (!m_pShownPage || m_bBusy)
    return;
  m_bBusy = true;
  m_pShownPage->Rotate(msg.pSender->GetName() == "ButtonLeft", false);
  StartLayoutJob();
}

void DlgCheckTemplate::StartLayoutJob() {
  // The page is laid out at its new size first; the timer's step comes after that.
  SetTimer(m_hWnd, kLayoutTimer, kLayoutDelayMilliseconds, nullptr);
}

void DlgCheckTemplate::OnLayoutTimer() {
  // A window timer repeats until it is killed, and this step is wanted once.
  KillTimer(m_hWnd, kLayoutTimer);
  UpdateScrollRange();
  SendButtonUp(m_pScrollH);
  SendButtonUp(m_pScrollV);
  m_bBusy = false;
}

void DlgCheckTemplate::UpdateScrollRange() {
  if (!m_pShownPage || !m_pScrollH || !m_pScrollV)
    return;
  // The positions read below are right only after pending layout changes have been applied.
  m_PaintManager.UpdateLayout();
  const RECT area = m_pPageArea->GetPos();
  const RECT image = m_pShownPage->ImagePos();
  // An image 1500 high in an area 600 high gives 1500 - 600 - 10 = 890; one 605 high gives -5,
  // which becomes 0.
  m_pScrollV->SetScrollRange(
      std::max(0, static_cast<int>((image.bottom - image.top) - (area.bottom - area.top) - 10)));
  m_pScrollH->SetScrollRange(
      std::max(0, static_cast<int>((image.right - image.left) - (area.right - area.left) - 10)));
}

// Hands the bar the event of a released mouse button, so that a position or range set by code
// takes the same path as the end of a drag.
void DlgCheckTemplate::SendButtonUp(CTemplateScrollUI *bar) {
  if (!bar)
    return;
  TEventUI event;
  event.Type = UIEVENT_BUTTONUP;
  event.pSender = bar;
  event.dwTimestamp = GetTickCount();
  bar->Event(event);
}
