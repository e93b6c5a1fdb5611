// Where things live: the program's own file and folder, the per-user XDG folders, and the
// folder a program writes beside itself (its own folder when writable, else its state
// folder). Environment values that are not absolute paths are ignored, as XDG asks.
#pragma once

#include <filesystem>
#include <string_view>

namespace win {

// The running program's file (GetModuleFileName) and its folder.
std::filesystem::path ModuleFileName();
std::filesystem::path ProgramFolder();

// The user's home folder: $HOME, else the password database's entry.
std::filesystem::path HomeFolder();
// $XDG_DATA_HOME, default ~/.local/share: the local application-data folder.
std::filesystem::path LocalAppDataFolder();
// $XDG_CONFIG_HOME, default ~/.config.
std::filesystem::path ConfigFolder();
// $XDG_STATE_HOME, default ~/.local/state.
std::filesystem::path StateFolder();
// $TMPDIR, default /tmp.
std::filesystem::path TempFolder();

// Where the program writes what belongs beside it (logs, crash reports, debug folders):
// the program folder when it is writable, else StateFolder()/<program>.
std::filesystem::path WritableProgramFolder(std::string_view program);

} // namespace win
