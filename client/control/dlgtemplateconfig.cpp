/*
 * Runs the modal settings window for a drawn box, with one of three forms picked by the skin id:
 * choice questions, number columns or a single question's index and group. The first two share
 * their code through a "choice" flag and have two tabs: the basic one runs the recognition again
 * with new parameters, the manual one describes the option grid by hand. The box owns the layout;
 * the controls are filled from it and written back before each rebuild. A confirmed manual choice
 * layout also goes into g_lastBoxLayout, from which the next choice box takes its starting values.
 */
#include <control/dlgtemplateconfig.h>

#include <control/controldrawer.h>
#include <control/spincontrol.h>

#include <ui/button.h>
#include <ui/edit.h>
#include <ui/foreground.h>
#include <ui/label.h>
#include <ui/layouts.h>

#include <win/desktop.h>

#include <QString>

#include <algorithm>
#include <cstring>

using namespace DuiLib;

namespace {

constexpr int kLastQuestion = 900;
// Counts both ends, so 1 to 10 is the longest range.
constexpr int kLongestRange = 10;
constexpr int kLongestIndex = 8;
constexpr int kLongestGroup = 16;
constexpr DWORD kErrorColour = 0xFFFF0000;
constexpr DWORD kCountColour = 0xFF0000FF;
constexpr DWORD kSettingOff = 0xFFCBCED1;
constexpr DWORD kSettingOn = 0xFFFFFFFF;

constexpr char kHorizontalPicture[] = "image\\example_manual_choice.png";
constexpr char kVerticalPicture[] = "image\\example_manual_choice_vertical.png";

// The manual tab's spin boxes, in layout order after the option count.
constexpr const char *kSizeSpins[] = {"SpinOptHeight", "SpinOptWidth", "SpinOptSpaceH",
                                      "SpinOptSpaceV", "SpinOpt2Top",  "SpinOpt2Left"};

bool Named(CControlUI *control, const char *name) { return control && control->GetName() == name; }

// Texts are counted as the platform's wide strings count them: in UTF-16 units.
int Utf16Length(const std::string &text) {
  // The UTF-8 text is converted first because its byte count would be too high: two Chinese
  // characters take six bytes but count as 2.
  return static_cast<int>(
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size());
}

} // namespace

// The whole dialog runs inside the constructor, which returns only once the window has closed;
// results are found in the box. The members are set first because creating the window already
// reads the skin id and the anchor. The box is told that its settings are closed even when the
// window could not be created.
DlgTemplateConfig::DlgTemplateConfig(ControlDrawer *box, int left, int top, int right, int bottom,
                                     int skinId, int nextQuestionNumber)
    : m_pBox(box), m_rcAnchor{left, top, right, bottom}, m_nSkinId(skinId),
      m_nNextQuestion(nextQuestionNumber) {
  CPaintManagerUI *boxManager = box ? box->GetManager() : nullptr;
  HWND owner = boxManager ? boxManager->GetPaintWindow() : nullptr;
  if (box && Create(owner, _T("templateConfig"), WS_POPUP, WS_EX_TOOLWINDOW))
    ShowModal();
  if (box)
    box->SetSettingsOpen(false);
}

DlgTemplateConfig::~DlgTemplateConfig() = default;

CDuiString DlgTemplateConfig::GetSkinFile() {
  CDuiString file;
  file.Format("%d", m_nSkinId);
  return file;
}

// Supplies the spin box class that the skins name. FindSpin and the arrow and edit tests rely on
// these being real CSpinControl objects.
CControlUI *DlgTemplateConfig::CreateControl(LPCTSTR pstrClass) {
  if (std::strcmp(pstrClass, "CSpinControl") == 0)
    return new CSpinControl;
  return nullptr;
}

LRESULT DlgTemplateConfig::ResponseDefaultKeyEvent(WPARAM wParam) {
  // Escape does not close it: only its own buttons do, so each close path stores what it must.
  return wParam == VK_ESCAPE ? 1 : 0;
}

LRESULT DlgTemplateConfig::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam,
                                               BOOL &bHandled) {
  if (uMsg == WM_KILLFOCUS) {
    bHandled = TRUE;
    return OnKillFocus();
  }
  return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
}

