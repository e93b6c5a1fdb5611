/*
 * Prints examinee labels through an SDK library opened at run time. A job runs from Print through
 * OpenPort, which loads the library and takes the queue's resolution, then draws row by row with
 * DrawLabel or FeedBlank, and ends in ClosePort, which also unloads the library. The drawing
 * methods call through m_sdk and turn millimetres into dots with m_dpi, so OpenPort must have
 * succeeded before they run. The SDK calls report success as 0, and the first other code skips the
 * remaining steps of a label.
 */
#include <control/printerpostek.h>

#include <control/cupsqueues.h>
#include <control/labelgeometry.h>

#include <win/code_page.h>
#include <win/folders.h>

#include <dlfcn.h>
#include <strings.h>

#include <memory>

namespace {

constexpr double kDefaultDpi = 203.0; // when the queue does not report its resolution
constexpr int kLibraryMissing = -126;
constexpr int kEntryMissing = -127;
const char *const kSdkFile = "libCDFPSK.so";

// The type of fn is the only statement of the symbol's signature; dlsym cannot check it, so a
// wrong typedef still resolves and fails only when called.
template <class Fn> bool Resolve(void *library, const char *name, Fn &fn) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  return fn != nullptr;
}

} // namespace

// The addresses point into the loaded library and are valid only while m_hLibrary stays open.
struct PrinterPostek::Sdk {
  SetPortQueueFn SetPortQueue = nullptr;
  OpenPortFn OpenPort = nullptr;
  ClosePortFn ClosePort = nullptr;
  SetDarknessFn PTK_SetDarkness = nullptr;
  SetPrintSpeedFn PTK_SetPrintSpeed = nullptr;
  PcxGraphicsDelFn PTK_PcxGraphicsDel = nullptr;
  ClearBufferFn PTK_ClearBuffer = nullptr;
  SetLabelHeightFn PTK_SetLabelHeight = nullptr;
  SetLabelWidthFn PTK_SetLabelWidth = nullptr;
  DrawTextFn PTK_DrawText = nullptr;
  DrawTextTrueTypeWFn PTK_DrawTextTrueTypeW = nullptr;
  DrawBarcodeFn PTK_DrawBarcode = nullptr;
  PrintLabelFn PTK_PrintLabel = nullptr;

  // The chain stops at the first absent symbol, so a false result can leave the table partly
  // filled; LoadSdk then discards it whole.
  bool ResolveAll(void *library) {
    return Resolve(library, "SetPortQueue", SetPortQueue) &&
           Resolve(library, "OpenPort", OpenPort) && Resolve(library, "ClosePort", ClosePort) &&
           Resolve(library, "PTK_SetDarkness", PTK_SetDarkness) &&
           Resolve(library, "PTK_SetPrintSpeed", PTK_SetPrintSpeed) &&
           Resolve(library, "PTK_PcxGraphicsDel", PTK_PcxGraphicsDel) &&
           Resolve(library, "PTK_ClearBuffer", PTK_ClearBuffer) &&
           Resolve(library, "PTK_SetLabelHeight", PTK_SetLabelHeight) &&
           Resolve(library, "PTK_SetLabelWidth", PTK_SetLabelWidth) &&
           Resolve(library, "PTK_DrawText", PTK_DrawText) &&
           Resolve(library, "PTK_DrawTextTrueTypeW", PTK_DrawTextTrueTypeW) &&
           Resolve(library, "PTK_DrawBarcode", PTK_DrawBarcode) &&
           Resolve(library, "PTK_PrintLabel", PTK_PrintLabel);
  }
};

PrinterPostek::PrinterPostek(const char *printerName, const char *portName,
                             std::filesystem::path sdkPath)
    : PrinterBase(printerName, portName), m_sdkPath(std::move(sdkPath)) {}

PrinterPostek::~PrinterPostek() { FreeSdk(); }

std::filesystem::path PrinterPostek::DefaultSdkPath() { return win::ProgramFolder() / kSdkFile; }

