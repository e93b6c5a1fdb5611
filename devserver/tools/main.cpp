// devserver --fixture FILE [--corpus DIR] [--host H] [--port N]
//           [--https-port N --cert PEM --key PEM] [--log FILE]
// Serves the fixture (with --corpus, also a course whose answer sheet is the generated
// corpus in DIR: its exam, template and one examinee per sheet) until interrupted. Prints "http
// port N" (and "https port N") on its first lines, then one JSON line per request, secrets masked
// (to --log when given).
#include <devserver/corpuscourse.h>
#include <devserver/devserver.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

int Usage() {
  std::cerr << "usage: devserver --fixture FILE [--corpus DIR] [--host H] [--port N] "
               "[--https-port N --cert PEM --key PEM] [--log FILE]\n";
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  std::string fixtureFile;
  std::string corpusFolder;
  std::string logFile;
  devserver::Options options;
  devserver::TlsFiles tls;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc)
      return Usage();
    const std::string value = argv[++i];
    try {
      if (arg == "--fixture")
        fixtureFile = value;
      else if (arg == "--corpus")
        corpusFolder = value;
      else if (arg == "--host")
        options.host = value;
      else if (arg == "--port")
        options.httpPort = std::stoi(value);
      else if (arg == "--https-port")
        options.httpsPort = std::stoi(value);
      else if (arg == "--cert")
        tls.certFile = value;
      else if (arg == "--key")
        tls.keyFile = value;
      else if (arg == "--log")
        logFile = value;
      else
        return Usage();
    } catch (const std::exception &) {
      return Usage();
    }
  }
  if (fixtureFile.empty() || tls.certFile.empty() != tls.keyFile.empty())
    return Usage();
  if (!tls.certFile.empty())
    options.tls = tls;

  std::ofstream log;
  if (!logFile.empty()) {
    log.open(logFile, std::ios::app);
    if (!log) {
      std::cerr << "devserver: cannot write " << logFile << "\n";
      return 1;
    }
  }
  std::ostream &out = logFile.empty() ? std::cout : log;
  std::mutex outMutex;

  devserver::DevServer server;
  try {
    Json::Value fixture = devserver::DevServer::LoadFixture(fixtureFile);
    if (!corpusFolder.empty())
      fixture = devserver::WithCorpusCourse(std::move(fixture), corpusFolder);
    server.Start(fixture, options);
  } catch (const std::exception &error) {
    std::cerr << "devserver: " << error.what() << "\n";
    return 1;
  }
  server.SetRequestListener([&](const devserver::RecordedRequest &request) {
    std::lock_guard lock(outMutex);
    out << request.MaskedJsonLine() << std::endl;
  });
  {
    std::lock_guard lock(outMutex);
    std::cout << "http port " << server.Port() << std::endl;
    if (options.tls)
      std::cout << "https port " << server.HttpsPort() << std::endl;
  }
  std::signal(SIGINT, [](int) { g_stop = 1; });
  std::signal(SIGTERM, [](int) { g_stop = 1; });
  while (!g_stop)
    pause();
  server.Stop();
  return 0;
}
