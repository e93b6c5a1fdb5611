// The ZPL printer: its graphic-field compression and whole jobs as the printer receives them.
#include <control/testing/private_cupsd.h>

#include <control/labelsettings.h>
#include <control/printerzebra.h>

#include <gtest/gtest.h>

#include <ui/testing/ui_test_kit.h>

namespace {

TEST(ZplCompression, RepeatCodeCountsInTwentiesAndOnes) {
  struct Case {
    int count;
    const char *code;
  } cases[] = {{3, "I"}, {19, "Y"}, {20, "g"}, {40, "h"}, {45, "hK"}, {401, "zG"}};
  for (const Case &c : cases)
    EXPECT_EQ(PrinterZebra::RepeatCode(c.count), c.code) << c.count;
}

TEST(ZplCompression, EncodeRowsTable) {
  struct Case {
    std::vector<uint8_t> bytes;
    int perRow;
    const char *encoded;
  } cases[] = {
      {{0x0F, 0xFF}, 2, "0F!"},               // a run of F to the end from an odd nibble
      {{0xAB, 0x00, 0x00}, 3, "AB,"},         // zeros to the end from an even nibble
      {{0xA0, 0x00}, 2, "A0,"},               // ... and from an odd one
      {{0x12, 0x34, 0x12, 0x34}, 2, "1234:"}, // a row like the one before
      {{0x00, 0x00, 0xFF, 0xFF}, 2, ",!"},
      {{0x11, 0x11, 0x12}, 3, "K12"},                 // a run inside the row
      {{0x1F, 0xF0}, 2, "1FF0"},                      // runs of two stay digits
      {std::vector<uint8_t>(201, 0x77), 201, "zG77"}, // a run longer than 401 nibbles
  };
  for (const Case &c : cases)
    EXPECT_EQ(PrinterZebra::EncodeRows(c.bytes.data(), c.perRow,
                                       static_cast<int>(c.bytes.size()) / c.perRow),
              c.encoded)
        << c.encoded;
}

QImage Black(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::black);
  return image;
}

