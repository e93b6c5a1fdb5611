// The second maker's printer: the SDK calls each layout makes, as the SDK records them, and
// the job they print.
#include <control/testing/private_cupsd.h>

#include <control/labelsettings.h>
#include <control/printerpostek.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Prints exam labels through PrinterPostek against a private CUPS and compares the SDK calls, line
// by line and in order, with the calls a layout must make. The fixture's constructor points
// POSTEK_SDK_RECORD at a file, Print runs one job, and Calls reads that file back; Job wraps the
// calls expected for the labels in the opening and closing calls of a job. The strings are
// compared whole, so a coordinate, font size or text index changed in the printer class has to be
// changed here too.
TEST(PostekPorts, UsbPortNamesInAnyCaseMapTo7To9AndAllElseTo255) {
  struct Case {
    const char *port;
    int number;
  } cases[] = {{"USB001", 7},   {"USB002", 8}, {"usb003", 9},
               {"USB004", 255}, {"", 255},     {"capture:/tmp/out", 255}};
  for (const Case &c : cases)
    EXPECT_EQ(PrinterPostek::PortNumber(c.port), c.number) << c.port;
}

// The class name and subject default to empty because only the class layouts print them. Art
// category 1 prints 文科 after the name, 2 prints 理科 and 0 adds nothing.
_STUDENT_LABEL Label(std::string examNo, std::string name, int art, std::string school,
                     std::string room, std::string seat, std::string className = "",
                     std::string subject = "") {
  _STUDENT_LABEL label;
  label.examNo = std::move(examNo);
  label.name = std::move(name);
  label.artCategory = art;
  label.schoolName = std::move(school);
  label.examRoomNo = std::move(room);
  label.seatNo = std::move(seat);
  label.className = std::move(className);
  label.subject = std::move(subject);
  return label;
}

// getline drops the line break, so a record ending in one gives no empty last entry, and empty
// text gives an empty vector.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

class PostekJob : public ::testing::Test {
protected:
  // The queue is set to 203 dpi, on which the dot positions expected below depend: 20 mm * 203 /
  // 25.4 is 159.8, rounded to 160.
  PostekJob()
      : m_cupsd(std::vector<TestQueue>{{"postek", "POSTEK C168/200s", false, 203}}),
        m_record(m_cupsd.Root() / "sdk-calls.txt") {
    setenv("POSTEK_SDK_RECORD", m_record.c_str(), 1);
  }
  // The variable belongs to the whole process, so it is taken back before another test can print
  // into a folder that is gone.
  ~PostekJob() override { unsetenv("POSTEK_SDK_RECORD"); }

  // The size index picks a row of LabelSizeTable: 1 and 6 are the single layouts used here, 0 and
  // 5 the double ones. The port USB002 is fixed, which is why the recorded calls carry port number
  // 8.
  int Print(int sizeIndex, std::vector<_STUDENT_LABEL> labels, const char *queue = "postek",
            fs::path sdk = PrinterPostek::DefaultSdkPath()) {
    PrinterPostek printer(queue, "USB002", sdk);
    const _LABEL_SETTING &setting = LabelSizeTable[sizeIndex].setting;
    printer.SetLayout(setting, ChooseLabelLayout(setting, {}));
    return printer.Print(message, 1, std::move(labels));
  }

  // A record that was not written reads as no calls, since a stream that failed to open yields
  // empty text.
  std::vector<std::string> Calls() const {
    std::ifstream in(m_record);
    std::ostringstream text;
    text << in.rdbuf();
    return Lines(text.str());
  }

  PrivateCupsd m_cupsd;
  // Must stay declared after m_cupsd, because its initialiser asks that member for its root
  // folder.
  fs::path m_record;
  std::string message;
};

const std::vector<std::string> kOpen = {"SetPortQueue(8,\"postek\")", "OpenPort(8)",
                                        "PTK_SetDarkness(10)", "PTK_SetPrintSpeed(5)",
                                        "PTK_PcxGraphicsDel(\"*\")"};

// Expects one opening and one closing however many labels there are, so a job that reopened the
// port between labels would fail.
std::vector<std::string> Job(std::vector<std::string> labels) {
  std::vector<std::string> calls = kOpen;
  calls.insert(calls.end(), labels.begin(), labels.end());
  calls.push_back("ClosePort()");
  return calls;
}

