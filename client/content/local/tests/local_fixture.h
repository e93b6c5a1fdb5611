// A local store in a temporary data root, a devserver with the demo exam and the platform
// client signed in to it, and helpers that put scans and papers into the store as the scan
// pages keep them.
#pragma once

#include "../../../network/tests/network_scan_fixture.h"

#include <content/contentbase.h>
#include <network/replyvalues.h>
#include <store/localdatabase.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace localtest {

namespace fs = std::filesystem;

// A private data root and settings for one test (the store and the images live there).
class ScopedHome {
public:
  // Changes the environment of the whole process, so two of these alive together must be destroyed
  // in reverse order for the old values to return.
  ScopedHome() {
    std::string pattern = (fs::temp_directory_path() / "local-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own buffer.
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("no temporary folder");
    root = pattern;
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
      const char *value = std::getenv(name);
      // Copied before the setenv calls, since the pointer from getenv need not outlive them. An
      // unset variable is kept as nullopt, apart from one set to an empty text.
      m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    // The config and state folders are not made; code that needs them has to create them.
    fs::create_directories(root / "data");
  }
  ~ScopedHome() {
    for (auto &[name, value] : m_saved)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    // The overload with an error code is used so that a failed clean-up cannot throw out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path DataRoot() const { return root / "data"; }

  fs::path root;

private:
  std::map<std::string, std::optional<std::string>> m_saved;
};

// A paper's result as the scan pages keep it in resultJSON.
inline Json::Value PaperResult(const std::string &examNo, int category = 0, bool single = false,
                               bool absent = false) {
  Json::Value result(Json::objectValue);
  // Just category 1 gets another course; the rest, 4 included, belong to c-math.
  result["examCourseId"] = category == 1 ? "c-phys-1" : "c-math";
  result["paperTemplateId"] = "tpl-2";
  result["examNo"] = examNo;
  result["volumeType"] = "A";
  result["isSingle"] = single;
  result["isAbsent"] = absent ? 1 : 0;
  result["nCategory"] = category;
  result["name"] = "学生" + examNo;
  result["schoolName"] = "第一中学";
  result["className"] = "高一(1)班";
  return result;
}

// Tests fill this by position, as in {no, result, image1, image2}, and leave the rest at the
// defaults. Four neighbouring members have the same type, so a changed order would still compile
// and swap paths with URLs.
struct Paper {
  std::string examNo{};
  Json::Value result{};
  std::string image1{};
  std::string image2{};
  std::string onlineUrl1{};
  int resultUpload = 0;
};

// Keeps the path alone; each call opens the database for itself and lets it go on return. So no
// connection of the test stays open while the code under test works on the same file.
class LocalStore {
public:
  explicit LocalStore(std::string path) : m_path(std::move(path)) {}
  const std::string &Path() const { return m_path; }

  // Returns the new row's id, which AddPaper and the uploads take as the scan id.
  std::int64_t AddScan(const std::string &userId, const std::string &examId,
                       const std::string &courseId, const std::string &courseName,
                       std::int64_t amount, std::int64_t uploaded = 0, int category = 0) {
    LocalDatabase db(m_path);
    return db.ExecInsert(
        {"INSERT INTO scans (user_name, user_id, exam_id, exam_name, course_id, course_name, "
         "scan_amount, result_uploaded, tobe_uploaded, iCategory) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
         "?, ?)",
         {std::string("用户") + userId, userId, examId, std::string("期中考试"), courseId,
          courseName, amount, uploaded, amount - uploaded, std::int64_t{category}}});
  }

  // Leaves the scan's counters alone, so a test can store more papers than the scan claims. The
  // second online URL is not written here.
  std::int64_t AddPaper(std::int64_t scanId, const Paper &paper) {
    LocalDatabase db(m_path);
    return db.ExecInsert(
        {"INSERT INTO recogs (scan_id, student_no, student_name, classroom, origin_image_1, "
         "origin_image_2, online_url_1, result_upload, state, resultJSON) VALUES (?, ?, ?, ?, ?, "
         "?, ?, ?, 0, ?)",
         {scanId, paper.examNo, std::string("学生"), std::string("101"), paper.image1, paper.image2,
          paper.onlineUrl1, std::int64_t{paper.resultUpload}, CompactJson(paper.result)}});
  }

  SqlRows Rows(const std::string &sql, const std::vector<SqlValue> &params = {}) const {
    LocalDatabase db(m_path);
    return db.Query(sql, params);
  }
  // The first cell of the first row. A missing row and an empty cell both give an empty text, so
  // use count(*) to tell them apart.
  std::string Value(const std::string &sql, const std::vector<SqlValue> &params = {}) const {
    const SqlRows rows = Rows(sql, params);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0];
  }

private:
  std::string m_path;
};

// Writes a small file, making its folder.
inline std::string WriteImage(const fs::path &file, const std::string &bytes = "JPEG") {
  fs::create_directories(file.parent_path());
  // The temporary stream is closed at the end of this statement, so the file is complete when the
  // path is returned. Opening truncates: empty `bytes` turn an existing file into an empty one.
  std::ofstream(file, std::ios::binary) << bytes;
  return file.string();
}

} // namespace localtest
