/*
 * Runs a private cupsd for tests and reads back what its queues printed. The constructor writes a
 * configuration into a temporary folder, starts the daemon, waits for its socket and only then
 * directs CUPS clients to it; the destructor stops the daemon, deletes the folder and restores the
 * former server setting. Printed jobs end up as files in out/<queue>, which CapturedJobs reads
 * once the queue has no active jobs left. CUPS_SERVER belongs to the whole process, so two
 * instances alive at once would compete for it.
 */
#include <control/testing/private_cupsd.h>

#include <cups/cups.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program. posix_spawn gets it so that the daemon inherits
// the tests' environment.
extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kJobTimeout = std::chrono::seconds(30);
constexpr auto kPoll = std::chrono::milliseconds(20);

void WriteFile(const fs::path &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out)
    throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives empty text instead of an exception, so the error messages
// built from the log work even before the daemon has written one.
std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void InstallProgram(const fs::path &from, const fs::path &to, fs::perms perms) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // copy_file brings the source's mode along, so the wanted one is set afterwards.
  fs::permissions(to, perms);
}

// Only the nickname and the resolution vary by queue. The single page size is 144 x 72 points, 2 x
// 1 inches, so a queue of 203 dpi prints 406 x 203 dots.
std::string Ppd(const TestQueue &queue) {
  std::string ppd = "*PPD-Adobe: \"4.3\"\n"
                    "*FormatVersion: \"4.3\"\n"
                    "*FileVersion: \"1.0\"\n"
                    "*LanguageVersion: English\n"
                    "*LanguageEncoding: ISOLatin1\n"
                    "*PCFileName: \"LABEL.PPD\"\n"
                    "*Manufacturer: \"Test\"\n"
                    "*Product: \"(Label)\"\n"
                    "*ModelName: \"Label\"\n"
                    "*ShortNickName: \"Label\"\n"
                    "*NickName: \"" +
                    queue.makeAndModel +
                    "\"\n"
                    "*PSVersion: \"(3010.000) 0\"\n"
                    "*LanguageLevel: \"3\"\n"
                    "*ColorDevice: False\n"
                    "*DefaultColorSpace: Gray\n"
                    "*FileSystem: False\n"
                    "*Throughput: \"1\"\n";
  const std::string dpi = std::to_string(queue.dpi) + "dpi";
  ppd += "*OpenUI *Resolution/Resolution: PickOne\n*DefaultResolution: " + dpi + "\n*Resolution " +
         dpi + "/" + dpi + ": \"\"\n*CloseUI: *Resolution\n";
  ppd += "*OpenUI *PageSize/Media Size: PickOne\n"
         "*DefaultPageSize: w144h72\n"
         "*PageSize w144h72/Label: \"\"\n"
         "*CloseUI: *PageSize\n"
         "*DefaultImageableArea: w144h72\n"
         "*ImageableArea w144h72: \"0 0 144 72\"\n"
         "*DefaultPaperDimension: w144h72\n"
         "*PaperDimension w144h72: \"144 72\"\n";
  return ppd;
}

} // namespace

PrivateCupsd::PrivateCupsd(const std::vector<TestQueue> &queues) {
  // Short and under /tmp: the socket's path must fit a sockaddr_un.
  std::string pattern = "/tmp/varnel-cups-XXXXXX";
  // mkdtemp replaces the six X's inside the string itself, which is why pattern is not const and
  // holds the real path afterwards.
  if (!mkdtemp(pattern.data()))
    throw std::runtime_error("cannot make the print system's folder");
  m_root = pattern;
  // Filters run as the print system's own user when the tests run as root.
  fs::permissions(m_root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  WriteConfiguration(queues);

  // Copied into a string because the later setenv may invalidate getenv's pointer. The flag tells
  // an unset variable from an empty one, so the destructor can restore either.
  const char *server = std::getenv("CUPS_SERVER");
  m_hadServer = server != nullptr;
  if (server)
    m_previousServer = server;

  std::string conf = (m_root / "conf/cupsd.conf").string();
  std::string files = (m_root / "conf/cups-files.conf").string();
  // -f keeps cupsd in the foreground, so m_pid stays the daemon's own process for waitpid and
  // SIGTERM.
  const char *argv[] = {"cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
  std::string program = CUPSD_PROGRAM;
  // posix_spawn returns an error number rather than setting errno. A program that fails only after
  // the spawn shows up as an ended child in WaitUntilListening.
  if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, const_cast<char **>(argv), environ) !=
      0) {
    m_pid = -1;
    fs::remove_all(m_root);
    throw std::runtime_error("cannot start " + program);
  }
  // The destructor does not run for an object whose constructor throws, so the daemon and folder
  // are cleared here. The exception already carries the log's text, which Stop deletes.
  try {
    WaitUntilListening();
  } catch (...) {
    Stop();
    throw;
  }
  std::string socket = (m_root / "cups.sock").string();
  // Done only once the socket answers. The variable serves child processes and threads that have
  // yet to read it; the call after it serves this thread.
  setenv("CUPS_SERVER", socket.c_str(), 1);
  cupsSetServer(socket.c_str()); // this thread may have asked another server before
}

PrivateCupsd::~PrivateCupsd() {
  Stop();
  if (m_hadServer)
    setenv("CUPS_SERVER", m_previousServer.c_str(), 1);
  else
    unsetenv("CUPS_SERVER");
  // Null drops this thread's own choice and brings back the default, so it comes after the
  // variable has been restored.
  cupsSetServer(nullptr);
}

