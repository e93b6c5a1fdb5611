/*
 * Passes each desktop request to the matching function in CurrentProviders(). Message boxes,
 * dialogs, the clipboard and URLs take a copy of the provider on the calling thread, then run it
 * through InvokeOnUiThread and return its answer. Starting and ending a process call the provider
 * directly on the caller's thread.
 */
#include <win/desktop.h>
#include <win/message_queue.h>

int DismissedAnswer(UINT type) {
  // The mask drops the icon and modality bits: MB_YESNO with MB_ICONQUESTION is 0x24, and masking
  // with 0xF leaves 4, so the answer is IDNO.
  switch (type & MB_TYPEMASK) {
  case MB_OKCANCEL:
  case MB_YESNOCANCEL:
  case MB_RETRYCANCEL:
    return IDCANCEL;
  case MB_YESNO:
    return IDNO;
  case MB_ABORTRETRYIGNORE:
    return IDABORT;
  default:
    return IDOK;
  }
}

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // A null text or caption becomes an empty string before the provider sees it.
  MessageBoxRequest request{owner, text ? text : "", caption ? caption : "", type};
  auto provider = CurrentProviders().messageBox;
  return InvokeOnUiThread([&] { return provider(request); });
}

std::optional<std::string> ShowOpenFileDialog(const OpenFileRequest &request) {
  auto provider = CurrentProviders().openFile;
  return InvokeOnUiThread([&] { return provider(request); });
}

std::optional<std::string> ShowChooseFolderDialog(const ChooseFolderRequest &request) {
  auto provider = CurrentProviders().chooseFolder;
  return InvokeOnUiThread([&] { return provider(request); });
}

bool SetClipboardText(const std::string &text) {
  auto provider = CurrentProviders().setClipboardText;
  return InvokeOnUiThread([&] { return provider(text); });
}

std::optional<std::string> GetClipboardText() {
  auto provider = CurrentProviders().clipboardText;
  return InvokeOnUiThread([&] { return provider(); });
}

bool OpenUrl(const std::string &url) {
  auto provider = CurrentProviders().openUrl;
  return InvokeOnUiThread([&] { return provider(url); });
}

ProcessOutcome StartProcess(const ProcessRequest &request) {
  return CurrentProviders().startProcess(request);
}

void ExitProcess(UINT exitCode) { CurrentProviders().exitProcess(exitCode); }