LRESULT DlgTemplateConfig::OnKillFocus() { return 0; } // stays open without the focus

// ---- control access --------------------------------------------------------------------

void DlgTemplateConfig::SetControlInt(const char *name, int value) {
  SetControlText(name, std::to_string(value));
}

// A name missing from the current skin is passed over, so the shared code can fill controls that
// only one of the forms has.
void DlgTemplateConfig::SetControlText(const char *name, const std::string &text) {
  if (CControlUI *control = m_PaintManager.FindControl(name))
    control->SetText(text.c_str());
}

// Reads leading digits only: "12a" gives 12, while "", "-5" and a missing control give 0. The cap
// at 1,000,000,000 is applied at each digit, so a long entry cannot overflow the int.
int DlgTemplateConfig::GetControlInt(const char *name) {
  const std::string text = GetControlText(name);
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    value = std::min<long long>(value * 10 + (c - '0'), 1'000'000'000);
  }
  return static_cast<int>(value);
}

std::string DlgTemplateConfig::GetControlText(const char *name) {
  CControlUI *control = m_PaintManager.FindControl(name);
  return control ? control->GetText() : std::string();
}

CSpinControl *DlgTemplateConfig::FindSpin(const char *name) {
  return dynamic_cast<CSpinControl *>(m_PaintManager.FindControl(name));
}

// The arrows have the same names in each spin box, so a matching name counts only if some ancestor
// is a spin box.
bool DlgTemplateConfig::IsSpinArrow(CControlUI *sender) {
  if (!Named(sender, "ButtonUp") && !Named(sender, "ButtonDown"))
    return false;
  for (CControlUI *parent = sender->GetParent(); parent; parent = parent->GetParent())
    if (dynamic_cast<CSpinControl *>(parent))
      return true;
  return false;
}

// Same test as IsSpinArrow, for the number field inside a spin box.
bool DlgTemplateConfig::IsSpinEdit(CControlUI *sender) {
  if (!Named(sender, "EditNum"))
    return false;
  for (CControlUI *parent = sender->GetParent(); parent; parent = parent->GetParent())
    if (dynamic_cast<CSpinControl *>(parent))
      return true;
  return false;
}

// ---- filling the forms -----------------------------------------------------------------

void DlgTemplateConfig::InitWindow() {
  PlaceBesideBox();
  switch (m_nSkinId) {
  case SKIN_CHOICE_SETTINGS:
    InitBatch();
    break;
  case SKIN_NUMBER_SETTINGS:
    InitBoxSettings();
    break;
  case SKIN_OPTION_SETTINGS:
    InitOptionQuestion();
    break;
  default:
    break;
  }
}

// Puts the window to the right of the anchor with the bottoms level, then moves it into the
// holder's area. With an anchor ending at (300, 400), a 200 by 150 window and a holder of 450 by
// 600 at the origin, it starts at (300, 250); 300 + 200 passes 450, so x becomes 250.
void DlgTemplateConfig::PlaceBesideBox() {
  const RECT window = GetWindowRect();
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  RECT parent{};
  if (CControlUI *holder = m_pBox->GetParent())
    parent = holder->GetPos();
  int x = m_rcAnchor.right;
  int y = m_rcAnchor.bottom - height;
  x = std::max<int>(x, parent.left);
  y = std::max<int>(y, parent.top);
  if (parent.bottom < m_rcAnchor.bottom)
    y = parent.bottom - height;
  // Checked after the left edge, so a window wider than the holder ends at its right edge and
  // sticks out on the left.
  if (x + width > parent.right)
    x = parent.right - width;
  // The numbers are in the box window's view; the window is placed on the screen.
  POINT pt{x, y};
  if (CPaintManagerUI *boxManager = m_pBox->GetManager())
    ClientToScreen(boxManager->GetPaintWindow(), &pt);
  MoveWindow(pt.x, pt.y, width, height, false);
}

// With no columns the current message stays as it is.
void DlgTemplateConfig::ShowQuestionCount() {
  const int columns = m_pBox->CountColumns();
  if (columns <= 0)
    return;
  CDuiString text;
  text.Format("提示：一共框选了%d道选择题", columns);
  ShowMessage(text, kCountColour);
}

