// The one gate for path components that come from outside (an exam number read from a
// barcode or typed, a name from the platform, a file name from a zip or a web page). The
// result is always a single, non-empty component that names something inside its folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace win {

// Longest component produced, in bytes, leaving room for suffixes under NAME_MAX.
inline constexpr std::size_t kMaxComponentBytes = 200;

// Replaces separators, control characters, characters Windows forbids in names (<>:"|?*)
// and invalid UTF-8 bytes with '_', trims surrounding blanks and trailing dots, cuts the
// text to kMaxComponentBytes on a character boundary, and gives "_" for what is left empty
// (including "." and "..").
std::string SanitisePathComponent(std::string_view component);

// The component "<name>[<key>]" (an exam or course name and its id), sanitised as one, with
// the name cut first when the whole is too long, so that the key always stays whole and two
// names that differ only in their key never share a component.
std::string SanitiseKeyedComponent(std::string_view name, std::string_view key);

// A relative path from outside (a zip entry name): split at '/' and '\', empty and "."
// parts dropped, every part sanitised. Nothing for a path with a ".." part or no part.
std::optional<std::filesystem::path> SanitiseRelativePath(std::string_view path);

} // namespace win
