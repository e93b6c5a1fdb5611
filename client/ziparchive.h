// Zip archives of the client: an update package or examinee archive read from memory, and
// log files written into one archive file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct ZipEntry {
  std::string name; // as stored: it comes from outside, so sanitise it before use
  std::string bytes;
};

// Reads the entries of an archive held in memory, one after the other. An entry that
// inflates beyond maxEntryBytes is refused, whatever size the archive claims for it.
class MemoryZipReader {
public:
  explicit MemoryZipReader(std::string bytes,
                           std::size_t maxEntryBytes = std::numeric_limits<std::size_t>::max());
  ~MemoryZipReader();
  MemoryZipReader(const MemoryZipReader &) = delete;
  MemoryZipReader &operator=(const MemoryZipReader &) = delete;

  // False when the bytes are not a zip archive.
  bool IsOpen() const;
  // The first entry on the first call, then the following ones; nothing when there is no
  // further entry or the entry cannot be read whole, or inflates beyond maxBytes (or the
  // reader's own limit), which EntryTooLarge then tells.
  std::optional<ZipEntry> Next(std::size_t maxBytes = std::numeric_limits<std::size_t>::max());
  bool EntryTooLarge() const;

private:
  struct State;
  std::unique_ptr<State> m_state;
};

// (entry name, file) in archive order.
using ZipFileList = std::vector<std::pair<std::string, std::filesystem::path>>;

// Creates the archive (replacing an older one) with each file deflated under its entry
// name. False when any file cannot be read or the archive cannot be written whole; the
// caller then must not use it.
bool WriteZipFile(const std::filesystem::path &archive, const ZipFileList &files);
