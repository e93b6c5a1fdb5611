// The library's daily log file and the notifier through which it reports image-library errors.
#pragma once

#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace quillon {

// Folder that receives what the library writes beside its host program: the executable's
// folder when writable, else $XDG_STATE_HOME/<program>/ (ends with a separator).
std::string HostWritableFolder();

// The library logger "Quillon", created on first use: daily file logs/Quillon_YYYY-MM-DD
// rolling at 00:30, lines "[date time][Quillon][thread] message" ended by CR LF.
std::shared_ptr<spdlog::logger> GetLogger();

// Reports caption and text through the installed notifier (never blocks by default).
void NotifyMessage(const std::string &caption, const std::string &text);

// Why the current call of this thread is refused (as one line): logged, and kept for
// QuillonLastError until the thread's next call into the library clears it.
void Refuse(const std::string &reason);
void ClearRefusal();
std::string Refusal();

} // namespace quillon
