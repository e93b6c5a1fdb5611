// Zip archives in memory, for the files the platform serves (student archives, exports,
// update packages) and for tests that look inside them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace devserver {

// (entry name, bytes) in archive order.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// The archive's bytes, each entry deflated. Throws std::runtime_error.
std::string MakeZip(const ZipEntries &entries);
// The entries of an archive, or nothing when it is not a readable zip.
std::optional<ZipEntries> ReadZip(const std::string &bytes);

} // namespace devserver
