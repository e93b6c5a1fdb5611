// What the source manager asks of a source, and of the providers that list and open them.
// The manager keeps the protocol (identities, states, events, transfers); a source only
// answers capabilities and produces pages.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <twain/twain.h>

namespace twain {

// One capability value: numbers in `item` (TW_ONEVALUE's layout), texts in `text`.
struct CapValue {
  TW_UINT16 itemType = TWTY_UINT16;
  TW_UINT32 item = 0;
  std::string text;
};

// A capability's current value, or the condition code that says why there is none.
struct CapAnswer {
  TW_UINT16 condition = TWCC_SUCCESS;
  CapValue value;
};

// The start of the next page.
struct PageStart {
  enum Kind {
    Started, // a page is under way; it is read by ReadPage
    Empty,   // nothing left to scan (empty feeder, or the transfer count reached)
    Failed,  // the device failed; the condition code says why
  };
  Kind kind = Failed;
  TW_UINT16 condition = TWCC_SUCCESS;
};

struct PageRead {
  TW_UINT16 returnCode = TWRC_FAILURE; // TWRC_XFERDONE, TWRC_CANCEL or TWRC_FAILURE
  TW_UINT16 condition = TWCC_SUCCESS;
  HGLOBAL dib = nullptr; // with TWRC_XFERDONE: the page, owned by the receiver
};

// One triplet as a source receives it (scripted sources log them).
struct Triplet {
  TW_UINT32 dataGroup = 0;
  TW_UINT16 dataArgumentType = 0;
  TW_UINT16 message = 0;
};

class Source {
public:
  virtual ~Source() = default;

  virtual CapAnswer GetCapability(TW_UINT16 cap) = 0;
  // TWCC_SUCCESS when the value is taken, else why not.
  virtual TW_UINT16 SetCapability(TW_UINT16 cap, const CapValue &value) = 0;

  // The source was enabled: pages are counted from here.
  virtual void BeginPages() {}
  // Starts the next page ahead of its transfer, so that the manager knows whether one is
  // pending.
  virtual PageStart StartPage() = 0;
  // Reads the started page; blocks until it is read.
  virtual PageRead ReadPage() = 0;
  // Drops the started page, if any, and ends the pages of this enabling.
  virtual void StopPages() = 0;

  // Every triplet addressed to the source, before the manager handles it.
  virtual void Note(const Triplet &) {}
  // The event the source posts when it is enabled without its dialog: MSG_XFERREADY once a
  // page is started (the default), or another message it chooses.
  virtual std::optional<TW_UINT16> EnableEvent() { return std::nullopt; }
};

// A source as the manager lists it; `key` names it uniquely and for good within the
// process (the manager turns it into the source's stable id).
struct SourceListing {
  std::string key;
  std::string productName;
  std::string manufacturer;
  std::string productFamily;
};

class SourceProvider {
public:
  virtual ~SourceProvider() = default;
  virtual std::vector<SourceListing> List() = 0;
  struct Opened {
    std::unique_ptr<Source> source; // null when it could not be opened
    TW_UINT16 condition = TWCC_SUCCESS;
  };
  virtual Opened Open(const SourceListing &listing) = 0;
};

// Adds a provider to the manager's list (after the ones already there); its sources appear in
// the next listing. Returns a token for RemoveSourceProvider.
int AddSourceProvider(std::shared_ptr<SourceProvider> provider);
void RemoveSourceProvider(int token);

// Every source the manager lists now, in its listing order, with the full key and name (a
// source's identity carries its name cut to 33 bytes).
std::vector<SourceListing> ListSources();

} // namespace twain
