/*
 * Turns the bytes of an examinee list into label rows, or into messages saying why it could not.
 * ReadStudentCsv gathers the bytes under a size limit, CsvTextAsUtf8 settles the encoding, and
 * ParseStudentCsv cuts surplus fields and pulls rows out of the CSV reader. Trouble with the file
 * as a whole goes into failure and ends the work, while a bad line goes into lineErrors and
 * reading continues.
 */
#include <content/studentcsv.h>

#include <win/code_page.h>

#define CSV_IO_NO_THREAD // the text is in memory already; no reading thread is needed
// The library copies names into fixed buffers with strncpy, truncating on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-truncation"
#include <libfccp/csv.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <unordered_map>

namespace {

using QuotePolicy = io::double_quote_escape<',', '"'>;
using StudentReader = io::CSVReader<kStudentCsvColumnCount, io::trim_chars<' ', '\t'>, QuotePolicy,
                                    io::throw_on_overflow, io::empty_line_comment>;

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    int more = 0;
    unsigned min = 0;
    unsigned code = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    }
    // The lead byte's high bits tell how many bytes follow, and min is the smallest code point
    // that needs that length. A stray continuation byte such as 0x80 matches none of the three and
    // fails.
    if ((byte & 0xE0) == 0xC0) {
      more = 1, min = 0x80, code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      more = 2, min = 0x800, code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      more = 3, min = 0x10000, code = byte & 0x07;
    } else {
      return false;
    }
    if (i + more >= text.size() + 0 && i + more > text.size() - 1)
      return false;
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      // Each continuation byte adds six bits: E4 B8 AD starts as 4, becomes 0x138 and ends as
      // 0x4E2D.
      code = (code << 6) | (next & 0x3F);
    }
    // C0 AF decodes to 0x2F, below the 0x80 that two bytes must reach, so it is refused.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += static_cast<std::size_t>(more) + 1;
  }
  return true;
}

// GBK's byte structure: ASCII, or a lead byte 0x81-0xFE with a trail byte 0x40-0xFE but 0x7F.
bool IsGbk(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80)
      continue;
    if (byte == 0x80 || byte == 0xFF || i + 1 >= text.size())
      return false;
    // Steps over the trail byte, which may lie in the ASCII range and must not be read as a
    // character of its own.
    const auto trail = static_cast<unsigned char>(text[++i]);
    if (trail < 0x40 || trail == 0x7F || trail == 0xFF)
      return false;
  }
  return true;
}

// Text has no control characters but tabs and line ends (a binary file has plenty).
bool HasOnlyTextControls(std::string_view text) {
  // NUL is refused here too, which matters later: the field scans walk C strings and would stop at
  // it.
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t' && c != '\r' && c != '\n')
      return false;
  }
  return true;
}

std::string LineError(unsigned line, const char *what) {
  return "CSV文件第" + std::to_string(line) + "行" + what;
}

// The number of fields in a line under the quote policy.
std::size_t FieldCount(const std::string &line) {
  // A comma inside quotes does not count, so 1,"a,b",2 has 3 fields. An unclosed quote makes the
  // scan throw.
  std::size_t count = 1;
  const char *at = line.c_str();
  while (true) {
    at = QuotePolicy::find_next_column_end(at);
    if (*at == '\0')
      return count;
    ++count;
    ++at;
  }
}

// Each data line cut after the header's number of fields, so that the reader keeps the
// fields under the header's columns and ignores the rest; the lines stay where they are.
std::string WithoutExtraFields(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t headerFields = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool lastLine = end == std::string_view::npos;
    if (lastLine)
      end = text.size();
    std::string line(text.substr(start, end - start));
    // The reader skips blank lines, so one above the header must not be taken for the header here.
    const bool blank = line.find_first_not_of(" \t\r") == std::string::npos;
    try {
      if (!blank && headerFields == 0) {
        headerFields = FieldCount(line);
      } else if (!blank) {
        const char *at = line.c_str();
        // With 2 header fields, 1,2,3 is cut at the second comma and becomes 1,2. A line with
        // fewer fields reaches its end first and stays whole, for the reader to report.
        for (std::size_t field = 0; field < headerFields && *at != '\0'; ++field) {
          at = QuotePolicy::find_next_column_end(at);
          if (*at != '\0' && field + 1 == headerFields) {
            const bool carriageReturn = line.back() == '\r';
            line.resize(static_cast<std::size_t>(at - line.c_str()));
            if (carriageReturn)
              line += '\r';
            break;
          }
          if (*at != '\0')
            ++at;
        }
      }
    } catch (const io::error::base &) {
      // An unclosed quote: the reader reports it with its line.
    }
    out += line;
    // Line feeds are kept one for one, because the reader's line numbers go into the error texts.
    if (!lastLine)
      out += '\n';
    start = end + 1;
  }
  return out;
}

} // namespace

