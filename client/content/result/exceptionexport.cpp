/*
 * Works in two passes. The first finds the back beside each front and refuses the whole export if
 * a source lies in the target folder, so a refusal leaves nothing written. The second copies pair
 * by pair, looking for a free place just before each copy, so two papers with equal names from
 * different folders also end up apart.
 */
#include <content/result/exceptionexport.h>

#include <content/result/imagepairs.h>

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Pairs sharing a name with one already in the folder: at most this many sub-folders.
constexpr int kMaxSubFolders = 10000;

fs::path Resolved(const fs::path &path) {
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path), error);
  return error ? path.lexically_normal() : resolved;
}

bool LiesIn(const fs::path &file, const fs::path &folder) {
  // A path outside the folder starts with ".." once made relative, or comes out empty when the
  // roots differ. The folder itself gives "." and counts as inside.
  const fs::path relative = Resolved(file).lexically_relative(Resolved(folder));
  return !relative.empty() && *relative.begin() != "..";
}

bool Taken(const fs::path &path) {
  std::error_code error;
  // The link itself is looked at, not its target, so a dangling link also takes the name.
  return fs::exists(fs::symlink_status(path, error));
}

// Creates the copy: false when the target exists (it is never opened for writing) or the
// copy fails (a partial copy is removed).
bool CopyNew(const fs::path &source, const fs::path &target) {
  std::error_code error;
  if (fs::copy_file(source, target, fs::copy_options::none, error))
    return true;
  // On file_exists the target is somebody else's file and must stay.
  if (error != std::errc::file_exists)
    fs::remove(target, error);
  return false;
}

} // namespace

ExceptionExport ExportExceptionPairs(const std::vector<std::string> &fronts, int nStyle,
                                     const std::string &folder) {
  ExceptionExport result;
  struct Pair {
    fs::path front;
    std::optional<fs::path> back;
  };
  std::vector<Pair> pairs;
  for (const std::string &front : fronts) {
    Pair pair{fs::path(front), std::nullopt};
    std::error_code error;
    if (const std::optional<std::string> name =
            BackPageName(nStyle, pair.front.filename().string());
        name && fs::is_regular_file(pair.front.parent_path() / *name, error))
      pair.back = pair.front.parent_path() / *name;
    for (const std::optional<fs::path> &source : {std::optional(pair.front), pair.back})
      if (source && LiesIn(*source, folder)) {
        result.refused = true;
        return result;
      }
    pairs.push_back(std::move(pair));
  }

  for (const Pair &pair : pairs) {
    fs::path place = folder;
    // Both names must be free in the same place: if the folder holds only 001_2.jpg, the pair
    // 001_1.jpg and 001_2.jpg goes to "2" together. If the limit is reached, CopyNew still refuses
    // a taken name.
    for (int n = 2; n <= kMaxSubFolders && (Taken(place / pair.front.filename()) ||
                                            (pair.back && Taken(place / pair.back->filename())));
         ++n)
      place = fs::path(folder) / std::to_string(n);
    std::error_code error;
    // A failure here needs no check: the copies then fail and the paper counts as failed.
    fs::create_directories(place, error);
    const bool front = CopyNew(pair.front, place / pair.front.filename());
    const bool back = pair.back && CopyNew(*pair.back, place / pair.back->filename());
    if (front && back)
      ++result.pairs;
    else if (front && !pair.back)
      ++result.fronts;
    else {
      // Half a pair is no use to an import: nothing of it stays.
      if (front)
        fs::remove(place / pair.front.filename(), error);
      if (back)
        fs::remove(place / pair.back->filename(), error);
      ++result.failed;
    }
  }
  return result;
}
