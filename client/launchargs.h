// What the client's command line carries: a launch by URL ("zirirez" followed by one
// separator and a query of key=value pairs: token, refreshToken, examID, courseID, env), or
// a sign-in prefill query after a "?".
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

inline constexpr char kUrlScheme[] = "zirirez";

// Splits at every "&"; a piece's key is the text before its first "=" and its value the
// rest; pieces without "=" are skipped and a later key wins. Nothing is unescaped.
std::map<std::string, std::string> ParseLaunchQuery(const std::string &text);

struct LaunchArguments {
  std::vector<std::string> args;             // the program's arguments, argv[0] first
  std::map<std::string, std::string> launch; // a URL launch's pairs; empty otherwise
  bool hasQuestionMark = false;              // a "?" anywhere in the command line
  std::string loginQuery;                    // the text after the last "?", when any
};

// Reads the arguments as the main window does at start. The last argument loses a pair of
// enclosing double quotes; a URL launch is exactly one argument after the program's.
LaunchArguments ReadLaunchArguments(std::vector<std::string> args);

// A second instance started with a query (a "?" or a URL launch) asks the first to come
// forward instead of saying that it runs already.
inline bool CarriesQuery(const LaunchArguments &arguments) {
  return arguments.hasQuestionMark || !arguments.launch.empty();
}

// The sign-in dialog's prefill from the query (account, password): the account is the text
// after the first "=" of the part before the first "&" (that whole part when it has none),
// the password the text after the first "=" of what follows the query's first "=".
std::pair<std::string, std::string> LoginPrefill(const std::string &query);

// The command line for the log: the arguments joined by blanks, every value of a key=value
// pair replaced by "***", and the sign-in query's account and password replaced whole as
// LoginPrefill reads them.
std::string MaskedCommandLine(const std::vector<std::string> &args);

// Overwrites the text of every argument after the program's name where the process keeps
// it, so that its command line (/proc/<pid>/cmdline, ps) no longer shows a token or a
// password to other local users. The caller reads the arguments before.
void ScrubArguments(const std::vector<char *> &arguments);