TEST_F(PostekJob, SingleLayout) {
  // 50 x 20 mm at 203 dpi: 400 x 160 dots, gap 2 + 2 mm = 32 dots.
  ASSERT_EQ(Print(1, {Label("20230001", "张三", 1, "一中", "01", "05")}), 0);
  // The last text has the index A5 here but A3 in the double layout below, so the indexes do not
  // simply count the texts of a label.
  EXPECT_EQ(Calls(),
            Job({"PTK_ClearBuffer()", "PTK_SetLabelHeight(160,32,0,0)", "PTK_SetLabelWidth(400)",
                 "PTK_DrawText(20,20,0,2,1,1,\"N\",\"20230001\")",
                 "PTK_DrawTextTrueTypeW(200,20,20,0,\"黑体\",1,700,0,0,0,\"A1\",\"张三  文科\")",
                 "PTK_DrawBarcode(42,45,0,\"1\",4,8,85,\"N\",\"20230001\")",
                 "PTK_DrawTextTrueTypeW(20,135,15,0,\"黑体\",1,700,0,0,0,\"A5\",\"一中 考室：01 "
                 "座位号：05\")",
                 "PTK_PrintLabel(1,1)"}));
  const auto jobs = m_cupsd.CapturedJobs("postek");
  // Stops the test here if there is no job, since jobs[0] is read next.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_NE(jobs[0].find(
                "PTK_DrawBarcode(42,45,0,\"1\",4,8,85,\"N\",\"20230001\")\nPTK_DrawTextTrueTypeW"),
            std::string::npos);
}

TEST_F(PostekJob, ThreeLabelsOnTwoColumnsAreADoubleAndASingleOfTheDoubleWidth) {
  // 104 mm: 831 dots, the right label 415 dots further; barcodes fitted to 415 dots. The
  // second label's school stands alone; the third has no last line and a letter in its number.
  ASSERT_EQ(Print(0, {Label("20230001", "张三", 2, "一中", "01", "05"),
                      Label("20230002", "李四", 0, "二中", "", ""),
                      Label("X123", "王五", 0, "", "", "")}),
            0);
  // The first barcode starts at 49 instead of the single layout's 42: the column is 15 dots wider,
  // and half of that, rounded down, is 7. The right one starts at 415 + 49 = 464. The odd third
  // label gets its own clear, size and print calls, still at width 831, and its shorter number
  // gets bars of 6 and 12 dots instead of 4 and 8.
  EXPECT_EQ(Calls(),
            Job({"PTK_ClearBuffer()", "PTK_SetLabelHeight(160,32,0,0)", "PTK_SetLabelWidth(831)",
                 "PTK_DrawText(20,20,0,2,1,1,\"N\",\"20230001\")",
                 "PTK_DrawText(435,20,0,2,1,1,\"N\",\"20230002\")",
                 "PTK_DrawTextTrueTypeW(200,20,20,0,\"黑体\",1,700,0,0,0,\"A1\",\"张三  理科\")",
                 "PTK_DrawTextTrueTypeW(615,20,20,0,\"黑体\",1,700,0,0,0,\"A2\",\"李四\")",
                 "PTK_DrawBarcode(49,45,0,\"1\",4,8,85,\"N\",\"20230001\")",
                 "PTK_DrawBarcode(464,45,0,\"1\",4,8,85,\"N\",\"20230002\")",
                 "PTK_DrawTextTrueTypeW(20,135,15,0,\"黑体\",1,700,0,0,0,\"A3\",\"一中 考室：01 "
                 "座位号：05\")",
                 "PTK_DrawTextTrueTypeW(435,135,15,0,\"黑体\",1,700,0,0,0,\"A4\",\"二中\")",
                 "PTK_PrintLabel(1,1)", "PTK_ClearBuffer()", "PTK_SetLabelHeight(160,32,0,0)",
                 "PTK_SetLabelWidth(831)", "PTK_DrawText(20,20,0,2,1,1,\"N\",\"X123\")",
                 "PTK_DrawTextTrueTypeW(200,20,20,0,\"黑体\",1,700,0,0,0,\"A1\",\"王五\")",
                 "PTK_DrawBarcode(20,45,0,\"1\",6,12,85,\"N\",\"X123\")", "PTK_PrintLabel(1,1)"}));
  EXPECT_EQ(m_cupsd.CapturedJobs("postek").size(), 1u);
}

