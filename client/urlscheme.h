// Launch by URL: the program registers itself for this user as the handler of its scheme,
// so that a web page's link starts it with the URL as its one argument.
#pragma once

#include <filesystem>
#include <string>

// The desktop entry that names the program as the scheme's handler.
std::string UrlSchemeDesktopEntry(const std::filesystem::path &program);

// Writes $XDG_DATA_HOME/applications/varnel-url.desktop (when it differs) and makes it the
// scheme's default in $XDG_CONFIG_HOME/mimeapps.list unless another handler is the default
// there. Whether the entry is in place.
bool InstallUrlSchemeHandler(const std::filesystem::path &program);
