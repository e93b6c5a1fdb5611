/*
 * Keeps the process's current pair of dialog callbacks behind one mutex and hands them out as
 * copies, so a caller runs a dialog without holding the lock. Setting new callbacks swaps the
 * whole set and returns the old one, which the caller can put back later.
 */
#include <twain/source_dialog.h>

#include <mutex>
#include <utility>

#include <win/desktop.h>

namespace twain {

namespace {

SourceDialogAnswer AskWithMessageBox(const SourceDialogRequest &request) {
  const std::string text = request.productName + "\n\n放好纸张后点击“确定”开始扫描。";
  const int answer = MessageBox(request.parent, text.c_str(), request.productName.c_str(),
                                MB_OKCANCEL | MB_ICONQUESTION);
  return answer == IDOK ? SourceDialogAnswer::Scan : SourceDialogAnswer::Cancel;
}

std::optional<int> ChooseDefault(const SelectSourceRequest &request) {
  if (request.productNames.empty())
    return std::nullopt;
  return request.defaultIndex;
}

DialogProviders Defaults() { return {AskWithMessageBox, ChooseDefault}; }

std::mutex g_mutex;
DialogProviders g_providers = Defaults();

} // namespace

DialogProviders CurrentDialogProviders() {
  std::lock_guard lock(g_mutex);
  return g_providers;
}

DialogProviders SetDialogProviders(DialogProviders providers) {
  DialogProviders defaults = Defaults();
  // Calling an empty std::function throws, so gaps are filled before the set is stored and
  // g_providers holds a callable in both members.
  if (!providers.sourceDialog)
    providers.sourceDialog = defaults.sourceDialog;
  if (!providers.selectSource)
    providers.selectSource = defaults.selectSource;
  std::lock_guard lock(g_mutex);
  return std::exchange(g_providers, std::move(providers));
}

} // namespace twain