TEST_F(PostekJob, ClassLayoutSingleAndDouble) {
  const auto first = Label("20230001", "张三", 1, "一中", "01", "05", "高三1班", "数学");
  // Room, seat and subject are empty, so the double layout must leave the room out of the first
  // line and draw no last text for this label.
  const auto second = Label("20230002", "李四", 0, "一中", "", "", "高三2班", "");
  ASSERT_EQ(Print(6, {first}), 0);
  EXPECT_EQ(
      Calls(),
      Job({"PTK_ClearBuffer()", "PTK_SetLabelHeight(160,32,0,0)", "PTK_SetLabelWidth(400)",
           "PTK_DrawTextTrueTypeW(20,15,20,0,\"黑体\",1,700,0,0,0,\"A1\",\"高三1班   考室：01   "
           "张三\")",
           "PTK_DrawBarcode(42,40,0,\"1\",4,8,85,\"N\",\"20230001\")",
           "PTK_DrawText(20,130,0,2,1,1,\"N\",\"20230001\")",
           "PTK_DrawTextTrueTypeW(200,130,20,0,\"黑体\",1,700,0,0,0,\"A3\",\"座位号：05  数学\")",
           "PTK_PrintLabel(1,1)"}));

  // Clears away the first job's calls, so that the comparison below sees the second job alone.
  fs::remove(m_record);
  ASSERT_EQ(Print(5, {first, second}), 0);
  EXPECT_EQ(
      Calls(),
      Job({"PTK_ClearBuffer()", "PTK_SetLabelHeight(160,32,0,0)", "PTK_SetLabelWidth(831)",
           "PTK_DrawTextTrueTypeW(20,15,20,0,\"黑体\",1,700,0,0,0,\"A1\",\"高三1班   考室：01   "
           "张三\")",
           "PTK_DrawTextTrueTypeW(435,15,20,0,\"黑体\",1,700,0,0,0,\"A2\",\"高三2班   李四\")",
           "PTK_DrawBarcode(49,40,0,\"1\",4,8,85,\"N\",\"20230001\")",
           "PTK_DrawBarcode(464,40,0,\"1\",4,8,85,\"N\",\"20230002\")",
           "PTK_DrawText(20,130,0,2,1,1,\"N\",\"20230001\")",
           "PTK_DrawText(435,130,0,2,1,1,\"N\",\"20230002\")",
           "PTK_DrawTextTrueTypeW(200,130,20,0,\"黑体\",1,700,0,0,0,\"A3\",\"座位号：05  数学\")",
           "PTK_PrintLabel(1,1)"}));
}

// Text with a comma, a bracket, a quote or a line break stays one argument of one call.
TEST_F(PostekJob, TextArgumentsAreQuoted) {
  // The name holds a quote, a backslash and a line break followed by something that reads like a
  // print call.
  ASSERT_EQ(Print(1, {Label("2023,0001)", "张\"三\\\nPTK_PrintLabel(9,9)", 0, "一中", "", "")}), 0);
  const std::vector<std::string> calls = Calls();
  EXPECT_NE(
      std::find(calls.begin(), calls.end(), "PTK_DrawText(20,20,0,2,1,1,\"N\",\"2023,0001)\")"),
      calls.end());
  // In the record the quote gains a backslash, the backslash is doubled and the line break becomes
  // \x0a, so the whole name stays on one line of the list.
  EXPECT_NE(std::find(calls.begin(), calls.end(),
                      "PTK_DrawTextTrueTypeW(200,20,20,0,\"黑体\",1,700,0,0,0,\"A1\","
                      "\"张\\\"三\\\\\\x0aPTK_PrintLabel(9,9)\")"),
            calls.end())
      << testing::PrintToString(calls);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "PTK_PrintLabel(1,1)"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "PTK_PrintLabel(9,9)"), 0);
}

TEST_F(PostekJob, MissingLibraryAndRefusedPortAreReported) {
  const auto label = Label("20230001", "张三", 0, "一中", "01", "05");
  EXPECT_EQ(Print(1, {label}, "postek", m_cupsd.Root() / "no-such-sdk.so"), -126);
  EXPECT_EQ(message, "缺少CDFPSK.dll");
  // Has to be checked before the next Print, which does write to the record.
  EXPECT_TRUE(Calls().empty());

  EXPECT_LT(Print(1, {label}, "no_such_queue"), 0);
  EXPECT_EQ(message, "打开打印机失败");
  // After a refused open no darkness, speed or label call may follow, yet the port is still
  // closed.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetPortQueue(8,\"no_such_queue\")", "OpenPort(8)",
                                               "ClosePort()"}));
}

} // namespace
