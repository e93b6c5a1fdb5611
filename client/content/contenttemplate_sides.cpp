// The template page's sides: the volume option that makes two or four of them, the side
// selectors, the sheet options, the view commands on the side shown (zoom, fit, turn,
// clear), the right button that ends a pan, and the page-identification text.
#include <content/contenttemplate.h>

#include <texthelpers.h>
#include <windowmessages.h>

#include <ui/paint_manager.h>
#include <ui/scroll_bar.h>

#include <array>

#include <win/desktop.h>
#include <win/message_queue.h>
#include <win/tick_clock.h>

using namespace DuiLib;

namespace {

constexpr char kDropVolumeB[] = "选择“否”将删除B卷的所有内容";
constexpr char kRotateDenoised[] = "请先关闭去除噪点再旋转";
constexpr char kClearSide[] = "是否清除当前页面所有框选设置";
constexpr int kVolumeItem = 3;

// The low word of a key is the page within its volume, 1 for the front and 2 for the back; the
// high word tells the volumes apart.
bool IsBackSide(PageKey key) { return (key & 0xFFFF) == 2; }

} // namespace

// Looking up a key that has no side inserts a null entry, and the returned reference lets the
// caller put a pager in it. Code that must not add an entry uses find.
ControlPager *&ContentTemplate::SideAt(PageKey key) { return m_mapPagers[key]; }

// Drops what is kept under the key along with the pager. m_pCurrentPager is nulled before the
// pager leaves the layout, so no later command goes to a removed control. An entry holding null
// still counts as a change; a missing key changes nothing.
void ContentTemplate::EraseSide(PageKey key) {
  const auto found = m_mapPagers.find(key);
  if (found == m_mapPagers.end())
    return;
  if (ControlPager *pager = found->second) {
    if (pager == m_pCurrentPager)
      m_pCurrentPager = nullptr;
    m_pLayoutImage->Remove(pager);
  }
  m_mapPagers.erase(found);
  m_mapOriginals.erase(key);
  m_mapUnreadMembers.erase(key);
  m_mapLoadedPages.erase(key);
  m_bChanged = true;
}

COptionUI *ContentTemplate::SideOption(int nPageIndex) const {
  if (m_nSideCount == 2)
    return nPageIndex == 0 ? m_pOptionFront : nPageIndex == 1 ? m_pOptionBack : nullptr;
  const std::array<COptionUI *, 4> options{m_pOptionFrontA, m_pOptionBackA, m_pOptionFrontB,
                                           m_pOptionBackB};
  return nPageIndex >= 0 && nPageIndex < 4 ? options[static_cast<std::size_t>(nPageIndex)]
                                           : nullptr;
}

void ContentTemplate::OnVolumeOption(TNotifyUI &msg) {
  auto *option = static_cast<COptionUI *>(msg.pSender->GetInterface(DUI_CTR_OPTION));
  if (!option || !option->IsSelected())
    return;
  auto *multiple = dynamic_cast<COptionUI *>(FindSubControl(_T("OptionVolMul")));
  // Checks the text as well as the count, because another kind can stand at index 3 while the
  // volume item is absent.
  const auto volumeItemShown = [this] {
    return m_pComboOMR && m_pComboOMR->GetCount() > kVolumeItem &&
           m_pComboOMR->GetItemAt(kVolumeItem)->GetText() == kVolumeItemText;
  };
  if (option->GetName() == "OptionVolMul") {
    m_nSideCount = 4;
    for (PageKey key : {kPageKeyBFront, kPageKeyBBack})
      if (m_mapPagers.emplace(key, nullptr).second)
        m_bChanged = true;
    if (!volumeItemShown() && m_pComboOMR) {
      auto *item = new CListLabelElementUI;
      item->SetText(kVolumeItemText);
      m_pComboOMR->AddAt(item, kVolumeItem);
      SelectKindItemQuietly();
    }
    m_bABVolume = true;
  } else {
    // m_bABVolume still holds the mode from before this event, so the question comes up when
    // leaving the four-side mode and not when two sides were already in use.
    if ((!multiple || !multiple->IsSelected()) && m_bABVolume &&
        ::MessageBox(m_hWnd, kDropVolumeB, "提示", MB_OKCANCEL) != IDOK) {
      if (multiple)
        multiple->Selected(true);
      return;
    }
    m_nSideCount = 2;
    for (PageKey key : {kPageKeyBFront, kPageKeyBBack})
      EraseSide(key);
    if (volumeItemShown()) {
      m_pComboOMR->RemoveAt(kVolumeItem);
      if (m_nOmrKind == AREA_VOLUMN)
        m_nOmrKind = AREA_PAGEID;
      SelectKindItemQuietly();
    }
    // EraseSide has nulled m_pCurrentPager if a B side was shown, hence the test.
    if (m_pCurrentPager)
      m_pCurrentPager->RemoveArea(AREA_VOLUMN);
    m_bABVolume = false;
  }
  ShowSideOptions(m_nSideCount);
}