void DlgTemplateConfig::InitBatch() {
  // Read before the renumbering below, so it is still 0 for a box numbered just now; the later
  // lines then use m_nNextQuestion, the same number the box was given.
  const int firstNumber = m_pBox->GetFirstQuestionNumber();
  if (m_pBox->CountColumns() > 0) {
    ShowQuestionCount();
    if (firstNumber == 0)
      m_pBox->RenumberQuestions(m_nNextQuestion);
  }
  SetControlInt("editNum0", firstNumber != 0 ? firstNumber : m_nNextQuestion);

  _BOX_LAYOUT layout = m_pBox->GetLayout();
  const bool manual = (layout.bManual & 0xFF) == 1;
  // A box the analysis found no bubbles in opens on the manual tab with no questions and no
  // layout confirmed there: it is numbered as a new box is, not from the layout's default 1-4.
  _BOX_LAYOUT confirmed;
  const bool unconfirmed = m_pBox->CountColumns() == 0 && !m_pBox->GetConfirmedLayout(confirmed);
  // Starting values go only into a box that is not manual, or is manual but has neither questions
  // nor a confirmed layout. Other manual boxes keep their own.
  if (!manual || unconfirmed) {
    // The distance between first and last number, so 4 means five questions: starting at 21, the
    // range is 21 to 25.
    int span = 4;
    // Takes over the grid and the number of questions of the last confirmed choice box, but not
    // its numbers: after 6 to 10 the span is 4 again. A layout without width or height is not
    // used.
    if ((g_lastBoxLayout.bManual & 0xFF) == 1 && g_lastBoxLayout.nWidth > 0 &&
        g_lastBoxLayout.nHeight > 0) {
      const _BOX_LAYOUT &last = g_lastBoxLayout;
      layout.nDirection = last.nDirection;
      layout.nOptionCount = last.nOptionCount;
      layout.nHeight = last.nHeight;
      layout.nWidth = last.nWidth;
      layout.nSpaceH = last.nSpaceH;
      layout.nSpaceV = last.nSpaceV;
      layout.nTop = last.nTop;
      layout.nLeft = last.nLeft;
      span = last.nLastIndex - last.nFirstIndex;
    }
    layout.nFirstIndex = firstNumber != 0 ? firstNumber : m_nNextQuestion;
    layout.nLastIndex = layout.nFirstIndex + span;
    // Stored in the box at once, because ReadManualLayout and the direction buttons start from the
    // box's layout. The manual flag is left alone here; ConfirmManualLayout sets it.
    m_pBox->SetLayout(layout);
  }
  ShowLayout(layout, true);
  if (manual)
    SwitchToManualTab();
  ShowRecognitionParams();
}

void DlgTemplateConfig::InitBoxSettings() {
  _BOX_LAYOUT layout = m_pBox->GetLayout();
  const bool manual = (layout.bManual & 0xFF) == 1;
  // A box the analysis found no bubbles in opens on the manual tab with no questions and no
  // layout confirmed there: it is numbered as a new box is, not from the layout's default 1-4.
  _BOX_LAYOUT confirmed;
  const bool unconfirmed = m_pBox->CountColumns() == 0 && !m_pBox->GetConfirmedLayout(confirmed);
  // Same condition as in InitBatch, but a number box gets fixed values for the option count and
  // both gaps and takes nothing from g_lastBoxLayout. Its sizes and margins stay.
  if (!manual || unconfirmed) {
    layout.nOptionCount = 10;
    layout.nSpaceH = 10;
    layout.nSpaceV = 10;
    m_pBox->SetLayout(layout);
  }
  ShowLayout(layout, false);
  if (manual)
    SwitchToManualTab();
  ShowRecognitionParams();
}

