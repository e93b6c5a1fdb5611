// The page base's side of the local store: the store file, its creation, the scans row of
// the user, exam and course being scanned, and the local image folder.
#include <content/contentbase.h>

#include <filehelpers.h>
#include <globals.h>
#include <settings.h>
#include <store/localdatabase.h>

#include <win/folders.h>
#include <win/path_sanitiser.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

using namespace DuiLib;

namespace {

constexpr int kStoreCreationFailed = -3;

} // namespace

std::string ContentBase::GetLocalDatabasePath() {
  return (win::LocalAppDataFolder() / "qpln.db").string();
}

int ContentBase::InitLocalDatabase(std::string &message) {
  const std::string path = GetLocalDatabasePath();
  const bool existed = FileExists(path);
  std::string script;
  if (int loaded = LoadTextResource(kLocalStoreScriptId, script, message); loaded < 0)
    return loaded;
  try {
    // The application-data folder of a fresh account may not exist yet.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    LocalDatabase db(path); // runs the script, also over a file left without tables
  } catch (const std::runtime_error &error) {
    message = std::string("执行数据库初始化脚本失败：") + error.what();
    return kStoreCreationFailed;
  }
  return existed ? 1 : 0;
}

int ContentBase::FindOrCreateScanRecord(std::string &message, std::int64_t &scanId) {
  // Runs on the pool when a batch is saved: the choice is read through the UI thread, once,
  // so the row's ids and names belong together.
  PageSelection selection;
  std::optional<LocalDatabase> db;
  try {
    selection = CurrentSelection();
    db.emplace(GetLocalDatabasePath());
    const SqlRows rows =
        db->Query("SELECT id FROM scans WHERE user_id = ? AND exam_id = ? AND course_id = ?",
                  {g_strUserId, selection.examId, selection.courseId});
    if (rows.size() == 1) {
      scanId = std::stoll(rows[0][0]);
      return 1;
    }
  } catch (const std::exception &error) {
    message = std::string("Error check existing scan: ") + error.what();
    return -1;
  }

  try {
    scanId = db->ExecInsert({"INSERT INTO scans (user_name, user_id, exam_id, exam_name, "
                             "course_id, course_name, iCategory) VALUES (?, ?, ?, ?, ?, ?, ?)",
                             {g_strUserName, g_strUserId, selection.examId, selection.examName,
                              selection.courseId, selection.courseText, selection.courseCategory}});
  } catch (const std::runtime_error &error) {
    message = std::string("插入扫描数据失败: ") + error.what();
    return -2;
  }
  return 0;
}

int ContentBase::PrepareLocalFolder() {
  // The account is typed at sign-in: one folder level, whatever it holds.
  const std::string account = win::SanitisePathComponent(g_strAccount);
  if (int made = MakeDataSubfolder("\\qpln\\" + account + "\\", &m_strLocalDir, false); made < 0)
    return made;
  m_bNetwkLocal = 1;
  m_bNetwkLocal = ReadRegistryInt("LocalNetwk", m_bNetwkLocal);
  return 0;
}
