// briselprobe [--port P] [--origin O] [--client ID] [--wait S] [--replies N] MESSAGE|@FILE
// Sends one message to the template client's server on 127.0.0.1 (port 9570 unless given)
// and prints each reply as it arrives, one a line, for S seconds (5 unless given) or until
// N replies have come.
// Exit status: 0 after the wait; 1 when the server closed the connection (its code and reason
// on stderr); 2 for bad arguments or an unreadable file; 3 when nothing answered on the
// port; 4 when the upgrade was refused (the HTTP status on stderr).
#include "probe_client.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace {

int usage(const char *reason) {
  std::fprintf(stderr,
               "briselprobe: %s\nusage: briselprobe [--port P] [--origin O] "
               "[--client ID] [--wait S] [--replies N] MESSAGE|@FILE\n",
               reason);
  return 2;
}

std::optional<long> number(const std::string &text, long lowest, long highest) {
  char *end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < lowest || value > highest)
    return std::nullopt;
  return value;
}

} // namespace

int main(int argc, char **argv) {
  long port = 9570;
  long waitSeconds = 5;
  std::optional<long> replies;
  std::optional<std::string> origin;
  std::string clientId;
  std::optional<std::string> message;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--port" && hasValue) {
      const auto value = number(argv[++i], 1, 65535);
      if (!value)
        return usage("the port is a number from 1 to 65535");
      port = *value;
    } else if (argument == "--wait" && hasValue) {
      const auto value = number(argv[++i], 0, 3600);
      if (!value)
        return usage("the wait is a number of seconds from 0 to 3600");
      waitSeconds = *value;
    } else if (argument == "--replies" && hasValue) {
      replies = number(argv[++i], 1, 1000000);
      if (!replies)
        return usage("the replies are a number from 1 to 1000000");
    } else if (argument == "--origin" && hasValue) {
      origin = argv[++i];
    } else if (argument == "--client" && hasValue) {
      clientId = argv[++i];
    } else if (!message && (argument.empty() || argument[0] != '-' || argument == "-")) {
      message = argument;
    } else {
      return usage(("unexpected argument " + argument).c_str());
    }
  }
  if (!message)
    return usage("no message");
  if (message->starts_with('@')) {
    std::ifstream in(message->substr(1), std::ios::binary);
    if (!in)
      return usage(("cannot read " + message->substr(1)).c_str());
    std::ostringstream text;
    text << in.rdbuf();
    message = text.str();
  }

  ProbeClient client;
  const int status =
      client.connect(static_cast<std::uint16_t>(port), ProbeClient::targetFor(clientId), origin);
  if (status == 0) {
    std::fprintf(stderr, "briselprobe: nothing answers on port %ld\n", port);
    return 3;
  }
  if (status != 101) {
    std::fprintf(stderr, "briselprobe: upgrade refused: HTTP %d\n", status);
    return 4;
  }
  client.send(*message);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  long received = 0;
  while (client.isOpen() && (!replies || received < *replies)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      break;
    if (const auto reply = client.read(left)) {
      std::cout << *reply << std::endl;
      ++received;
    }
  }
  // Replies that came with the close.
  while (const auto reply = client.read(std::chrono::milliseconds(0)))
    std::cout << *reply << std::endl;
  if (!client.isOpen()) {
    std::fprintf(stderr, "briselprobe: closed by the server: %d %s\n",
                 static_cast<int>(client.closeReason().code),
                 std::string(client.closeReason().reason.data(), client.closeReason().reason.size())
                     .c_str());
    return 1;
  }
  return 0;
}