void DlgTemplateConfig::ShowLayout(const _BOX_LAYOUT &layout, bool choice) {
  if (choice) {
    SetControlInt("EditStart", layout.nFirstIndex);
    SetControlInt("EditEnd", layout.nLastIndex);
    const bool vertical = layout.nDirection != 0;
    if (auto *option =
            dynamic_cast<COptionUI *>(m_PaintManager.FindControl(vertical ? "OptionV" : "OptionH")))
      option->Selected(true, false);
    ShowDirectionPicture(vertical);
  }
  if (CSpinControl *count = FindSpin("SpinOptNum")) {
    // A choice question may have 2 to 10 options, a number column 4 to 15.
    count->SetMinValue(choice ? 2 : 4);
    count->SetMaxValue(choice ? 10 : 15);
  }
  SetControlInt("SpinOptNum", layout.nOptionCount);
  // Must keep the order of kSizeSpins, since values and controls are paired by position;
  // ReadManualLayout relies on the same order. A swap would compile and put, say, the height into
  // the width field.
  const int sizes[] = {layout.nHeight, layout.nWidth, layout.nSpaceH,
                       layout.nSpaceV, layout.nTop,   layout.nLeft};
  for (std::size_t i = 0; i < std::size(kSizeSpins); ++i) {
    if (CSpinControl *spin = FindSpin(kSizeSpins[i]))
      spin->SetMinValue(0);
    SetControlInt(kSizeSpins[i], sizes[i]);
  }
}

// The rectangle carries two ranges, which the form shows as a start and an extent: left 100 and
// right 105 appear as 100 and 5. ApplyRecognition does the reverse.
void DlgTemplateConfig::ShowRecognitionParams() {
  int cluster1 = 0;
  int cluster2 = 0;
  RECT size{};
  m_pBox->GetRecognitionParams(cluster1, cluster2, size);
  SetControlInt("ClusterPara1", cluster1);
  SetControlInt("ClusterPara2", cluster2);
  SetControlInt("rectangleSize1", size.left);
  SetControlInt("rectangleSize2", size.right - size.left);
  SetControlInt("rectangleSize3", size.top);
  SetControlInt("rectangleSize4", size.bottom - size.top);
}

void DlgTemplateConfig::SwitchToManualTab() {
  // While this is set, the "selectchanged" handler skips both the question and the rebuild, so
  // merely opening the window does not replace the box's options.
  m_bInitializing = true;
  if (auto *advance = dynamic_cast<COptionUI *>(m_PaintManager.FindControl("optAdvanceCfg")))
    advance->Selected(true); // its "selectchanged" shows the tab, asking nothing
  m_bInitializing = false;
}

// Splits the text that OnOptionNotify stores, the index and the group with a line break between
// them. "12\nA" gives 12 and A; without a break everything is the index and the group stays empty;
// text after a second break is not shown.
void DlgTemplateConfig::InitOptionQuestion() {
  const std::string value = m_pBox->GetValueText();
  const std::size_t firstEnd = value.find('\n');
  std::string index = value.substr(0, firstEnd);
  std::string group;
  if (firstEnd != std::string::npos) {
    const std::size_t secondEnd = value.find('\n', firstEnd + 1);
    group = value.substr(firstEnd + 1, secondEnd == std::string::npos ? std::string::npos
                                                                      : secondEnd - firstEnd - 1);
  }
  SetControlText("editIndex", index);
  SetControlText("editGroup", group);
}

// ---- notifications ---------------------------------------------------------------------

void DlgTemplateConfig::Notify(TNotifyUI &msg) {
  if (!msg.pSender)
    return;
  switch (m_nSkinId) {
  case SKIN_CHOICE_SETTINGS:
    OnChoiceNotify(msg);
    break;
  case SKIN_NUMBER_SETTINGS:
    OnNumberNotify(msg);
    break;
  case SKIN_OPTION_SETTINGS:
    OnOptionNotify(msg);
    break;
  default:
    break;
  }
}

void DlgTemplateConfig::OnChoiceNotify(TNotifyUI &msg) { OnLayoutFormNotify(msg, true); }

void DlgTemplateConfig::OnNumberNotify(TNotifyUI &msg) { OnLayoutFormNotify(msg, false); }

// Page 1 of the tabs is the manual one. A skin without tabs counts as being on the basic tab. The
// cast is there because the lookup is called on a non-const manager.
bool DlgTemplateConfig::OnManualTab() const {
  auto *tabs = dynamic_cast<CTabLayoutUI *>(
      const_cast<CPaintManagerUI &>(m_PaintManager).FindControl("tabs"));
  return tabs && tabs->GetCurSel() == 1;
}

