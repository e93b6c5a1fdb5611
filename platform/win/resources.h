// Resources embedded in a program by type and numeric id (skins "XML", texts "TEXT",
// images "PNG"/"GIF"...), found at run time as FindResource/LoadResource would.
//
// Embedding, in CMake (the function is defined by platform/win/embed_resources.cmake):
//
//   win_embed_resources(varnel
//     TYPE XML  ID 606 FILE resources/skin/template.xml
//     TYPE TEXT ID 204 FILE resources/agreement.txt)
//
// generates one C++ source per file holding its bytes, and a table source whose static
// object registers the table when the program starts. Give the executable (or a test) as
// the target: a static library's unreferenced registration would be dropped by the linker.
// Types compare without regard to ASCII case; the first table registered wins a duplicate.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace win {

struct ResourceEntry {
  const char *type;
  int id;
  const unsigned char *data;
  std::size_t size;
};

// Registers a table for the lifetime of the object (generated code makes one per target).
class ResourceTableRegistration {
public:
  ResourceTableRegistration(const ResourceEntry *entries, std::size_t count);
  ~ResourceTableRegistration();
  ResourceTableRegistration(const ResourceTableRegistration &) = delete;
  ResourceTableRegistration &operator=(const ResourceTableRegistration &) = delete;

private:
  std::span<const ResourceEntry> entries_;
};

// The bytes of the resource exactly as embedded, or nothing when there is none.
std::optional<std::span<const std::byte>> FindResource(std::string_view type, int id);

} // namespace win
