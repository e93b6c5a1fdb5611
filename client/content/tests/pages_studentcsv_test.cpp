// The examinee CSV as spreadsheets save it (CRLF): its encodings, quoting, column order,
// the header's faults and every line's checks.
#include <content/studentcsv.h>
#include <test_files.h>

#include <win/code_page.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Each entry gets its own CRLF, the last one too, so an empty entry becomes a bare line end. Tests
// use that to place blank lines between data lines.
std::string Crlf(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    text += line + "\r\n";
  return text;
}

// Reduces the rows to their numbers, so a single comparison checks how many rows were read, their
// order and which ones they are.
std::vector<std::string> ExamNumbers(const StudentCsv &csv) {
  std::vector<std::string> numbers;
  for (const _STUDENT_LABEL &row : csv.rows)
    numbers.push_back(row.examNo);
  return numbers;
}

// The columns stand in the order of StudentCsv's present flags. Tests that use this header must
// give their data fields in the same order.
const std::string kHeader = "准考证号,姓名,学校名称,科类,考室,座位编号,班级名称,科目";

TEST(StudentCsvFile, Utf8WithAndWithoutBomAndGbkReadTheSameRows) {
  const std::string text = Crlf({kHeader, "1001,张三,第一中学,文科,01,05,高一(1)班,语文",
                                 "1002,李四,第一中学,理科,02,06,高一(2)班,数学"});
  testfiles::TempFolder folder;
  // One text is stored in three encodings, so every expectation in the loop holds for each file. A
  // byte order mark left in place would become part of the first column's name.
  const std::pair<const char *, std::string> files[] = {
      {"plain.csv", text},
      {"bom.csv", "\xEF\xBB\xBF" + text},
      {"gbk.csv", win::ConvertCodePage(text, CP_UTF8, win::kCodePageGbk)}};
  for (const auto &[name, bytes] : files) {
    testfiles::WriteText(folder.path() / name, bytes);
    const StudentCsv csv = ReadStudentCsv(folder.path() / name);
    EXPECT_EQ(csv.failure, "") << name;
    // ASSERT rather than EXPECT: with fewer rows, the index below would run past the end of the
    // vector.
    ASSERT_EQ(csv.rows.size(), 2u) << name;
    const _STUDENT_LABEL &row = csv.rows[1];
    EXPECT_EQ(row.examNo, "1002") << name;
    EXPECT_EQ(row.name, "李四") << name;
    EXPECT_EQ(row.schoolName, "第一中学") << name;
    EXPECT_EQ(row.artCategory, 2) << name;
    // Room and seat are compared as text, because their leading zero must survive; a numeric
    // conversion would give 2 and 6.
    EXPECT_EQ(row.examRoomNo, "02") << name;
    EXPECT_EQ(row.seatNo, "06") << name;
    EXPECT_EQ(row.className, "高一(2)班") << name;
    EXPECT_EQ(row.subject, "数学") << name;
  }
}

TEST(StudentCsvFile, ASpreadsheetsOwnFormatOrAMissingFileIsRefused) {
  testfiles::TempFolder folder;
  std::string zip = "PK\x03\x04\x14\x00\x06\x00\x08\x00";
  // The explicit length keeps the leading zero bytes, at which a plain literal would end. The byte
  // 0xFF is valid in neither UTF-8 nor GBK, the two encodings named in the expected message.
  zip += std::string("\x00\x00\xA1\xFF\x80\x7F", 6) + "[Content_Types].xml";
  testfiles::WriteText(folder.path() / "book.csv", zip);
  EXPECT_EQ(ReadStudentCsv(folder.path() / "book.csv").failure,
            "文件不是文本格式的CSV文件（UTF-8或GBK编码），请在表格软件中另存为CSV文件后再导入");
  const fs::path missing = folder.path() / "missing.csv";
  EXPECT_EQ(ReadStudentCsv(missing).failure,
            "打开文件失败 \"" + missing.string() + "\" 原因： \"No such file or directory\".");
}