// Handles both two-tab forms. Clicks are sorted by the open tab first, because the OK button, the
// title's close button and the spin arrows act differently on each. Fields of the manual tab take
// effect when they lose the focus, those of the basic tab when the setting button or an arrow is
// clicked.
void DlgTemplateConfig::OnLayoutFormNotify(TNotifyUI &msg, bool choice) {
  CControlUI *sender = msg.pSender;
  if (msg.sType == DUI_MSGTYPE_CLICK) {
    if (OnManualTab()) {
      if (IsSpinArrow(sender)) {
        // Rebuild is given no layout, so the new values must be in the box before it is called.
        m_pBox->SetLayout(ReadManualLayout(choice));
        Rebuild(choice);
      } else if (Named(sender, "OkBtn") || Named(sender, "TitleShut")) {
        // Confirms the layout held by the box, where the arrows, the edited fields and the
        // direction buttons have put their values.
        ConfirmManualLayout(choice);
        Close(IDOK);
      }
      return;
    }
    if (Named(sender, "OkBtn") || Named(sender, "TitleShut"))
      Close(IDOK);
    else if (Named(sender, "defaultBtn"))
      ApplyDefaults(choice);
    else if (Named(sender, "SettingBtn") || IsSpinArrow(sender)) {
      // The button turns grey once pressed and comes back with the next text change. An arrow
      // applies the values by itself and leaves the button as it is.
      if (Named(sender, "SettingBtn"))
        EnableSettingButton(false);
      ApplyRecognition(choice);
    }
  } else if (msg.sType == DUI_MSGTYPE_TEXTCHANGED) {
    EnableSettingButton(true);
  } else if (msg.sType == DUI_MSGTYPE_KILLFOCUS) {
    // The question range exists only on the choice form; the spin fields are on both.
    const bool rangeEdit = choice && (Named(sender, "EditStart") || Named(sender, "EditEnd"));
    if (!OnManualTab() || !(rangeEdit || IsSpinEdit(sender)))
      return;
    ClearMessage();
    // May correct the two fields themselves, so it has to run before they are read into the
    // layout.
    if (rangeEdit)
      CheckQuestionRange();
    const _BOX_LAYOUT layout = ReadManualLayout(choice);
    m_pBox->SetLayout(layout);
    _BOX_LAYOUT confirmed;
    // Before the manual tab was ever closed there is nothing to compare with: rebuild.
    if (!m_pBox->GetConfirmedLayout(confirmed) || !layout.SameLayout(confirmed))
      Rebuild(choice);
  } else if (msg.sType == DUI_MSGTYPE_SELECTCHANGED) {
    auto *tabs = dynamic_cast<CTabLayoutUI *>(m_PaintManager.FindControl("tabs"));
    // Going back to the basic tab only changes the view; the box is not touched.
    if (Named(sender, "optBasicCfg")) {
      if (tabs)
        tabs->SelectItem(0);
    } else if (Named(sender, "optAdvanceCfg")) {
      // Not asked while the window is being filled, since the switch then comes from
      // SwitchToManualTab and not from the user.
      const bool yes = m_bInitializing ||
                       ::MessageBox(GetHWND(), "切换手动添加将清空自动识别的选项，请确认是否继续？",
                                    "提示", MB_YESNO | MB_ICONQUESTION) == IDYES;
      // The option button is already selected when the question appears, so a refusal has to
      // select the basic one again. The page itself has not been switched yet.
      if (!yes) {
        if (auto *basic = dynamic_cast<COptionUI *>(m_PaintManager.FindControl("optBasicCfg")))
          basic->Selected(true);
        return;
      }
      if (tabs)
        tabs->SelectItem(1);
      // After the user's consent the options are built anew from the layout.
      if (!m_bInitializing)
        Rebuild(choice);
      EnableSettingButton(true);
    } else if (choice && (Named(sender, "OptionH") || Named(sender, "OptionV"))) {
      const bool vertical = Named(sender, "OptionV");
      if (OnManualTab()) {
        // Starts from the box's layout rather than the fields, so only the direction changes. On
        // the basic tab nothing is stored and just the picture follows.
        _BOX_LAYOUT layout = m_pBox->GetLayout();
        layout.nDirection = vertical ? 1 : 0;
        m_pBox->SetLayout(layout);
        Rebuild(choice);
      }
      ShowDirectionPicture(vertical);
      ClearMessage();
    }
  }
}

