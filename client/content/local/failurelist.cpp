/*
 * Collects upload failures in a JSON object and turns them into CSV text. Student entries are
 * stored with their name, school, class and reason already in CSV form, so the export only splits
 * off the course name and adds the student number from the key. The key's prefix is what tells
 * student entries from course entries, so building and exporting must agree on it.
 */
#include "failurelist.h"

#include <settings.h>
#include <texthelpers.h>

#include <win/path_sanitiser.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace fs = std::filesystem;

namespace {

constexpr char kStudentPrefix[] = "STUDENT|";
constexpr char kHeader[] = "学科,准考证号,姓名,学校名称,班级名称,失败原因";
constexpr char kBom[] = "\xEF\xBB\xBF";

// A cell as a spreadsheet shows it: one that would be read as a formula (starting with =,
// +, - or @) is prefixed with ' as the exam numbers are; quoted when it holds a comma,
// quote or line break.
std::string CsvField(const std::string &value) {
  // The apostrophe goes on before the quoting test, so it ends up inside the quotes. Inner quotes
  // are doubled: -5,"a" becomes "'-5,""a""".
  const std::string text =
      !value.empty() && std::string_view("=+-@").find(value[0]) != std::string_view::npos
          ? "'" + value
          : value;
  if (text.find_first_of(",\"\r\n") == std::string::npos)
    return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string TextMember(const Json::Value &result, const char *key) {
  // A result that is not an object, a missing member and a member that is not a string all give an
  // empty cell.
  const Json::Value &value = result.isObject() ? result[key] : Json::Value::nullSingleton();
  return value.isString() ? value.asString() : std::string();
}

// The student number: everything after the key's second '|'.
std::string StudentNoOf(const std::string &key) {
  // Searching only for the first two bars keeps later ones in the number: "STUDENT|12|0|7" gives
  // "0|7". A key with fewer than two bars gives an empty text.
  const std::size_t first = key.find('|');
  const std::size_t second = first == std::string::npos ? first : key.find('|', first + 1);
  return second == std::string::npos ? std::string() : key.substr(second + 1);
}

} // namespace

std::string FormatFailureKey(const std::string &courseId, const std::string &studentNo) {
  return kStudentPrefix + courseId + "|" + studentNo;
}

std::string FormatFailureText(const std::string &courseName, const Json::Value &result,
                              const std::string &reason) {
  // The course name is left unescaped because the export cuts at the first '|' and escapes the
  // name then.
  return courseName + "|" + CsvField(TextMember(result, "name")) + "," +
         CsvField(TextMember(result, "schoolName")) + "," +
         CsvField(TextMember(result, "className")) + "," + CsvField(reason);
}

void AddFailure(UploadFailures &failures, const std::string &key, const std::string &text) {
  failures[key] = text;
}

std::string FailedStudentsCsvPath(const std::string &userName, const LocalClock &clock) {
  const std::string root = DataRootFolder();
  if (root.empty())
    return std::string();
  const std::string name = "上传失败学生名单_" + userName + "_" + NowTimestampText(2, clock) +
                           NowTimestampText(3, clock) + ".csv";
  // Only the file name is sanitised, as it carries the user name; the folders are joined as they
  // are.
  return (fs::path(root) / "qpln" / win::SanitisePathComponent(name)).string();
}

ExportedFailures ExportFailedStudents(UploadFailures &failures, const std::string &path) {
  std::string text = kBom;
  std::string students;
  bool anyStudent = false;
  // Members come in ascending key order.
  for (const std::string &key : failures.getMemberNames()) {
    const std::string entry = failures[key].isString() ? failures[key].asString() : "";
    if (key.rfind(kStudentPrefix, 0) != 0) {
      text += CsvField(key) + "," + CsvField(entry) + "\n";
      failures.removeMember(key);
      continue;
    }
    anyStudent = true;
    // "Math|Ann,North,3B,late" splits into the course "Math" and four finished cells. A bare
    // "late" becomes ",,,late", which keeps the reason in the sixth column.
    const std::size_t bar = entry.find('|');
    const std::string course = bar == std::string::npos ? std::string() : entry.substr(0, bar);
    // Only a failed URL store writes a bare reason: it fills the reason column.
    const std::string rest =
        bar == std::string::npos ? ",,," + CsvField(entry) : entry.substr(bar + 1);
    // The rest is already in CSV form, and escaping it again would merge its cells into one. The
    // apostrophe makes a spreadsheet keep a number such as 007 as text.
    students += CsvField(course) + "," + CsvField("'" + StudentNoOf(key)) + "," + rest + "\n";
  }
  if (anyStudent)
    text += std::string(kHeader) + "\n" + students;

  ExportedFailures exported{path, {}};
  if (path.empty()) {
    exported.error = "没有数据目录";
    return exported;
  }
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  if (error) {
    exported.error = error.message();
    return exported;
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file)
    file << text;
  // A failed open or write leaves the stream in a failed state, so this one test covers opening,
  // writing and flushing. EIO stands in when errno holds no reason.
  if (!file.flush())
    exported.error = std::strerror(errno ? errno : EIO);
  return exported;
}
