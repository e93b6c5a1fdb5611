/*
 * Fills the settings controls from the registry when the page is activated and writes them back
 * when the user saves. The list on the page picks the tab, and the save button acts on whichever
 * tab is showing. Label margins live in m_vecLabelSizes, where the preset combo's index is also
 * the index into the vector, so the two must keep the same order. The update check, log upload and
 * password change go through one helper that shows the overlay and disables the button while the
 * work is on its way.
 */
#include <content/contentconfig.h>

#include <control/printlabels.h>
#include <dlgchangepassword.h>
#include <logupload.h>
#include <network/netwkserver.h>
#include <settings.h>
#include <systemcheck.h>
#include <versioncheck.h>

#include <ui/button.h>
#include <ui/combo.h>
#include <ui/edit.h>

#include <win/desktop.h>
#include <win/folders.h>

#include <json/json.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace DuiLib;

namespace {

enum class Kind { Option, Combo };

// Ties a stored integer to the control that shows it. For an Option the integer is a flag, with
// nonzero meaning selected; for a Combo it is the index of the chosen item.
struct BasicControl {
  const char *value;
  const char *control;
  Kind kind;
};

// The basic tab's integer values in the order they are loaded.
constexpr BasicControl kBasicControls[] = {
    {"LocalNetwk", "OptionNetwk", Kind::Option},
    {"LocalScan", "OptionSaveScan", Kind::Option},
    {"ImageResolutionScale", "ComboResolution", Kind::Combo},
    {"ImageGrayLevel", "ComboGray", Kind::Combo},
    {"Thread", "ComboThread", Kind::Combo},
    {"AnchorCheck", "OptionAnchor", Kind::Option},
    {"MarkAnchorsInPage", "OptionMarkAnchorsInPage", Kind::Option},
    {"ExamViewCheck", "OptionExamView", Kind::Option},
    {"IsDogEar", "OptionDogEar", Kind::Option},
    {"IsMissExam", "OptionMissExam", Kind::Option},
    {"IsRotate", "OptionRotate", Kind::Option},
};

// ... and the order they are saved in.
constexpr const char *kBasicSaveOrder[] = {"LocalNetwk",     "LocalScan",   "ImageResolutionScale",
                                           "ImageGrayLevel", "AnchorCheck", "MarkAnchorsInPage",
                                           "ExamViewCheck",  "Thread",      "IsDogEar",
                                           "IsMissExam",     "IsRotate"};

// Written back when missing, so that later readers find them.
bool WritesDefaultBack(const char *value) {
  // Wrapped in string_view so that the characters are compared; == on two const char pointers
  // would compare addresses.
  return std::string_view(value) == "AnchorCheck" || std::string_view(value) == "MarkAnchorsInPage";
}

// Finds the control for a value name by linear search. Each name in kBasicSaveOrder must also be
// in kBasicControls, because an unknown name yields the first entry and would be saved with that
// control's state.
const BasicControl &BasicControlOf(const char *value) {
  for (const BasicControl &control : kBasicControls)
    if (std::string_view(control.value) == value)
      return control;
  return kBasicControls[0];
}

// A margin edit's text: a whole base-10 integer of 0 or more after optional blanks and a
// sign; empty is 0. A negative margin has no meaning on a label.
std::optional<int> ParseMargin(const std::string &text) {
  // Answered before strtol, which finds no digits in an empty text and would have it refused
  // below.
  if (text.empty())
    return 0;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  char *end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Refuses, in turn, a text without digits, trailing characters, overflow and values outside 0 to
  // INT_MAX. " 7" gives 7 and "-0" gives 0, while "7 ", "12a" and "-3" are refused. Where long is
  // 32 bits wide, as on Windows, a number that is too large shows up through ERANGE.
  if (end == text.c_str() || *end != '\0' || errno == ERANGE || value < 0 || value > INT_MAX)
    return std::nullopt;
  return static_cast<int>(value);
}

// Why a registry write failed, for the user.
std::string WriteFailureReason(int result) {
  // Failures arrive as negated system error codes, so the sign is turned back first: -5 reaches
  // case 5, and -2 falls through to the default and is shown as code 2.
  switch (-result) {
  case 3:
  case 267:
    return "设置文件夹不可用";
  case 5:
    return "没有写入设置的权限";
  case 112:
    return "磁盘空间不足";
  default:
    return "错误代码 " + std::to_string(-result);
  }
}

} // namespace

ContentConfig::ContentConfig(WindowTask *pTask) : ContentBase(603, pTask) {}