void DlgTemplateConfig::ApplyDefaults(bool choice) {
  // Two ranges of 100 to 105, which the form shows as 100, 5, 100 and 5.
  const RECT defaults{100, 100, 105, 105};
  const int result = choice ? m_pBox->SetChoiceSettings(8, 1, defaults)
                            : m_pBox->SetNumberSettings(8, 1, defaults);
  if (result < 0) {
    ShowMessage("错误：设置参数失败");
    return;
  }
  // Read back from the box, so the fields show what it now holds; after a failure they keep the
  // user's entries.
  ShowRecognitionParams();
  ClearMessage();
}

void DlgTemplateConfig::ApplyRecognition(bool choice) {
  int first = 0;
  if (choice) {
    // Checked before the analysis: a refused number must not leave the questions re-analysed
    // and unnumbered.
    first = GetControlInt("editNum0");
    if (first <= 0 || first > kLastQuestion) {
      ShowMessage("错误：请输入大于 0 且小于等于 900 的整数题号");
      return;
    }
  }
  const int c1 = GetControlInt("ClusterPara1");
  const int c2 = GetControlInt("ClusterPara2");
  const int s1 = GetControlInt("rectangleSize1");
  const int s2 = GetControlInt("rectangleSize2");
  const int s3 = GetControlInt("rectangleSize3");
  const int s4 = GetControlInt("rectangleSize4");
  // The fields give a start and an extent for each direction, while RECT wants left, top, right,
  // bottom; hence s1 and s3 come first. Entries 100, 5, 100, 5 become {100, 100, 105, 105}.
  const RECT size{s1, s3, s1 + s2, s3 + s4};
  const int result =
      choice ? m_pBox->SetChoiceSettings(c1, c2, size) : m_pBox->SetNumberSettings(c1, c2, size);
  if (result < 0) {
    ShowMessage("错误：设置识别参数失败");
    return;
  }
  _BOX_LAYOUT layout = m_pBox->GetLayout();
  // Cleared only after the recognition has accepted the values: the next opening then stays on the
  // basic tab instead of switching to the manual one.
  layout.bManual = 0;
  m_pBox->SetLayout(layout);
  if (!choice) {
    ClearMessage();
    return;
  }
  // Shown before the renumbering, so that a failure there replaces the count with its error.
  ShowQuestionCount();
  if (m_pBox->RenumberQuestions(first) < 0)
    ShowMessage("错误：设置题号失败");
}

// Corrects the two fields step by step, each step working on the result of the one before. An
// entry of 5 to 20 spans more than ten numbers and ends as 5 to 14. An entry of 950 to 3 first
// becomes 950 to 950 and then, being above the limit, 899 to 900.
void DlgTemplateConfig::CheckQuestionRange() {
  int first = GetControlInt("EditStart");
  int last = GetControlInt("EditEnd");
  if (last < first) {
    ShowMessage("结束题号不能小于起始题号。");
    SetControlText("EditEnd", GetControlText("EditStart"));
    last = first;
  }
  if (last > kLastQuestion || first > kLastQuestion) {
    ShowMessage("请输入大于 0 且小于等于 900 的整数题号。");
    first = kLastQuestion - 1;
    last = kLastQuestion;
    SetControlInt("EditStart", first);
    SetControlInt("EditEnd", last);
  }
  // Comes before the length check so that 0 to 10 becomes 1 to 10, which is exactly ten numbers
  // and is accepted.
  if (first == 0) {
    first = 1;
    SetControlInt("EditStart", first);
  }
  if (last == 0) {
    last = 1;
    SetControlInt("EditEnd", last);
  }
  if (last - first >= kLongestRange) {
    ShowMessage("题号范围最大值为连续10个题号。");
    SetControlInt("EditEnd", std::min(first + kLongestRange - 1, kLastQuestion));
  }
}

