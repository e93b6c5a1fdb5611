// The page's folders under the data root: its data folder, its temporary cache and their
// deletion. Exam and course names come from the platform, so every level built from them
// goes through the path sanitiser, and deletes stay inside the data root.
#include <content/contentbase.h>

#include <globals.h>
#include <settings.h>
#include <texthelpers.h>

#include <win/file_ops.h>
#include <win/last_error.h>
#include <win/path_sanitiser.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

// A trailing rescan count such as "(12)" on a course item's text.
constexpr char kTrailingCount[] = "\\([0-9]{1,5}\\)$";

// The temporary cache's level of the signed-in platform account: two accounts on one
// computer never clear each other's unsaved scans.
std::string TempCacheSubPath() {
  return "\\tempcache\\" + win::SanitisePathComponent(g_strUserId) + "\\";
}

// A fixed sub-path of the code ("\\tempcache\\") as a relative path.
fs::path RelativeSubPath(const std::string &subPath) {
  std::string text = subPath;
  std::replace(text.begin(), text.end(), '\\', '/');
  return fs::path(text).relative_path();
}

std::string ExamLevel(const PageSelection &selection) {
  return win::SanitiseKeyedComponent(selection.examText, selection.examId);
}

std::string CourseLevel(const PageSelection &selection, bool dropCount) {
  std::string text = selection.courseText;
  if (dropCount) {
    std::string kept = ContentBase::RegexRemove(kTrailingCount, 0, text);
    if (!kept.empty())
      text = kept;
  }
  return win::SanitiseKeyedComponent(text, GetColonPart(selection.courseId, 1));
}

std::string AsFolderText(const fs::path &folder) { return (folder / "").string(); }

} // namespace

std::optional<std::string> ContentBase::DataRoot() const {
  std::string root = DataRootFolder();
  if (root.empty() || !fs::path(root).is_absolute())
    return std::nullopt;
  return root;
}

std::string ContentBase::RegexRemove(const std::string &pattern, int nIndex,
                                     const std::string &text) {
  const std::regex expression(pattern);
  int seen = 0;
  for (auto match = std::sregex_iterator(text.begin(), text.end(), expression);
       match != std::sregex_iterator(); ++match, ++seen) {
    if (seen == nIndex)
      return text.substr(0, static_cast<std::size_t>(match->position(0)));
  }
  return std::string();
}

int ContentBase::PrepareDataFolder() {
  std::optional<std::string> root = DataRoot();
  if (!root)
    return -static_cast<int>(ERROR_PATH_NOT_FOUND);
  PageSelection selection = CurrentSelection();
  fs::path folder =
      fs::path(*root) / "varnel" / ExamLevel(selection) / CourseLevel(selection, true);
  if (win::CreateFolderRecursive(folder) != 0)
    return -1;
  m_strDataDir = AsFolderText(folder);
  m_bNetwkLocal = ReadRegistryInt("LocalNetwk", 1);
  return 0;
}

int ContentBase::MakeDataSubfolder(const std::string &subPath, std::string *pResult,
                                   bool bClearFirst) {
  std::optional<std::string> root = DataRoot();
  if (!root)
    return -static_cast<int>(ERROR_PATH_NOT_FOUND);
  PageSelection selection = CurrentSelection();
  fs::path folder = fs::path(*root) / RelativeSubPath(subPath) / ExamLevel(selection) /
                    CourseLevel(selection, false);
  // Only this exam's and course's folder: other exams, courses and users keep theirs.
  if (bClearFirst) {
    int deleted = DeleteDataFolder(folder.string(), true);
    if (deleted < 0)
      return deleted;
  }
  if (win::CreateFolderRecursive(folder) != 0)
    return -1;
  if (pResult)
    *pResult = AsFolderText(folder);
  return 0;
}

int ContentBase::DeleteDataFolder(const std::string &path, bool bAbsolute) {
  std::optional<std::string> root = DataRoot();
  if (!root)
    return -1;
  fs::path folder = bAbsolute ? fs::path(path) : fs::path(*root) / RelativeSubPath(path);
  return static_cast<int>(win::DeleteFolderConfined(folder, *root));
}

std::optional<std::string> ContentBase::TempCacheRoot() const {
  std::optional<std::string> root = DataRoot();
  if (!root)
    return std::nullopt;
  return (fs::path(*root) / RelativeSubPath(TempCacheSubPath())).string();
}

int ContentBase::PrepareTempCache(bool bClearFirst) {
  return MakeDataSubfolder(TempCacheSubPath(), &m_strTempCacheDir, bClearFirst);
}

int ContentBase::ReleaseTempCache() {
  std::optional<std::string> root = DataRoot();
  if (!root)
    return -1;
  PageSelection selection = CurrentSelection();
  fs::path folder = fs::path(*root) / RelativeSubPath(TempCacheSubPath()) / ExamLevel(selection) /
                    CourseLevel(selection, false);
  // Each paper takes its own copies when it goes; a page still here is a sheet no paper
  // holds yet (a recovery cut short), kept for the next start.
  std::error_code error;
  for (const auto &entry : fs::directory_iterator(folder, error))
    if (entry.path().extension() == ".png")
      return 0;
  if (error)
    return 0;
  const int deleted = DeleteDataFolder(folder.string(), true);
  fs::remove(folder.parent_path(), error); // the exam's folder, once empty
  return deleted;
}