// Columns are found by header name, not by position: here the number comes last and an unknown
// column comes first. Blanks around header names and unquoted fields are dropped, empty and
// blank-only lines are passed over, and fields beyond the header's four are ignored.
TEST(StudentCsvText, QuotesHeaderOrderBlanksEmptyLinesAndExtraFields) {
  const StudentCsv csv =
      ParseStudentCsv(Crlf({"备注, 科类 ,姓名,准考证号", "x,\"文科\",\"Li, \"\"Lei\"\"\",1001", "",
                            "  ", "y, 文科 ,  王五 , 1002 ,extra,more", "z,其他,赵六,1003"}));
  EXPECT_EQ(csv.failure, "");
  EXPECT_TRUE(csv.lineErrors.empty());
  EXPECT_EQ(ExamNumbers(csv), (std::vector<std::string>{"1001", "1002", "1003"}));
  // Inside the quotes the comma belongs to the field and each doubled quote stands for one, so the
  // field written as "Li, ""Lei""" reads as Li, "Lei".
  EXPECT_EQ(csv.rows[0].name, "Li, \"Lei\"");
  EXPECT_EQ(csv.rows[1].name, "王五");
  EXPECT_EQ(csv.rows[1].artCategory, 1);
  EXPECT_EQ(csv.rows[2].artCategory, 0);
  // The flags follow kHeader's order whatever the file's own order is: number, name and category
  // set slots 0, 1 and 3. The unknown column has no slot.
  EXPECT_EQ(csv.present,
            (std::array<bool, 8>{true, true, false, true, false, false, false, false}));
}

TEST(StudentCsvText, HeaderFaults) {
  EXPECT_EQ(ParseStudentCsv("").failure, "CSV文件缺少头部信息");
  // Empty lines are skipped before the header is looked for, so a file of nothing but line ends
  // counts as one without a header.
  EXPECT_EQ(ParseStudentCsv("\r\n\r\n").failure, "CSV文件缺少头部信息");
  EXPECT_EQ(ParseStudentCsv(Crlf({"准考证号,考室,姓名,考室", "1,1,a,1"})).failure,
            "CSV文件头部信息‘考室'重复");
  // A header without data is neither a failure nor a line error; a caller sees it only from the
  // empty rows.
  const StudentCsv onlyHeader = ParseStudentCsv(Crlf({kHeader}));
  EXPECT_EQ(onlyHeader.failure, "");
  EXPECT_TRUE(onlyHeader.rows.empty());
  EXPECT_TRUE(onlyHeader.lineErrors.empty());
  const StudentCsv noName = ParseStudentCsv(Crlf({"准考证号,学校名称", "1001,一中"}));
  EXPECT_FALSE(noName.present[1]);
}

TEST(StudentCsvText, EveryBadLineIsListedByItsNumberAndNoRowIsKept) {
  const StudentCsv csv = ParseStudentCsv(Crlf({"准考证号,姓名,考室",
                                               "100001,甲,1",      // line 2: fixes six digits
                                               "100002,乙",        // 3: short
                                               "",                 // 4: skipped
                                               ",丙,1",            // 5: empty number
                                               "10a003,丁,1",      // 6: not a number
                                               "1000004,戊,1",     // 7: seven digits
                                               " 100006 ,庚,1"})); // 8: blanks dropped
  EXPECT_EQ(csv.lineErrors,
            (std::vector<std::string>{"CSV文件第3行数据缺少字段", "CSV文件第5行准考证号为空",
                                      "CSV文件第6行准考证号不是纯数字",
                                      "CSV文件第7行准考证号位数不一致"}));
  EXPECT_TRUE(csv.rows.empty());
}