_BOX_LAYOUT DlgTemplateConfig::ReadManualLayout(bool choice) {
  // Starting from the box's layout keeps what the form does not show, such as the manual flag and,
  // for number boxes, the question range and direction.
  _BOX_LAYOUT layout = m_pBox->GetLayout();
  if (choice) {
    layout.nFirstIndex = GetControlInt("EditStart");
    layout.nLastIndex = GetControlInt("EditEnd");
    auto *vertical = dynamic_cast<COptionUI *>(m_PaintManager.FindControl("OptionV"));
    layout.nDirection = vertical && vertical->IsSelected() ? 1 : 0;
  }
  layout.nOptionCount = GetControlInt("SpinOptNum");
  int *sizes[] = {&layout.nHeight, &layout.nWidth, &layout.nSpaceH,
                  &layout.nSpaceV, &layout.nTop,   &layout.nLeft};
  for (std::size_t i = 0; i < std::size(kSizeSpins); ++i)
    *sizes[i] = GetControlInt(kSizeSpins[i]);
  return layout;
}

int DlgTemplateConfig::Rebuild(bool choice) {
  return choice ? m_pBox->RebuildChoice() : m_pBox->RebuildNumber();
}

// Marks the box as manual, so its next opening goes to the manual tab, and keeps a second copy as
// the confirmed layout with which later edits are compared. Only choice boxes update
// g_lastBoxLayout, so a number box's sizes never become the start of a choice box.
void DlgTemplateConfig::ConfirmManualLayout(bool choice) {
  _BOX_LAYOUT layout = m_pBox->GetLayout();
  layout.bManual = 1;
  m_pBox->SetLayout(layout);
  m_pBox->SetConfirmedLayout(layout);
  if (choice)
    g_lastBoxLayout = layout;
}

void DlgTemplateConfig::OnOptionNotify(TNotifyUI &msg) {
  CControlUI *sender = msg.pSender;
  if (msg.sType == DUI_MSGTYPE_SETFOCUS) {
    if (Named(sender, "editIndex") || Named(sender, "editGroup"))
      ClearMessage();
    return;
  }
  if (msg.sType != DUI_MSGTYPE_CLICK)
    return;
  // Both ways out store nothing, so the box keeps its old text.
  if (Named(sender, "TitleShut") || Named(sender, "CancelBtn")) {
    Close(IDCANCEL);
    return;
  }
  if (!Named(sender, "SettingBtn"))
    return;
  const std::string index = GetControlText("editIndex");
  const std::string group = GetControlText("editGroup");
  // The first rule broken decides the message and the window stays open. The limits themselves are
  // allowed: an index of 8 units passes, one of 9 is refused.
  if (Utf16Length(index) > kLongestIndex)
    ShowMessage("提示：题号超过长度，最大长度为8个字符");
  else if (index.empty())
    ShowMessage("提示：题号不能为空");
  else if (Utf16Length(group) > kLongestGroup)
    ShowMessage("提示：题组名称超过长度，最大长度为16个字符");
  else if (group.empty())
    ShowMessage("提示：题组名称不能为空");
  else {
    // The line break is the separator at which InitOptionQuestion splits the text when the window
    // opens again.
    m_pBox->SetValueText(index + "\n" + group);
    Close(IDOK);
  }
}

// ---- looks -----------------------------------------------------------------------------

void DlgTemplateConfig::EnableSettingButton(bool enable) {
  // Does nothing on a skin without this button.
  if (CControlUI *button = m_PaintManager.FindControl("SettingBtn")) {
    button->SetEnabled(enable);
    button->SetBkColor(enable ? kSettingOn : kSettingOff);
  }
}

void DlgTemplateConfig::ShowDirectionPicture(bool vertical) {
  if (CControlUI *picture = m_PaintManager.FindControl("ImageChoice"))
    picture->SetBkImage(vertical ? kVerticalPicture : kHorizontalPicture);
}

void DlgTemplateConfig::ShowMessage(const std::string &text, DWORD colour) {
  // Each tab has its own label, and the one on the tab open at the moment of the call is used. The
  // count InitBatch shows before it switches tabs therefore lands on the basic tab.
  const char *name = m_nSkinId == SKIN_OPTION_SETTINGS ? "msgLabel"
                     : OnManualTab()                   ? "msgLabel2"
                                                       : "msgLabel1";
  if (auto *label = dynamic_cast<CLabelUI *>(m_PaintManager.FindControl(name))) {
    label->SetTextColor(colour);
    label->SetText(text.c_str());
  }
}
