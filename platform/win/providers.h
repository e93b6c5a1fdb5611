// Everything that reaches the desktop or the operating system's processes goes through a
// replaceable provider, so tests script the answers and record what was shown. The default
// providers use Qt while a QApplication runs and answer as if cancelled otherwise.
#pragma once

#include <win/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct MessageBoxRequest {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT type = 0; // MB_ buttons | MB_ icon | MB_ modality
};

struct OpenFileRequest {
  HWND owner = nullptr;
  std::string title;
  std::string filter;    // Qt filter text such as "Images (*.png *.jpg)"; empty: all files
  std::string directory; // where the dialog starts; empty: its default
};

struct ChooseFolderRequest {
  HWND owner = nullptr;
  std::string title;
  std::string directory;
};

struct ProcessRequest {
  std::vector<std::string> argv; // argv[0] is the program; no shell ever sees these
  std::string workingDirectory;  // empty: the current one
  bool wait = false;             // wait for the process to end
};

struct ProcessOutcome {
  bool started = false;
  int exitCode = -1; // when waited for: the exit status, or -1 when it did not exit normally
  DWORD error = 0;   // why it did not start
};

struct Providers {
  std::function<int(const MessageBoxRequest &)> messageBox;
  std::function<std::optional<std::string>(const OpenFileRequest &)> openFile;
  std::function<std::optional<std::string>(const ChooseFolderRequest &)> chooseFolder;
  std::function<bool(const std::string &)> setClipboardText;
  std::function<std::optional<std::string>()> clipboardText;
  std::function<bool(const std::string &)> openUrl;
  std::function<ProcessOutcome(const ProcessRequest &)> startProcess;
  std::function<void(UINT)> exitProcess;
};

// The providers in force; empty members of a replacement keep the defaults.
Providers CurrentProviders();
Providers DefaultProviders();
Providers SetProviders(Providers providers); // returns the previous set

// Installs providers for its lifetime (tests).
class ScopedProviders {
public:
  explicit ScopedProviders(Providers providers) : m_previous(SetProviders(std::move(providers))) {}
  ~ScopedProviders() { SetProviders(std::move(m_previous)); }
  ScopedProviders(const ScopedProviders &) = delete;
  ScopedProviders &operator=(const ScopedProviders &) = delete;

private:
  Providers m_previous;
};
