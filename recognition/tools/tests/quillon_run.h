// Running the quillon program from tests, and the files and JSON texts the tests compare.
#pragma once

#include <filesystem>
#include <string>

#include <vector>

#include <json/value.h>

struct CommandRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs program with the arguments (a shell text); standard error goes through errFile.
CommandRun RunProgram(const std::string &program, const std::string &arguments,
                      const std::filesystem::path &errFile);
// The program under test: QUILLON_BIN, or the one $QUILLON_UNDER_TEST names (to see how
// another build answers the same cases).
std::string QuillonProgram();
// RunProgram with QuillonProgram().
CommandRun RunQuillon(const std::string &arguments, const std::filesystem::path &errFile);

std::string ReadFile(const std::filesystem::path &path);
void WriteFile(const std::filesystem::path &path, const std::string &bytes);

// Every line of standard output parses as strict JSON (no comments, nothing after the value).
bool EveryLineIsJson(const std::string &out);

// The lines of standard output, parsed.
std::vector<Json::Value> JsonLines(const std::string &out);

Json::Value ParseText(const std::string &text);
std::string Compact(const Json::Value &value);
