// twainscan: lists the scanner sources and scans pages from one into BMP files, so that a
// user can check a scanner without the client.
//
//   twainscan --list [--folder DIR]
//   twainscan --source ID|NAME --out DIR [--colour] [--dpi N] [--duplex] [--count N]
//             [--folder DIR]
//
// --folder adds a folder of page images as a source. Exit status: 0 done, 1 the scan failed
// (the message says why), 2 bad arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <twain/dib.h>
#include <twain/folder_source.h>
#include <twain/source_manager.h>
#include <twain/twain.h>
#include <win/message_queue.h>

namespace {

// Turns the command line into one TWAIN session: main fills Options, registers the folders, opens
// a Session and hands it to List or Scan. Scan picks a source, sets its capabilities, enables it
// and then alternates between transferring a page and acknowledging it, writing each DIB out with
// WriteBmp. Session keeps the application and source identities that the calls share, and its
// destructor closes whatever was opened, so the functions can return at any point. The results of
// List, Scan and Usage become the exit status.
struct Options {
  bool list = false;
  std::string source;
  std::filesystem::path out;
  bool colour = false;
  bool duplex = false;
  double dpi = 200;
  int count = -1;
  std::vector<std::string> folders;
};

int Usage() {
  std::fprintf(stderr,
               "usage: twainscan --list [--folder DIR]\n"
               "       twainscan --source ID|NAME --out DIR [--colour] [--dpi N] [--duplex]\n"
               "                 [--count N] [--folder DIR]\n");
  return 2;
}

// Holds the connection to the manager and at most one open source. The destructor goes backwards
// through the states: disable the source, close it, close the manager.
class Session {
public:
  Session() { m_ok = Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr) == TWRC_SUCCESS; }
  ~Session() {
    // The id stays zero until Open succeeds. The disable is also sent to a source that was never
    // enabled, and its result is ignored.
    if (m_source.Id != 0) {
      Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &m_ui);
      Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &m_source);
    }
    if (m_ok)
      Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
  }
  bool ok() const { return m_ok; }

  TW_UINT16 Call(TW_IDENTITY *destination, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message,
                 TW_MEMREF data) {
    return DSM_Entry(&m_app, destination, group, type, message, data);
  }

  // Why the last triplet failed, in words.
  std::string Why(TW_IDENTITY *destination = nullptr) {
    // Ask straight after the failure, with the same destination: reading the status clears it.
    TW_STATUS status{};
    Call(destination, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return "condition code " + std::to_string(status.ConditionCode);
  }

  std::vector<TW_IDENTITY> Sources() {
    std::vector<TW_IDENTITY> sources;
    TW_IDENTITY source{};
    for (TW_UINT16 rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &source);
         rc == TWRC_SUCCESS; rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &source))
      sources.push_back(source);
    return sources;
  }

  bool Open(const TW_IDENTITY &source) {
    // The manager needs an identity it can write to. The member is set only on success, so the
    // destructor does not close a source that failed to open.
    TW_IDENTITY identity = source;
    if (Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &identity) != TWRC_SUCCESS)
      return false;
    m_source = identity;
    return true;
  }

  TW_UINT16 Set(TW_UINT16 cap, TW_UINT16 type, TW_UINT32 item) {
    win::UniqueHGlobal block(GlobalAlloc(GHND, sizeof(TW_ONEVALUE)));
    {
      // The inner scope ends the lock before the block is handed to the source. The block remains
      // this method's and is freed on return.
      win::GlobalLockGuard lock(block.get());
      TW_ONEVALUE value{type, item};
      std::memcpy(lock.data(), &value, sizeof value);
    }
    TW_CAPABILITY capability{cap, TWON_ONEVALUE, block.get()};
    return Call(&m_source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &capability);
  }

  // Enables the source and waits for its first event: true when pages are ready.
  bool Enable(std::string &why) {
    m_ui = TW_USERINTERFACE{0, 0, nullptr};
    if (Call(&m_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &m_ui) != TWRC_SUCCESS) {
      why = Why(&m_source);
      return false;
    }
    MSG message;
    // Blocks until a message arrives. Zero (WM_QUIT) and -1 (an error) both end the loop and lead
    // to the last message below.
    while (GetMessage(&message, nullptr, 0, 0) > 0) {
      TW_EVENT event{&message, MSG_NULL};
      // Each message is offered to the source first; those it does not claim are dropped, since
      // this program has no windows to dispatch them to.
      if (Call(&m_source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) != TWRC_DSEVENT)
        continue;
      if (event.TWMessage == MSG_XFERREADY)
        return true;
      if (event.TWMessage == MSG_CLOSEDSREQ) {
        why = "the source was closed";
        return false;
      }
    }
    why = "no event came";
    return false;
  }

  TW_IDENTITY &Source() { return m_source; }

private:
  TW_IDENTITY m_app{};
  TW_IDENTITY m_source{};
  TW_USERINTERFACE m_ui{};
  bool m_ok = false;
};

bool WriteBmp(const std::filesystem::path &path, HGLOBAL dib) {
  win::GlobalLockGuard lock(dib);
  if (lock.data() == nullptr || lock.size() < sizeof(BITMAPINFOHEADER))
    return false;
  BITMAPINFOHEADER info;
  std::memcpy(&info, lock.data(), sizeof info);
  // A zero biClrUsed at 8 bits or fewer means a full palette, such as 256 entries for 8 bits;
  // deeper pages have none.
  const std::uint32_t colours =
      info.biClrUsed ? info.biClrUsed : (info.biBitCount <= 8 ? 1u << info.biBitCount : 0u);
  // A BMP file is this 14-byte header followed by the DIB block as it stands. The last field is
  // the offset of the pixels: 14 + 40 + 1024 = 1078 for a grey page.
  BITMAPFILEHEADER file{0x4D42, static_cast<std::uint32_t>(sizeof file + lock.size()), 0, 0,
                        static_cast<std::uint32_t>(sizeof file + info.biSize + colours * 4)};
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(&file), sizeof file);
  out.write(static_cast<const char *>(lock.data()), static_cast<std::streamsize>(lock.size()));
  // False when the file could not be opened, since the stream is then in a failed state.
  return static_cast<bool>(out);
}