// The array index gives the number: "usb002" matches index 1 and yields 7 + 1 = 8.
int PrinterPostek::PortNumber(const std::string &portName) {
  const char *const ports[] = {"USB001", "USB002", "USB003"};
  for (int i = 0; i < 3; ++i)
    if (strcasecmp(portName.c_str(), ports[i]) == 0)
      return 7 + i;
  return 255;
}

// The table goes before the library its addresses point into. Both pointers are nulled, so a
// repeated call, such as the destructor's after ClosePort, does nothing.
void PrinterPostek::FreeSdk() {
  delete m_sdk;
  m_sdk = nullptr;
  if (m_hLibrary) {
    dlclose(m_hLibrary);
    m_hLibrary = nullptr;
  }
}

// Calling it again while the SDK is loaded returns 0 without opening the library a second time.
int PrinterPostek::LoadSdk() {
  if (m_sdk)
    return 0;
  // Only this absolute path is loaded; no search path is consulted.
  if (!m_sdkPath.is_absolute())
    return kLibraryMissing;
  // RTLD_NOW makes an unresolved dependency fail here instead of in the middle of a label;
  // RTLD_LOCAL keeps the SDK's symbols from serving libraries loaded later.
  m_hLibrary = dlopen(m_sdkPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_hLibrary)
    return kLibraryMissing;
  auto sdk = std::make_unique<Sdk>();
  if (!sdk->ResolveAll(m_hLibrary)) {
    // m_sdk is still null at this point, so this only closes the library; the unique_ptr frees the
    // incomplete table.
    FreeSdk();
    return kEntryMissing;
  }
  m_sdk = sdk.release();
  return 0;
}

// A failed queue mapping is made negative, so 5 becomes -5 and Print reports it as a printer that
// did not open. The result of the SDK's own OpenPort passes through with its sign unchanged.
int PrinterPostek::OpenPort(const char *printerName) {
  if (int loaded = LoadSdk(); loaded != 0)
    return loaded;
  const int dpi = CupsQueueDpi(printerName);
  m_dpi = dpi > 0 ? dpi : kDefaultDpi;
  const int port = PortNumber(m_szPortName);
  // Which queue the port prints to is the SDK's setting, given before it opens.
  if (int mapped = m_sdk->SetPortQueue(port, printerName); mapped != 0)
    return mapped < 0 ? mapped : -mapped;
  return m_sdk->OpenPort(port);
}

// The SDK's close function lives in the library, so it has to run before FreeSdk unloads it.
// Without a loaded SDK nothing happens and the result is still 0.
int PrinterPostek::ClosePort() {
  if (m_sdk)
    m_sdk->ClosePort();
  FreeSdk();
  return 0;
}

// Any fraction of a dot is cut off, not rounded.
int PrinterPostek::Dots(double millimetres) const {
  return static_cast<int>(LabelGeometry::MmToDots(millimetres, m_dpi));
}

int PrinterPostek::PrintSingle(_STUDENT_LABEL label) { return DrawLabel(&label, 1); }

int PrinterPostek::PrintDouble(_STUDENT_LABEL left, _STUDENT_LABEL right) {
  // DrawLabel indexes its labels, so the pair has to lie in one array, left first.
  const _STUDENT_LABEL labels[2] = {std::move(left), std::move(right)};
  return DrawLabel(labels, 2);
}

