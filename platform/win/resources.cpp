/*
 * Keeps a process-wide list of resource tables and searches it by type and id. Registration
 * objects add their table when built and take it out when destroyed; both and the search hold one
 * mutex.
 */
#include <win/resources.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include <win/case_insensitive.h>

namespace win {
namespace {

struct ResourceTables {
  std::mutex mutex;
  std::vector<std::span<const ResourceEntry>> tables;
};

// Built on first use, so a static registration object in another source file can reach it whatever
// the order of initialisation.
ResourceTables &Tables() {
  static ResourceTables tables;
  return tables;
}

} // namespace

ResourceTableRegistration::ResourceTableRegistration(const ResourceEntry *entries,
                                                     std::size_t count)
    : entries_(entries, count) {
  ResourceTables &tables = Tables();
  std::lock_guard lock(tables.mutex);
  tables.tables.push_back(entries_);
}

ResourceTableRegistration::~ResourceTableRegistration() {
  ResourceTables &tables = Tables();
  std::lock_guard lock(tables.mutex);
  // The address of the first entry identifies the table.
  std::erase_if(tables.tables, [this](std::span<const ResourceEntry> table) {
    return table.data() == entries_.data();
  });
}

std::optional<std::span<const std::byte>> FindResource(std::string_view type, int id) {
  ResourceTables &tables = Tables();
  std::lock_guard lock(tables.mutex);
  for (std::span<const ResourceEntry> table : tables.tables)
    for (const ResourceEntry &entry : table)
      if (entry.id == id && EqualsIgnoringCase(entry.type, type))
        return std::as_bytes(std::span(entry.data, entry.size));
  return std::nullopt;
}

} // namespace win
