/*
 * Asks the server for a newer version and, once the user agrees, fetches the package, unpacks it
 * and hands over to a separate updater process. The asking thread stays in RunVersionCheck while a
 * detached thread runs DownloadUpdate, which ends the process whatever the outcome. InstallUpdate
 * goes through its stages in a fixed order and returns at the first that fails, so its outcome
 * shows how far it got.
 */
#include "versioncheck.h"

#include "applogger.h"
#include "filehelpers.h"
#include "netwkserver.h"
#include "ziparchive.h"

#include <win/desktop.h>
#include <win/folders.h>
#include <win/path_sanitiser.h>
#include <win/sync.h>
#include <win/thread.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include <curl/curl.h>
#include <json/value.h>

namespace fs = std::filesystem;

namespace {

struct UrlTarget {
  std::string scheme;
  std::string host;
  std::string port;
};

// Changes ASCII letters only, so the comparison of hosts does not depend on the locale.
std::string Lower(std::string text) {
  for (char &c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Gives nothing when the address does not parse or lacks a scheme, a host or a known port.
std::optional<UrlTarget> TargetOf(std::string url) {
  // The download treats a scheme-relative address as https.
  if (url.rfind("//", 0) == 0)
    url = "https:" + url;
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (parsed == nullptr || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char *text = nullptr;
    if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK || text == nullptr)
      return std::nullopt;
    std::string value = text;
    curl_free(text);
    return value;
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  // The flag fills in the scheme's default port: an https address without a port and one that
  // spells out 443 both give "443".
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port)
    return std::nullopt;
  return UrlTarget{Lower(*scheme), Lower(*host), *port};
}

void LogUpdate(const char *what, const std::string &detail) {
  AppLogger::Instance()->Log(kLogInfo, "update: %s %s", what, detail.c_str());
}

// The flush brings out late write errors; a failed open also ends in false. An existing file of
// that name is overwritten.
bool WriteWholeFile(const fs::path &file, const std::string &bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// The updater beside the program copied into the folder, runnable by its owner only.
std::optional<fs::path> CopyUpdater(const std::string &programFolder, const fs::path &folder) {
  std::ifstream in(fs::path(programFolder) / kUpdaterName, std::ios::binary);
  if (!in)
    return std::nullopt;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fs::path copy = folder / kUpdaterName;
  if (!WriteWholeFile(copy, bytes))
    return std::nullopt;
  std::error_code ignored;
  fs::permissions(copy, fs::perms::owner_all, fs::perm_options::replace, ignored);
  return copy;
}

// Compares what follows the last dot, case included: "setup.exe" passes, "setup.EXE" and
// "setup.exe.bak" do not.
bool EndsWithExe(const std::string &name) {
  const auto dot = name.rfind('.');
  return dot != std::string::npos && name.compare(dot + 1, std::string::npos, "exe") == 0;
}

void ShowSystemModal(const char *text) {
  MessageBox(nullptr, text, kDownloadFailedCaption, MB_OK | MB_SYSTEMMODAL);
}

} // namespace

// Returns a negative number when the check failed, otherwise 0, whether there was no update or the
// user declined it. Without bVerbose, failure and "up to date" show no message.
int RunVersionCheck(int bVerbose) {
  std::string errorText;
  Json::Value reply;
  const int result = g_NetwkServer->CheckVersion(errorText, reply);
  // A reply without data answered nothing: that is a failed check, not "up to date".
  if (result < 0 || !reply.isObject()) {
    LogUpdate("version check failed:", errorText);
    if (bVerbose)
      MessageBox(nullptr, kVersionCheckFailedText, kVersionCaption, MB_OK);
    return result < 0 ? result : -1;
  }
  const Json::Value &url = reply["updateUrl"];
  const std::string updateUrl = url.isString() ? url.asString() : std::string();
  if (updateUrl.empty()) {
    if (bVerbose)
      MessageBox(nullptr, kUpToDateText, kVersionCaption, MB_OK);
    return 0;
  }
  const Json::Value &forced = reply["force"];
  // The type is tested first because asBool throws on a value it cannot convert. A missing
  // "force", or one given as text, counts as optional.
  const bool force = forced.isConvertibleTo(Json::booleanValue) && forced.asBool();
  if (MessageBox(nullptr, force ? kForcedUpdateText : kOptionalUpdateText, kVersionCaption,
                 MB_YESNO) == IDYES) {
    // Shared between both threads, so the flag lives as long as either still uses it.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread([updateUrl, finished] {
      DownloadUpdate(updateUrl);
      *finished = true;
    }).detach();
    MessageBox(nullptr, kDownloadingText, kVersionCaption, MB_OK);
    // The download thread ends the program. Meanwhile this thread sleeps, still answering
    // the thread's message box; it only wakes where the end of the process returns (tests).
    while (!*finished)
      Sleep(100);
    return 0;
  }
  // Declining a forced update ends the program only when bVerbose is 0.
  if (force && !bVerbose)
    ExitProcess(0);
  return 0;
}

