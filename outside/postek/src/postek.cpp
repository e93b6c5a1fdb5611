/*
 * Turns the label printer's calls into text lines and sends them to a print queue through CUPS.
 * Drawing calls gather in one process-wide state until PTK_PrintLabel sends them as a raw document
 * of the open job. The order is SetPortQueue, OpenPort, then drawing calls and PTK_PrintLabel for
 * a label, and at last ClosePort, which releases the job. A call's line can also be appended to a
 * record file, independently of whether the port is open.
 */
#include <postek.h>

#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace {

// Failures are negative, so they cannot be mistaken for the 0 of success.
constexpr int kNoQueue = -1;     // OpenPort: the port is mapped to no queue
constexpr int kJobRefused = -2;  // OpenPort: the queue refused the job
constexpr int kPortClosed = -3;  // a drawing call without an open port
constexpr int kPageNotSent = -4; // PTK_PrintLabel: the label did not reach the queue
constexpr int kBadArgument = -5; // a null string

// The SDK's state is its callers' one printer connection.
struct Sdk {
  // Guards the fields below; the record file is written before it is taken.
  std::mutex lock;
  // Kept across ClosePort, so a port mapped once can be opened again.
  std::map<int, std::string> queues;
  // A copy made by OpenPort, so mapping the port to another queue does not disturb the running
  // job.
  std::string queue; // of the open port
  // Above 0 exactly while a job is open; the other functions test this to see whether the port is
  // open.
  int jobId = 0;
  // Labels delivered in this job. ClosePort uses it to choose between closing and cancelling.
  int pages = 0;
  std::string label; // the commands of the label being drawn
};

