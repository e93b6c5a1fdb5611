// The printers of the print system (CUPS queues) and raw print jobs on them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct CupsQueue {
  std::string name;
  // The driver's name: the make and model the queue reports (a PPD's NickName).
  std::string makeAndModel;
  std::string deviceUri;
  std::string info;
  std::string location;
  bool stopped = false;
  // Horizontal resolution from the queue's default resolution; 0 when it reports none.
  int dpi = 0;
};

struct CupsQueueList {
  // 0, or -(Win32 error) when the print system could not be asked.
  int error = 0;
  std::vector<CupsQueue> queues;
};

// Every queue of the print system the client talks to (CUPS_SERVER or the default).
CupsQueueList ListCupsQueues();

// The queue's horizontal resolution in dots per inch, 0 when it cannot be read.
int CupsQueueDpi(const std::string &queue);

// One raw job: each page is one document of the job, and the job is released for
// printing when it is closed. A job neither closed nor holding a page is cancelled.
class CupsRawJob {
public:
  CupsRawJob() = default;
  ~CupsRawJob();
  CupsRawJob(CupsRawJob &&other) noexcept;
  CupsRawJob &operator=(CupsRawJob &&other) noexcept;
  CupsRawJob(const CupsRawJob &) = delete;
  CupsRawJob &operator=(const CupsRawJob &) = delete;

  // 0, or -(Win32 error) when the queue refused the job.
  int Open(const std::string &queue, const std::string &title);
  bool IsOpen() const { return m_jobId > 0; }
  int JobId() const { return m_jobId; }
  // 0, or -(Win32 error) when the page could not be sent.
  int WritePage(const void *bytes, size_t length);
  // Releases the pages written so far for printing (a job without pages is cancelled); 0 or
  // -(Win32 error).
  int Close();

private:
  std::string m_queue;
  int m_jobId = 0;
  int m_pages = 0;
};
