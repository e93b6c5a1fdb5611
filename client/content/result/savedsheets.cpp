#include <content/result/savedsheets.h>

#include <applogger.h>
#include <network/netwkserver.h>
#include <store/localdatabase.h>
#include <store/savedpapers.h>

#include <json/value.h>

#include <algorithm>
#include <filesystem>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Of a local save, the papers whose store row names the page image this save gave it: only
// this save wrote them. False when the store cannot be read.
bool FindLocalSaved(const std::vector<CachedSave> &saves, const std::string &store,
                    SavedSheetsCheck &check) {
  std::map<std::int64_t, std::vector<std::string>> numbers; // scan record -> exam numbers
  for (const CachedSave &save : saves)
    if (save.localScanId != 0 && !save.examNo.empty())
      numbers[save.localScanId].push_back(save.examNo);
  if (numbers.empty())
    return true;
  try {
    LocalDatabase db(store);
    for (const auto &[scanId, asked] : numbers)
      for (const SavedPaper &paper : SavedPapersOf(db, scanId, asked))
        for (const CachedSave &save : saves)
          if (save.localScanId == scanId && save.examNo == paper.examNo &&
              !save.localImage.empty() && save.localImage == paper.image1)
            check.saved.push_back(save);
  } catch (const std::exception &failure) {
    AppLogger::Instance()->Log(kLogError, "recovery: local store not read: %s", failure.what());
    check.failure = "本地数据库读取失败";
    return false;
  }
  return true;
}

// Whether the platform lists one of the pages this save posted under its number. Nothing
// when the platform cannot be asked.
std::optional<bool> ListsSavedPages(const CachedSave &save, std::string &error) {
  if (save.pageUrls.empty())
    return false;
  std::list<std::string> listed;
  if (g_NetwkServer->FindStudentPaper(error, save.courseId, save.examNo, &listed) < 0) {
    AppLogger::Instance()->Log(kLogError, "recovery: pages of %s not listed: %s",
                               save.examNo.c_str(), error.c_str());
    return std::nullopt;
  }
  return std::any_of(listed.begin(), listed.end(), [&save](const std::string &url) {
    return std::find(save.pageUrls.begin(), save.pageUrls.end(), url) != save.pageUrls.end();
  });
}

bool IsPlatformSave(const CachedSave &save) {
  return save.localScanId == 0 && !save.examNo.empty();
}

// Of a platform save: a number the platform did not hold before and holds now has this save's
// result, pages posted first, so it is put away. A number held before, or not checked then,
// is never taken for saved: the pages go before the result, and holding a result with this
// save's pages shows no more than that the pages arrived. Such numbers are named instead.
bool FindPlatformSaved(const std::vector<CachedSave> &saves, SavedSheetsCheck &check) {
  std::map<std::string, Json::Value> numbers; // course -> exam numbers
  for (const CachedSave &save : saves)
    if (IsPlatformSave(save))
      numbers.try_emplace(save.courseId, Json::arrayValue).first->second.append(save.examNo);
  for (auto &[course, asked] : numbers) {
    std::string error;
    if (g_NetwkServer->CheckExist(error, course.c_str(), asked) < 0) {
      AppLogger::Instance()->Log(kLogError, "recovery: saved sheets not checked: %s",
                                 error.c_str());
      check.failure = "平台考号查询失败：" + error;
      return false;
    }
    std::set<std::string> held;
    for (const Json::Value &number : asked)
      if (number.isString())
        held.insert(number.asString());
    for (const CachedSave &save : saves) {
      if (!IsPlatformSave(save) || save.courseId != course || held.count(save.examNo) == 0)
        continue;
      if (!save.heldBefore && !save.heldUnchecked) {
        check.saved.push_back(save);
        continue;
      }
      const std::optional<bool> own = ListsSavedPages(save, error);
      if (!own) {
        check.failure = "平台试卷图片查询失败：" + error;
        return false;
      }
      if (*own)
        check.ownPagesHeld.push_back(save.examNo);
    }
  }
  return true;
}

} // namespace

SavedSheetsCheck CheckSavedSheets(const std::string &folder, const std::string &store) {
  SavedSheetsCheck check;
  const std::vector<CachedSave> saves = ReadCachedSaves(folder);
  check.noted = !saves.empty();
  if (!check.noted)
    return check;
  if (!FindLocalSaved(saves, store, check) || !FindPlatformSaved(saves, check)) {
    check.saved.clear();
    check.ownPagesHeld.clear();
  }
  return check;
}

void DropSavedSheets(const std::string &folder, const SavedSheetsCheck &check) {
  for (const CachedSave &save : check.saved) {
    AppLogger::Instance()->Log(kLogInfo, "recovery: %s was saved already", save.examNo.c_str());
    for (const std::string &file : save.files) {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  }
  for (const std::string &number : check.ownPagesHeld)
    AppLogger::Instance()->Log(kLogWarn, "recovery: the platform holds %s with this save's pages",
                               number.c_str());
  if (check.noted && check.failure.empty())
    RemoveCachedSaves(folder);
}

std::string SavedSheetsNotice(const SavedSheetsCheck &check) {
  if (!check.failure.empty())
    return "上次保存的结果未能核对（" + check.failure + "），已保存的试卷也一并恢复";
  if (check.ownPagesHeld.empty())
    return std::string();
  // Whole numbers a line, as many lines as the notice shows; the rest are counted.
  constexpr std::size_t kPerLine = 4, kShown = 8;
  const std::vector<std::string> &held = check.ownPagesHeld;
  const std::size_t named = held.size() > kShown ? kShown - 1 : held.size();
  std::string text = "平台已有以下考号上次保存的图片，成绩未确认：";
  for (std::size_t i = 0; i < named; ++i)
    text += (i % kPerLine == 0 ? "\n" : "、") + held[i];
  if (named < held.size())
    text += " 等" + std::to_string(held.size()) + "个";
  return text;
}
