// How a program reaches the source manager: by library and entry-point name, as it would
// load a library at run time. The loader is replaceable so that a test can make the manager
// unreachable.
#pragma once

#include <functional>
#include <string>

#include <twain/twain.h>

namespace twain {

inline constexpr char kManagerLibrary[] = "twain_32.dll";
inline constexpr char kManagerEntry[] = "DSM_Entry";

// The entry point, or null when the library or the entry cannot be found.
DSMENTRYPROC LoadManagerEntry(const std::string &library, const std::string &entry);

using ManagerLoader = std::function<DSMENTRYPROC(const std::string &, const std::string &)>;
// Replaces the loader; an empty one restores the default. Returns the previous one.
ManagerLoader SetManagerLoader(ManagerLoader loader);

} // namespace twain
