/*
 * Builds each printed row as one complete ZPL text and sends it as a page of a raw print job.
 * Print opens the job with OpenDoc, hands the single, pair and blank steps to PrintLabelRows and
 * then closes the job; each step ends in WriteLabel. OpenDoc also sets m_dpi, on which all
 * converted sizes depend, so it must run before a label is built. Negative codes are failures.
 */
#include <control/printerzebra.h>

#include <control/labelgeometry.h>

#include <utility>

namespace {

constexpr double kDefaultDpi = 203.0; // when the queue does not report its resolution
const char *const kDocumentName = "varnel barcode";
const char *const kFace = "黑体";

// Category 0 leaves the bare name, 1 adds the first suffix, and any other value, 2 for instance,
// adds the second.
std::string NameLine(const _STUDENT_LABEL &label) {
  std::string text = label.name;
  if (label.artCategory == 1)
    text += "  文科";
  else if (label.artCategory != 0)
    text += "  理科";
  return text;
}

// Empty only when school, room and seat are all empty; the callers then leave the field out.
std::string SchoolLine(const _STUDENT_LABEL &label) {
  std::string text = label.schoolName;
  if (!label.examRoomNo.empty())
    text += "  考室：" + label.examRoomNo;
  if (!label.seatNo.empty())
    text += "  座位号：" + label.seatNo;
  return text;
}

} // namespace

PrinterZebra::PrinterZebra(const char *printerName, const char *portName,
                           LabelTextRenderer renderer)
    : PrinterBase(printerName, portName), m_renderer(std::move(renderer)) {}

PrinterZebra::~PrinterZebra() { ClosePrinter(); }

int PrinterZebra::OpenDoc(const char *printerName) {
  const int dpi = CupsQueueDpi(printerName);
  m_dpi = dpi > 0 ? dpi : kDefaultDpi;
  return m_job.Open(printerName, kDocumentName);
}

int PrinterZebra::WriteRaw(CupsRawJob *job, const char *bytes, size_t length) {
  if (!job || !job->IsOpen())
    return -1;
  return job->WritePage(bytes, length);
}

int PrinterZebra::ClosePrinter() {
  m_job.Close();
  return 0;
}

int PrinterZebra::Dots(double millimetres) const {
  return static_cast<int>(LabelGeometry::MmToDots(millimetres, m_dpi));
}

// Width of the whole row, not of one label: width 40, right margin 3 and two columns give
// Dots(86).
int PrinterZebra::SingleWidth() const {
  return Dots((m_setting.width + m_setting.unprintable[2]) * m_setting.column);
}

int PrinterZebra::WriteLabel(const std::string &zpl) {
  return WriteRaw(&m_job, zpl.data(), zpl.size());
}

// The label size spans all columns, but only the first one is filled. The barcode is therefore
// fitted to w divided by the column count.
int PrinterZebra::PrintSingle(_STUDENT_LABEL label) {
  const int w = SingleWidth();
  const int h = Dots(m_setting.height);
  const auto &p = m_layout.p;
  const auto fit =
      LabelGeometry::FitBarcode(label.examNo, w / m_setting.column, static_cast<int>(m_dpi));
  std::string zpl = ZplHeader() + "\n" + ZplSize(w, h) + "\n";
  zpl += ZplText(label.examNo, "O", p[0].left, p[0].top, "N", 15, 12) + "\n";
  zpl += ZplTextGraphic(NameLine(label), kFace, 15, 1, p[1].left, p[1].top) + "\n";
  zpl += ZplBarcode(fit.x, p[3].top, fit.moduleWidth, 2,
                    LabelGeometry::BarcodeHeight(m_setting.height), label.examNo) +
         "\n";
  const std::string school = SchoolLine(label);
  if (!school.empty())
    zpl += ZplTextGraphic(school, kFace, 12, 1, p[4].left, p[4].top) + "\n";
  zpl += ZplEnd() + "\n";
  return WriteLabel(zpl);
}

