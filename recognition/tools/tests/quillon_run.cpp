/*
 * Runs a command through the shell, takes its standard output from a pipe and its standard error
 * from a file, and turns texts into JSON values that tests compare. RunQuillon only chooses the
 * program and hands over to RunProgram.
 */
#include "quillon_run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/wait.h>

#include <json/reader.h>
#include <json/writer.h>

namespace fs = std::filesystem;

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

CommandRun RunProgram(const std::string &program, const std::string &arguments,
                      const fs::path &errFile) {
  CommandRun run;
  const std::string command = program + " " + arguments + " 2>" + errFile.string();
  FILE *pipe = popen(command.c_str(), "r");
  // Without a pipe the run keeps exit code -1 and empty texts.
  if (!pipe)
    return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    run.out.append(buffer, n);
  const int status = pclose(pipe);
  // Death by signal 11 gives 139, as shells count it.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Read only after pclose has waited for the command, so the text is complete.
  run.err = ReadFile(errFile);
  return run;
}

std::string QuillonProgram() {
  const char *other = std::getenv("QUILLON_UNDER_TEST");
  // A variable set to the empty string counts as unset.
  return other && *other ? other : QUILLON_BIN;
}

CommandRun RunQuillon(const std::string &arguments, const fs::path &errFile) {
  return RunProgram(QuillonProgram(), arguments, errFile);
}

bool EveryLineIsJson(const std::string &out) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = false;
  builder["failIfExtra"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    Json::Value value;
    std::string errors;
    // An empty line holds no value and fails; empty output has no lines and passes.
    if (!reader->parse(line.data(), line.data() + line.size(), &value, &errors))
      return false;
  }
  return true;
}

std::vector<Json::Value> JsonLines(const std::string &out) {
  std::vector<Json::Value> values;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line))
    values.push_back(ParseText(line));
  return values;
}

Json::Value ParseText(const std::string &text) {
  Json::Value value;
  Json::Reader().parse(text, value);
  return value;
}

std::string Compact(const Json::Value &value) {
  Json::StreamWriterBuilder builder;
  // No indentation puts the whole value on one line.
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}