// Path and query play no part. If either address does not parse, the answer is false.
bool IsUpdateHostUrl(const std::string &url, const std::string &updateService) {
  const auto target = TargetOf(url);
  const auto service = TargetOf(updateService);
  return target && service && target->scheme == "https" && target->host == service->host &&
         target->port == service->port;
}

std::optional<UnpackedPackage>
ExtractUpdatePackage(MemoryZipReader &package, const fs::path &folder, const UpdateLimits &limits) {
  if (!package.IsOpen())
    return std::nullopt;
  UnpackedPackage unpacked;
  std::size_t bytes = 0;
  std::size_t entries = 0;
  // Each entry may use only what is left of the byte limit: with a limit of 100, entries of 60 and
  // 30 bytes leave 40, then 10. The unsigned subtraction relies on Next returning no entry larger
  // than it was allowed.
  while (auto entry = package.Next(limits.maxBytes - bytes)) {
    // Skipped entries count too. With a limit of 3, the fourth entry refuses the package.
    if (++entries > limits.maxEntries) {
      LogUpdate("refused, more entries than", std::to_string(limits.maxEntries));
      unpacked.refused = true;
      return unpacked;
    }
    bytes += entry->bytes.size();
    // Folders are not created: an entry inside one, or a folder entry, is not written.
    const auto name = win::SanitiseRelativePath(entry->name);
    // Looks at the raw name, so the test does not depend on what sanitising does to a trailing
    // slash.
    const bool folderEntry =
        !entry->name.empty() && (entry->name.back() == '/' || entry->name.back() == '\\');
    if (!name || name->has_parent_path() || folderEntry) {
      LogUpdate("entry not written:", entry->name);
      continue;
    }
    if (!WriteWholeFile(folder / *name, entry->bytes)) {
      LogUpdate("entry cannot be written:", name->string());
      continue;
    }
    // With several .exe entries, the last one written gives the name.
    if (EndsWithExe(name->string()))
      unpacked.installerName = name->string();
  }
  // Entries written before the limit was hit are still in the folder; the caller removes it.
  if (package.EntryTooLarge()) {
    LogUpdate("refused, it unpacks beyond bytes:", std::to_string(limits.maxBytes));
    unpacked.refused = true;
  }
  return unpacked;
}

std::vector<std::string> UpdaterArguments(const fs::path &updater, const std::string &programFolder,
                                          DWORD processId, const std::string &installerName) {
  return {updater.string(), "path=" + programFolder, "ppid=" + std::to_string(processId),
          "name=" + installerName};
}

UpdateOutcome InstallUpdate(const std::string &url, const UpdatePlaces &places) {
  UpdateOutcome outcome;
  const std::string service = g_NetwkServer->Settings().updateService;
  // Tested before anything is requested, so a refused url is not downloaded.
  if (!IsUpdateHostUrl(url, service)) {
    LogUpdate("refused, not from the update service:", url);
    ShowSystemModal(kUpdateHostRefusedText);
    return outcome;
  }
  std::string package;
  std::string errorText;
  if (g_NetwkServer->DownloadUrl(errorText, url, &package) < 0) {
    LogUpdate("download failed:", errorText);
    ShowSystemModal(kUpdateDownloadFailedText);
    return outcome;
  }
  outcome.downloaded = true;
  // The reader takes over the bytes; `package` must not be used after this.
  MemoryZipReader reader(std::move(package));
  if (!reader.IsOpen()) {
    LogUpdate("the package is no zip archive:", url);
    return outcome;
  }
  const auto folder = MakePrivateFolder(places.tempRoot);
  if (!folder) {
    LogUpdate("no update folder in", places.tempRoot.string());
    return outcome;
  }
  const auto unpacked = ExtractUpdatePackage(reader, *folder, places.limits);
  if (unpacked && unpacked->refused) {
    std::error_code ignored;
    fs::remove_all(*folder, ignored);
    ShowSystemModal(kUpdatePackageTooLargeText);
    return outcome;
  }
  // Set only past the refusal, so the outcome does not name a folder that was just removed.
  outcome.folder = *folder;
  outcome.installerName = unpacked ? unpacked->installerName : std::string();
  // Copied after unpacking, so the program's own updater replaces a package entry of the same
  // name.
  const auto updater = CopyUpdater(places.programFolder, *folder);
  if (!updater) {
    LogUpdate("no updater beside the program in", places.programFolder);
    return outcome;
  }
  ProcessRequest request;
  request.argv = UpdaterArguments(*updater, places.programFolder, GetCurrentProcessId(),
                                  outcome.installerName);
  const ProcessOutcome started = StartProcess(request);
  // Recorded even when the start failed.
  outcome.updaterArgv = request.argv;
  if (!started.started)
    LogUpdate("the updater did not start:", updater->string());
  return outcome;
}

void DownloadUpdate(std::string url) {
  std::string programFolder = GetModuleDir();
  // "/opt/app//" becomes "/opt/app", while a lone "/" is kept.
  while (programFolder.size() > 1 && programFolder.back() == '/')
    programFolder.pop_back();
  if (!programFolder.empty())
    InstallUpdate(url, {programFolder, win::TempFolder(), {}});
  ExitProcess(0);
}
