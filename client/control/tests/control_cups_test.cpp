// The printer list and raw jobs against a private print system.
#include <control/testing/private_cupsd.h>

#include <control/cupsqueues.h>
#include <control/printermanager.h>

#include <cups/cups.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <map>
#include <thread>

namespace {

const std::string kLongName = "label_printer_in_the_exam_office_2nd_floor"; // 42 characters

// Of these seven queues the list is expected to hold five: "office" drops out by its model, and
// "zebra_stopped" by its state although its model is a supported one.
std::vector<TestQueue> Queues() {
  return {
      {"zebra", "ZDesigner GT800 (EPL)", false, 203},
      {"zebra_lower", "zdesigner gt800 (epl)", false, 300},
      {"postek_c168", "POSTEK C168/200s", false, 203},
      {"postek_e3", "POSTEK E3/200", false, 180},
      {"office", "Generic Laser", false, 600},
      {"zebra_stopped", "ZDesigner GT800 (EPL)", true, 203},
      {kLongName, "ZDesigner GT800 (EPL)", false, 203},
  };
}

TEST(CupsPrinterList, ListsSupportedModelsInAnyCaseLeavingStoppedAndOthersOut) {
  PrivateCupsd cupsd(Queues());
  PrinterManager manager;
  std::list<_PRINTER_ENTRY> entries;
  ASSERT_EQ(manager.EnumPrinters(entries), 5);

  std::map<std::string, const _PRINTER_ENTRY *> byName;
  for (const auto &entry : entries)
    byName[entry.dmDeviceName] = &entry;
  // The 42-character name is shown as "label_printer_in_the_exam_offic".
  const std::string shown = kLongName.substr(0, 31);
  for (const char *name : {"zebra", "zebra_lower", "postek_c168", "postek_e3"})
    EXPECT_TRUE(byName.count(name)) << name;
  // Has to end the test on failure: operator[] below would insert a null pointer for a missing
  // name, and the next check would dereference it.
  ASSERT_TRUE(byName.count(shown));
  EXPECT_EQ(byName.count("office"), 0u);
  EXPECT_EQ(byName.count("zebra_stopped"), 0u);

  // The shown name is cut to 31 characters; the full name stays for the job.
  EXPECT_EQ(std::string(byName[shown]->printerName), kLongName);
  EXPECT_STREQ(byName["zebra_lower"]->driverName, "zdesigner gt800 (epl)");
  EXPECT_EQ(std::string(byName["zebra"]->portName),
            "capture:" + (cupsd.Root() / "out/zebra").string());
}

TEST(CupsPrinterList, ReadsEachQueuesResolutionAndNoneOfAMissingQueue) {
  PrivateCupsd cupsd(Queues());
  EXPECT_EQ(CupsQueueDpi("zebra"), 203);
  EXPECT_EQ(CupsQueueDpi("zebra_lower"), 300);
  EXPECT_EQ(CupsQueueDpi("postek_e3"), 180);
  EXPECT_EQ(CupsQueueDpi("no_such_queue"), 0);
}

TEST(CupsPrinterList, UnreachablePrintSystemIsAnError) {
  // CUPS keeps the server name per thread, so the variable alone may not reach a thread that has
  // already used the library; cupsSetServer changes it for this thread.
  setenv("CUPS_SERVER", "/tmp/varnel-no-such-print-system.sock", 1);
  cupsSetServer("/tmp/varnel-no-such-print-system.sock");
  PrinterManager manager;
  std::list<_PRINTER_ENTRY> entries;
  EXPECT_LT(manager.EnumPrinters(entries), 0);
  EXPECT_TRUE(entries.empty());
  unsetenv("CUPS_SERVER");
  // Null puts this thread back on the default server, so the dead path does not carry over into
  // later tests.
  cupsSetServer(nullptr);
}

// The thread lists once against a dead socket, waits while a print system comes up, and lists
// again. Whatever CUPS kept for that thread from the failed call must not decide the second one.
TEST(CupsPrinterList, AThreadThatListedBeforeListsThePrintSystemConfiguredNow) {
  setenv("CUPS_SERVER", "/tmp/varnel-no-such-print-system.sock", 1);
  PrinterManager manager;
  std::promise<int> first;
  std::promise<int> second;
  std::promise<void> started;
  std::thread lister([&] {
    std::list<_PRINTER_ENTRY> entries;
    first.set_value(manager.EnumPrinters(entries));
    started.get_future().wait();
    second.set_value(manager.EnumPrinters(entries));
  });
  // Waiting here keeps the start of cupsd, which changes CUPS_SERVER, from running beside the
  // thread's first listing.
  EXPECT_LT(first.get_future().get(), 0);
  {
    PrivateCupsd cupsd(std::vector<TestQueue>{{"zebra", "ZDesigner GT800 (EPL)"}});
    started.set_value();
    EXPECT_EQ(second.get_future().get(), 1);
    // Joined inside the block, so the thread has ended before cupsd goes down.
    lister.join();
  }
  unsetenv("CUPS_SERVER");
}

TEST(CupsRawJobs, PagesArriveInOrderAndAJobWithoutPagesPrintsNothing) {
  PrivateCupsd cupsd(std::vector<TestQueue>{{"zebra", "ZDesigner GT800 (EPL)"}});
  {
    CupsRawJob job;
    ASSERT_EQ(job.Open("zebra", "varnel barcode"), 0);
    for (std::string page : {"^XA first^XZ\n", "^XA second^XZ\n", "^XA third^XZ\n"})
      ASSERT_EQ(job.WritePage(page.data(), page.size()), 0);
    ASSERT_EQ(job.Close(), 0);
  }
  {
    // Opened but never written to or closed; the capture below must hold one entry, not a second
    // empty one.
    CupsRawJob empty;
    ASSERT_EQ(empty.Open("zebra", "varnel barcode"), 0);
  } // cancelled on destruction
  EXPECT_EQ(cupsd.CapturedJobs("zebra"),
            (std::vector<std::string>{"^XA first^XZ\n^XA second^XZ\n^XA third^XZ\n"}));

  CupsRawJob missing;
  EXPECT_LT(missing.Open("no_such_queue", "varnel barcode"), 0);
  // A job whose Open failed refuses pages as well.
  EXPECT_LT(missing.WritePage("x", 1), 0);
}

} // namespace
