// The remembered password of the sign-in dialog. It is kept in LoginPass sealed with
// AES-256-GCM under a per-user key in its own file (readable by the user alone), so the
// settings never hold it in clear.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// $XDG_CONFIG_HOME/varnel/login.key: 32 random bytes, mode 0600.
std::filesystem::path RememberedPasswordKeyFile();

// The bytes to store for the password; nothing when no key can be had (then nothing is
// remembered). A key file that others could read is replaced by a new one.
std::optional<std::string> SealRememberedPassword(std::string_view password);
// The password back from stored bytes; nothing for bytes this user's key did not seal.
std::optional<std::string> OpenRememberedPassword(std::string_view sealed);
