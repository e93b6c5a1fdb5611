// Temporary folders, files and child processes for the shell's tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_files.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

namespace shelltest {

using testfiles::ReadText;
using testfiles::TempFolder;

inline std::vector<std::string> ReadLines(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The test child copied into folder/bin, so that what it writes beside itself lands there.
inline std::filesystem::path CopyChild(const std::filesystem::path &folder) {
  const std::filesystem::path program = folder / "bin" / "shell_test_child";
  std::filesystem::create_directories(program.parent_path());
  std::filesystem::copy_file(SHELL_TEST_CHILD, program);
  return program;
}

// This environment, where a thread sanitizer lets the crash report allocate while the process
// dies: the report trades signal safety for a symbolised stack.
inline std::vector<std::string> ChildEnvironment() {
  constexpr std::string_view kTsan = "TSAN_OPTIONS=";
  std::vector<std::string> entries;
  std::string tsan = std::string(kTsan) + "report_signal_unsafe=0";
  for (char **entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with(kTsan))
      tsan = std::string(text) + " report_signal_unsafe=0";
    else
      entries.emplace_back(text);
  }
  entries.push_back(tsan);
  return entries;
}

// Runs the program with one argument and waits: its wait status, or -1 when it did not start.
inline int RunChild(const std::filesystem::path &program, const std::string &argument) {
  std::string path = program.string();
  std::string arg = argument;
  char *argv[] = {path.data(), arg.data(), nullptr};
  std::vector<std::string> environment = ChildEnvironment();
  std::vector<char *> envp;
  for (std::string &entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
    return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child)
    return -1;
  return status;
}

} // namespace shelltest
