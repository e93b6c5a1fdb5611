// The source manager's protocol over scripted sources: listing with stable ids, states,
// capabilities, events through the enabling thread's queue, transfers, resets and closing.
#include <gtest/gtest.h>

#include <twain/source_dialog.h>
#include <twain/testing/scripted_source.h>

#include "dsm_client.h"

namespace twain {
namespace {

using testing::MarkedPage;
using testing::ScopedScriptedSource;
using testing::SourceScript;

// Drives the manager through DsmClient against scripted sources and compares what the client
// received with what the source logged. ThreePages supplies three grey pages marked 10, 20 and 30,
// and MarkOf reads a mark back from a transferred DIB. The usual path is to open, set
// capabilities, enable, take the ready event and then transfer. A source that gets opened is
// declared before its client, so that the client's destructor closes the manager while the source
// is still registered.
SourceScript ThreePages(const std::string &name) {
  SourceScript script;
  script.productName = name;
  for (std::uint8_t mark : {10, 20, 30})
    script.pages.push_back({testing::DibBytes(MarkedPage(8, mark)), TWCC_SUCCESS, {}});
  return script;
}

// Rows are stored bottom-up, so the page's first pixel lies in the last stored row. For a 16 by 8
// grey page that is 40 + 1024 + 16 * 7 = byte 1176.
std::uint8_t MarkOf(const std::vector<std::uint8_t> &dib) {
  const auto info = test::InfoOf(dib);
  const std::size_t pixels = 40 + 4 * info.biClrUsed;
  const std::size_t stride = DibStride(info.biWidth, info.biBitCount);
  return dib[pixels + stride * (info.biHeight - 1)]; // first pixel of the top row
}

TEST(SourceManager, ListsSourcesUnderStableIds) {
  ScopedScriptedSource first(ThreePages("Manager A"));
  const std::string id = first.Id();
  ASSERT_FALSE(id.empty());
  {
    ScopedScriptedSource second(ThreePages("Manager B"));
    EXPECT_NE(second.Id(), id);
    EXPECT_EQ(first.Id(), id); // a new source does not move the others
  }
  test::DsmClient dsm;
  ASSERT_EQ(dsm.opened, TWRC_SUCCESS);
  // The application starts with id 0; opening the manager has to fill one in.
  EXPECT_NE(dsm.app.Id, 0u);
  int named = 0;
  for (auto &source : dsm.List()) {
    // Adds one for each match, so the check below also catches a source listed twice.
    named += std::string(source.ProductName) == "Manager A";
    EXPECT_STRNE(source.ProductName, "Manager B"); // gone with its scope
  }
  EXPECT_EQ(named, 1);
  EXPECT_EQ(first.Id(), id);
}

TEST(SourceManager, EnabledSourcePostsReadyAndTransfersEveryPage) {
  ScopedScriptedSource scripted(ThreePages("Manager pages"));
  test::DsmClient dsm;
  ASSERT_EQ(dsm.Open(scripted.Id()), TWRC_SUCCESS);
  EXPECT_STREQ(dsm.source.ProductName, "Manager pages");
  ASSERT_EQ(dsm.Set(ICAP_PIXELTYPE, TWTY_UINT16, TWPT_GRAY), TWRC_SUCCESS);
  ASSERT_EQ(dsm.Enable(), TWRC_SUCCESS);
  EXPECT_EQ(dsm.NextEvent(), MSG_XFERREADY);
  auto pages = dsm.TransferAll();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(MarkOf(pages[0]), 10);
  EXPECT_EQ(MarkOf(pages[2]), 30);
  EXPECT_EQ(scripted.Log().Count(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET), 3);
  // Every page is acknowledged, the last one too: its acknowledgement returns the zero count that
  // ends TransferAll.
  EXPECT_EQ(scripted.Log().Count(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER), 3);
}

TEST(SourceManager, TransferCountEndsThePages) {
  ScopedScriptedSource scripted(ThreePages("Manager count"));
  test::DsmClient dsm;
  ASSERT_EQ(dsm.Open(scripted.Id()), TWRC_SUCCESS);
  ASSERT_EQ(dsm.Set(CAP_XFERCOUNT, TWTY_INT16, 2), TWRC_SUCCESS);
  ASSERT_EQ(dsm.Enable(), TWRC_SUCCESS);
  ASSERT_EQ(dsm.NextEvent(), MSG_XFERREADY);
  // The script holds three pages, so it is the count of 2 that stops the transfers.
  EXPECT_EQ(dsm.TransferAll().size(), 2u);
}

TEST(SourceManager, TripletsOutOfStateFailWithSequenceError) {
  ScopedScriptedSource scripted(ThreePages("Manager states"));
  test::DsmClient dsm;
  ASSERT_EQ(dsm.Open(scripted.Id()), TWRC_SUCCESS);
  TW_HANDLE dib = nullptr;
  // The source is open but not enabled, so no transfer is ready yet.
  EXPECT_EQ(dsm.Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_FAILURE);
  EXPECT_EQ(dsm.Condition(), TWCC_SEQERROR);
  EXPECT_EQ(dsm.Condition(), TWCC_SUCCESS); // reading the status clears it
  ASSERT_EQ(dsm.Enable(), TWRC_SUCCESS);
  ASSERT_EQ(dsm.NextEvent(), MSG_XFERREADY);
  EXPECT_EQ(dsm.Set(CAP_DUPLEXENABLED, TWTY_BOOL, 1), TWRC_FAILURE); // settings only in state 4
  EXPECT_EQ(dsm.Condition(), TWCC_SEQERROR);
  EXPECT_EQ(dsm.Enable(), TWRC_FAILURE);
  // A second application cannot open a source that is in use.
  test::DsmClient other;
  EXPECT_EQ(other.Open(scripted.Id()), TWRC_FAILURE);
  // The second client has no open source to ask, so the condition is read from the manager.
  EXPECT_EQ(other.Condition(false), TWCC_MAXCONNECTIONS);
  // A source that is not open is a bad destination.
  TW_IDENTITY stranger{};
  stranger.Id = 999999;
  TW_PENDINGXFERS pending{};
  EXPECT_EQ(dsm.Call(&stranger, DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_FAILURE);
  EXPECT_EQ(dsm.Condition(false), TWCC_BADDEST);
}

TEST(SourceManager, CapabilitiesAreRecordedOrUnsupported) {
  SourceScript script = ThreePages("Manager caps");
  // The script overrides the answer for this capability alone; those without an entry get the
  // answer of the shared table.
  script.setAnswers[ICAP_AUTOMATICDESKEW] = TWCC_CAPUNSUPPORTED;
  script.getAnswers[0x884A] = CapValue{TWTY_STR255, 0, "SN-42"};
  ScopedScriptedSource scripted(script);
  test::DsmClient dsm;
  ASSERT_EQ(dsm.Open(scripted.Id()), TWRC_SUCCESS);

  ASSERT_EQ(dsm.Set(ICAP_XRESOLUTION, TWTY_FIX32, ItemFromFix32(DoubleToFix32(150))), TWRC_SUCCESS);
  EXPECT_EQ(dsm.Get(ICAP_XRESOLUTION), ItemFromFix32(DoubleToFix32(150)));
  EXPECT_EQ(dsm.Set(ICAP_AUTOMATICDESKEW, TWTY_BOOL, 1), TWRC_FAILURE);
  EXPECT_EQ(dsm.Condition(), TWCC_CAPUNSUPPORTED);
  // Nothing is scripted for this one, so the refusal comes from the shared table.
  EXPECT_EQ(dsm.Set(ICAP_JPEGQUALITY, TWTY_INT16, 85), TWRC_FAILURE);
  EXPECT_EQ(dsm.Condition(), TWCC_CAPUNSUPPORTED);
  // Here the capability is known but the value is not, which gives a different condition than an
  // unsupported capability.
  EXPECT_EQ(dsm.Set(ICAP_PIXELTYPE, TWTY_UINT16, 9), TWRC_FAILURE);
  EXPECT_EQ(dsm.Condition(), TWCC_BADVALUE);
  EXPECT_EQ(dsm.Get(CAP_FEEDERLOADED), 1u);

  TW_CAPABILITY text{0x884A, TWON_ONEVALUE, nullptr};
  ASSERT_EQ(dsm.Source(DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &text), TWRC_SUCCESS);
  win::UniqueHGlobal block(text.hContainer);
  win::GlobalLockGuard lock(block.get());
  // The container starts with its two-byte item type, and the text follows directly, hence the
  // offset of 2.
  EXPECT_STREQ(static_cast<const char *>(lock.data()) + 2, "SN-42");

  const auto sets = scripted.Log().CapabilitySets();
  // Refused sets are logged along with accepted ones, in order of arrival: resolution, deskew,
  // JPEG quality, pixel type. Reads add nothing.
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets[1].cap, ICAP_AUTOMATICDESKEW);
  EXPECT_EQ(sets[1].condition, TWCC_CAPUNSUPPORTED);
}

TEST(SourceManager, SourceDialogScansOrCancels) {
  ScopedScriptedSource scripted(ThreePages("Manager dialog"));
  for (auto answer : {SourceDialogAnswer::Scan, SourceDialogAnswer::Cancel}) {
    // Declared before the providers because their callback writes to it by reference.
    std::string shownFor;
    ScopedDialogProviders dialogs({[&](const SourceDialogRequest &request) {
                                     shownFor = request.productName;
                                     return answer;
                                   },
                                   {}});
    test::DsmClient dsm;
    ASSERT_EQ(dsm.Open(scripted.Id()), TWRC_SUCCESS);
    // Enabling succeeds whichever answer the dialog gives; a cancel reaches the application only
    // as the event read below.
    ASSERT_EQ(dsm.Enable(true), TWRC_SUCCESS);
    EXPECT_EQ(shownFor, "Manager dialog");
    EXPECT_EQ(dsm.NextEvent(), answer == SourceDialogAnswer::Scan ? MSG_XFERREADY : MSG_CLOSEDSREQ);
  }
}

TEST(SourceManager, ResetDropsThePendingPages) {
  ScopedScriptedSource scripted(ThreePages("Manager reset"));
  test::DsmClient dsm;
  ASSERT_EQ(dsm.Open(scripted.Id()), TWRC_SUCCESS);
  ASSERT_EQ(dsm.Enable(), TWRC_SUCCESS);
  ASSERT_EQ(dsm.NextEvent(), MSG_XFERREADY);
  TW_HANDLE dib = nullptr;
  ASSERT_EQ(dsm.Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_XFERDONE);
  // A transferred DIB belongs to the application, which has to free it.
  GlobalFree(dib);
  TW_PENDINGXFERS pending{};
  ASSERT_EQ(dsm.Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending), TWRC_SUCCESS);
  EXPECT_NE(pending.Count, 0);
  ASSERT_EQ(dsm.Source(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending), TWRC_SUCCESS);
  EXPECT_EQ(pending.Count, 0);
  // The reset left the transfer state, so another request fails although the script still has two
  // pages.
  EXPECT_EQ(dsm.Source(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib), TWRC_FAILURE);
  EXPECT_EQ(scripted.Log().PagesTransferred(), 1);
}

TEST(SourceManager, FailuresAtAPageAndAtOpening) {
  SourceScript script = ThreePages("Manager jam");
  // Only the second page jams, so TransferAll returns the first and stops at the failure.
  script.pages[1].failCondition = TWCC_PAPERJAM;
  ScopedScriptedSource jam(script);
  test::DsmClient dsm;
  ASSERT_EQ(dsm.Open(jam.Id()), TWRC_SUCCESS);
  ASSERT_EQ(dsm.Enable(), TWRC_SUCCESS);
  ASSERT_EQ(dsm.NextEvent(), MSG_XFERREADY);
  EXPECT_EQ(dsm.TransferAll().size(), 1u);
  // TransferAll sends nothing after the failed transfer, so its condition is still there to be
  // read.
  EXPECT_EQ(dsm.Condition(), TWCC_PAPERJAM);

  SourceScript offline = ThreePages("Manager offline");
  offline.openCondition = TWCC_CHECKDEVICEONLINE;
  ScopedScriptedSource unreachable(offline);
  // Open overwrites the client's source identity even when it fails. The jammed source stays open
  // in the manager until the client's destructor closes it.
  EXPECT_EQ(dsm.Open(unreachable.Id()), TWRC_FAILURE);
  // The source never opened, so the manager holds the reason.
  EXPECT_EQ(dsm.Condition(false), TWCC_CHECKDEVICEONLINE);

  SourceScript empty = ThreePages("Manager empty");
  empty.pages.clear();
  ScopedScriptedSource nothing(empty);
  test::DsmClient third;
  ASSERT_EQ(third.Open(nothing.Id()), TWRC_SUCCESS);
  EXPECT_EQ(third.Enable(), TWRC_FAILURE);
  EXPECT_EQ(third.Condition(), TWCC_NOMEDIA);
}

TEST(SourceManager, ClosingTheManagerClosesItsSources) {
  ScopedScriptedSource scripted(ThreePages("Manager close"));
  {
    // The inner scope ends with the source still enabled. The client's destructor sends only
    // MSG_CLOSEDSM, so the single close counted below is the manager's doing.
    test::DsmClient dsm;
    ASSERT_EQ(dsm.Open(scripted.Id()), TWRC_SUCCESS);
    ASSERT_EQ(dsm.Enable(), TWRC_SUCCESS);
    ASSERT_EQ(dsm.NextEvent(), MSG_XFERREADY);
  }
  EXPECT_EQ(scripted.Log().Opens(), 1);
  EXPECT_EQ(scripted.Log().Closes(), 1);
  test::DsmClient again; // and the source can be opened anew
  EXPECT_EQ(again.Open(scripted.Id()), TWRC_SUCCESS);
}

} // namespace
} // namespace twain