void ContentTemplate::ShowSideOptions(int nSideCount) {
  const bool two = nSideCount == 2;
  for (COptionUI *option : {m_pOptionFront, m_pOptionBack})
    option->SetVisible(two);
  for (COptionUI *option : {m_pOptionFrontA, m_pOptionBackA, m_pOptionFrontB, m_pOptionBackB})
    option->SetVisible(!two);
  COptionUI *first = two ? m_pOptionFront : m_pOptionFrontA;
  // Selected does nothing when the state stays the same, so the option is first cleared without an
  // event; the second call is then a real change and raises one, even if this option was already
  // chosen.
  first->Selected(false, false);
  first->Selected(true);
}

// Ticking this option clears the rotate option, and OnCheckRotate does the reverse. A handler that
// finds its own option unticked clears nothing, so the two can't call each other in a loop.
void ContentTemplate::OnCheckSingle(TNotifyUI &msg) {
  auto *single = static_cast<COptionUI *>(msg.pSender->GetInterface(DUI_CTR_OPTION));
  m_bSingle = single && single->IsSelected();
  if (m_bSingle)
    if (auto *rotate = dynamic_cast<COptionUI *>(FindSubControl(_T("CheckRotate"))))
      rotate->Selected(false);
}

void ContentTemplate::OnCheckRotate(TNotifyUI &msg) {
  auto *rotate = static_cast<COptionUI *>(msg.pSender->GetInterface(DUI_CTR_OPTION));
  m_bRotateBack = rotate && rotate->IsSelected();
  if (m_bRotateBack)
    if (auto *single = dynamic_cast<COptionUI *>(FindSubControl(_T("CheckSingle"))))
      single->Selected(false);
}

void ContentTemplate::OnRedOption(TNotifyUI &msg) {
  m_bRedSheet = msg.pSender->GetName() != "OptionGrayTemp";
}

void ContentTemplate::OnColourOption(TNotifyUI &msg) {
  m_bColourScan = msg.pSender->GetName() != "OptionGrayScan";
}

void ContentTemplate::SwitchSide(TNotifyUI &msg) {
  auto *option = static_cast<COptionUI *>(msg.pSender->GetInterface(DUI_CTR_OPTION));
  if (!option || !option->IsSelected())
    return;
  ShowSide();
}

void ContentTemplate::ShowSide() {
  PageKey key = 0;
  if (m_pOptionFront->IsSelected() || m_pOptionFrontA->IsSelected())
    key = kPageKeyAFront;
  else if (m_pOptionBack->IsSelected() || m_pOptionBackA->IsSelected())
    key = kPageKeyABack;
  else if (m_pOptionFrontB->IsSelected())
    key = kPageKeyBFront;
  else if (m_pOptionBackB->IsSelected())
    key = kPageKeyBBack;
  else
    return;
  ControlPager *side = SideAt(key);
  if (side == m_pCurrentPager)
    return;
  if (m_pCurrentPager)
    m_pCurrentPager->HidePage(false);
  m_pCurrentPager = side;
  if (!side)
    return;

  // Raised while the controls are set to match the new side. An early return added before the flag
  // is lowered would leave it raised.
  m_bSwitchingSide = true;
  side->ShowPage();
  if (CControlUI *anchors = FindSubControl(_T("AnchorListContainer")))
    anchors->SetVisible(true);
  ShowZoom(0);
  ShowKindHelp(nullptr);
  // A kept original stands for a ticked option. The tick is set without an event, since this only
  // mirrors the side's state and must not start denoising.
  if (auto *denoise = dynamic_cast<COptionUI *>(FindSubControl(_T("OptionDenoise"))))
    denoise->Selected(m_mapOriginals.count(key) != 0, false);
  m_bSwitchingSide = false;

  // SendMessage returns only once the message is handled, so the address of this local stays valid
  // for the receiver; a posted message would find it gone.
  std::string text = key == kPageKeyAFront   ? m_strOcrTextA
                     : key == kPageKeyBFront ? m_strOcrTextB
                                             : std::string();
  ::SendMessage(m_hWnd, WM_BOX_OCR_RESULT, reinterpret_cast<WPARAM>(&text),
                static_cast<LPARAM>(key));
}

void ContentTemplate::OnZoomButton(TNotifyUI &msg) {
  ShowZoom(msg.pSender->GetName() == "ButtonZoomOut" ? -100 : 100);
}