// One printed label holding `count` examinee labels side by side (1 or 2).
int PrinterPostek::DrawLabel(const _STUDENT_LABEL *labels, int count) {
  const _LABEL_SETTING &s = m_setting;
  const auto &p = m_layout.p;
  // A single column takes the bare label width; several columns each add the right margin. With
  // width 50, right margin 2 and two columns, the row is (50 + 2) * 2 = 104 mm.
  const int width = s.column == 1 ? Dots(s.width) : Dots((s.width + s.unprintable[2]) * s.column);
  const int height = Dots(s.height);
  // Top margin of one label plus bottom margin of another, handed to the SDK with the height.
  const int gap = Dots(s.unprintable[1] + s.unprintable[3]);
  // The second label of a pair repeats the first one's positions, shifted right by this much.
  const int half = width / 2;
  const int barcodeHeight = LabelGeometry::BarcodeHeight(s.height);
  const int dpi = static_cast<int>(m_dpi);
  const std::u16string face = win::Utf8ToUtf16("黑体");
  // The two converted strings are temporaries that last until the call returns, so their pointers
  // must not be kept beyond it.
  auto trueType = [&](int x, int y, int size, const char *field, const std::string &text) {
    return m_sdk->PTK_DrawTextTrueTypeW(x, y, size, 0, face.c_str(), 1, 700, 0, 0, 0,
                                        win::Utf8ToUtf16(field).c_str(),
                                        win::Utf8ToUtf16(text).c_str());
  };
  // The field names of each line, left label then right label.
  const char *const firstFields[2] = {"A1", "A2"};
  const char *const lastFields[2] = {count == 1 && s.courseClass == 0 ? "A5" : "A3", "A4"};

  // Clears what an earlier label left in the buffer. Every later step, the loops included, runs
  // only while result is 0, so a failing code reaches the caller and the label is not printed.
  int result = m_sdk->PTK_ClearBuffer();
  if (result == 0)
    result = m_sdk->PTK_SetLabelHeight(height, gap, 0, 0);
  if (result == 0)
    result = m_sdk->PTK_SetLabelWidth(width);

  // With courseClass set, the first line carries class, room and name; otherwise it carries the
  // exam number, and the name gets its own line in the next loop.
  for (int i = 0; i < count && result == 0; ++i) {
    const _STUDENT_LABEL &label = labels[i];
    const int shift = i * half;
    if (s.courseClass != 0) {
      std::string text = label.className;
      if (!label.examRoomNo.empty())
        text += "   考室：" + label.examRoomNo;
      text += "   " + label.name;
      if (!text.empty())
        result = trueType(p[0].left + shift, p[0].top, 20, firstFields[i], text);
    } else {
      result =
          m_sdk->PTK_DrawText(p[0].left + shift, p[0].top, 0, 2, 1, 1, 'N', label.examNo.c_str());
    }
  }
  if (s.courseClass == 0) {
    for (int i = 0; i < count && result == 0; ++i) {
      const _STUDENT_LABEL &label = labels[i];
      std::string text = label.name;
      // Category 0 adds no suffix, 1 adds the first one, and any other value adds the second.
      if (label.artCategory == 1)
        text += "  文科";
      else if (label.artCategory != 0)
        text += "  理科";
      // The exam number line of this layout is drawn without a field name, so firstFields is still
      // unused here.
      result = trueType(p[1].left + i * half, p[1].top, 20, firstFields[i], text);
    }
  }
  for (int i = 0; i < count && result == 0; ++i) {
    const _STUDENT_LABEL &label = labels[i];
    // Fitted to one column's width, so fit.x counts from the label's own left edge and the right
    // label still needs its shift.
    const auto fit = LabelGeometry::FitBarcode(label.examNo, width / s.column, dpi);
    result = m_sdk->PTK_DrawBarcode(fit.x + i * half, p[3].top, 0, "1", fit.moduleWidth,
                                    fit.moduleWidth * 2, barcodeHeight, 'N', label.examNo.c_str());
  }
  // The first line held no exam number in this layout, so it is drawn here as readable text.
  if (s.courseClass != 0) {
    for (int i = 0; i < count && result == 0; ++i)
      result = m_sdk->PTK_DrawText(p[4].left + i * half, p[4].top, 0, 2, 1, 1, 'N',
                                   labels[i].examNo.c_str());
  }
  // The last line uses p[5] with courseClass set, because p[4] already holds the exam number
  // there; the other layout uses p[4]. A label with none of the optional parts draws nothing.
  for (int i = 0; i < count && result == 0; ++i) {
    const _STUDENT_LABEL &label = labels[i];
    const int shift = i * half;
    if (s.courseClass != 0) {
      std::string text;
      if (!label.seatNo.empty())
        text += "座位号：" + label.seatNo;
      if (!label.subject.empty())
        text += "  " + label.subject;
      if (!text.empty())
        result = trueType(p[5].left + shift, p[5].top, 20, lastFields[i], text);
    } else {
      std::string text = label.schoolName;
      if (!label.examRoomNo.empty())
        text += " 考室：" + label.examRoomNo;
      if (!label.seatNo.empty())
        text += " 座位号：" + label.seatNo;
      if (!text.empty())
        result = trueType(p[4].left + shift, p[4].top, 15, lastFields[i], text);
    }
  }
  // Reached with 0 only when every field was accepted, so a partly drawn label is never printed.
  if (result == 0)
    result = m_sdk->PTK_PrintLabel(1, 1);
  return result;
}

