// The TWAIN port over scripted sources: pairing, callbacks, cancelling, settings and their
// codes, the resolution setting, opening, closing, and turning DIBs into BMP files.
#include <gtest/gtest.h>

#include <twain/dib.h>
#include <twain/loader.h>
#include <twain/source_dialog.h>
#include <win/global_memory.h>

#include "scan_test_support.h"
#include "settings.h"

namespace {

using twain::testing::DibBytes;
using twain::testing::MarkedPage;
using twain::testing::ScopedScriptedSource;
using twain::testing::SourceScript;

const auto *const g_environment =
    ::testing::AddGlobalTestEnvironment(new scantest::ScanEnvironment);

// Page i is filled with the mark i + 1, so three pages carry 1, 2 and 3 and a test can tell by the
// marks which pages arrived and in what order. The two other members of a page are its fail
// condition and its transfer hook, both unset here.
SourceScript Pages(const std::string &name, int count) {
  SourceScript script;
  script.productName = name;
  for (int i = 0; i < count; ++i)
    script.pages.push_back({DibBytes(MarkedPage(8, static_cast<std::uint8_t>(i + 1))), 0, {}});
  return script;
}

// The mark of a page's BMP file: the first pixel of its top row.
int MarkOf(HGLOBAL page) {
  win::GlobalLockGuard lock(page);
  const auto *bytes = static_cast<const std::uint8_t *>(lock.data());
  BITMAPFILEHEADER file;
  BITMAPINFOHEADER info;
  // Copied out instead of read through a cast pointer, because the second header starts at byte 14
  // and is not aligned for its 32-bit fields.
  std::memcpy(&file, bytes, sizeof file);
  std::memcpy(&info, bytes + sizeof file, sizeof info);
  // The unary plus makes a temporary value: the header is a packed struct, and EXPECT_EQ would
  // otherwise bind a reference to a misaligned field.
  EXPECT_EQ(+file.bfType, 0x4D42);
  EXPECT_EQ(+file.bfSize, lock.size());
  // Rows run from the bottom up when the height is positive, so the top row is the last one
  // stored, height - 1 strides after the start of the pixels.
  return bytes[file.bfOffBits +
               twain::DibStride(info.biWidth, info.biBitCount) * (info.biHeight - 1)];
}

// What the callback saw and what it replies: 1 lets the scan go on, 0 stops it after the current
// pair.
struct Collected {
  std::vector<std::pair<int, int>> pairs;
  int answer = 1;
};

// A callback that records each pair's marks and frees the pages it now owns.
std::function<int(_IMAGE_EVENT &)> Collect(Collected &collected) {
  // Holds a reference, so the Collected object has to outlive the scan. The marks are read before
  // the pages are freed.
  return [&collected](_IMAGE_EVENT &event) {
    collected.pairs.emplace_back(MarkOf(event.pageImages[0]), MarkOf(event.pageImages[1]));
    FreePageImages(event);
    return collected.answer;
  };
}

TEST(ImageTwain, DuplexSheetsArriveInPairs) {
  // Counted before the scan and compared at the end, so a page or transfer block left behind by
  // the port fails the test.
  const std::size_t blocksBefore = win::GlobalLiveBlockCount();
  ScopedScriptedSource scripted(Pages("Port duplex", 6));
  Collected collected;
  _IMAGE_EVENT event;
  event.duplex = 1;
  event.onImages = Collect(collected);
  ImageTwain port;
  EXPECT_GE(scantest::RunScan(port, scripted.Id(), "Port duplex", event), 0);
  EXPECT_EQ(collected.pairs, (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(event.pageImages[0], nullptr);
  EXPECT_EQ(scripted.Log().LastSet(CAP_DUPLEXENABLED)->item, 1u);
  EXPECT_EQ(win::GlobalLiveBlockCount(), blocksBefore);
}

// Three pages make one full pair and a rest. The callback gets marks 1 and 2; page 3 waits in the
// first slot, and the sheet reported as incomplete is number 2, counted from one.
TEST(ImageTwain, OddPageStaysInTheEventForTheCallerAndIsReported) {
  const std::size_t blocksBefore = win::GlobalLiveBlockCount();
  ScopedScriptedSource scripted(Pages("Port odd", 3));
  Collected collected;
  _IMAGE_EVENT event;
  event.onImages = Collect(collected);
  ImageTwain port;
  EXPECT_EQ(scantest::RunScan(port, scripted.Id(), "Port odd", event), kTwainIncompleteSheet);
  EXPECT_EQ(event.incompleteSheet, 2);
  ASSERT_EQ(collected.pairs.size(), 1u);
  ASSERT_NE(event.pageImages[0], nullptr);
  EXPECT_EQ(MarkOf(event.pageImages[0]), 3);
  EXPECT_EQ(event.pageImages[1], nullptr);
  // The callback was not called for this page, so the caller owns it and must free it before the
  // blocks are compared.
  GlobalFree(event.pageImages[0]);
  EXPECT_EQ(win::GlobalLiveBlockCount(), blocksBefore);
}

// With no callback RunScan asks for a transfer count of 2 instead of -1, so two of the four pages
// are fetched and stay in the event, which the caller then frees.
TEST(ImageTwain, WithoutCallbackOneSheetStaysInTheEvent) {
  ScopedScriptedSource scripted(Pages("Port one sheet", 4));
  _IMAGE_EVENT event;
  ImageTwain port;
  EXPECT_GE(scantest::RunScan(port, scripted.Id(), "Port one sheet", event), 0);
  ASSERT_NE(event.pageImages[1], nullptr);
  EXPECT_EQ(MarkOf(event.pageImages[0]), 1);
  EXPECT_EQ(MarkOf(event.pageImages[1]), 2);
  EXPECT_EQ(scripted.Log().LastSet(CAP_XFERCOUNT)->item, 2u);
  EXPECT_EQ(scripted.Log().PagesTransferred(), 2);
  FreePageImages(event);
}

// The answer 0 to the first pair ends the scan as a success: two of the six pages have been
// transferred and the source is still closed once.
TEST(ImageTwain, CallbackAnsweringZeroStopsTheScan) {
  ScopedScriptedSource scripted(Pages("Port stop", 6));
  Collected collected;
  collected.answer = 0;
  _IMAGE_EVENT event;
  event.onImages = Collect(collected);
  ImageTwain port;
  EXPECT_GE(scantest::RunScan(port, scripted.Id(), "Port stop", event), 0);
  EXPECT_EQ(collected.pairs.size(), 1u);
  EXPECT_EQ(scripted.Log().PagesTransferred(), 2);
  EXPECT_EQ(scripted.Log().Closes(), 1);
}

TEST(ImageTwain, CancelDuringATransferEndsTheScanCleanly) {
  const std::size_t blocksBefore = win::GlobalLiveBlockCount();
  SourceScript script = Pages("Port cancel", 6);
  // Declared ahead of the scripted source because the transfer hook of the third page keeps a
  // reference to it.
  ImageTwain port;
  script.pages[2].onTransfer = [&port] { port.Cancel(); };
  ScopedScriptedSource scripted(script);
  Collected collected;
  _IMAGE_EVENT event;
  event.onImages = Collect(collected);
  EXPECT_GE(scantest::RunScan(port, scripted.Id(), "Port cancel", event), 0);
  // The page being transferred completes; the pending ones are discarded.
  EXPECT_EQ(scripted.Log().PagesTransferred(), 3);
  // One reset drops the three pages still pending, instead of ending them one by one.
  EXPECT_EQ(scripted.Log().Count(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET), 1);
  EXPECT_EQ(collected.pairs.size(), 1u);
  // Frees whatever the half-filled third sheet side left in the first slot, so that the block
  // count can balance.
  GlobalFree(event.pageImages[0]);
  EXPECT_EQ(scripted.Log().Closes(), 1);
  EXPECT_EQ(port.State(), 1u);
  EXPECT_EQ(win::GlobalLiveBlockCount(), blocksBefore);
}

TEST(ImageTwain, CancelBeforeTheSourceIsEnabledEndsWithCancelled) {
  SourceScript script = Pages("Port early", 2);
  // The feeder reports no paper, so without the cancel the scan would have nothing to end its
  // wait.
  script.feederLoaded = {false};
  ScopedScriptedSource scripted(script);
  _IMAGE_EVENT event;
  event.waitForPaper = 1;
  ImageTwain port;
  // Requested before RunScan opens the port: opening, choosing the source and the settings must
  // not clear the request, or the wait below would not end with the cancel code.
  port.Cancel();
  EXPECT_EQ(scantest::RunScan(port, scripted.Id(), "Port early", event), -1223);
  EXPECT_EQ(scripted.Log().Closes(), 1);
}

TEST(ImageTwain, WaitsForPaperThenScans) {
  SourceScript script = Pages("Port wait", 2);
  // The feeder is empty for the first two answers and loaded at the third, so the port has to ask
  // repeatedly before it scans.
  script.feederLoaded = {false, false, true};
  ScopedScriptedSource scripted(script);
  _IMAGE_EVENT event;
  event.waitForPaper = 1;
  ImageTwain port;
  EXPECT_GE(scantest::RunScan(port, scripted.Id(), "Port wait", event), 0);
  ASSERT_NE(event.pageImages[1], nullptr);
  EXPECT_EQ(scripted.Log().LastSet(CAP_AUTOFEED)->item, 1u);
  FreePageImages(event);
}

TEST(ImageTwain, SourceDialogCancelledEndsWithCancelled) {
  ScopedScriptedSource scripted(Pages("Port dialog", 2));
  // Answers the source dialog with Cancel in place of a user. The scan then has to end with the
  // same code as Cancel() while waiting, before a page is transferred.
  twain::ScopedDialogProviders dialogs(
      {[](const twain::SourceDialogRequest &) { return twain::SourceDialogAnswer::Cancel; }, {}});
  _IMAGE_EVENT event;
  event.showSourceUI = 1;
  ImageTwain port;
  EXPECT_EQ(scantest::RunScan(port, scripted.Id(), "Port dialog", event), -1223);
  EXPECT_EQ(scripted.Log().PagesTransferred(), 0);
}

// Keeps the order and any repeats, so comparing the list checks the sequence of settings and not
// just which were made.
std::vector<TW_UINT16> CapsSet(const twain::testing::SourceLog &log) {
  std::vector<TW_UINT16> caps;
  for (auto &set : log.CapabilitySets())
    caps.push_back(set.cap);
  return caps;
}

// The source opened is the same scripted one in each case; the vendor settings follow from the
// device name handed to Acquire. The match is case-sensitive: "Panasonic" brings three extra
// settings, "panasonic" none.
TEST(ImageTwain, AcquireSettingsByDeviceName) {
  const std::vector<TW_UINT16> common = {
      CAP_XFERCOUNT,        CAP_DUPLEXENABLED, ICAP_AUTOSIZE, ICAP_AUTOMATICROTATE,
      ICAP_AUTOBRIGHT,      ICAP_BRIGHTNESS,   ICAP_CONTRAST, ICAP_AUTOMATICBORDERDETECTION,
      ICAP_AUTOMATICDESKEW, ICAP_JPEGQUALITY,  ICAP_PIXELTYPE};
  struct Case {
    const char *device;
    std::vector<TW_UINT16> vendor;
  };
  const Case cases[] = {
      {"Panasonic KV-S1057C", {0x8212, 0x8200, 0x8229}},
      {"panasonic KV-S1057C", {}},
      {"HUAGOSCAN G100 TWAIN", {0x8004}},
      {"HUAGOSCAN G200 TWAIN", {0x8004}},
      {"HUAGOSCAN G300 TWAIN", {}},
      {"Some scanner", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device);
    ScopedScriptedSource scripted(Pages("Port settings", 2));
    _IMAGE_EVENT event;
    event.duplex = 1;
    event.iscolor = 1;
    ImageTwain port;
    EXPECT_GE(scantest::RunScan(port, scripted.Id(), c.device, event), 0);
    // The first two settings come from RunScan's own calls, the others from Acquire. Vendor
    // settings go between the pixel type and the two resolutions.
    std::vector<TW_UINT16> expected = common;
    expected.insert(expected.end(), c.vendor.begin(), c.vendor.end());
    expected.insert(expected.end(), {ICAP_XRESOLUTION, ICAP_YRESOLUTION});
    EXPECT_EQ(CapsSet(scripted.Log()), expected);
    for (auto &set : scripted.Log().CapabilitySets()) {
      if (set.cap == ICAP_BRIGHTNESS) { // -100: whole part in the item, fraction 0
        // As 16 bits, -100 is 65536 - 100 = 65436, or 0xFF9C, which fills the low half of the
        // item.
        EXPECT_EQ(set.value.item, 0x0000FF9Cu);
      } else if (set.cap == 0x8229) {
        EXPECT_EQ(set.value.item, 2u);
      } else if (set.cap == ICAP_PIXELTYPE) {
        // Grey although iscolor is set above: that field does not select a colour scan,
        // iscolorScan does.
        EXPECT_EQ(set.value.item, TWPT_GRAY);
      }
    }
    FreePageImages(event);
  }
}

// Refuses one setting per case and expects its own code. A refused pixel type has two codes,
// picked by whether colour or grey was asked for. Brightness is refused as well in each case; it
// is set before all of these, so if its failure counted, the expected codes would not be reached.
TEST(ImageTwain, RefusedSettingsGiveTheirCodes) {
  struct Case {
    TW_UINT16 cap;
    int iscolorScan;
    int code;
  };
  for (const Case &c :
       {Case{ICAP_AUTOMATICDESKEW, 0, kTwainDeskewFailed},
        Case{ICAP_PIXELTYPE, 1, kTwainColourFailed}, Case{ICAP_PIXELTYPE, 0, kTwainGreyFailed},
        Case{ICAP_XRESOLUTION, 0, kTwainXResolutionFailed},
        Case{ICAP_YRESOLUTION, 0, kTwainYResolutionFailed}}) {
    SCOPED_TRACE(c.code);
    SourceScript script = Pages("Port refusing", 2);
    script.setAnswers[c.cap] = TWCC_CAPUNSUPPORTED;
    script.setAnswers[ICAP_BRIGHTNESS] = TWCC_BADVALUE; // ignored
    ScopedScriptedSource scripted(script);
    _IMAGE_EVENT event;
    event.iscolorScan = c.iscolorScan;
    ImageTwain port;
    EXPECT_EQ(scantest::RunScan(port, scripted.Id(), "Port refusing", event), c.code);
    EXPECT_EQ(scripted.Log().Closes(), 1);
  }
}

// Scales 0, 1, 3 and 4 give 100 + 50 * scale, so 3 means 250 dpi. Scale 7 falls back to 150, a
// missing setting to 200, and fixedResolution gives 200 whatever the scale, as the last case shows
// with 4.
TEST(ImageTwain, ResolutionFollowsTheSetting) {
  struct Case {
    std::optional<int> scale;
    int fixedResolution;
    double dpi;
  };
  for (const Case &c : {Case{std::nullopt, 0, 200}, Case{0, 0, 100}, Case{1, 0, 150},
                        Case{3, 0, 250}, Case{4, 0, 300}, Case{7, 0, 150}, Case{4, 1, 200}}) {
    SCOPED_TRACE(c.scale.value_or(-1));
    // The setting outlasts each pass of the loop, so the case without one has to clear it
    // explicitly.
    if (c.scale)
      WriteRegistryInt("ImageResolutionScale", *c.scale);
    else
      WriteRegistryValue("ImageResolutionScale", nullptr, 0);
    ScopedScriptedSource scripted(Pages("Port resolution", 2));
    _IMAGE_EVENT event;
    event.fixedResolution = c.fixedResolution;
    ImageTwain port;
    EXPECT_GE(scantest::RunScan(port, scripted.Id(), "Port resolution", event), 0);
    for (TW_UINT16 cap : {ICAP_XRESOLUTION, ICAP_YRESOLUTION}) {
      auto set = scripted.Log().LastSet(cap);
      ASSERT_TRUE(set);
      // An exact comparison of doubles works because the resolutions are whole numbers, which the
      // fixed-point form holds without rounding.
      EXPECT_EQ(Fix32ToDouble(Fix32FromItem(set->item)), c.dpi);
    }
    FreePageImages(event);
  }
  // The tests share one settings folder, so later ones would otherwise scan with the last scale
  // written.
  WriteRegistryValue("ImageResolutionScale", nullptr, 0);
}

// The second Open succeeds without registering again, as the unchanged application id shows. Opens
// are not counted: a single Close takes the port from state 2 back to 1.
TEST(ImageTwain, OpenTwiceKeepsTheFirstConnection) {
  ImageTwain port;
  ASSERT_EQ(port.Open(nullptr), 0);
  const TW_UINT32 application = port.ApplicationIdentity().Id;
  EXPECT_NE(application, 0u);
  EXPECT_EQ(port.Open(nullptr), 0);
  EXPECT_EQ(port.ApplicationIdentity().Id, application);
  EXPECT_EQ(port.State(), 2u);
  EXPECT_EQ(port.Close(), 0);
  EXPECT_EQ(port.State(), 1u);
}

TEST(ImageTwain, UnloadableManagerGives127) {
  auto previous = twain::SetManagerLoader(
      [](const std::string &, const std::string &) -> DSMENTRYPROC { return nullptr; });
  ImageTwain port;
  // EXPECT lets the test go on after a failure, so the previous loader is put back for the tests
  // that follow.
  EXPECT_EQ(port.Open(nullptr), -127);
  twain::SetManagerLoader(previous);
}

TEST(ImageTwain, ListsOpensAndReadsTheDeviceString) {
  SourceScript script = Pages("Port listing", 2);
  script.getAnswers[0x884A] = twain::CapValue{TWTY_STR255, 0, "G200-SN123"};
  ScopedScriptedSource scripted(script);
  ImageTwain port;
  ASSERT_EQ(port.Open(nullptr), 0);
  // The marker text in hardware shows whether listing writes to that buffer; it must come through
  // the whole loop unchanged.
  char hardware[kScanTextSize] = "untouched", id[kScanTextSize] = {}, name[kScanTextSize] = {};
  bool found = false;
  int result = port.GetFirstSource(hardware, id, name);
  // A negative result ends the list, and the match is remembered because the source may stand
  // anywhere in it.
  for (; result >= 0; result = port.GetNextSource(hardware, id, name))
    found = found || (std::string(name) == "Port listing" && id == scripted.Id());
  EXPECT_TRUE(found);
  EXPECT_LT(result, 0);
  EXPECT_STREQ(hardware, "untouched");
  char defaultId[kScanTextSize] = {};
  EXPECT_EQ(port.GetDefaultSource(defaultId), 0);
  EXPECT_NE(defaultId[0], 0);

  // An unknown id must leave the port able to open a source, which the next call relies on.
  EXPECT_EQ(port.OpenSource("4000000"), -TWCC_NODS);
  ASSERT_EQ(port.OpenSource(scripted.Id().c_str()), 0);
  std::string text;
  EXPECT_EQ(port.GetDeviceString(text), 0);
  EXPECT_EQ(text, "G200-SN123");
  EXPECT_EQ(port.SetCapability(9, 0, 0), -50);
  EXPECT_EQ(port.Close(), 0);
  EXPECT_EQ(scripted.Log().Closes(), 1);
}

TEST(ImageTwain, FailedTransferStillClosesTheSource) {
  SourceScript script = Pages("Port jam", 4);
  // The very first transfer fails. The negated condition code has to survive as the result, and
  // the source and the port must still end up closed.
  script.pages[0].failCondition = TWCC_PAPERJAM;
  ScopedScriptedSource scripted(script);
  _IMAGE_EVENT event;
  ImageTwain port;
  EXPECT_EQ(scantest::RunScan(port, scripted.Id(), "Port jam", event), -TWCC_PAPERJAM);
  EXPECT_EQ(scripted.Log().Closes(), 1);
  EXPECT_EQ(port.State(), 1u);
}

// Each case spoils the third or fourth of six pages, both on sheet 2. Sheets 1 and 3 must arrive
// with their own pages, {1, 2} and {5, 6}: were just the bad page dropped, the pairing would slip
// to {3, 5} or {4, 5}.
TEST(ImageTwain, ABadPageSpoilsOnlyItsSheetAndIsReported) {
  const auto bytesOf = [](std::vector<std::uint8_t> dib, std::size_t keep) {
    dib.resize(keep);
    return dib;
  };
  auto oldHeader = DibBytes(MarkedPage(8, 3));
  // The first byte is the low byte of the header's size field, so the DIB now claims a 12-byte
  // header instead of 40.
  oldHeader[0] = 12;
  const struct {
    const char *what;
    std::size_t page; // of six
    std::vector<std::uint8_t> dib;
    TW_UINT16 failCondition;
    // 0 stands for a failure whose exact code does not matter; the check below then accepts any
    // negative result.
    int result;
  } cases[] = {
      {"no image", 2, oldHeader, TWCC_SUCCESS, -1804},
      {"an empty page", 3, {}, TWCC_SUCCESS, 0},
      {"larger than its block", 2, bytesOf(DibBytes(MarkedPage(24, 3, 400, 400)), 600),
       TWCC_SUCCESS, -13},
      {"a failed transfer", 3, DibBytes(MarkedPage(8, 4)), TWCC_OPERATIONERROR,
       -TWCC_OPERATIONERROR},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t blocksBefore = win::GlobalLiveBlockCount();
    SourceScript script = Pages("Port bad page", 6);
    script.pages[c.page].dib = c.dib;
    script.pages[c.page].failCondition = c.failCondition;
    ScopedScriptedSource scripted(script);
    Collected collected;
    _IMAGE_EVENT event;
    event.onImages = Collect(collected);
    ImageTwain port;
    const int result = scantest::RunScan(port, scripted.Id(), "Port bad page", event);
    if (c.result != 0)
      EXPECT_EQ(result, c.result);
    else
      EXPECT_LT(result, 0);
    EXPECT_EQ(event.incompleteSheet, 2);
    EXPECT_EQ(collected.pairs, (std::vector<std::pair<int, int>>{{1, 2}, {5, 6}}));
    // Unlike the odd last page, the good half of a spoiled sheet is not left to the caller; the
    // block count shows that it was freed.
    EXPECT_EQ(event.pageImages[0], nullptr);
    EXPECT_EQ(event.pageImages[1], nullptr);
    EXPECT_EQ(scripted.Log().Closes(), 1);
    EXPECT_EQ(win::GlobalLiveBlockCount(), blocksBefore);
  }
}

// --- DIBs into BMP files ---

std::vector<std::uint8_t> Dib(int bits, int width, int height, std::uint32_t coloursUsed,
                              std::size_t extra = 0) {
  BITMAPINFOHEADER info{};
  info.biSize = 40;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = static_cast<std::uint16_t>(bits);
  info.biClrUsed = coloursUsed;
  // Zero colours used means a full palette up to 8 bits, so 8 bits give 256 entries of 4 bytes,
  // and none above that.
  const std::size_t colours = coloursUsed ? coloursUsed : (bits <= 8 ? 1u << bits : 0u);
  // A negative height marks rows stored from the top down, so the size takes its absolute value.
  // For 8 bits, 7 by 4, the rows are padded to 8 bytes: 40 + 1024 + 32 = 1096.
  std::vector<std::uint8_t> bytes(40 + 4 * colours +
                                  twain::DibStride(width, bits) * std::abs(height) + extra);
  std::memcpy(bytes.data(), &info, sizeof info);
  // Fills palette and pixels with changing values so that a shifted copy shows up; starting at 40
  // leaves the header intact.
  for (std::size_t i = 40; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7);
  return bytes;
}

TEST(ImageTwain, NativeToBitmapWritesTheFileHeaderAndCopiesTheDib) {
  struct Case {
    int bits, width, height;
    std::uint32_t used;
    std::size_t palette;
  };
  for (const Case &c : {Case{1, 10, 3, 0, 8}, Case{4, 5, 2, 0, 64}, Case{8, 7, 4, 0, 1024},
                        Case{8, 7, 4, 3, 12}, Case{24, 5, 3, 0, 0}, Case{8, 6, -3, 0, 1024}}) {
    SCOPED_TRACE(testing::Message()
                 << c.bits << " bits, height " << c.height << ", used " << c.used);
    const auto dib = Dib(c.bits, c.width, c.height, c.used, 16); // block larger than the DIB
    win::UniqueHGlobal block(GlobalAlloc(GHND, dib.size()));
    std::memcpy(win::GlobalLockGuard(block.get()).data(), dib.data(), dib.size());
    HGLOBAL page = nullptr;
    // The file is 14 bytes of file header plus the DIB without its 16 spare bytes. For 1 bit, 10
    // by 3, that is 14 + 40 + 8 + 12 = 74.
    const std::size_t expected = 14 + dib.size() - 16;
    ASSERT_EQ(ImageTwain::NativeToBitmap(block.get(), page), static_cast<int>(expected));
    win::UniqueHGlobal owned(page);
    // Declared after the owner, so it is destroyed first and the page is unlocked before it is
    // freed.
    win::GlobalLockGuard lock(page);
    ASSERT_EQ(lock.size(), expected);
    BITMAPFILEHEADER file;
    std::memcpy(&file, lock.data(), sizeof file);
    EXPECT_EQ(+file.bfType, 0x4D42);
    EXPECT_EQ(+file.bfSize, expected);
    EXPECT_EQ(+file.bfReserved1 | file.bfReserved2, 0);
    EXPECT_EQ(+file.bfOffBits, 14 + 40 + c.palette);
    EXPECT_EQ(std::memcmp(static_cast<std::uint8_t *>(lock.data()) + 14, dib.data(), expected - 14),
              0);
    EXPECT_EQ(win::GlobalLockCount(block.get()), 0);
  }
}

TEST(ImageTwain, NativeToBitmapRefusesBadDibs) {
  auto dib = Dib(8, 4, 4, 0);
  dib[0] = 12; // an old core header
  win::UniqueHGlobal wrongHeader(GlobalAlloc(GHND, dib.size()));
  std::memcpy(win::GlobalLockGuard(wrongHeader.get()).data(), dib.data(), dib.size());
  HGLOBAL page = nullptr;
  EXPECT_EQ(ImageTwain::NativeToBitmap(wrongHeader.get(), page), -1804);

  auto full = Dib(24, 100, 100, 0);
  // The header describes 40 + 300 * 100 = 30040 bytes in a block of 500, so the size has to be
  // checked before the copy.
  win::UniqueHGlobal truncated(GlobalAlloc(GHND, 500)); // promises far more than it holds
  std::memcpy(win::GlobalLockGuard(truncated.get()).data(), full.data(), 500);
  EXPECT_EQ(ImageTwain::NativeToBitmap(truncated.get(), page), -13);
  EXPECT_EQ(page, nullptr);
}

} // namespace
