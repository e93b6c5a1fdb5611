// A source that tests script: its name, the pages it feeds (DIBs of any bit depth), its
// answers to capabilities, the event it posts when enabled, failures at a chosen page, and a
// log of every triplet it received and every capability set. Register one with
// ScopedScriptedSource; it is listed by the manager until the scope ends.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <twain/dib.h>
#include <twain/source.h>

namespace twain::testing {

struct ScriptedPage {
  std::vector<std::uint8_t> dib;          // the DIB block's bytes: header, palette, pixels
  TW_UINT16 failCondition = TWCC_SUCCESS; // non-zero: this page's transfer fails with it
  std::function<void()> onTransfer;       // runs while this page transfers
};

struct SourceScript {
  std::string productName = "Scripted source";
  std::string manufacturer = "Test";
  std::vector<ScriptedPage> pages;
  // MSG_SET answers by capability (a condition code; TWCC_SUCCESS takes the value), before
  // the shared table of device sources.
  std::map<TW_UINT16, TW_UINT16> setAnswers;
  // MSG_GET answers by capability, before the shared table.
  std::map<TW_UINT16, CapValue> getAnswers;
  // Successive answers to CAP_FEEDERLOADED; once used up: whether pages are left.
  std::vector<bool> feederLoaded;
  // Posted when the source is enabled, in place of MSG_XFERREADY (MSG_CLOSEDSREQ: the user
  // cancelled in the source's dialog).
  std::optional<TW_UINT16> enableEvent;
  TW_UINT16 openCondition = TWCC_SUCCESS; // non-zero: opening fails with it
};

struct CapabilitySet {
  TW_UINT16 cap = 0;
  CapValue value;
  TW_UINT16 condition = TWCC_SUCCESS; // the answer given
};

// What the source saw; shared with the test, safe to read from any thread.
class SourceLog {
public:
  std::vector<Triplet> Triplets() const;
  std::vector<CapabilitySet> CapabilitySets() const;
  // The last value set for the capability and taken, if any.
  std::optional<CapValue> LastSet(TW_UINT16 cap) const;
  int PagesTransferred() const;
  int Opens() const;
  int Closes() const;
  // How many triplets of this kind arrived.
  int Count(TW_UINT32 group, TW_UINT16 type, TW_UINT16 message) const;

  void AddTriplet(const Triplet &triplet);
  void AddCapabilitySet(const CapabilitySet &set);
  void AddPage();
  void AddOpen();
  void AddClose();

private:
  mutable std::mutex m_mutex;
  std::vector<Triplet> m_triplets;
  std::vector<CapabilitySet> m_sets;
  int m_pages = 0;
  int m_opens = 0;
  int m_closes = 0;
};

class ScopedScriptedSource {
public:
  explicit ScopedScriptedSource(SourceScript script);
  ~ScopedScriptedSource();
  ScopedScriptedSource(const ScopedScriptedSource &) = delete;
  ScopedScriptedSource &operator=(const ScopedScriptedSource &) = delete;

  SourceLog &Log() const { return *m_log; }
  // The source's id as the manager lists it, in decimal.
  std::string Id() const;

private:
  std::shared_ptr<SourceLog> m_log;
  std::string m_productName;
  int m_token;
};

// The bytes of a DIB block for a page (see MakeDib).
std::vector<std::uint8_t> DibBytes(const PageImage &page);
// A small page of the bit depth (1, 8 or 24) whose first pixel carries `mark` (grey value,
// or red for colour) so that pages can be told apart.
PageImage MarkedPage(int bitsPerPixel, std::uint8_t mark, int width = 16, int height = 8);

// Writes the page as a BMP file (for folder sources); false when it cannot be written.
bool WritePageFile(const std::string &path, const PageImage &page);

// The decimal id of the first listed source whose product name is `name`; empty when none.
std::string ListedSourceId(const std::string &name);

// SANE takes its configuration folder from SANE_CONFIG_DIR once per process, at its first
// initialisation, and rereads the files in it at every later one. So a process keeps to one
// folder (naming another throws std::logic_error), and these rewrite its files; they take
// effect while nothing holds SANE.
// The folder (created) lists only the `test` backend, with `extraTestConf` appended to its
// settings.
void UseSaneTestBackend(const std::string &folder, const std::string &extraTestConf = {});
// The folder (created) lists no backend, so SANE offers no device.
void UseNoSaneBackend(const std::string &folder);

} // namespace twain::testing