// Sends the label size with an empty buffer, so the printer advances by one row without printing
// anything on it.
int PrinterPostek::FeedBlank() {
  const _LABEL_SETTING &s = m_setting;
  int result = m_sdk->PTK_ClearBuffer();
  if (result == 0)
    result =
        m_sdk->PTK_SetLabelHeight(Dots(s.height), Dots(s.unprintable[1] + s.unprintable[3]), 0, 0);
  if (result == 0)
    result = m_sdk->PTK_SetLabelWidth(Dots((s.width + s.unprintable[2]) * s.column));
  if (result == 0)
    result = m_sdk->PTK_PrintLabel(1, 1);
  return result;
}

int PrinterPostek::Print(std::string &message, int copies, std::vector<_STUDENT_LABEL> labels) {
  int result = OpenPort(m_szPrinterName);
  // LoadSdk leaves no library open when it fails, so this path has nothing to close.
  if (result == kLibraryMissing || result == kEntryMissing) {
    message = "缺少CDFPSK.dll";
    return result;
  }
  if (result < 0) {
    message = "打开打印机失败";
    ClosePort();
    return result;
  }
  // A positive SDK result is a failure as well: it stops the job or the label and is
  // reported with its code.
  auto fail = [&](int code) {
    // The message keeps the SDK's own code while the result is forced negative: code 3 gives a
    // message ending in 3 and the result -3.
    message = "打印错误" + std::to_string(code);
    return code < 0 ? code : -code;
  };
  if (result > 0) {
    int failed = fail(result);
    ClosePort();
    return failed;
  }
  const auto groups = LabelGeometry::GroupLabels(labels);
  // Darkness, speed and the deletion of stored graphics are set once for the job, before its first
  // label.
  result = m_sdk->PTK_SetDarkness(10);
  if (result == 0)
    result = m_sdk->PTK_SetPrintSpeed(5);
  if (result == 0)
    result = m_sdk->PTK_PcxGraphicsDel("*");
  if (result != 0) {
    int failed = fail(result);
    ClosePort();
    return failed;
  }
  int failure = 0;
  LabelRowSteps steps;
  steps.single = [this](const _STUDENT_LABEL &label) { return PrintSingle(label); };
  steps.pair = [this](const _STUDENT_LABEL &left, const _STUDENT_LABEL &right) {
    return PrintDouble(left, right);
  };
  steps.blank = [this] { return FeedBlank(); };
  // Any nonzero code counts as a failure here, positive ones included. If several steps fail, the
  // last one's code and message remain.
  steps.failed = [&](int code) {
    if (code == 0)
      return false;
    failure = fail(code);
    return true;
  };
  // The outcome is taken from failure, which the callback above sets, and not from this call's
  // return value. The steps refer to locals of this method, so they must not outlive it.
  PrintLabelRows(groups, copies, m_setting.column, result, steps);
  ClosePort();
  return failure;
}