int PrinterZebra::PrintDouble(_STUDENT_LABEL left, _STUDENT_LABEL right) {
  const int w = Dots((m_setting.width + m_setting.unprintable[2]) * 2);
  // Offset of the right label; its fields reuse the left label's positions plus this.
  const int half = w / 2;
  const int h = Dots(m_setting.height);
  const auto &p = m_layout.p;
  const int dpi = static_cast<int>(m_dpi);
  const int barcodeHeight = LabelGeometry::BarcodeHeight(m_setting.height);
  // The two barcodes are fitted separately, since each fit depends on its own exam number.
  const auto fitLeft = LabelGeometry::FitBarcode(left.examNo, w / m_setting.column, dpi);
  const auto fitRight = LabelGeometry::FitBarcode(right.examNo, w / m_setting.column, dpi);

  std::string zpl = ZplHeader() + "\n" + ZplSize(w, h) + "\n";
  zpl += ZplText(left.examNo, "O", p[0].left, p[0].top, "N", 15, 12) + "\n";
  zpl += ZplText(right.examNo, "O", p[0].left + half, p[0].top, "N", 15, 12) + "\n";
  zpl += ZplTextGraphic(NameLine(left), kFace, 15, 1, p[1].left, p[1].top) + "\n";
  zpl += ZplTextGraphic(NameLine(right), kFace, 15, 1, p[1].left + half, p[1].top) + "\n";
  zpl += ZplBarcode(fitLeft.x, p[3].top, fitLeft.moduleWidth, 4, barcodeHeight, left.examNo) + "\n";
  zpl += ZplBarcode(fitRight.x + half, p[3].top, fitRight.moduleWidth, 4, barcodeHeight,
                    right.examNo) +
         "\n";
  const std::string schoolLeft = SchoolLine(left);
  if (!schoolLeft.empty())
    zpl += ZplTextGraphic(schoolLeft, kFace, 12, 1, p[4].left, p[4].top) + "\n";
  const std::string schoolRight = SchoolLine(right);
  if (!schoolRight.empty())
    zpl += ZplTextGraphic(schoolRight, kFace, 12, 1, p[4].left + half, p[4].top) + "\n";
  zpl += ZplEnd() + "\n";
  return WriteLabel(zpl);
}

// Header, size and end without any field between them form a valid label, so the printer feeds one
// empty row.
int PrinterZebra::FeedBlank() {
  std::string zpl =
      ZplHeader() + "\n" + ZplSize(SingleWidth(), Dots(m_setting.height)) + "\n" + ZplEnd() + "\n";
  return WriteLabel(zpl);
}

int PrinterZebra::Print(std::string &message, int copies, std::vector<_STUDENT_LABEL> labels) {
  // Set before the outcome is known and left in place after success, so only the returned code
  // tells whether the job worked.
  message = "打开打印机失败";
  int result = OpenDoc(m_szPrinterName);
  if (result < 0) {
    ClosePrinter();
    return result;
  }
  // A label that failed is reported even when later groups print.
  int failure = 0;
  const auto groups = LabelGeometry::GroupLabels(labels);
  LabelRowSteps steps;
  steps.single = [this](const _STUDENT_LABEL &label) { return PrintSingle(label); };
  steps.pair = [this](const _STUDENT_LABEL &left, const _STUDENT_LABEL &right) {
    return PrintDouble(left, right);
  };
  steps.blank = [this] { return FeedBlank(); };
  // Only negative codes are failures here. A later failure replaces the code of an earlier one.
  steps.failed = [&](int code) {
    if (code >= 0)
      return false;
    message = "生成打印数据错误";
    failure = code;
    return true;
  };
  result = PrintLabelRows(groups, copies, m_setting.column, result, steps);
  // Closed here directly because ClosePrinter drops the result of Close. A failed close is
  // returned ahead of any label's failure, since the job as a whole did not finish properly.
  const int closed = m_job.Close();
  ClosePrinter();
  if (closed < 0) {
    message = "打开打印机失败";
    return closed;
  }
  // A label's failure takes precedence over what PrintLabelRows returned.
  return failure < 0 ? failure : result;
}
