// The calls the programs make for message boxes, dialogs, the clipboard, URLs, processes
// and ending the process. Dialogs run on the UI thread: from any other thread they go
// through a blocking hand-off.
#pragma once

#include <win/providers.h>
#include <win/types.h>

#include <optional>
#include <string>

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
inline constexpr UINT MB_TYPEMASK = 0xF;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_ICONMASK = 0xF0;
inline constexpr UINT MB_SYSTEMMODAL = 0x1000;
inline constexpr UINT MB_TOPMOST = 0x40000;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The button pressed (IDOK, IDYES, ...).
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// The answer a box gives when it is dismissed without a choice: Cancel, else No, else OK.
int DismissedAnswer(UINT type);

// The chosen path, or nothing when cancelled.
std::optional<std::string> ShowOpenFileDialog(const OpenFileRequest &request);
std::optional<std::string> ShowChooseFolderDialog(const ChooseFolderRequest &request);

bool SetClipboardText(const std::string &text);
std::optional<std::string> GetClipboardText();
bool OpenUrl(const std::string &url);

// Starts a program from an argument vector (never through a shell); see ProcessRequest.
ProcessOutcome StartProcess(const ProcessRequest &request);

// Ends the process through the exit provider. Only a test provider returns.
void ExitProcess(UINT exitCode);
