// A folder of page images offered as a duplex feeder: each opening of the source loads the
// image files (BMP, PNG, JPEG, TIFF) then in the folder, in name order, and feeds one per
// transfer (front, back, front, back...), converted to the pixel type asked for. Files are
// only read, never moved or removed.
#pragma once

#include <filesystem>
#include <string>

#include <twain/source.h>

namespace twain {

class FolderSourceProvider : public SourceProvider {
public:
  // `name` is the product name shown; empty: "Folder " and the folder's name.
  explicit FolderSourceProvider(std::filesystem::path folder, std::string name = {});
  std::vector<SourceListing> List() override;
  Opened Open(const SourceListing &listing) override;

private:
  std::filesystem::path m_folder;
  std::string m_name;
};

// The image files of the folder in feeding order.
std::vector<std::filesystem::path> FolderPages(const std::filesystem::path &folder);

// Adds a folder source to the manager (see AddSourceProvider).
int AddFolderSource(const std::filesystem::path &folder, const std::string &name = {});

} // namespace twain