// UTF-8 has to be tried before GBK, since its bytes can also pass as GBK: E4 B8 AD E6 96 87 is two
// characters in UTF-8 but also three well-formed GBK pairs.
std::optional<std::string> CsvTextAsUtf8(std::string_view bytes) {
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom)
    bytes.remove_prefix(kUtf8Bom.size());
  if (!HasOnlyTextControls(bytes))
    return std::nullopt;
  if (IsUtf8(bytes))
    return std::string(bytes);
  if (IsGbk(bytes))
    return win::ConvertCodePage(bytes, win::kCodePageGbk, CP_UTF8);
  return std::nullopt;
}

bool IsExamNumberText(const std::string &text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Fields are matched by column name, so fields[i] holds the column kStudentCsvColumns[i] wherever
// the file has it. A line becomes a row after four checks on its exam number: present, all digits,
// as long as the first one, and not seen before.
StudentCsv ParseStudentCsv(std::string_view utf8, const std::string &fileName) {
  StudentCsv csv;
  if (static_cast<std::size_t>(std::count(utf8.begin(), utf8.end(), '\n')) > kMaxStudentCsvLines) {
    csv.failure = "文件 \"" + fileName + "\" 超过" + std::to_string(kMaxStudentCsvLines) +
                  "行，请分成几个文件后再导入";
    return csv;
  }
  // Has to outlive the reader, which is given pointers into it.
  std::string text = WithoutExtraFields(utf8);
  try {
    StudentReader reader(fileName.c_str(), text.data(), text.data() + text.size());
    try {
      reader.read_header(io::ignore_extra_column | io::ignore_missing_column, kStudentCsvColumns[0],
                         kStudentCsvColumns[1], kStudentCsvColumns[2], kStudentCsvColumns[3],
                         kStudentCsvColumns[4], kStudentCsvColumns[5], kStudentCsvColumns[6],
                         kStudentCsvColumns[7]);
    } catch (const io::error::header_missing &) {
      csv.failure = "CSV文件缺少头部信息";
      return csv;
    } catch (const io::error::duplicated_column_in_header &error) {
      csv.failure = std::string("CSV文件头部信息‘") + error.column_name + "'重复";
      return csv;
    }
    // A missing column is no error here; present tells the caller about it. Without the exam
    // number column, the data lines fail below as having an empty number.
    for (int column = 0; column < kStudentCsvColumnCount; ++column)
      csv.present[column] = reader.has_column(kStudentCsvColumns[column]);

    // 0 means no number accepted yet; the first all-digit number sets the length. After one of 8
    // digits, a later one of 9 is an error.
    std::size_t examNoLength = 0;
    std::unordered_map<std::string, unsigned> examNoLines; // each number's first line
    while (true) {
      std::array<std::string, kStudentCsvColumnCount> fields;
      try {
        if (!reader.read_row(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                             fields[6], fields[7]))
          break;
      } catch (const io::error::too_few_columns &) {
        csv.lineErrors.push_back(LineError(reader.get_file_line(), "数据缺少字段"));
        continue;
      } catch (const io::error::escaped_string_not_closed &) {
        csv.lineErrors.push_back(LineError(reader.get_file_line(), "引号没有成对"));
        continue;
      }
      const unsigned line = reader.get_file_line();
      const std::string &examNo = fields[0];
      if (examNo.empty()) {
        csv.lineErrors.push_back(LineError(line, "准考证号为空"));
        continue;
      }
      if (!IsExamNumberText(examNo)) {
        csv.lineErrors.push_back(LineError(line, "准考证号不是纯数字"));
        continue;
      }
      if (examNoLength == 0)
        examNoLength = examNo.size();
      else if (examNo.size() != examNoLength) {
        csv.lineErrors.push_back(LineError(line, "准考证号位数不一致"));
        continue;
      }
      if (const auto [first, added] = examNoLines.try_emplace(examNo, line); !added) {
        csv.lineErrors.push_back(
            LineError(line, ("准考证号与第" + std::to_string(first->second) + "行重复").c_str()));
        continue;
      }
      _STUDENT_LABEL row;
      row.examNo = examNo;
      row.name = fields[1];
      row.schoolName = fields[2];
      // Without the column the row keeps the category it was constructed with; with it, a text
      // other than the two known names gives 0.
      if (csv.present[kStudentCsvCategoryColumn])
        row.artCategory = fields[3] == "文科" ? 1 : fields[3] == "理科" ? 2 : 0;
      row.examRoomNo = fields[4];
      row.seatNo = fields[5];
      row.className = fields[6];
      row.subject = fields[7];
      csv.rows.push_back(std::move(row));
    }
  } catch (const io::error::line_length_limit_exceeded &error) {
    csv.failure = "文件 \"" + fileName + "\" 第" + std::to_string(error.file_line) +
                  "行过长（超过16777215个字符），请检查文件内容";
  } catch (const io::error::base &error) {
    csv.failure = error.what();
  }
  // One bad line empties the rows, so a partial list is not handed on; lineErrors stay for the
  // message.
  if (!csv.lineErrors.empty())
    csv.rows.clear();
  return csv;
}

StudentCsv ReadStudentCsv(const std::filesystem::path &file) {
  StudentCsv csv;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // Saved at once, since building the message could change errno.
    const int error = errno;
    csv.failure = error != 0 ? "打开文件失败 \"" + file.string() + "\" 原因： \"" +
                                   std::strerror(error) + "\"."
                             : "打开文件失败 \"" + file.string() + "\".";
    return csv;
  }
  const std::string tooBig = "文件 \"" + file.string() + "\" 大于" +
                             std::to_string(kMaxStudentCsvBytes / (1024 * 1024)) +
                             "MB，请分成几个文件后再导入";
  std::error_code sizeError;
  // On an error file_size returns the largest uintmax_t, which is above the limit, so sizeError is
  // checked as well; the read loop then enforces the limit.
  if (std::filesystem::file_size(file, sizeError) > kMaxStudentCsvBytes && !sizeError) {
    csv.failure = tooBig;
    return csv;
  }
  // Read up to the limit only, whatever the file claimed to hold a moment ago.
  std::string bytes;
  std::array<char, 1 << 16> chunk;
  // A short last block makes read report failure, but gcount is above 0 and its bytes still count.
  // The next round gets 0 and ends the loop.
  while (in.read(chunk.data(), chunk.size()) || in.gcount() > 0) {
    bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxStudentCsvBytes) {
      csv.failure = tooBig;
      return csv;
    }
  }
  const std::optional<std::string> text = CsvTextAsUtf8(bytes);
  if (!text) {
    csv.failure =
        "文件不是文本格式的CSV文件（UTF-8或GBK编码），请在表格软件中另存为CSV文件后再导入";
    return csv;
  }
  return ParseStudentCsv(*text, file.string());
}

// With 23 errors the text has 20 lines and a last one counting the other 3; with 20 or fewer there
// is no such line.
std::string CsvErrorsText(const std::vector<std::string> &lineErrors) {
  std::string text;
  for (std::size_t i = 0; i < lineErrors.size() && i < kListedCsvErrors; ++i)
    text += (i == 0 ? "" : "\n") + lineErrors[i];
  if (lineErrors.size() > kListedCsvErrors)
    text += "\n另有" + std::to_string(lineErrors.size() - kListedCsvErrors) + "行数据有误";
  return text;
}
