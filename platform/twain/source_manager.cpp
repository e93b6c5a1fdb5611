/*
 * Answers the calls an application makes through DSM_Entry: manager and identity triplets work on
 * the caller's session, and source triplets go to an open source found there by id. An open source
 * moves through states 4 to 7: enabling starts a page and posts an event, processing that event
 * makes the source ready, a native transfer takes the page, and ending the transfer starts the
 * next one. One mutex guards the process-wide tables and another each open source. Fail records a
 * condition code that a later status call fetches and clears.
 */
#include <twain/source_manager.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <twain/folder_source.h>
#include <twain/sane_source.h>
#include <twain/source.h>
#include <twain/source_dialog.h>
#include <win/message_queue.h>
#include <win/thread.h>

namespace twain {

namespace {

// The manager's source states (the application-wide ones live in the sessions).
enum SourceState { kOpen = 4, kEnabled = 5, kReady = 6, kTransferring = 7 };

// One row of a listing. It shares ownership of its provider, so OpenSource can still call the
// provider after RemoveSourceProvider has dropped it from the manager.
struct Listed {
  SourceListing listing;
  std::shared_ptr<SourceProvider> provider;
  // Zero until ListAll assigns it. Real ids start at 1, so zero in an identity can mean that no id
  // was given.
  TW_UINT32 id = 0;
};

struct OpenedSource {
  std::mutex mutex; // one triplet at a time; a transfer holds it while it reads
  TW_IDENTITY identity{};
  std::unique_ptr<Source> source;
  int state = kOpen;
  TW_UINT16 condition = TWCC_SUCCESS;
  // True from a successful StartPage until that page is read or dropped; NativeTransfer refuses to
  // run without it.
  bool pageStarted = false;
  // The thread that made the enabling call. Events go to its message queue, so that thread has to
  // fetch messages to see them.
  DWORD eventThread = 0;
  TW_UINT16 enabling = 0; // tells this enabling's events from those of an earlier one
};

// What one application has open between MSG_OPENDSM and MSG_CLOSEDSM. It is held by shared_ptr so
// that DSM_Entry can go on using it after releasing the manager mutex, even if the table entry is
// erased meanwhile.
struct Session {
  TW_UINT16 condition = TWCC_SUCCESS;
  std::vector<Listed> listing;
  // Row that the next MSG_GETNEXT returns; MSG_GETFIRST sets it back to 0 along with a new
  // listing.
  std::size_t next = 0;
  std::map<TW_UINT32, std::shared_ptr<OpenedSource>> sources;
};

struct Manager {
  std::mutex mutex;
  bool builtInsAdded = false;
  std::vector<std::pair<int, std::shared_ptr<SourceProvider>>> providers;
  int nextToken = 1;
  std::map<std::string, TW_UINT32> ids; // never forgotten: ids stay stable
  TW_UINT32 nextId = 1;
  std::map<TW_UINT32, std::shared_ptr<Session>> sessions;
  TW_UINT32 nextAppId = 1;
  // Ids open or being opened in all sessions together, so a source can be open only once in the
  // process.
  std::set<TW_UINT32> openIds;
  // Zero until a source has been opened; no row has that id, so DefaultIndex then falls back to
  // the first row.
  TW_UINT32 lastOpened = 0;
};

// The manager is process-wide, as a loaded manager library would be.
Manager &TheManager() {
  static Manager manager;
  return manager;
}

// The caller must hold manager.mutex. The work is done once, so a later change of the environment
// variable has no effect.
void AddBuiltInsLocked(Manager &manager) {
  if (manager.builtInsAdded)
    return;
  manager.builtInsAdded = true;
  if (const char *folders = std::getenv(kFolderSourcesVariable)) {
    std::stringstream list(folders);
    std::string folder;
    // A value of "/a::/b" gives two providers, for /a and /b; the empty piece between the colons
    // is skipped.
    while (std::getline(list, folder, ':'))
      if (!folder.empty())
        manager.providers.emplace_back(manager.nextToken++,
                                       std::make_shared<FolderSourceProvider>(folder));
  }
  manager.providers.emplace_back(manager.nextToken++, std::make_shared<SaneSourceProvider>());
}

// Works in two locked steps: the first copies the provider pointers, the second assigns ids. The
// mutex is free in between, so a slow List blocks no other thread and a provider may itself call
// into the manager without deadlock.
std::vector<Listed> ListAll() {
  Manager &manager = TheManager();
  std::vector<std::shared_ptr<SourceProvider>> providers;
  {
    std::lock_guard lock(manager.mutex);
    AddBuiltInsLocked(manager);
    for (auto &entry : manager.providers)
      providers.push_back(entry.second);
  }
  std::vector<Listed> all;
  for (auto &provider : providers)
    for (auto &listing : provider->List())
      all.push_back({listing, provider, 0});
  std::lock_guard lock(manager.mutex);
  for (auto &item : all) {
    // A key seen before keeps its number, and nextId advances only when it was used. With nextId
    // at 5, a new key gets 5 and nextId becomes 6; listing that key again still gives 5.
    auto [found, added] = manager.ids.try_emplace(item.listing.key, manager.nextId);
    if (added)
      ++manager.nextId;
    item.id = found->second;
  }
  return all;
}

// Copies at most 33 bytes and leaves the 34th zero, so the field is terminated even when the text
// is cut.
void CopyText(char (&to)[34], const std::string &text) {
  std::memset(to, 0, sizeof to);
  std::memcpy(to, text.data(), std::min(text.size(), sizeof to - 1));
}

void FillIdentity(TW_IDENTITY &identity, const Listed &item) {
  std::memset(&identity, 0, sizeof identity);
  identity.Id = item.id;
  identity.Version.MajorNum = 1;
  identity.Version.Language = 2;
  identity.Version.Country = 1;
  CopyText(identity.Version.Info, item.listing.productFamily);
  identity.ProtocolMajor = 2;
  identity.ProtocolMinor = 4;
  identity.SupportedGroups = DG_CONTROL | DG_IMAGE;
  CopyText(identity.Manufacturer, item.listing.manufacturer);
  CopyText(identity.ProductFamily, item.listing.productFamily);
  CopyText(identity.ProductName, item.listing.productName);
}

// Finds the row of the source opened last in the process, or 0 when none was opened or it is no
// longer listed. An empty list also gives 0, so callers must check for that first. It locks the
// manager mutex, so they must not hold it.
std::size_t DefaultIndex(const std::vector<Listed> &all) {
  TW_UINT32 last;
  {
    std::lock_guard lock(TheManager().mutex);
    last = TheManager().lastOpened;
  }
  for (std::size_t i = 0; i < all.size(); ++i)
    if (all[i].id == last)
      return i;
  return 0;
}

// Callers pass the session's slot until a source has been found and that source's own slot
// afterwards; a status call chooses between the two by its destination.
TW_UINT16 Fail(TW_UINT16 &conditionSlot, TW_UINT16 condition) {
  conditionSlot = condition;
  return TWRC_FAILURE;
}

// --- Manager triplets -------------------------------------------------------------------

TW_UINT16 OpenManager(TW_IDENTITY *origin) {
  Manager &manager = TheManager();
  std::lock_guard lock(manager.mutex);
  // An origin with id 0, or with an id whose session has been closed, gets a fresh number, so an
  // application can reuse its identity record.
  if (origin->Id != 0 && manager.sessions.count(origin->Id))
    return TWRC_FAILURE; // this application already has the manager open
  origin->Id = manager.nextAppId++;
  manager.sessions[origin->Id] = std::make_shared<Session>();
  return TWRC_SUCCESS;
}

// Waits on the source mutex, so a running transfer finishes first. The source is destroyed before
// its id leaves openIds; otherwise another thread could open the device while it is still closing.
// The lock order is source mutex, then manager mutex, so code holding the manager mutex must not
// take a source's.
void CloseOpened(const std::shared_ptr<OpenedSource> &opened) {
  std::lock_guard lock(opened->mutex);
  if (opened->state >= kEnabled)
    opened->source->StopPages();
  opened->source.reset();
  std::lock_guard managerLock(TheManager().mutex);
  TheManager().openIds.erase(opened->identity.Id);
}

TW_UINT16 CloseManager(TW_IDENTITY *origin) {
  std::shared_ptr<Session> session;
  {
    Manager &manager = TheManager();
    std::lock_guard lock(manager.mutex);
    auto found = manager.sessions.find(origin->Id);
    if (found == manager.sessions.end())
      return TWRC_FAILURE;
    // The session leaves the table under the lock but is closed outside it, because CloseOpened
    // locks the manager mutex itself and would deadlock here.
    session = found->second;
    manager.sessions.erase(found);
  }
  // Sources the application left open are closed with it, so no device stays open.
  for (auto &[id, opened] : session->sources)
    CloseOpened(opened);
  return TWRC_SUCCESS;
}

// Walks the snapshot taken by MSG_GETFIRST, so sources that come or go meanwhile do not shift the
// position. Without a MSG_GETFIRST the snapshot is empty and the answer is TWRC_ENDOFLIST.
TW_UINT16 NextListed(Session &session, TW_IDENTITY *identity) {
  if (session.next >= session.listing.size())
    return TWRC_ENDOFLIST;
  FillIdentity(*identity, session.listing[session.next++]);
  return TWRC_SUCCESS;
}

// Chooses by id when the identity has one, else by the start of the product name, and takes the
// default source only when both are blank.
TW_UINT16 OpenSource(Session &session, TW_IDENTITY *identity) {
  auto all = ListAll();
  // A name that fills the whole field may have no terminating zero, so the read is bounded by the
  // field size.
  const std::string name(identity->ProductName,
                         strnlen(identity->ProductName, sizeof identity->ProductName));
  const Listed *chosen = nullptr;
  for (auto &item : all) {
    // With id 0 and the name "Scan", the first product such as "Scanner A" matches. An id that is
    // not listed fails with TWCC_NODS, even if the name would have matched.
    if (identity->Id != 0 ? item.id == identity->Id
                          : !name.empty() && item.listing.productName.starts_with(name)) {
      chosen = &item;
      break;
    }
  }
  if (chosen == nullptr && identity->Id == 0 && name.empty() && !all.empty())
    chosen = &all[DefaultIndex(all)];
  if (chosen == nullptr)
    return Fail(session.condition, TWCC_NODS);
  {
    std::lock_guard lock(TheManager().mutex);
    // The id is reserved before the device is opened, so when two threads want the same source
    // only one reaches the provider. A failed open must give the id back, or the source would stay
    // blocked.
    if (!TheManager().openIds.insert(chosen->id).second)
      return Fail(session.condition, TWCC_MAXCONNECTIONS);
  }
  auto opened = chosen->provider->Open(chosen->listing);
  if (!opened.source) {
    std::lock_guard lock(TheManager().mutex);
    TheManager().openIds.erase(chosen->id);
    // A provider that returns neither a source nor a reason is reported as TWCC_OPERATIONERROR, so
    // the failure does not read as success in the status.
    return Fail(session.condition,
                opened.condition != TWCC_SUCCESS ? opened.condition : TWCC_OPERATIONERROR);
  }
  auto record = std::make_shared<OpenedSource>();
  FillIdentity(record->identity, *chosen);
  record->source = std::move(opened.source);
  *identity = record->identity;
  session.sources[chosen->id] = record;
  std::lock_guard lock(TheManager().mutex);
  TheManager().lastOpened = chosen->id;
  return TWRC_SUCCESS;
}

TW_UINT16 CloseSource(Session &session, TW_IDENTITY *identity) {
  auto found = session.sources.find(identity->Id);
  if (found == session.sources.end())
    return Fail(session.condition, TWCC_NODS);
  // Copied before the erase, since the map may hold the last reference to the record.
  auto opened = found->second;
  session.sources.erase(found);
  CloseOpened(opened);
  return TWRC_SUCCESS;
}

TW_UINT16 IdentityTriplet(Session &session, TW_UINT16 message, TW_IDENTITY *identity) {
  if (identity == nullptr)
    return Fail(session.condition, TWCC_BADVALUE);
  switch (message) {
  case MSG_GETFIRST:
    session.listing = ListAll();
    session.next = 0;
    return NextListed(session, identity);
  case MSG_GETNEXT:
    return NextListed(session, identity);
  case MSG_GETDEFAULT: {
    auto all = ListAll();
    if (all.empty())
      return Fail(session.condition, TWCC_NODS);
    FillIdentity(*identity, all[DefaultIndex(all)]);
    return TWRC_SUCCESS;
  }
  case MSG_USERSELECT: {
    auto all = ListAll();
    if (all.empty())
      return Fail(session.condition, TWCC_NODS);
    SelectSourceRequest request;
    for (auto &item : all)
      request.productNames.push_back(item.listing.productName);
    request.defaultIndex = static_cast<int>(DefaultIndex(all));
    // The returned copy lives until this statement ends, so replacing the providers while the
    // dialog is up does not destroy the callback that is running.
    auto chosen = CurrentDialogProviders().selectSource(request);
    if (!chosen)
      return TWRC_CANCEL;
    // The index comes from a replaceable callback, so its range is checked before use. A valid
    // choice is only reported: the source is not opened and the default does not change.
    if (*chosen < 0 || *chosen >= static_cast<int>(all.size()))
      return Fail(session.condition, TWCC_BADVALUE);
    FillIdentity(*identity, all[*chosen]);
    return TWRC_SUCCESS;
  }
  case MSG_OPENDS:
    return OpenSource(session, identity);
  case MSG_CLOSEDS:
    return CloseSource(session, identity);
  default:
    return Fail(session.condition, TWCC_BADPROTOCOL);
  }
}

// --- Source triplets --------------------------------------------------------------------

void PostEvent(OpenedSource &opened, TW_UINT16 event) {
  // The enabling number goes into the upper 16 bits and the event into the lower 16: enabling 3
  // with event 5 gives 0x00030005. ProcessEvent takes them apart again.
  PostThreadMessage(opened.eventThread, kSourceEventMessage, opened.identity.Id,
                    static_cast<LPARAM>(opened.enabling) << 16 | event);
}

// One counter serves all sources, which may be enabled on different threads, hence the atomic. It
// wraps after 65535, so a number comes back only after 65536 enablings.
TW_UINT16 NextEnabling() {
  static std::atomic<TW_UINT16> serial{0};
  return ++serial;
}

// Allowed in every state of an open source. The answer is written byte by byte as a 16-bit item
// type with the value directly behind it. No copy of the handle is kept here, so freeing the block
// falls to the application.
TW_UINT16 GetCapability(OpenedSource &opened, TW_CAPABILITY *capability) {
  if (opened.state < kOpen)
    return Fail(opened.condition, TWCC_SEQERROR);
  CapAnswer answer = opened.source->GetCapability(capability->Cap);
  if (answer.condition != TWCC_SUCCESS)
    return Fail(opened.condition, answer.condition);
  // Item types 9 to 12 carry text and need the larger block; the others carry a 32-bit item.
  const bool isText = answer.value.itemType >= 0x0009 && answer.value.itemType <= 0x000C;
  HGLOBAL block =
      GlobalAlloc(GHND, isText ? sizeof(TW_UINT16) + sizeof(TW_STR255) : sizeof(TW_ONEVALUE));
  if (block == nullptr)
    return Fail(opened.condition, TWCC_LOWMEMORY);
  {
    win::GlobalLockGuard lock(block);
    auto *bytes = static_cast<char *>(lock.data());
    std::memcpy(bytes, &answer.value.itemType, sizeof(TW_UINT16));
    // GHND fills the block with zeros and the copy stops one byte short of the text field, so long
    // text is cut but still terminated.
    if (isText)
      std::memcpy(bytes + sizeof(TW_UINT16), answer.value.text.data(),
                  std::min(answer.value.text.size(), sizeof(TW_STR255) - 1));
    else
      std::memcpy(bytes + sizeof(TW_UINT16), &answer.value.item, sizeof(TW_UINT32));
  }
  capability->ConType = TWON_ONEVALUE;
  capability->hContainer = block;
  return TWRC_SUCCESS;
}

// Settings are accepted only in state 4, before the source is enabled. The block is locked for
// reading and stays the caller's.
TW_UINT16 SetCapability(OpenedSource &opened, const TW_CAPABILITY *capability) {
  if (opened.state != kOpen)
    return Fail(opened.condition, TWCC_SEQERROR);
  if (capability->ConType != TWON_ONEVALUE)
    return Fail(opened.condition, TWCC_BADVALUE);
  win::GlobalLockGuard lock(capability->hContainer);
  if (lock.data() == nullptr || lock.size() < sizeof(TW_ONEVALUE))
    return Fail(opened.condition, TWCC_BADVALUE);
  const auto *bytes = static_cast<const char *>(lock.data());
  CapValue value;
  std::memcpy(&value.itemType, bytes, sizeof(TW_UINT16));
  // The text may reach the end of the block without a zero, so the scan stops there: a 40-byte
  // block gives at most 38 characters.
  if (value.itemType >= 0x0009 && value.itemType <= 0x000C)
    value.text.assign(bytes + sizeof(TW_UINT16),
                      strnlen(bytes + sizeof(TW_UINT16), lock.size() - sizeof(TW_UINT16)));
  else
    std::memcpy(&value.item, bytes + sizeof(TW_UINT16), sizeof(TW_UINT32));
  const TW_UINT16 condition = opened.source->SetCapability(capability->Cap, value);
  if (condition != TWCC_SUCCESS)
    return Fail(opened.condition, condition);
  return TWRC_SUCCESS;
}

// Starts the next page ahead; false when none is pending (the condition tells a failure).
bool StartNextPage(OpenedSource &opened) {
  PageStart start = opened.source->StartPage();
  opened.pageStarted = start.kind == PageStart::Started;
  // Running out of pages is not a failure and leaves the stored condition as it was.
  if (start.kind == PageStart::Failed)
    opened.condition = start.condition;
  return opened.pageStarted;
}

// Must be called on the thread that is to receive the events. The state becomes 5 before the
// dialog is shown, and only a page that cannot start sets it back to 4.
TW_UINT16 EnableSource(OpenedSource &opened, const TW_USERINTERFACE *ui) {
  if (opened.state != kOpen)
    return Fail(opened.condition, TWCC_SEQERROR);
  opened.eventThread = GetCurrentThreadId();
  opened.enabling = NextEnabling();
  opened.state = kEnabled;
  opened.source->BeginPages();
  if (ui->ShowUI) {
    SourceDialogRequest request{ui->hParent, opened.identity.ProductName};
    if (CurrentDialogProviders().sourceDialog(request) == SourceDialogAnswer::Cancel) {
      // Cancelling is a successful enable followed by a request to close. The source stays in
      // state 5, so the application has to send MSG_DISABLEDS before it can enable again.
      PostEvent(opened, MSG_CLOSEDSREQ);
      return TWRC_SUCCESS;
    }
  }
  // A source may name another event to be posted in place of a page; then no page is started. No
  // event, or MSG_XFERREADY, takes the normal path below.
  if (auto event = opened.source->EnableEvent(); event && *event != MSG_XFERREADY) {
    PostEvent(opened, *event);
    return TWRC_SUCCESS;
  }
  // The page is started before the event is posted, so an empty feeder fails this call with
  // TWCC_NOMEDIA and the application does not wait for an event that cannot come.
  PageStart start = opened.source->StartPage();
  if (start.kind != PageStart::Started) {
    opened.source->StopPages();
    opened.state = kOpen;
    return Fail(opened.condition, start.kind == PageStart::Empty ? TWCC_NOMEDIA : start.condition);
  }
  opened.pageStarted = true;
  PostEvent(opened, MSG_XFERREADY);
  return TWRC_SUCCESS;
}

// Accepted in states 5, 6 and 7, so an application can stop without ending its transfer first.
TW_UINT16 DisableSource(OpenedSource &opened) {
  if (opened.state < kEnabled)
    return Fail(opened.condition, TWCC_SEQERROR);
  opened.source->StopPages();
  opened.pageStarted = false;
  opened.state = kOpen;
  return TWRC_SUCCESS;
}

// Claims a message only when it carries this source's id and the current enabling number. An event
// left in the queue by an earlier enabling is answered with TWRC_NOTDSEVENT and cannot make the
// source ready.
TW_UINT16 ProcessEvent(OpenedSource &opened, TW_EVENT *event) {
  const auto *message = static_cast<const MSG *>(event->pEvent);
  event->TWMessage = MSG_NULL;
  if (message == nullptr || opened.state < kEnabled || message->message != kSourceEventMessage ||
      message->wParam != opened.identity.Id ||
      static_cast<TW_UINT16>(message->lParam >> 16) != opened.enabling)
    return TWRC_NOTDSEVENT;
  event->TWMessage = static_cast<TW_UINT16>(message->lParam & 0xFFFF);
  // Only state 5 advances. If the page was taken before its event arrived, the state is already 7
  // and must not fall back to 6.
  if (event->TWMessage == MSG_XFERREADY && opened.state == kEnabled)
    opened.state = kReady;
  return TWRC_DSEVENT;
}

TW_UINT16 EndTransfer(OpenedSource &opened, TW_PENDINGXFERS *pending) {
  if (opened.state != kReady && opened.state != kTransferring)
    return Fail(opened.condition, TWCC_SEQERROR);
  // In state 7 the page has already been read. After a failed transfer the state can still be 6,
  // but pageStarted is false, so nothing is skipped by mistake.
  if (opened.state == kReady && opened.pageStarted) {
    // Ending a transfer that never ran skips that page.
    PageRead skipped = opened.source->ReadPage();
    if (skipped.dib != nullptr)
      GlobalFree(skipped.dib);
  }
  const bool more = StartNextPage(opened);
  // 0xFFFF says that at least one page is waiting, not how many. A page that failed to start gives
  // 0 and the call still succeeds; the reason is left for a status call.
  pending->Count = more ? 0xFFFF : 0;
  pending->EOJ = 0;
  // A following page makes the source ready at once, with no second event to process.
  opened.state = more ? kReady : kEnabled;
  return TWRC_SUCCESS;
}

// Valid only in state 6, so a finished transfer needs its MSG_ENDXFER first. The source stays
// enabled, but its remaining pages are dropped.
TW_UINT16 ResetTransfers(OpenedSource &opened, TW_PENDINGXFERS *pending) {
  if (opened.state != kReady)
    return Fail(opened.condition, TWCC_SEQERROR);
  opened.source->StopPages();
  opened.pageStarted = false;
  opened.state = kEnabled;
  if (pending != nullptr)
    *pending = TW_PENDINGXFERS{0, 0};
  return TWRC_SUCCESS;
}

// Passes the page's memory block to the caller, who then owns it. Done and cancelled both lead to
// state 7 and need a MSG_ENDXFER; a failure leaves the state alone.
TW_UINT16 NativeTransfer(OpenedSource &opened, TW_HANDLE *handle) {
  // A page started when the source was enabled may be taken before its event is processed.
  if ((opened.state != kReady && opened.state != kEnabled) || !opened.pageStarted)
    return Fail(opened.condition, TWCC_SEQERROR);
  PageRead read = opened.source->ReadPage();
  // Reading uses the page up whatever the outcome, so a retry without a new start is refused.
  opened.pageStarted = false;
  switch (read.returnCode) {
  case TWRC_XFERDONE:
    *handle = read.dib;
    opened.state = kTransferring;
    return TWRC_XFERDONE;
  case TWRC_CANCEL:
    if (read.dib != nullptr)
      GlobalFree(read.dib);
    opened.state = kTransferring;
    return TWRC_CANCEL;
  default:
    if (read.dib != nullptr)
      GlobalFree(read.dib);
    return Fail(opened.condition, read.condition != TWCC_SUCCESS ? read.condition : TWCC_BUMMER);
  }
}

TW_UINT16 SourceTriplet(OpenedSource &opened, TW_UINT32 group, TW_UINT16 type, TW_UINT16 message,
                        TW_MEMREF data) {
  // Noted before any check, so refused triplets are recorded as well.
  opened.source->Note(Triplet{group, type, message});
  if (data == nullptr)
    return Fail(opened.condition, TWCC_BADVALUE);
  if (group == DG_IMAGE && type == DAT_IMAGENATIVEXFER && message == MSG_GET)
    return NativeTransfer(opened, static_cast<TW_HANDLE *>(data));
  if (group != DG_CONTROL)
    return Fail(opened.condition, TWCC_BADPROTOCOL);
  switch (type) {
  case DAT_CAPABILITY:
    if (message == MSG_GET || message == MSG_GETCURRENT || message == MSG_GETDEFAULT)
      return GetCapability(opened, static_cast<TW_CAPABILITY *>(data));
    if (message == MSG_SET)
      return SetCapability(opened, static_cast<TW_CAPABILITY *>(data));
    break;
  case DAT_USERINTERFACE:
    if (message == MSG_ENABLEDS)
      return EnableSource(opened, static_cast<TW_USERINTERFACE *>(data));
    if (message == MSG_DISABLEDS)
      return DisableSource(opened);
    break;
  case DAT_EVENT:
    if (message == MSG_PROCESSEVENT)
      return ProcessEvent(opened, static_cast<TW_EVENT *>(data));
    break;
  case DAT_PENDINGXFERS: {
    auto *pending = static_cast<TW_PENDINGXFERS *>(data);
    if (message == MSG_ENDXFER)
      return EndTransfer(opened, pending);
    if (message == MSG_RESET)
      return ResetTransfers(opened, pending);
    if (message == MSG_GET) {
      pending->Count = opened.pageStarted ? 0xFFFF : 0;
      return TWRC_SUCCESS;
    }
    break;
  }
  default:
    break;
  }
  return Fail(opened.condition, TWCC_BADPROTOCOL);
}

} // namespace

// Built-in providers go in first, so they come before this one in listings even if nothing has
// been listed yet.
int AddSourceProvider(std::shared_ptr<SourceProvider> provider) {
  Manager &manager = TheManager();
  std::lock_guard lock(manager.mutex);
  AddBuiltInsLocked(manager);
  const int token = manager.nextToken++;
  manager.providers.emplace_back(token, std::move(provider));
  return token;
}

// Affects later listings only: sources already open are not touched, and an unknown token removes
// nothing.
void RemoveSourceProvider(int token) {
  Manager &manager = TheManager();
  std::lock_guard lock(manager.mutex);
  std::erase_if(manager.providers, [&](auto &entry) { return entry.first == token; });
}

std::vector<SourceListing> ListSources() {
  std::vector<SourceListing> listings;
  for (auto &item : ListAll())
    listings.push_back(item.listing);
  return listings;
}

} // namespace twain