TEST(ZplCompression, BitmapToGfaInvertsRowsAndMasksTheLastByteByTheRowPadding) {
  struct Case {
    QImage image;
    const char *gfa;
  } cases[] = {
      {Black(32, 2), "^GFA,8,8,4,!!"},    // no padding
      {Black(30, 2), "^GFA,8,8,4,MFC:"},  // 2 bits of padding cleared
      {Black(20, 2), "^GFA,6,6,3,JF00:"}, // a whole byte of padding clears the last byte
      {QImage(), "^GFA,0,0,0,"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PrinterZebra::BitmapToGfa(c.image), c.gfa);

  QImage mixed(16, 1, QImage::Format_ARGB32);
  mixed.fill(Qt::white);
  for (int x = 0; x < 4; ++x)
    mixed.setPixel(x, 0, qRgb(0, 0, 0));
  mixed.setPixel(8, 0, qRgb(200, 200, 200)); // light grey stays white
  EXPECT_EQ(PrinterZebra::BitmapToGfa(mixed), "^GFA,2,2,2,F0,");
}

// A renderer whose bitmap is fixed, so the job is known byte for byte; it keeps the texts.
struct FixedRenderer {
  std::shared_ptr<std::vector<std::string>> texts = std::make_shared<std::vector<std::string>>();
  QImage operator()(const std::string &text, const std::string &, int size, int style) const {
    texts->push_back(text + "|" + std::to_string(size) + "|" + std::to_string(style));
    QImage image(16, 1, QImage::Format_ARGB32);
    image.fill(Qt::white);
    for (int x = 0; x < 8; ++x)
      image.setPixel(x, 0, qRgb(0, 0, 0));
    return image;
  }
};

const std::string kGraphic = "^GFA,2,2,2,FF00";
const std::string kHead = "^XA\n^MD30\n\n";
const std::string kEnd = "^XZ\n\n";

_STUDENT_LABEL Label(std::string examNo, std::string name, int art, std::string school,
                     std::string room, std::string seat) {
  _STUDENT_LABEL label;
  label.examNo = std::move(examNo);
  label.name = std::move(name);
  label.artCategory = art;
  label.schoolName = std::move(school);
  label.examRoomNo = std::move(room);
  label.seatNo = std::move(seat);
  return label;
}

class ZebraJob : public ::testing::Test {
protected:
  ZebraJob() : m_cupsd(std::vector<TestQueue>{{"zebra", "ZDesigner GT800 (EPL)", false, 203}}) {}

  int Print(int sizeIndex, int copies, std::vector<_STUDENT_LABEL> labels) {
    PrinterZebra printer("zebra", "capture", renderer);
    const _LABEL_SETTING &setting = LabelSizeTable[sizeIndex].setting;
    printer.SetLayout(setting, ChooseLabelLayout(setting, {}));
    return printer.Print(message, copies, std::move(labels));
  }

  PrivateCupsd m_cupsd;
  FixedRenderer renderer;
  std::string message;
};

TEST_F(ZebraJob, SingleLabelsWithABlankBetweenCopies) {
  // 50 x 20 mm, one column, at 203 dpi: 416 x 160 dots; the barcode is fitted to 416 dots.
  ASSERT_EQ(Print(1, 2, {Label("20230001", "张三", 1, "一中", "01", "05")}), 0);
  const std::string label = kHead + "^PW416^LL160\n" + "^FO20,20^AON,15,12^FD20230001^FS\n" +
                            "^FO200,20" + kGraphic + "^FS\n" +
                            "^FO50,45^BY4,2^BCN,85,N,N,N,A^FD20230001^FS\n" + "^FO20,135" +
                            kGraphic + "^FS\n" + kEnd;
  const std::string blank = kHead + "^PW416^LL160\n" + kEnd;
  EXPECT_EQ(m_cupsd.CapturedJobs("zebra"), std::vector<std::string>{label + blank + label});
  EXPECT_EQ(*renderer.texts,
            (std::vector<std::string>{"张三  文科.|15|1", "一中  考室：01  座位号：05.|12|1",
                                      "张三  文科.|15|1", "一中  考室：01  座位号：05.|12|1"}));
}

TEST_F(ZebraJob, DoubleLabelThenALastSingleAndCommandCharactersInTheExamNumberStayText) {
  // Two columns: 104 mm = 831 dots, the right label 415 dots further; each barcode fitted
  // to 415 dots. The second label has no name and no school line; the third prints alone
  // at the two-column width and its exam number holds ZPL command characters.
  ASSERT_EQ(
      Print(0, 1,
            {Label("20230001", "张三", 2, "一中", "01", "05"), Label("20230002", "", 0, "", "", ""),
             Label("A^XA~1_", "李四", 0, "", "", "07")}),
      0);
  const std::string pair = kHead + "^PW831^LL160\n" + "^FO20,20^AON,15,12^FD20230001^FS\n" +
                           "^FO435,20^AON,15,12^FD20230002^FS\n" + "^FO200,20" + kGraphic +
                           "^FS\n" + "\n" + "^FO49,45^BY4,4^BCN,85,N,N,N,A^FD20230001^FS\n" +
                           "^FO464,45^BY4,4^BCN,85,N,N,N,A^FD20230002^FS\n" + "^FO20,135" +
                           kGraphic + "^FS\n" + kEnd;
  const std::string single = kHead + "^PW831^LL160\n" +
                             "^FO20,20^AON,15,12^FH^FDA_5EXA_7E1_5F^FS\n" + "^FO200,20" + kGraphic +
                             "^FS\n" + "^FO20,45^BY4,2^BCN,85,N,N,N,A^FH^FDA_5EXA_7E1_5F^FS\n" +
                             "^FO20,135" + kGraphic + "^FS\n" + kEnd;
  EXPECT_EQ(m_cupsd.CapturedJobs("zebra"), std::vector<std::string>{pair + single});
  EXPECT_EQ(renderer.texts->at(0), "张三  理科.|15|1");
  EXPECT_EQ(renderer.texts->at(3), "  座位号：07.|12|1");
}

TEST_F(ZebraJob, GroupsAreSeparatedByOneBlankAndAMissingQueueFailsToOpen) {
  std::vector<_STUDENT_LABEL> labels;
  for (const char *room : {"01", "01", "01", "02", "02", "02"})
    labels.push_back(Label("1000", "", 0, "", room, ""));
  ASSERT_EQ(Print(1, 1, labels), 0);
  const auto jobs = m_cupsd.CapturedJobs("zebra");
  ASSERT_EQ(jobs.size(), 1u);
  const std::string blank = kHead + "^PW416^LL160\n" + kEnd;
  const size_t first = jobs[0].find(blank);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(jobs[0].find(blank, first + 1), std::string::npos);
  EXPECT_EQ(jobs[0].substr(0, first).size(), jobs[0].size() - first - blank.size());

  PrinterZebra missing("no_such_queue", "", renderer);
  std::string text;
  EXPECT_LT(missing.Print(text, 1, labels), 0);
  EXPECT_EQ(text, "打开打印机失败");
  EXPECT_EQ(missing.Dpi(), 203); // a resolution that cannot be read
}

TEST(ZebraText, QtRendererDrawsBlackTextSizedToIt) {
  uitest::EnsureApplication();
  QImage small = RenderLabelText("张三.", "黑体", 12, 1);
  QImage large = RenderLabelText("张三.", "黑体", 15, 1);
  ASSERT_FALSE(small.isNull());
  EXPECT_GT(large.width(), small.width());
  EXPECT_GT(large.height(), small.height());
  int black = 0;
  for (int y = 0; y < large.height(); ++y)
    for (int x = 0; x < large.width(); ++x)
      black += qGray(large.pixel(x, y)) < 128;
  EXPECT_GT(black, 20);
  EXPECT_NE(PrinterZebra::BitmapToGfa(large).find("^GFA,"), std::string::npos);
}

} // namespace