// The mangled numbers are all eight characters long, just like 20240001, so the length check alone
// would let them through; only the digit check catches them.
TEST(StudentCsvText, NumbersASpreadsheetMangledAndRepeatedNumbersAreListedByLine) {
  // Each would print a barcode of another examinee, or two labels of one.
  const StudentCsv csv = ParseStudentCsv(Crlf({"准考证号,姓名",
                                               "20240001,甲", // line 2
                                               "2.02E+08,乙", // 3: scientific notation
                                               "+2024003,丙", // 4: a sign kept
                                               "-2024004,丁", // 5
                                               "2024.005,戊", // 6
                                               "20240001,己", // 7: line 2's number again
                                               "20240007,庚", "20240007,辛"})); // 9: line 8's
  EXPECT_EQ(csv.lineErrors,
            (std::vector<std::string>{
                "CSV文件第3行准考证号不是纯数字", "CSV文件第4行准考证号不是纯数字",
                "CSV文件第5行准考证号不是纯数字", "CSV文件第6行准考证号不是纯数字",
                "CSV文件第7行准考证号与第2行重复", "CSV文件第9行准考证号与第8行重复"}));
  EXPECT_TRUE(csv.rows.empty());
}

TEST(StudentCsvFile, AFileNoSchoolReachesIsRefusedByItsName) {
  testfiles::TempFolder folder;
  // 50 MB and a byte, sparse: refused before it is read.
  const fs::path big = folder.path() / "全市考生.csv";
  testfiles::WriteText(big, Crlf({kHeader}));
  // Growing the file by one byte over the limit tests the boundary without writing 50 MB of data.
  fs::resize_file(big, kMaxStudentCsvBytes + 1);
  EXPECT_EQ(ReadStudentCsv(big).failure,
            "文件 \"" + big.string() + "\" 大于50MB，请分成几个文件后再导入");

  // 500,001 short lines: 3 MB, refused by its lines.
  const fs::path lines = folder.path() / "lines.csv";
  // The header's own line end plus kMaxStudentCsvLines more makes one line over the limit. The
  // added lines are empty, so lines that hold no row count as well.
  testfiles::WriteText(lines, "准考证号,姓名\n" + std::string(kMaxStudentCsvLines, '\n'));
  EXPECT_EQ(ReadStudentCsv(lines).failure,
            "文件 \"" + lines.string() + "\" 超过500000行，请分成几个文件后再导入");

  // A line beyond the reader's 2^24-1 characters names the file too, in words a user reads.
  const StudentCsv longLine = ParseStudentCsv(
      Crlf({"准考证号,姓名", "1001," + std::string(1 << 24, 'x')}), "/home/a/long.csv");
  // The second line holds 1001, a comma and 16777216 letters, 16777221 characters in all. The path
  // passed to ParseStudentCsv only serves the message; the text comes from memory.
  EXPECT_EQ(longLine.failure,
            "文件 \"/home/a/long.csv\" 第2行过长（超过16777215个字符），请检查文件内容");
}

TEST(StudentCsvText, ErrorsBeyondTwentyAreCounted) {
  std::vector<std::string> errors;
  for (int line = 2; line < 27; ++line)
    errors.push_back("CSV文件第" + std::to_string(line) + "行准考证号为空");
  const std::string text = CsvErrorsText(errors);
  EXPECT_EQ(text.rfind("CSV文件第2行准考证号为空\n", 0), 0u);
  EXPECT_NE(text.find("CSV文件第21行准考证号为空\n另有5行数据有误"), std::string::npos);
  EXPECT_EQ(text.find("第22行"), std::string::npos);
}

// Only a non-empty run of ASCII digits passes, so full-width digits fail. A leading blank fails
// here too, although ParseStudentCsv accepts such a field because it trims the blanks first.
TEST(StudentCsvText, ExamNumberTexts) {
  for (const char *number : {"123", "0012", "20250001"})
    EXPECT_TRUE(IsExamNumberText(number)) << number;
  for (const char *text : {"", " 12", "-3", "+4", "1.5", "1e5", "2.02E+08", "12a", "１２"})
    EXPECT_FALSE(IsExamNumberText(text)) << text;
}

} // namespace
