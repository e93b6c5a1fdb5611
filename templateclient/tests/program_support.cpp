/*
 * Starts programs with posix_spawn, polls for their end, collects what they print, and lays out a
 * folder tree in which brisel can run by itself. Both runToEnd and RunningProgram start through
 * spawn and learn of the end through exitCodeWithin, which also reaps the child, so a process id
 * gives up its exit code once. RunningProgram keeps that code in m_status for later calls. A child
 * sees just the variables it is handed, so a test passes on ProgramHome's environment() when it
 * starts brisel.
 */
#include "program_support.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace brisel_test {

namespace {

// Spawns without a shell; stdout and stderr to the files when given.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
            const fs::path &outFile, const fs::path &errFile) {
  // The argument arrays hold pointers to non-const char, hence the copies. The pointers are taken
  // once the copies are complete and stay valid until the spawn below.
  std::vector<std::string> args = argv, env = environment;
  std::vector<char *> argPointers, envPointers;
  for (auto &arg : args)
    argPointers.push_back(arg.data());
  argPointers.push_back(nullptr);
  for (auto &entry : env)
    envPointers.push_back(entry.data());
  envPointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // An empty path leaves that descriptor as inherited from the test.
  if (!outFile.empty())
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  if (!errFile.empty())
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
  pid_t pid = -1;
  // The result is an error number, not -1 with errno. The first argument is taken as a path
  // without a PATH search, so argv needs at least that one entry.
  if (posix_spawn(&pid, argPointers[0], &actions, nullptr, argPointers.data(),
                  envPointers.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

} // namespace

std::optional<int> exitCodeWithin(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // WNOHANG gives 0 while the child runs and its id once it has ended, which also reaps it.
    // Asking again for a reaped id gives -1 here and polls on to the limit.
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Checked after the poll, so a limit of 0 still looks once; isRunning relies on that.
    if (std::chrono::steady_clock::now() >= end)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string readText(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::uint16_t freePort() {
  // Port 0 makes the system choose a port. The acceptor closes on return, which leaves the port
  // for the program to bind.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(
      io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
  return acceptor.local_endpoint().port();
}

ProgramHome::ProgramHome(const fs::path &rootFolder, const std::string &configText)
    : root(rootFolder), program(rootFolder / "bin" / "brisel") {
  for (const char *folder : {"bin", "data", "state", "config", "run", "home", "sane"})
    fs::create_directories(root / folder);
  // SANE with no backend: the program's scanners are the ones a test gives it.
  std::ofstream(root / "sane" / "dll.conf");
  fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
  // A copy, so that the configuration written next lies beside the program that is run.
  fs::copy_file(BRISEL_PROGRAM, program, fs::copy_options::overwrite_existing);
  std::ofstream(root / "bin" / "brisel-config.json", std::ios::binary) << configText;
}

std::vector<std::string> ProgramHome::environment() const {
  std::vector<std::string> variables = {"QT_QPA_PLATFORM=offscreen",
                                        "HOME=" + (root / "home").string(),
                                        "XDG_DATA_HOME=" + (root / "data").string(),
                                        "XDG_STATE_HOME=" + (root / "state").string(),
                                        "XDG_CONFIG_HOME=" + (root / "config").string(),
                                        "XDG_RUNTIME_DIR=" + (root / "run").string(),
                                        "SANE_CONFIG_DIR=" + (root / "sane").string(),
                                        "PATH=/usr/bin:/bin"};
  // A sanitizer build's program reads the same options (suppressions) as the test.
  for (const char *name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
    if (const char *value = std::getenv(name))
      variables.push_back(std::string(name) + "=" + value);
  return variables;
}

Finished runToEnd(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                  std::chrono::seconds limit) {
  // Writable arrays, because mkstemp replaces the X's in place with the name of the file it
  // creates.
  char outName[] = "/tmp/brisel-out-XXXXXX";
  char errName[] = "/tmp/brisel-err-XXXXXX";
  ::close(::mkstemp(outName));
  ::close(::mkstemp(errName));
  Finished finished;
  const pid_t pid = spawn(argv, environment, outName, errName);
  if (pid > 0) {
    auto code = exitCodeWithin(pid, limit);
    // The second wait reaps the killed child. A death by signal counts as -1, so a timeout and a
    // crash look the same to the caller.
    if (!code) {
      ::kill(pid, SIGKILL);
      code = exitCodeWithin(pid, std::chrono::seconds(10));
    }
    finished.exitCode = code.value_or(-1);
  }
  finished.out = readText(outName);
  finished.err = readText(errName);
  fs::remove(outName);
  fs::remove(errName);
  return finished;
}

RunningProgram::RunningProgram(const std::vector<std::string> &argv,
                               const std::vector<std::string> &environment,
                               const fs::path &errorFile)
    : m_pid(spawn(argv, environment, errorFile, errorFile)) {}

RunningProgram::~RunningProgram() {
  // A known status means the child is reaped and its id may belong to another process, so no
  // signal is sent then.
  if (m_pid > 0 && !m_status && !terminate())
    ::kill(m_pid, SIGKILL), waitFor(std::chrono::seconds(10));
}

std::optional<int> RunningProgram::waitFor(std::chrono::seconds limit) {
  if (!m_status && m_pid > 0)
    m_status = exitCodeWithin(m_pid, limit);
  return m_status;
}

bool RunningProgram::isRunning() {
  if (m_status || m_pid <= 0)
    return false;
  return !waitFor(std::chrono::seconds(0));
}

std::optional<int> RunningProgram::terminate(std::chrono::seconds limit) {
  if (m_pid > 0 && !m_status)
    ::kill(m_pid, SIGTERM);
  return waitFor(limit);
}

} // namespace brisel_test
