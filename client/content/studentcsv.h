// The examinee list a label page imports (StudentLabelCsv): a header naming the columns in
// any order, then one examinee a line. The file is read as UTF-8 (with or without a BOM)
// or else GBK; fields may be quoted (commas and doubled quotes inside), blanks around them
// are dropped, empty lines are skipped, fields beyond the header's columns are ignored.
// Every line is checked; the import keeps its rows only when none failed.
#pragma once

#include <records.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kStudentCsvColumnCount = 8;
// The known columns in the order of the help text, the checks and the fields; the first two
// are required.
inline constexpr std::array<const char *, kStudentCsvColumnCount> kStudentCsvColumns = {
    "准考证号", "姓名", "学校名称", "科类", "考室", "座位编号", "班级名称", "科目"};
inline constexpr int kStudentCsvRequiredColumns = 2;
inline constexpr int kStudentCsvCategoryColumn = 3;

// Line errors listed in full before the rest are only counted.
inline constexpr std::size_t kListedCsvErrors = 20;

// Far beyond any school's examinees (a school of 10,000 makes about 0.6 MB): a bigger file
// is a mistake, and reading it whole would cost gigabytes.
inline constexpr std::uintmax_t kMaxStudentCsvBytes = 50u * 1024 * 1024;
inline constexpr std::size_t kMaxStudentCsvLines = 500000;

struct StudentCsv {
  // Why the whole file cannot be read (empty when it could).
  std::string failure;
  // Which known columns the header names.
  std::array<bool, kStudentCsvColumnCount> present{};
  std::vector<_STUDENT_LABEL> rows;
  // One text per bad line: "CSV文件第<line>行...", lines counted from the header as 1.
  std::vector<std::string> lineErrors;
};

// The file's text in UTF-8: without a BOM, as it is when it is UTF-8, else from GBK;
// nothing when it is neither (a binary file).
std::optional<std::string> CsvTextAsUtf8(std::string_view bytes);

// Reads and checks the text (UTF-8); `fileName` names the file in the failures.
StudentCsv ParseStudentCsv(std::string_view text, const std::string &fileName = std::string());
// Reads the file: its own failure when it cannot be opened, is too big or is not text.
StudentCsv ReadStudentCsv(const std::filesystem::path &file);

// Whether the text is an exam number: ASCII digits only. A spreadsheet turns long numbers
// into "2.02E+08" and keeps a typed "+", and such a text would become a wrong barcode.
bool IsExamNumberText(const std::string &text);

// The line errors for a message box: the first kListedCsvErrors, then how many more.
std::string CsvErrorsText(const std::vector<std::string> &lineErrors);
