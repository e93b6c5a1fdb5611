/*
 * Matches the CUPS queues against a table of supported drivers and hands a job to the printer
 * class for the matching kind. SetLayout stores the setting and layout that Print later passes to
 * that printer, so it has to be called first. Print lists the queues afresh for each job, so a
 * queue that has since stopped or gone is not used.
 */
#include <control/printermanager.h>

#include <control/cupsqueues.h>
#include <control/printerpostek.h>
#include <control/printerzebra.h>

#include <win/error_codes.h>

#include <strings.h>

#include <cstring>
#include <memory>

// Driver names are compared whole, ignoring case; a queue whose make and model is not listed here
// is left out of the printer list.
const PrinterModel g_PrinterModels[3] = {
    {"ZDesigner GT800 (EPL)", kPrinterZebra},
    {"POSTEK C168/200s", kPrinterPostek},
    {"POSTEK E3/200", kPrinterPostek},
};

namespace {

constexpr int kNoDevice = -1200;

template <size_t N> void CopyText(char (&to)[N], const std::string &from) {
  // Room is kept for the terminator. If the first byte left out continues a character, the cut
  // moves back to that character's lead byte: with 31 bytes of room and a three-byte character
  // starting at byte 30, 30 bytes are copied.
  size_t length = std::min(from.size(), N - 1);
  // Never cut a UTF-8 character in two.
  while (length > 0 && length < from.size() && (from[length] & 0xC0) == 0x80)
    --length;
  std::memcpy(to, from.data(), length);
  to[length] = '\0';
}

int KindOfDriver(const char *driverName) {
  for (const PrinterModel &model : g_PrinterModels)
    if (strcasecmp(model.driverName, driverName) == 0)
      return model.kind;
  return kPrinterNone;
}

} // namespace

int PrinterManager::EnumPrinters(std::list<_PRINTER_ENTRY> &entries) const {
  CupsQueueList list = ListCupsQueues();
  if (list.error < 0)
    return list.error;
  for (const CupsQueue &queue : list.queues) {
    if (queue.stopped || KindOfDriver(queue.makeAndModel.c_str()) == kPrinterNone)
      continue;
    // Zeroed first, so the fields that are not filled below read as empty strings.
    _PRINTER_ENTRY entry{};
    CopyText(entry.printerName, queue.name);
    CopyText(entry.portName, queue.deviceUri);
    CopyText(entry.driverName, queue.makeAndModel);
    CopyText(entry.comment, queue.info);
    CopyText(entry.location, queue.location);
    CopyText(entry.dmDeviceName, queue.name);
    entries.push_back(entry);
  }
  // Counts the whole list, including entries the caller had in it before the call.
  return static_cast<int>(entries.size());
}

int PrinterManager::Print(std::string &message, const char *printerName, const char *portName,
                          int copies, std::vector<_STUDENT_LABEL> labels) {
  std::list<_PRINTER_ENTRY> entries;
  int count = EnumPrinters(entries);
  if (count < 0) {
    message = "读取打印机列表失败";
    return count;
  }
  int kind = kPrinterNone;
  std::string queue;
  for (const _PRINTER_ENTRY &entry : entries) {
    // The caller passes the shortened device name, while the job needs the queue's full name, so
    // that is taken from the entry.
    if (strcasecmp(entry.dmDeviceName, printerName) == 0) {
      kind = KindOfDriver(entry.driverName);
      queue = entry.printerName;
    }
  }
  // A printer that went away or changed its driver prints nothing, and the user hears so.
  if (kind == kPrinterNone) {
    message = std::string("打印机不存在或型号不受支持：") + printerName;
    return kNoDevice;
  }
  std::unique_ptr<PrinterBase> printer;
  if (kind == kPrinterZebra)
    printer = std::make_unique<PrinterZebra>(queue.c_str(), portName);
  else
    printer = std::make_unique<PrinterPostek>(queue.c_str(), portName);
  // Must come before Print: a new printer object starts with a default setting, whose column of 0
  // prints no rows in PrintLabelRows.
  printer->SetLayout(m_setting, m_layout);
  int result = printer->Print(message, copies, std::move(labels));
  // Positive results become 0, so callers need only test for a negative one.
  return result < 0 ? result : 0;
}

int PrinterManager::SetLayout(int width, int height, int column, int courseClass, int unprintable0,
                              int unprintable1, int unprintable2, int unprintable3) {
  m_setting = {
      width, height, column, courseClass, {unprintable0, unprintable1, unprintable2, unprintable3}};
  // Uses the setting just stored. The current layout goes in as the fallback, so a height without
  // a preset, say 25, keeps the layout of the call before.
  m_layout = ChooseLabelLayout(m_setting, m_layout);
  return 0;
}

int PrinterManager::GetLabelSizeName(int index, const char *&name) const {
  name = index >= 0 && index < kLabelSizeCount ? LabelSizeTable[index].name : nullptr;
  return 0;
}
