/*
 * Plays sources from a script so that tests can drive the source manager without a device, and
 * adds helpers that build pages, look up ids and configure SANE. A ScopedScriptedSource registers
 * a provider for its own lifetime. Each open creates a source with its own copy of the script,
 * while all of them write to one shared, locked log that the test reads. A page takes two steps:
 * one call picks it and ReadPage delivers it.
 */
#include <twain/testing/scripted_source.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <twain/device_source.h>

namespace twain::testing {

namespace {

// The log counts construction as an open and destruction as a close, so a source still held by a
// session shows as an open without its close.
class ScriptedSource : public DeviceSource {
public:
  ScriptedSource(SourceScript script, std::shared_ptr<SourceLog> log)
      : DeviceSource(TWPT_GRAY, 200), m_script(std::move(script)), m_log(std::move(log)) {
    m_log->AddOpen();
  }
  ~ScriptedSource() override { m_log->AddClose(); }

  CapAnswer GetCapability(TW_UINT16 cap) override {
    if (auto found = m_script.getAnswers.find(cap); found != m_script.getAnswers.end())
      return {TWCC_SUCCESS, found->second};
    return DeviceSource::GetCapability(cap);
  }

  // Refused settings are logged too, together with their condition.
  TW_UINT16 SetCapability(TW_UINT16 cap, const CapValue &value) override {
    TW_UINT16 condition;
    // A scripted refusal does not reach the base class, and a scripted success stands whatever the
    // base class returns.
    if (auto found = m_script.setAnswers.find(cap); found != m_script.setAnswers.end()) {
      condition = found->second;
      if (condition == TWCC_SUCCESS)
        DeviceSource::SetCapability(cap, value); // recorded where the table keeps it
    } else {
      condition = DeviceSource::SetCapability(cap, value);
    }
    m_log->AddCapabilitySet({cap, value, condition});
    return condition;
  }

  PageStart StartDevicePage() override {
    if (m_next >= m_script.pages.size())
      return {PageStart::Empty, TWCC_SUCCESS};
    // With three pages, the first start sets m_started to 0 and m_next to 1; the page is held
    // there until it is read or dropped.
    m_started = m_next++;
    return {PageStart::Started, TWCC_SUCCESS};
  }

  PageRead ReadPage() override {
    if (!m_started)
      return {TWRC_FAILURE, TWCC_SEQERROR, nullptr};
    const ScriptedPage &page = m_script.pages[*m_started];
    // Cleared before the hook and the failure check, so a failing page is used up as well and a
    // second read without a new start gives TWCC_SEQERROR.
    m_started.reset();
    // Runs before the scripted failure is returned, so a test can act in the middle of a transfer
    // that then fails.
    if (page.onTransfer)
      page.onTransfer();
    if (page.failCondition != TWCC_SUCCESS)
      return {TWRC_FAILURE, page.failCondition, nullptr};
    HGLOBAL block = GlobalAlloc(GHND, page.dib.size());
    if (block == nullptr)
      return {TWRC_FAILURE, TWCC_LOWMEMORY, nullptr};
    {
      win::GlobalLockGuard lock(block);
      // An empty vector may return a null pointer, which memcpy must not be given even for zero
      // bytes.
      if (!page.dib.empty())
        std::memcpy(lock.data(), page.dib.data(), page.dib.size());
    }
    m_log->AddPage();
    return {TWRC_XFERDONE, TWCC_SUCCESS, block};
  }

  void StopPages() override {
    // A reset or disable drops the page started ahead and every page after it.
    m_started.reset();
    // Later starts on this source find no page; opening the source anew begins at the first page
    // again.
    m_next = m_script.pages.size();
  }