// Zoom values are tenths of a percent: 1000 reads "100%". ShowSide passes a step of 0 to bring the
// label up to date for the new side.
void ContentTemplate::ShowZoom(int nStep) {
  if (!m_pCurrentPager)
    return;
  const int zoom = m_pCurrentPager->Zoom(nStep, false);
  if (CControlUI *label = FindSubControl(_T("LabeZoom")))
    label->SetText(FormatText("%d%%", zoom / 10).c_str());
  if (zoom / 10 <= 100)
    if (CScrollBarUI *bar = m_pCurrentPager->GetVerticalScrollBar();
        bar && bar->GetScrollRange() >= 1) {
      const SIZE position = m_pCurrentPager->GetScrollPos();
      m_pCurrentPager->SetScrollPos(SIZE{0, position.cy - 16});
    }
}

// The command is told by the button's caption, not its name, so a changed caption in the skin must
// be changed here too. Other captions do nothing.
void ContentTemplate::OnFitButton(TNotifyUI &msg) {
  if (!m_pCurrentPager)
    return;
  const std::string text = msg.pSender->GetText();
  int zoom = 0;
  if (text == "适配屏幕")
    zoom = m_pCurrentPager->Zoom(0, true);
  else if (text == "原始比例")
    zoom = m_pCurrentPager->Zoom(1000, true);
  else
    return;
  if (CControlUI *label = FindSubControl(_T("LabeZoom")))
    label->SetText(FormatText("%d%%", zoom / 10).c_str());
}

void ContentTemplate::OnScroll(TNotifyUI &) {
  if (m_pCurrentPager)
    m_pCurrentPager->RefreshAreas();
}

void ContentTemplate::OnRotateButton(TNotifyUI &msg) {
  if (!m_pCurrentPager)
    return;
  // The original kept for a denoised side has the old orientation. Unticking the option puts it
  // back and saving uses it, so a turn made now would be missing from both.
  if (auto *denoise = dynamic_cast<COptionUI *>(FindSubControl(_T("OptionDenoise")));
      denoise && denoise->IsSelected()) {
    ::MessageBox(m_hWnd, kRotateDenoised, "提示", MB_OK);
    return;
  }
  if (m_pCurrentPager->Rotate(msg.pSender->GetName() == "ButtonLeft", true) == 0)
    ClearOcrText(static_cast<PageKey>(m_pCurrentPager->GetPageKey()));
}

void ContentTemplate::OnClearPage(TNotifyUI &) {
  // The pager is tested after the box closes, because messages are still served while it is open
  // and the side may have changed by then.
  if (::MessageBox(m_hWnd, kClearSide, "提示", MB_YESNO) != IDYES || !m_pCurrentPager)
    return;
  m_pCurrentPager->ClearAreas();
  ClearOcrText(static_cast<PageKey>(m_pCurrentPager->GetPageKey()));
}

// Shows and stores text for a front side only. A back side hides the labels but leaves both stored
// texts alone, so ShowSide can send them again when the front returns; an empty text for a front
// side clears its stored one.
void ContentTemplate::OnOcrResult(const std::string &text, PageKey key) {
  CControlUI *label = FindSubControl(_T("LabelOCR"));
  CControlUI *result = FindSubControl(_T("LabelOCRResult"));
  if (!text.empty() && !IsBackSide(key)) {
    if (label)
      label->SetVisible(true);
    if (result) {
      result->SetText(text.c_str());
      result->SetVisible(true);
    }
    if (key == kPageKeyAFront)
      m_strOcrTextA = text;
    else if (key == kPageKeyBFront)
      m_strOcrTextB = text;
    return;
  }
  if (label)
    label->SetVisible(false);
  if (result) {
    result->SetText(_T(""));
    result->SetVisible(false);
  }
  if (key == kPageKeyAFront)
    m_strOcrTextA.clear();
  else if (key == kPageKeyBFront)
    m_strOcrTextB.clear();
}

void ContentTemplate::OnRightButtonUp(WPARAM wParam, LPARAM lParam) {
  if (!m_pCurrentPager)
    return;
  TEventUI event;
  event.Type = ControlPager::UIEVENT_PAGE_RBUTTONUP;
  event.pSender = m_pCurrentPager;
  event.dwTimestamp = ::GetTickCount();
  // The casts to short keep the sign: a low word of 0xFFFB becomes -5, a point left of the window,
  // which can arrive while the mouse is captured.
  event.ptMouse =
      POINT{static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF)};
  event.wKeyState = static_cast<WORD>(wParam);
  event.wParam = wParam;
  event.lParam = lParam;
  m_pCurrentPager->Event(event);
}