DUI_BEGIN_MESSAGE_MAP(ContentConfig, ContentBase)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ListPage", ContentConfig::OnPageSelect)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_ITEMSELECT, "ComboLabelSize", ContentConfig::OnLabelSizeSelect)
DUI_ON_CLICK_CTRNAME("ButtonCheck", ContentConfig::OnCheckSystem)
DUI_ON_CLICK_CTRNAME("ButtonBrowse", ContentConfig::OnBrowse)
DUI_ON_CLICK_CTRNAME("ButtonFinish", ContentConfig::OnSave)
DUI_ON_CLICK_CTRNAME("ButtonUpdate", ContentConfig::OnCheckUpdate)
DUI_ON_CLICK_CTRNAME("ButtonUploadLog", ContentConfig::OnUploadLogs)
DUI_ON_CLICK_CTRNAME("ButtonSubmit", ContentConfig::OnChangePassword)
DUI_END_MESSAGE_MAP()

BOOL ContentConfig::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT &, DWORD) {
  return FALSE;
}

// Adds one combo item and one vector entry per label size in a single pass, which makes the
// combo's index valid for the vector. Activate later replaces the vector with BuiltInLabelPresets,
// so that list has to follow the same order.
int ContentConfig::CreateContent(CContainerUI *pParent) {
  ContentBase::CreateContent(pParent);
  auto *combo = dynamic_cast<CComboUI *>(FindSubControl("ComboLabelSize"));
  for (const _LABEL_SIZE &preset : LabelSizeTable) {
    if (combo) {
      auto *item = new CListLabelElementUI;
      item->SetText(preset.name);
      item->SetFixedHeight(28);
      combo->Add(item);
    }
    m_vecLabelSizes.push_back(preset);
  }
  return 0;
}

bool ContentConfig::Activate() {
  ContentBase::Activate();
  m_pListPage = dynamic_cast<CListUI *>(FindSubControl("ListPage"));
  m_pTablePage = dynamic_cast<CTabLayoutUI *>(FindSubControl("TablePage"));
  // A selection left from an earlier visit is kept; the first tab is chosen just when there is
  // none.
  if (m_pListPage && m_pListPage->GetCurSel() < 0)
    m_pListPage->SelectItem(0, false, false);
  LoadBasicSettings();
  // Starts again from the built-in presets and lays the stored margins over them, so margins held
  // in memory from an earlier visit do not linger. With nothing stored, the built-in margins
  // stand.
  m_vecLabelSizes = BuiltInLabelPresets();
  if (const std::optional<std::string> stored = ReadPrintLabels())
    ApplyStoredMargins(m_vecLabelSizes, *stored);
  return true;
}

void ContentConfig::LoadBasicSettings() {
  // The setting's own entry supplies both the value name and the byte limit for the read.
  const RegistrySetting *dirt = FindRegistrySetting("LocalDirt");
  std::optional<std::string> folder = ReadRegistryText(dirt->name, dirt->maxBytes);
  // Without a stored folder the local application data folder is used and written back at once, so
  // that the registry and the edit agree. If that folder cannot be found either, nothing is
  // written and the edit keeps its text.
  if (!folder) {
    const std::string fallback = win::LocalAppDataFolder().string();
    if (!fallback.empty()) {
      WriteRegistryText(dirt->name, fallback, true);
      folder = fallback;
    }
  }
  if (folder)
    if (CControlUI *edit = FindSubControl("EditDirt"))
      edit->SetText(folder->c_str());

  for (const BasicControl &basic : kBasicControls) {
    const int value = ReadSettingInt(basic.value, WritesDefaultBack(basic.value));
    CControlUI *control = FindSubControl(basic.control);
    // The cast doubles as the null check: a control that is absent or of another class is passed
    // over and the loop goes on.
    if (basic.kind == Kind::Option) {
      if (auto *option = dynamic_cast<COptionUI *>(control))
        option->Selected(value != 0, false);
    } else if (auto *combo = dynamic_cast<CComboUI *>(control)) {
      combo->SelectItem(value, false, false);
    }
  }
}

// Shows the tab with the same index as the chosen list row, so the list and the tab layout must
// keep the same order. The save button appears on tabs 0 and 1, the two that OnSave handles.
void ContentConfig::OnPageSelect(TNotifyUI &) {
  const int index = m_pListPage ? m_pListPage->GetCurSel() : -1;
  if (index < 0 || !m_pTablePage)
    return;
  m_pTablePage->SelectItem(index);
  if (CControlUI *finish = FindSubControl("ButtonFinish"))
    finish->SetVisible(index == 0 || index == 1);
  // Entering the label tab goes back to the first preset, and its margins are filled in directly,
  // so edits typed earlier but not saved are replaced.
  if (index == 1) {
    if (auto *combo = dynamic_cast<CComboUI *>(FindSubControl("ComboLabelSize")))
      combo->SelectItem(0, false, false);
    ShowLabelMargins(0);
  }
}