using namespace twain;

extern "C" TW_UINT16 DSM_Entry(TW_IDENTITY *origin, TW_IDENTITY *destination, TW_UINT32 group,
                               TW_UINT16 type, TW_UINT16 message, TW_MEMREF data) {
  if (origin == nullptr)
    return TWRC_FAILURE;
  // Handled before the session lookup, because MSG_OPENDSM has to work when there is no session
  // yet.
  if (group == DG_CONTROL && type == DAT_PARENT) {
    if (message == MSG_OPENDSM)
      return OpenManager(origin);
    if (message == MSG_CLOSEDSM)
      return CloseManager(origin);
    return TWRC_FAILURE;
  }

  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(TheManager().mutex);
    auto found = TheManager().sessions.find(origin->Id);
    if (found == TheManager().sessions.end())
      return TWRC_FAILURE; // the manager is not open for this application
    session = found->second;
  }

  if (group == DG_CONTROL && type == DAT_STATUS && message == MSG_GET) {
    auto *status = static_cast<TW_STATUS *>(data);
    if (status == nullptr)
      return TWRC_FAILURE;
    // An unknown or absent destination reads the session's slot. Reading clears it, so asking
    // twice gives TWCC_SUCCESS the second time.
    TW_UINT16 *slot = &session->condition;
    std::shared_ptr<OpenedSource> opened;
    if (destination != nullptr) {
      auto found = session->sources.find(destination->Id);
      if (found != session->sources.end())
        opened = found->second;
    }
    // Declared outside the branch so that the lock lasts until the slot is read and cleared, and
    // after the shared pointer so that it unlocks before the record can be destroyed.
    std::unique_lock<std::mutex> sourceLock;
    if (opened) {
      sourceLock = std::unique_lock(opened->mutex);
      slot = &opened->condition;
    }
    *status = TW_STATUS{*slot, 0};
    *slot = TWCC_SUCCESS;
    return TWRC_SUCCESS;
  }

  if (group == DG_CONTROL && type == DAT_IDENTITY)
    return IdentityTriplet(*session, message, static_cast<TW_IDENTITY *>(data));

  if (destination == nullptr)
    return Fail(session->condition, TWCC_BADPROTOCOL);
  // Only this application's sources are searched; one opened in another session gives
  // TWCC_BADDEST.
  auto found = session->sources.find(destination->Id);
  if (found == session->sources.end())
    return Fail(session->condition, TWCC_BADDEST);
  std::shared_ptr<OpenedSource> opened = found->second;
  std::lock_guard lock(opened->mutex);
  // Another thread may have closed the source while this call waited for the mutex, which leaves
  // the record without its source.
  if (!opened->source)
    return Fail(opened->condition, TWCC_BADDEST);
  return SourceTriplet(*opened, group, type, message, data);
}