  void Note(const Triplet &triplet) override { m_log->AddTriplet(triplet); }
  std::optional<TW_UINT16> EnableEvent() override { return m_script.enableEvent; }

protected:
  std::optional<bool> FeederLoaded() override {
    // Each scripted answer is used once, in order. With two answers, the third call reports
    // whether unstarted pages remain.
    if (m_feederAnswer < m_script.feederLoaded.size())
      return m_script.feederLoaded[m_feederAnswer++];
    return m_next < m_script.pages.size();
  }

private:
  SourceScript m_script;
  std::shared_ptr<SourceLog> m_log;
  std::size_t m_next = 0;
  std::optional<std::size_t> m_started;
  std::size_t m_feederAnswer = 0;
};

class ScriptedProvider : public SourceProvider {
public:
  ScriptedProvider(SourceScript script, std::shared_ptr<SourceLog> log, std::string key)
      : m_script(std::move(script)), m_log(std::move(log)), m_key(std::move(key)) {}

  std::vector<SourceListing> List() override {
    return {SourceListing{m_key, m_script.productName, m_script.manufacturer, "Scripted"}};
  }

  Opened Open(const SourceListing &) override {
    if (m_script.openCondition != TWCC_SUCCESS)
      return {nullptr, m_script.openCondition};
    return {std::make_unique<ScriptedSource>(m_script, m_log), TWCC_SUCCESS};
  }

private:
  SourceScript m_script;
  std::shared_ptr<SourceLog> m_log;
  std::string m_key;
};

} // namespace

// Returns a copy, so a test can look through it while another thread goes on logging.
std::vector<Triplet> SourceLog::Triplets() const {
  std::lock_guard lock(m_mutex);
  return m_triplets;
}

std::vector<CapabilitySet> SourceLog::CapabilitySets() const {
  std::lock_guard lock(m_mutex);
  return m_sets;
}

// Searches from the newest entry and skips refused ones: after 1 was accepted and then 2 refused,
// the answer is 1.
std::optional<CapValue> SourceLog::LastSet(TW_UINT16 cap) const {
  std::lock_guard lock(m_mutex);
  for (auto it = m_sets.rbegin(); it != m_sets.rend(); ++it)
    if (it->cap == cap && it->condition == TWCC_SUCCESS)
      return it->value;
  return std::nullopt;
}

int SourceLog::PagesTransferred() const {
  std::lock_guard lock(m_mutex);
  return m_pages;
}

int SourceLog::Opens() const {
  std::lock_guard lock(m_mutex);
  return m_opens;
}

int SourceLog::Closes() const {
  std::lock_guard lock(m_mutex);
  return m_closes;
}

int SourceLog::Count(TW_UINT32 group, TW_UINT16 type, TW_UINT16 message) const {
  std::lock_guard lock(m_mutex);
  int count = 0;
  for (auto &triplet : m_triplets)
    count += triplet.dataGroup == group && triplet.dataArgumentType == type &&
             triplet.message == message;
  return count;
}

void SourceLog::AddTriplet(const Triplet &triplet) {
  std::lock_guard lock(m_mutex);
  m_triplets.push_back(triplet);
}

void SourceLog::AddCapabilitySet(const CapabilitySet &set) {
  std::lock_guard lock(m_mutex);
  m_sets.push_back(set);
}

void SourceLog::AddPage() {
  std::lock_guard lock(m_mutex);
  ++m_pages;
}

void SourceLog::AddOpen() {
  std::lock_guard lock(m_mutex);
  ++m_opens;
}

void SourceLog::AddClose() {
  std::lock_guard lock(m_mutex);
  ++m_closes;
}

ScopedScriptedSource::ScopedScriptedSource(SourceScript script)
    : m_log(std::make_shared<SourceLog>()), m_productName(script.productName) {
  // Each registration is a new device, with an id of its own.
  static std::atomic<int> serial{0};
  // The manager remembers ids by key for the life of the process, so a repeated key would bring
  // back an earlier registration's id.
  const std::string key = "scripted:" + std::to_string(++serial);
  m_token = AddSourceProvider(std::make_shared<ScriptedProvider>(std::move(script), m_log, key));
}

// Takes the source out of later listings; one that is still open keeps its own script and its
// share of the log.
ScopedScriptedSource::~ScopedScriptedSource() { RemoveSourceProvider(m_token); }

std::string ScopedScriptedSource::Id() const { return ListedSourceId(m_productName); }

// The lock is declared after the block's owner, so the block is unlocked before it is freed. A
// block that cannot be locked gives an empty vector.
std::vector<std::uint8_t> DibBytes(const PageImage &page) {
  win::UniqueHGlobal block(MakeDib(page));
  win::GlobalLockGuard lock(block.get());
  const auto *bytes = static_cast<const std::uint8_t *>(lock.data());
  return bytes ? std::vector<std::uint8_t>(bytes, bytes + lock.size())
               : std::vector<std::uint8_t>{};
}

// Rows are rounded up to whole bytes: 10 pixels at 1 bit take (10 + 7) / 8 = 2 bytes. The mark
// replaces the first byte of the otherwise uniform page and tells pages apart. Width and height
// must be at least 1, because that byte is written unconditionally.
PageImage MarkedPage(int bitsPerPixel, std::uint8_t mark, int width, int height) {
  PageImage page{width, height, bitsPerPixel, 200, {}};
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * bitsPerPixel + 7) / 8;
  page.rows.assign(rowBytes * height, 0x80);
  page.rows[0] = mark;
  return page;
}