// For an item selection DuiLib passes the new index in wParam; ShowLabelMargins checks its range.
void ContentConfig::OnLabelSizeSelect(TNotifyUI &msg) {
  ShowLabelMargins(static_cast<int>(msg.wParam));
}

void ContentConfig::ShowLabelMargins(int preset) {
  if (preset < 0 || preset >= static_cast<int>(m_vecLabelSizes.size()))
    return;
  // The order left, top, right, bottom is shared by this array and the edit names below, so one
  // index serves both: side 2 puts unprintable[2] into EditLabelRight.
  const int *margins = m_vecLabelSizes[static_cast<std::size_t>(preset)].setting.unprintable;
  const char *edits[4] = {"EditLabelLeft", "EditLabelTop", "EditLabelRight", "EditLabelBottom"};
  for (int side = 0; side < 4; ++side)
    if (CControlUI *edit = FindSubControl(edits[side]))
      edit->SetText(std::to_string(margins[side]).c_str());
}

void ContentConfig::OnCheckSystem(TNotifyUI &) {
  ShowSystemCheck(m_hWnd, 0, MeasureSystemFigures(DataRootFolder()));
}

void ContentConfig::OnBrowse(TNotifyUI &) {
  ChooseFolderRequest request;
  request.owner = m_hWnd;
  request.title = "选择数据目录";
  // The dialog opens at the folder now in the edit, and a choice changes just the edit's text. The
  // registry is written when the user saves; without a choice the text stays as it was.
  if (CControlUI *edit = FindSubControl("EditDirt")) {
    request.directory = edit->GetText();
    if (const std::optional<std::string> chosen = ShowChooseFolderDialog(request))
      edit->SetText(chosen->c_str());
  }
}

void ContentConfig::OnSave(TNotifyUI &) {
  switch (m_pTablePage ? m_pTablePage->GetCurSel() : -1) {
  case 0:
    SaveBasicSettings();
    break;
  case 1:
    SaveLabelMargins();
    break;
  default:
    break; // the other tabs keep nothing
  }
}

// Tries every write even after one has failed, so some values may be stored although an error is
// reported.
void ContentConfig::SaveBasicSettings() {
  int failure = 0;
  // Keeps the first failure: results of -5 and then -112 are reported as 5.
  auto note = [&failure](int result) {
    if (result < 0 && failure == 0)
      failure = result;
  };
  const std::string folder =
      FindSubControl("EditDirt") ? FindSubControl("EditDirt")->GetText() : std::string();
  // An empty edit is not written, so the folder stored before stays in force.
  if (!folder.empty())
    note(WriteRegistryText("LocalDirt", folder, true));
  for (const char *value : kBasicSaveOrder) {
    const BasicControl &basic = BasicControlOf(value);
    CControlUI *control = FindSubControl(basic.control);
    // Stays 0 if the control is neither an option nor a combo. A combo stores its index, the same
    // number LoadBasicSettings hands to SelectItem: the third item is stored as 2.
    int stored = 0;
    if (auto *option = dynamic_cast<COptionUI *>(control))
      stored = option->IsSelected() ? 1 : 0;
    else if (auto *combo = dynamic_cast<CComboUI *>(control))
      stored = combo->GetCurSel();
    note(WriteRegistryInt(value, stored));
  }
  if (failure < 0)
    ::MessageBox(m_hWnd, ("保存失败：" + WriteFailureReason(failure)).c_str(), "结果",
                 MB_ICONERROR);
  else
    ::MessageBox(m_hWnd, "保存成功", "结果", MB_OK);
}

