/*
 * Lists the CUPS queues, reads a queue's resolution and sends raw pages as the documents of one
 * job, all through IPP requests. A listing arrives as one flat run of attributes that is cut into
 * queues. A job goes through Open, WritePage for each page and Close, with a positive job id as
 * the sign that it is open and the page count deciding how Close ends it. Failures are taken from
 * the library's last status, which belongs to the calling thread's latest request, and become
 * negated Win32 codes.
 */
#include <control/cupsqueues.h>

#include <win/error_codes.h>

#include <cups/cups.h>

#include <memory>
#include <utility>

namespace {

// The spooler's own answer when it cannot be reached (RPC_S_SERVER_UNAVAILABLE).
constexpr DWORD kSpoolerUnavailable = 1722;
constexpr DWORD kPrinterNotFound = 1801; // ERROR_INVALID_PRINTER_NAME
constexpr int kUnknownDpi = 0;

// Frees responses only: cupsDoRequest frees the request it is given, so requests must not be held
// in an IppPtr.
struct IppDeleter {
  void operator()(ipp_t *ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// Reads the status of the thread's latest request, so another CUPS request in between would change
// the answer. A missing queue, for example, gives -1801.
int LastCupsError() {
  switch (cupsLastError()) {
  case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
  case IPP_STATUS_ERROR_INTERNAL:
    return win::Negated(kSpoolerUnavailable);
  case IPP_STATUS_ERROR_NOT_FOUND:
    return win::Negated(kPrinterNotFound);
  case IPP_STATUS_ERROR_FORBIDDEN:
  case IPP_STATUS_ERROR_NOT_AUTHORIZED:
  case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    return win::Negated(ERROR_ACCESS_DENIED);
  default:
    return win::Negated(ERROR_GEN_FAILURE);
  }
}

// A missing or non-text value comes back as null, from which a std::string must not be built.
std::string Text(ipp_attribute_t *attribute) {
  const char *text = ippGetString(attribute, 0, nullptr);
  return text ? text : "";
}

// Brings both units to dots per inch, rounding to the nearest: 118 dots per centimetre is 299.72,
// plus 0.5 and cut off gives 300.
int DpiOf(ipp_attribute_t *attribute) {
  ipp_res_t units = IPP_RES_PER_INCH;
  int yres = 0;
  int xres = ippGetResolution(attribute, 0, &yres, &units);
  // An attribute that holds no resolution also yields 0 here.
  if (xres <= 0)
    return kUnknownDpi;
  return units == IPP_RES_PER_CM ? static_cast<int>(xres * 2.54 + 0.5) : xres;
}

// Releases a job whose documents were all sent (IPP Close-Job).
ipp_status_t CloseJob(const char *queue, int jobId) {
  char uri[1024];
  // Builds the URI with percent-encoding, so characters of the queue name that a URI does not
  // allow are escaped.
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", queue);
  ipp_t *request = ippNewRequest(IPP_OP_CLOSE_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  // Only the status matters, so the response is dropped at once; ippDelete accepts null when there
  // was none.
  ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/"));
  return cupsLastError();
}

// Has to name each attribute that the loop in ListCupsQueues looks for, since the server is asked
// for these alone.
const char *const kQueueAttributes[] = {
    "printer-name",     "printer-make-and-model",     "device-uri",   "printer-info",
    "printer-location", "printer-resolution-default", "printer-state"};

} // namespace

CupsQueueList ListCupsQueues() {
  // Listings run on pool threads, and the library keeps each thread's print system from its
  // first request: ask the one configured now.
  cupsSetServer(nullptr);
  CupsQueueList list;
  ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kQueueAttributes)), nullptr, kQueueAttributes);
  IppPtr response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
  // Tested before the general failure check: the server answers "not found" when it has no
  // printers, and callers should then get an empty list with error 0.
  if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
    return list; // no queue at all
  // Statuses up to this one are IPP's successes, including those that merely report ignored
  // attributes.
  if (!response || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
    list.error = LastCupsError();
    return list;
  }
  // Printers follow one another as attribute groups, separated by unnamed attributes.
  CupsQueue queue;
  // Stores the queue collected so far and starts a fresh one. Without a name there is nothing to
  // store, so the operation attributes at the front and repeated separators add no empty entries.
  auto flush = [&] {
    if (!queue.name.empty())
      list.queues.push_back(std::move(queue));
    queue = CupsQueue{};
  };
  for (ipp_attribute_t *attribute = ippFirstAttribute(response.get()); attribute;
       attribute = ippNextAttribute(response.get())) {
    const char *name = ippGetName(attribute);
    if (!name || ippGetGroupTag(attribute) != IPP_TAG_PRINTER) {
      flush();
      continue;
    }
    // Attributes may come in any order; one that is absent leaves the field's default, such as dpi
    // 0.
    std::string_view key = name;
    if (key == "printer-name")
      queue.name = Text(attribute);
    else if (key == "printer-make-and-model")
      queue.makeAndModel = Text(attribute);
    else if (key == "device-uri")
      queue.deviceUri = Text(attribute);
    else if (key == "printer-info")
      queue.info = Text(attribute);
    else if (key == "printer-location")
      queue.location = Text(attribute);
    else if (key == "printer-resolution-default")
      queue.dpi = DpiOf(attribute);
    else if (key == "printer-state")
      queue.stopped = ippGetInteger(attribute, 0) == IPP_PSTATE_STOPPED;
  }
  // The last printer has no separator after it and would be lost without this.
  flush();
  return list;
}