// Releases a job whose documents were all sent (IPP Close-Job).
ipp_status_t CloseJob(const char *queue, int jobId) {
  char uri[1024];
  // Encodes characters of the queue name that may not stand in a URI as they are.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", queue);
  ipp_t *request = ippNewRequest(IPP_OP_CLOSE_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  // cupsDoRequest frees the request itself, so only the response is deleted here.
  ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/"));
  return cupsLastError();
}

Sdk &State() {
  static Sdk sdk;
  return sdk;
}

std::string Utf8(const char16_t *text) {
  std::string out;
  // A null text gives an empty string.
  for (; text && *text; ++text) {
    char32_t c = *text;
    // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = 0x1F600. Looking one unit ahead stays within the text, as the last unit is followed
    // by the terminating zero.
    if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (*++text - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes up to 0x7FF: U+00E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes up to 0xFFFF: U+20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Text in double quotes with its quotes, backslashes and control characters escaped, so that
// a comma, a bracket or a line break in it cannot end the call line or add another.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters; as unsigned values they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      // Two hex digits, so a line feed is written as \x0a.
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string Arg(int value) { return std::to_string(value); }
// The explicit length keeps a zero character, which is written as "\x00".
std::string Arg(char value) { return Quoted(std::string_view(&value, 1)); }
std::string Arg(const char *value) { return Quoted(value ? value : ""); }
std::string Arg(const char16_t *value) { return Quoted(Utf8(value)); }

// The argument's type picks the Arg overload, so integers stay bare and text is quoted:
// PTK_SetLabelWidth with 400 gives PTK_SetLabelWidth(400) and a line feed.
template <class... Args> std::string Call(const char *name, Args... args) {
  std::string line = name;
  line += '(';
  bool first = true;
  ((line += (first ? "" : ","), line += Arg(args), first = false), ...);
  line += ")\n";
  return line;
}

void Record(const std::string &line) {
  const char *path = std::getenv("POSTEK_SDK_RECORD");
  if (!path || !*path)
    return;
  // Opened and closed for a single line, so the lines written so far survive if the program ends
  // abruptly. A file that cannot be opened does not fail the call.
  if (FILE *file = std::fopen(path, "ab")) {
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

// Records the call and adds it to the label being drawn; the port must be open.
int Draw(const std::string &line) {
  // Recorded before the port is checked, so calls refused for a closed port appear in the record
  // too.
  Record(line);
  Sdk &sdk = State();
  std::lock_guard guard(sdk.lock);
  if (sdk.jobId <= 0)
    return kPortClosed;
  sdk.label += line;
  return 0;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int SetPortQueue(int port, const char *queue) {
  Record(Call("SetPortQueue", port, queue));
  if (!queue)
    return kBadArgument;
  Sdk &sdk = State();
  std::lock_guard guard(sdk.lock);
  sdk.queues[port] = queue;
  return 0;
}

__attribute__((visibility("default"))) int OpenPort(int port) {
  Record(Call("OpenPort", port));
  Sdk &sdk = State();
  std::lock_guard guard(sdk.lock);
  // An unmapped port returns before anything changes, leaving an open job as it was.
  auto found = sdk.queues.find(port);
  if (found == sdk.queues.end())
    return kNoQueue;
  // Opening again without ClosePort gives up the former job, which would otherwise stay open in
  // its queue.
  if (sdk.jobId > 0)
    cupsCancelJob2(CUPS_HTTP_DEFAULT, sdk.queue.c_str(), sdk.jobId, 0);
  sdk.queue = found->second;
  sdk.pages = 0;
  sdk.label.clear();
  sdk.jobId = cupsCreateJob(CUPS_HTTP_DEFAULT, sdk.queue.c_str(), "labels", 0, nullptr);
  return sdk.jobId > 0 ? 0 : kJobRefused;
}

__attribute__((visibility("default"))) int ClosePort(void) {
  Record(Call("ClosePort"));
  Sdk &sdk = State();
  std::lock_guard guard(sdk.lock);
  // Closing a port that is not open counts as success.
  if (sdk.jobId <= 0)
    return 0;
  // A job without labels has nothing to print.
  if (sdk.pages > 0)
    CloseJob(sdk.queue.c_str(), sdk.jobId);
  else
    cupsCancelJob2(CUPS_HTTP_DEFAULT, sdk.queue.c_str(), sdk.jobId, 0);
  // From here on drawing calls return kPortClosed until the next OpenPort.
  sdk.jobId = 0;
  sdk.label.clear();
  return 0;
}

__attribute__((visibility("default"))) int PTK_SetDarkness(int darkness) {
  return Draw(Call("PTK_SetDarkness", darkness));
}

__attribute__((visibility("default"))) int PTK_SetPrintSpeed(int speed) {
  return Draw(Call("PTK_SetPrintSpeed", speed));
}

__attribute__((visibility("default"))) int PTK_PcxGraphicsDel(const char *name) {
  // A null string is refused before the line is built, so the call is neither recorded nor drawn.
  return name ? Draw(Call("PTK_PcxGraphicsDel", name)) : kBadArgument;
}

__attribute__((visibility("default"))) int PTK_ClearBuffer(void) {
  // Adds a command for the printer to the label; the text gathered here is not emptied.
  return Draw(Call("PTK_ClearBuffer"));
}

__attribute__((visibility("default"))) int PTK_SetLabelHeight(int height, int gap, int gapOffset,
                                                              int flag) {
  return Draw(Call("PTK_SetLabelHeight", height, gap, gapOffset, flag));
}

__attribute__((visibility("default"))) int PTK_SetLabelWidth(int width) {
  return Draw(Call("PTK_SetLabelWidth", width));
}

__attribute__((visibility("default"))) int PTK_DrawText(int x, int y, int direction, int font,
                                                        int horizontal, int vertical, char reverse,
                                                        const char *text) {
  if (!text)
    return kBadArgument;
  return Draw(Call("PTK_DrawText", x, y, direction, font, horizontal, vertical, reverse, text));
}

__attribute__((visibility("default"))) int
PTK_DrawTextTrueTypeW(int x, int y, int height, int width, const char16_t *face, int spin,
                      int weight, int italic, int underline, int strikeOut,
                      const char16_t *fieldName, const char16_t *text) {
  if (!face || !fieldName || !text)
    return kBadArgument;
  return Draw(Call("PTK_DrawTextTrueTypeW", x, y, height, width, face, spin, weight, italic,
                   underline, strikeOut, fieldName, text));
}

__attribute__((visibility("default"))) int PTK_DrawBarcode(int x, int y, int direction,
                                                           const char *type, int narrow, int wide,
                                                           int height, char humanReadable,
                                                           const char *text) {
  if (!type || !text)
    return kBadArgument;
  return Draw(
      Call("PTK_DrawBarcode", x, y, direction, type, narrow, wide, height, humanReadable, text));
}

__attribute__((visibility("default"))) int PTK_PrintLabel(int sets, int copies) {
  std::string line = Call("PTK_PrintLabel", sets, copies);
  Record(line);
  Sdk &sdk = State();
  std::lock_guard guard(sdk.lock);
  if (sdk.jobId <= 0)
    return kPortClosed;
  // One label is one document of the job.
  std::string document = sdk.label + line;
  // Emptied before sending, so a label that fails does not run into the next one; after
  // kPageNotSent the caller has to draw it again.
  sdk.label.clear();
  std::string name = "label " + std::to_string(sdk.pages + 1);
  // The final 0 says that more documents may follow, so the job stays open until ClosePort.
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, sdk.queue.c_str(), sdk.jobId, name.c_str(),
                        CUPS_FORMAT_RAW, 0) != HTTP_STATUS_CONTINUE)
    return kPageNotSent;
  bool written = cupsWriteRequestData(CUPS_HTTP_DEFAULT, document.data(), document.size()) ==
                 HTTP_STATUS_CONTINUE;
  // Called even after a failed write, to end the document request. Status values up to this
  // constant are the successful ones.
  bool finished =
      cupsFinishDocument(CUPS_HTTP_DEFAULT, sdk.queue.c_str()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
  if (!written || !finished)
    return kPageNotSent;
  // Counts only delivered labels, so the number of a failed one is used again.
  ++sdk.pages;
  return 0;
}

} // extern "C"