// Checks all four margins before changing anything, so one bad edit leaves both the preset and the
// registry as they were.
void ContentConfig::SaveLabelMargins() {
  struct Side {
    const char *edit;
    int index; // into unprintable: left, top, right, bottom
    const char *refusal;
  };
  // This order decides which refusal the user sees first: with right and top both wrong, the right
  // one is named. It differs from the storage order, hence the explicit index.
  constexpr Side kSides[] = {{"EditLabelLeft", 0, "左边间隙输入值不合法"},
                             {"EditLabelRight", 2, "右边间隙输入值不合法"},
                             {"EditLabelTop", 1, "上边间隙输入值不合法"},
                             {"EditLabelBottom", 3, "下边间隙输入值不合法"}};
  int margins[4] = {0, 0, 0, 0};
  for (const Side &side : kSides) {
    CControlUI *edit = FindSubControl(side.edit);
    // A missing edit counts as an empty one and gives a margin of 0.
    const std::optional<int> margin = ParseMargin(edit ? std::string(edit->GetText()) : "");
    if (!margin) {
      ::MessageBox(m_hWnd, side.refusal, "", MB_OK);
      return;
    }
    margins[side.index] = *margin;
  }
  auto *combo = dynamic_cast<CComboUI *>(FindSubControl("ComboLabelSize"));
  const int preset = combo ? combo->GetCurSel() : -1;
  // The margins go to the preset chosen in the combo. The write below covers the whole list, so
  // the other presets' margins are stored along with it.
  if (preset >= 0 && preset < static_cast<int>(m_vecLabelSizes.size()))
    std::copy(std::begin(margins), std::end(margins),
              m_vecLabelSizes[static_cast<std::size_t>(preset)].setting.unprintable);
  const int result = WriteRegistryText(kPrintLabelsValue, PrintLabelsText(m_vecLabelSizes), true);
  if (result < 0)
    ::MessageBox(m_hWnd, ("保存失败：" + WriteFailureReason(result)).c_str(), "结果", MB_ICONERROR);
  else
    ::MessageBox(m_hWnd, "保存成功", "结果", MB_OK);
}

void ContentConfig::RunUnderOverlay(const char *text, CControlUI *button, WindowTask::Work work,
                                    WindowTask::Done done) {
  ShowLoading(0, text);
  if (button)
    button->SetEnabled(false);
  // The completion closes the overlay and enables the button before calling done, so a message box
  // shown there does not sit under the overlay. It holds plain pointers to the page and the
  // button, so both must still exist when it runs.
  const int posted = RunAsync(0, std::move(work),
                              [this, button, done = std::move(done)](int argument, int result) {
                                ShowLoading(-1, nullptr);
                                if (button)
                                  button->SetEnabled(true);
                                done(argument, result);
                              });
  // Work that could not be posted has no completion, so the overlay and the button are put back
  // here and done is not called.
  if (posted < 0) {
    ShowLoading(-1, nullptr);
    if (button)
      button->SetEnabled(true);
  }
}

void ContentConfig::OnCheckUpdate(TNotifyUI &msg) {
  RunUnderOverlay(
      "正在检查更新", msg.pSender, [](int) { return RunVersionCheck(1); }, [](int, int) {});
}

void ContentConfig::OnUploadLogs(TNotifyUI &msg) {
  RunUnderOverlay(
      "正在上传日志", msg.pSender, [](int) { return UploadLogs(kLogUploadFiles); },
      [](int, int result) {
        // The no-files result is tested before the general failure, so it keeps its own text even
        // if its value is negative.
        const char *text = result == kLogUploadNoFiles ? "没有发现可上传的日志文件！"
                           : result < 0                ? "日志上传失败!"
                                                       : "日志上传成功!";
        ::MessageBox(nullptr, text, "提示", MB_OK);
      });
}

void ContentConfig::OnChangePassword(TNotifyUI &msg) {
  auto text = [this](const char *name) {
    CControlUI *edit = FindSubControl(name);
    return edit ? std::string(edit->GetText()) : std::string();
  };
  // The edits are read here, before the work is posted, and the work gets copies, so it touches no
  // control.
  const std::string strOld = text("editOld");
  const std::string strNew = text("editNew");
  const std::string strRepeat = text("editRepeat");
  // A null result means that the three entries are acceptable; otherwise it is the text to show,
  // and nothing is sent.
  if (const char *error = PasswordChangeError(strOld, strNew, strRepeat)) {
    ::MessageBox(m_hWnd, error, "提示", MB_OK);
    return;
  }
  // Shared by the work, which fills it, and the completion, which shows it after this method has
  // returned.
  auto message = std::make_shared<std::string>();
  RunUnderOverlay(
      "正在修改密码", msg.pSender,
      [message, strNew, strOld](int) {
        Json::Value reply;
        // The new password goes before the old one in this call.
        return g_NetwkServer->ModifyPassword(*message, strNew.c_str(), strOld.c_str(), reply);
      },
      [this, message](int, int result) {
        // After a failure the edits keep their text for another try; after a success all three are
        // emptied, so no password stays on the page.
        if (result < 0) {
          ::MessageBox(m_hWnd, message->c_str(), "提示", MB_OK);
          return;
        }
        ::MessageBox(m_hWnd, "密码修改成功", "提示", MB_OK);
        for (const char *name : {"editOld", "editNew", "editRepeat"})
          if (CControlUI *edit = FindSubControl(name))
            edit->SetText("");
      });
}