int List(Session &session) {
  for (auto &source : session.Sources())
    std::printf("%u\t%s\t%s\n", source.Id, source.ProductName, source.Manufacturer);
  return 0;
}

int Scan(Session &session, const Options &options) {
  // Points into `sources`, which therefore has to stay unchanged until Open has copied the
  // identity.
  const TW_IDENTITY *chosen = nullptr;
  auto sources = session.Sources();
  for (auto &source : sources)
    if (options.source == std::to_string(source.Id) || options.source == source.ProductName) {
      chosen = &source;
      break;
    }
  if (chosen == nullptr) {
    std::fprintf(stderr, "twainscan: no source \"%s\" (see --list)\n", options.source.c_str());
    return 1;
  }
  if (!session.Open(*chosen)) {
    std::fprintf(stderr, "twainscan: cannot open the source: %s\n", session.Why().c_str());
    return 1;
  }
  const TW_UINT32 dpi = ItemFromFix32(DoubleToFix32(options.dpi));
  // Settings go in between opening and enabling, the only state that accepts them. Their results
  // are not checked, so a source that refuses one, such as duplex, still scans.
  session.Set(ICAP_PIXELTYPE, TWTY_UINT16, options.colour ? TWPT_RGB : TWPT_GRAY);
  session.Set(ICAP_XRESOLUTION, TWTY_FIX32, dpi);
  session.Set(ICAP_YRESOLUTION, TWTY_FIX32, dpi);
  session.Set(CAP_DUPLEXENABLED, TWTY_BOOL, options.duplex);
  // The default of -1 becomes 0xFFFF, which as a TWTY_INT16 is -1 again: no limit on the pages.
  session.Set(CAP_XFERCOUNT, TWTY_INT16, static_cast<TW_UINT16>(options.count));
  std::string why;
  if (!session.Enable(why)) {
    std::fprintf(stderr, "twainscan: the scan did not start: %s\n", why.c_str());
    return 1;
  }
  // Created only once the scan has started, so a wrong source name or a failed start leaves no
  // empty folder behind.
  std::filesystem::create_directories(options.out);
  int pages = 0;
  for (;;) {
    TW_HANDLE dib = nullptr;
    const TW_UINT16 rc =
        session.Call(&session.Source(), DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
    // Any other code ends the scan, but only a failure is reported; a cancelled transfer stops
    // without a message.
    if (rc != TWRC_XFERDONE) {
      if (rc == TWRC_FAILURE)
        std::fprintf(stderr, "twainscan: page %d failed: %s\n", pages + 1,
                     session.Why(&session.Source()).c_str());
      break;
    }
    // Takes ownership of the DIB, so it is freed at the end of each turn and on the early return
    // below.
    win::UniqueHGlobal page(dib);
    char name[32];
    // Counts before naming, so the first file is page-001.bmp. The number is padded to three
    // digits and grows beyond them: page 1000 becomes page-1000.bmp.
    std::snprintf(name, sizeof name, "page-%03d.bmp", ++pages);
    if (!WriteBmp(options.out / name, page.get())) {
      std::fprintf(stderr, "twainscan: cannot write %s\n", (options.out / name).c_str());
      return 1;
    }
    std::printf("%s\n", (options.out / name).c_str());
    TW_PENDINGXFERS pending{};
    // Each page has to be acknowledged before the next can be asked for, and the count returned
    // tells whether there is one. With --count 2 it is zero after the second page.
    if (session.Call(&session.Source(), DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending) !=
            TWRC_SUCCESS ||
        pending.Count == 0)
      break;
  }
  std::printf("%d pages\n", pages);
  return pages > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // Consumes the next argument by advancing `i`. At the end of the line it gives null, which
    // fails the option's condition and lets the chain fall through to Usage, as a number that is
    // not positive does.
    auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
    const char *text = nullptr;
    if (argument == "--list")
      options.list = true;
    else if (argument == "--colour")
      options.colour = true;
    else if (argument == "--duplex")
      options.duplex = true;
    else if (argument == "--source" && (text = value()))
      options.source = text;
    else if (argument == "--out" && (text = value()))
      options.out = text;
    else if (argument == "--folder" && (text = value()))
      options.folders.push_back(text);
    else if (argument == "--dpi" && (text = value()) && std::atof(text) > 0)
      options.dpi = std::atof(text);
    else if (argument == "--count" && (text = value()) && std::atoi(text) > 0)
      options.count = std::atoi(text);
    else
      return Usage();
  }
  // The two sides are equal when both --list and --source are given or neither is, so exactly one
  // is accepted; a scan also needs --out.
  if (options.list == !options.source.empty() || (!options.list && options.out.empty()))
    return Usage();
  // Registered before the session starts, so that these folders are already there when the sources
  // are listed.
  for (auto &folder : options.folders)
    twain::AddFolderSource(folder);
  Session session;
  if (!session.ok()) {
    std::fprintf(stderr, "twainscan: the source manager did not open\n");
    return 1;
  }
  return options.list ? List(session) : Scan(session, options);
}