// The file is opened and written even when the conversion reports a fault, so a false result does
// not mean that nothing is at the path.
bool WritePageFile(const std::string &path, const PageImage &page) {
  const BmpFile file = DibToBmpFile(DibBytes(page));
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(file.bytes.data()),
            static_cast<std::streamsize>(file.bytes.size()));
  return file.fault == DibFault::None && out.good();
}

// Asks through DSM_Entry in a short session of its own, as an application would. The result is
// empty when no name is equal; identities hold at most 33 bytes of a name, so a longer one does
// not match.
std::string ListedSourceId(const std::string &name) {
  TW_IDENTITY app{};
  if (DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr) != TWRC_SUCCESS)
    return {};
  std::string id;
  TW_IDENTITY source{};
  for (TW_UINT16 rc = DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &source);
       rc == TWRC_SUCCESS;
       rc = DSM_Entry(&app, nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &source)) {
    // The first match is kept if several sources share the name.
    if (id.empty() && name == source.ProductName)
      id = std::to_string(source.Id);
  }
  DSM_Entry(&app, nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
  return id;
}

namespace {

// Creates the process's SANE configuration folder and points SANE at it.
std::filesystem::path SaneConfigFolder(const std::string &folder) {
  // Set by the first call in the process; later calls may only repeat the same folder.
  static const std::string first = folder;
  if (folder != first)
    throw std::logic_error("SANE keeps its first configuration folder " + first + ", not " +
                           folder);
  std::filesystem::create_directories(folder);
  setenv("SANE_CONFIG_DIR", folder.c_str(), 1);
  return folder;
}

} // namespace

void UseNoSaneBackend(const std::string &folder) {
  // Opening the file for writing empties it, so backends named by an earlier call are gone.
  std::ofstream(SaneConfigFolder(folder) / "dll.conf") << "";
}

void UseSaneTestBackend(const std::string &folder, const std::string &extraTestConf) {
  const auto config = SaneConfigFolder(folder);
  std::ofstream(config / "dll.conf") << "test\n";
  // The caller's lines come after the fixed settings. The temporary stream closes at the end of
  // the statement, so the file is complete before the function goes on.
  std::ofstream(config / "test.conf")
      << "number_of_devices 1\nmode Gray\ndepth 8\nbr_x 30.0\nbr_y 40.0\n"
      << extraTestConf;
  // The backend stays loaded for the life of the process, so that the buffers it loses when
  // a reader thread of its own is cut short are reported under its name.
  static void *const keptLoaded = dlopen(SANE_TEST_BACKEND, RTLD_NOW | RTLD_NODELETE);
  (void)keptLoaded;
}

} // namespace twain::testing
