/*
 * Reads the client's command line in two ways and prepares it for the log. ReadLaunchArguments
 * recognises a URL launch, whose pairs go through ParseLaunchQuery, and separately cuts out a
 * sign-in query, which LoginPrefill splits into account and password. MaskedCommandLine relies on
 * LoginPrefill as well, so a change in how the prefill is read also moves what is masked.
 * ScrubArguments destroys the original text, so it has to run after the arguments were copied.
 */
#include "launchargs.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr char kMaskedValue[] = "***";
}

std::map<std::string, std::string> ParseLaunchQuery(const std::string &text) {
  std::map<std::string, std::string> pairs;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('&', start);
    const std::string piece = text.substr(start, end == std::string::npos ? end : end - start);
    // "token=a=b&x&token=c" first stores "a=b", skips "x" and ends with token as "c".
    if (const std::size_t equals = piece.find('='); equals != std::string::npos)
      pairs[piece.substr(0, equals)] = piece.substr(equals + 1);
    if (end == std::string::npos)
      return pairs;
    start = end + 1;
  }
}

LaunchArguments ReadLaunchArguments(std::vector<std::string> args) {
  LaunchArguments out;
  if (!args.empty()) {
    std::string &last = args.back();
    // The size check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (last.size() >= 2 && last.front() == '"' && last.back() == '"')
      last = last.substr(1, last.size() - 2);
  }
  out.args = std::move(args);
  const std::size_t schemeLength = std::strlen(kUrlScheme);
  // The length test demands at least one character after the separator. "zirirez:env=x" passes,
  // and its query starts at index 8; the separator itself is not checked.
  if (out.args.size() == 2 && out.args[1].size() > schemeLength + 1 &&
      out.args[1].compare(0, schemeLength, kUrlScheme) == 0)
    out.launch = ParseLaunchQuery(out.args[1].substr(schemeLength + 1));

  std::string line;
  for (const std::string &arg : out.args)
    line += (line.empty() ? "" : " ") + arg;
  if (const std::size_t mark = line.rfind('?'); mark != std::string::npos) {
    out.hasQuestionMark = true;
    out.loginQuery = line.substr(mark + 1);
  }
  return out;
}

// "account=bob&password=x=y" gives "bob" and "x=y". Without "&" the two can overlap: "a=b=c" gives
// the account "b=c" and the password "c".
std::pair<std::string, std::string> LoginPrefill(const std::string &query) {
  const std::string first = query.substr(0, query.find('&'));
  const std::size_t firstEquals = first.find('=');
  std::string account = firstEquals == std::string::npos ? first : first.substr(firstEquals + 1);
  std::string password;
  if (const std::size_t equals = query.find('='); equals != std::string::npos) {
    const std::string rest = query.substr(equals + 1);
    if (const std::size_t second = rest.find('='); second != std::string::npos)
      password = rest.substr(second + 1);
  }
  return {std::move(account), std::move(password)};
}

namespace {

// Every value of a key=value pair replaced: a value runs to the next "&".
std::string MaskedPairs(const std::string &text) {
  std::string masked;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t equals = text.find('=', at);
    if (equals == std::string::npos) {
      masked += text.substr(at);
      break;
    }
    const std::size_t end = std::min(text.find('&', equals), text.size());
    masked += text.substr(at, equals + 1 - at) + (end > equals + 1 ? kMaskedValue : "");
    // The "&" is left for the next round, which copies it along with the following key:
    // "token=abc&env=" becomes "token=***&env=".
    at = end;
  }
  return masked;
}

// The sign-in query with the account and the password replaced where LoginPrefill takes them
// from (a password holding "&", "=" or "?" is masked whole), and any other value as a pair.
std::string MaskedLoginQuery(const std::string &query) {
  const auto [account, password] = LoginPrefill(query);
  // The password runs to the end of the query, so its length gives its start. For
  // "account=bob&password=x=y" that is 24 - 3 = 21, the account spans 8 to 11, and the result is
  // "account=***&password=***".
  const std::size_t passwordStart = query.size() - password.size();
  const std::size_t firstEquals = query.substr(0, query.find('&')).find('=');
  const std::size_t accountStart =
      account.empty()
          ? passwordStart
          : std::min(firstEquals == std::string::npos ? 0 : firstEquals + 1, passwordStart);
  // Capped at the password's start because the two may overlap: in "a=b=c" the account would end
  // at 5, but the password starts at 4.
  const std::size_t accountEnd = std::min(accountStart + account.size(), passwordStart);
  return query.substr(0, accountStart) + (accountEnd > accountStart ? kMaskedValue : "") +
         MaskedPairs(query.substr(accountEnd, passwordStart - accountEnd)) +
         (password.empty() ? "" : kMaskedValue);
}

} // namespace

std::string MaskedCommandLine(const std::vector<std::string> &args) {
  std::string line;
  for (const std::string &arg : args)
    line += (line.empty() ? "" : " ") + arg;
  // The query is taken from the first "?": whatever the sign-in reads lies inside it.
  const std::size_t mark = line.find('?');
  if (mark == std::string::npos)
    return MaskedPairs(line);
  return MaskedPairs(line.substr(0, mark + 1)) + MaskedLoginQuery(line.substr(mark + 1));
}

// The pointers must still lead to the process's own argument text. Each write stops before the
// terminator, so neighbouring arguments are untouched.
void ScrubArguments(const std::vector<char *> &arguments) {
  for (std::size_t i = 1; i < arguments.size(); ++i)
    if (arguments[i] != nullptr)
      std::memset(arguments[i], 0, std::strlen(arguments[i]));
}