int CupsQueueDpi(const std::string &queue) {
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", queue.c_str());
  ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "printer-resolution-default");
  IppPtr response(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
  if (!response)
    return kUnknownDpi;
  // Asking for the resolution type leaves out an attribute the server sent with no value.
  ipp_attribute_t *attribute =
      ippFindAttribute(response.get(), "printer-resolution-default", IPP_TAG_RESOLUTION);
  return attribute ? DpiOf(attribute) : kUnknownDpi;
}

// A job with pages is released even when the object just goes out of scope. Callers that need the
// result must call Close themselves.
CupsRawJob::~CupsRawJob() {
  if (IsOpen())
    Close();
}

// Zeroing the other's id makes it count as not open, so its destructor does not end the job that
// moved here.
CupsRawJob::CupsRawJob(CupsRawJob &&other) noexcept
    : m_queue(std::move(other.m_queue)), m_jobId(std::exchange(other.m_jobId, 0)),
      m_pages(std::exchange(other.m_pages, 0)) {}

CupsRawJob &CupsRawJob::operator=(CupsRawJob &&other) noexcept {
  if (this != &other) {
    // The job held so far has to be ended first, because its id is overwritten below.
    if (IsOpen())
      Close();
    m_queue = std::move(other.m_queue);
    m_jobId = std::exchange(other.m_jobId, 0);
    m_pages = std::exchange(other.m_pages, 0);
  }
  return *this;
}

int CupsRawJob::Open(const std::string &queue, const std::string &title) {
  if (IsOpen())
    Close();
  int id = cupsCreateJob(CUPS_HTTP_DEFAULT, queue.c_str(), title.c_str(), 0, nullptr);
  // The members change only after success, so a failed Open leaves the object closed.
  if (id <= 0)
    return LastCupsError();
  m_queue = queue;
  m_jobId = id;
  m_pages = 0;
  return 0;
}

int CupsRawJob::WritePage(const void *bytes, size_t length) {
  if (!IsOpen())
    return win::Negated(ERROR_INVALID_HANDLE);
  // Numbered from the pages already sent: with none, the document is "page 1". The count rises
  // only on success, so a repeated attempt uses the same name.
  std::string name = "page " + std::to_string(m_pages + 1);
  // The last-document flag is 0 for each page because another may follow; CloseJob later tells the
  // server that none will.
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, m_queue.c_str(), m_jobId, name.c_str(), CUPS_FORMAT_RAW,
                        0) != HTTP_STATUS_CONTINUE)
    return LastCupsError();
  if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, static_cast<const char *>(bytes), length) !=
      HTTP_STATUS_CONTINUE) {
    // Ends the request begun by cupsStartDocument, so the connection is not left in the middle of
    // a document.
    cupsFinishDocument(CUPS_HTTP_DEFAULT, m_queue.c_str());
    return LastCupsError();
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, m_queue.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE)
    return LastCupsError();
  ++m_pages;
  return 0;
}

int CupsRawJob::Close() {
  if (!IsOpen())
    return 0;
  // Cleared before the server is asked: the object counts as closed even if the request fails, and
  // the destructor does not try again.
  int id = std::exchange(m_jobId, 0);
  ipp_status_t status =
      m_pages > 0 ? CloseJob(m_queue.c_str(), id)
                  : (cupsCancelJob2(CUPS_HTTP_DEFAULT, m_queue.c_str(), id, 0) ? IPP_STATUS_OK
                                                                               : cupsLastError());
  return status > IPP_STATUS_OK_EVENTS_COMPLETE ? LastCupsError() : 0;
}
