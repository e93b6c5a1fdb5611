// The dialogs of the source manager and its sources, as replaceable providers: the source's
// own dialog shown when it is enabled with its user interface (scan or cancel), and the
// manager's choice of a source. Tests script both.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <win/types.h>

namespace twain {

struct SourceDialogRequest {
  HWND parent = nullptr;
  std::string productName;
};

enum class SourceDialogAnswer { Scan, Cancel };

struct SelectSourceRequest {
  HWND parent = nullptr;
  std::vector<std::string> productNames; // in list order
  int defaultIndex = 0;
};

struct DialogProviders {
  std::function<SourceDialogAnswer(const SourceDialogRequest &)> sourceDialog;
  // The chosen index, or nothing when the user cancelled.
  std::function<std::optional<int>(const SelectSourceRequest &)> selectSource;
};

// The providers in force; empty members of a replacement keep the defaults. The default
// source dialog asks through a message box; the default choice is the default source.
DialogProviders CurrentDialogProviders();
DialogProviders SetDialogProviders(DialogProviders providers); // returns the previous set

class ScopedDialogProviders {
public:
  explicit ScopedDialogProviders(DialogProviders providers)
      : m_previous(SetDialogProviders(std::move(providers))) {}
  ~ScopedDialogProviders() { SetDialogProviders(std::move(m_previous)); }
  ScopedDialogProviders(const ScopedDialogProviders &) = delete;
  ScopedDialogProviders &operator=(const ScopedDialogProviders &) = delete;

private:
  DialogProviders m_previous;
};

} // namespace twain