void PrivateCupsd::WriteConfiguration(const std::vector<TestQueue> &queues) {
  for (const char *folder :
       {"conf/ppd", "spool", "cache", "state", "log", "tmp", "bin/backend", "bin/filter", "out"})
    fs::create_directories(m_root / folder);
  // ServerBin points at the private bin folder, so cupsd also looks there for its helper programs;
  // the link supplies the installed ones, while backend and filter hold only the test scripts.
  fs::create_symlink(CUPS_SERVER_BIN "/daemon", m_root / "bin/daemon");
  fs::path scripts = CUPS_TEST_SCRIPTS;
  // A backend readable by its owner only runs as root, so it may write the capture files.
  InstallProgram(scripts / "capture", m_root / "bin/backend/capture", fs::perms::owner_all);
  InstallProgram(scripts / "gziptoany", m_root / "bin/filter/gziptoany",
                 fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                     fs::perms::others_read | fs::perms::others_exec);

  const std::string root = m_root.string();
  // Whatever the daemon writes is kept below root, so removing that folder removes it all; only
  // DataDir is the installed one. The paths must match the folders created above.
  WriteFile(m_root / "conf/cups-files.conf",
            "ServerRoot " + root + "/conf\nStateDir " + root + "/state\nCacheDir " + root +
                "/cache\nRequestRoot " + root + "/spool\nTempDir " + root + "/tmp\nServerBin " +
                root + "/bin\nDataDir " CUPS_DATA_DIR "\nErrorLog " + root +
                "/log/error_log\nAccessLog " + root + "/log/access_log\nPageLog " + root +
                "/log/page_log\nPrintcap " + root + "/printcap\n");
  // Listens on the Unix socket alone, with no network port. "Order deny,allow" without a Deny line
  // admits everyone, so tests send and query jobs without a password.
  WriteFile(m_root / "conf/cupsd.conf", "Listen " + root +
                                            "/cups.sock\nLogLevel info\nBrowsing No\n"
                                            "WebInterface No\nDefaultAuthType None\n"
                                            "<Policy default>\n<Limit All>\nOrder deny,allow\n"
                                            "</Limit>\n</Policy>\n");
  std::string printers;
  for (const TestQueue &queue : queues) {
    fs::create_directories(m_root / "out" / queue.name);
    WriteFile(m_root / "conf/ppd" / (queue.name + ".ppd"), Ppd(queue));
    // The URI's scheme picks bin/backend/capture and the rest names the queue's output folder. A
    // stopped queue still accepts jobs but holds them, so CapturedJobs would wait for them until
    // its deadline.
    printers += "<Printer " + queue.name + ">\nMakeModel " + queue.makeAndModel +
                "\nDeviceURI capture:" + (m_root / "out" / queue.name).string() + "\nState " +
                (queue.stopped ? "Stopped" : "Idle") + "\nAccepting Yes\nShared No\n</Printer>\n";
  }
  WriteFile(m_root / "conf/printers.conf", printers);
}

void PrivateCupsd::WaitUntilListening() {
  std::string path = (m_root / "cups.sock").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the last byte is left out of the copy, so the path stays
  // terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG returns at once with 0 while the daemon runs. Getting the pid back means the child
    // has been reaped, so m_pid is cleared lest Stop signal a number the system may have reused.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      throw std::runtime_error("cupsd ended at start: " + ReadFile(m_root / "log/error_log"));
    }
    // A new socket for each try, because POSIX leaves a socket's state unspecified after a failed
    // connect.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    bool up = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(fd);
    if (up)
      return;
    std::this_thread::sleep_for(kPoll);
  }
  throw std::runtime_error("cupsd did not listen: " + ReadFile(m_root / "log/error_log"));
}

void PrivateCupsd::Stop() {
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    int status = 0;
    // Waits for the daemon to end, so it no longer writes into the folder being removed. A second
    // call finds m_pid at -1 and signals nothing.
    waitpid(m_pid, &status, 0);
    m_pid = -1;
  }
  std::error_code ignored;
  // The error code form does not throw on a failed removal, which matters as the destructor and
  // the constructor's catch block both come through here.
  fs::remove_all(m_root, ignored);
}

std::vector<std::string> PrivateCupsd::CapturedJobs(const std::string &queue) const {
  auto deadline = std::chrono::steady_clock::now() + kJobTimeout;
  for (;;) {
    cups_job_t *jobs = nullptr;
    // The 0 asks for every user's jobs, not just the caller's. A failed query returns -1, which is
    // not 0, so it is tried again until the deadline.
    int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(count, jobs);
    if (count == 0)
      break;
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("jobs of " + queue +
                               " did not end: " + ReadFile(m_root / "log/error_log"));
    std::this_thread::sleep_for(kPoll);
  }
  std::map<int, std::string> byId;
  for (const auto &entry : fs::directory_iterator(m_root / "out" / queue)) {
    std::string name = entry.path().filename().string(); // job-ID.prn
    // substr(4) drops "job-" and stoi stops at the dot, so "job-12.prn" gives 12. Numeric keys put
    // job 9 before job 10, which neither the directory's order nor a sort by name assures.
    byId[std::stoi(name.substr(4))] = ReadFile(entry.path());
  }
  std::vector<std::string> captured;
  for (auto &[id, bytes] : byId)
    captured.push_back(std::move(bytes));
  return captured;
}
