// The front end: the manager picks the printer class from the driver and the job goes to the
// full queue name; the page's combo is filled off the UI thread on a timer that lives no
// longer than the refresh.
#include <control/testing/private_cupsd.h>

#include <control/controlprinter.h>

#include <ui/testing/ui_test_kit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

using namespace DuiLib;

namespace {

const std::string kLongName = "label_printer_in_the_exam_office_2nd_floor";

std::vector<TestQueue> Queues() {
  return {{kLongName, "ZDesigner GT800 (EPL)"},
          {"postek_e3", "POSTEK E3/200"},
          {"zebra_stopped", "ZDesigner GT800 (EPL)", true},
          {"office", "Generic Laser"}};
}

std::vector<_STUDENT_LABEL> OneLabel() {
  _STUDENT_LABEL label;
  label.examNo = "20230001";
  label.name = "张三";
  label.schoolName = "一中";
  return {label};
}

TEST(PrinterManagerJobs, DriverPicksThePrinterAndTheJobGoesToTheFullQueueName) {
  uitest::EnsureApplication(); // the ZPL printer draws its texts with Qt
  PrivateCupsd cupsd(Queues());
  PrinterManager manager;
  manager.SetLayout(50, 20, 1, 0, 2, 2, 2, 2);
  std::string message;

  const std::string shown = kLongName.substr(0, 31);
  ASSERT_EQ(manager.Print(message, shown.c_str(), "", 1, OneLabel()), 0) << message;
  auto zpl = cupsd.CapturedJobs(kLongName);
  ASSERT_EQ(zpl.size(), 1u);
  EXPECT_EQ(zpl[0].rfind("^XA\n", 0), 0u);
  EXPECT_NE(zpl[0].find("^FD20230001^FS"), std::string::npos);

  ASSERT_EQ(manager.Print(message, "POSTEK_E3", "USB001", 1, OneLabel()), 0) << message;
  auto sdk = cupsd.CapturedJobs("postek_e3");
  ASSERT_EQ(sdk.size(), 1u);
  EXPECT_NE(sdk[0].find("PTK_DrawText(20,20,0,2,1,1,\"N\",\"20230001\")"), std::string::npos);
}

TEST(PrinterManagerJobs, GoneStoppedOrUnsupportedPrinterIsAFailureNamingIt) {
  PrivateCupsd cupsd(Queues());
  PrinterManager manager;
  manager.SetLayout(50, 20, 1, 0, 2, 2, 2, 2);
  for (const char *name : {"gone", "zebra_stopped", "office"}) {
    std::string message;
    EXPECT_EQ(manager.Print(message, name, "", 1, OneLabel()), -1200) << name;
    EXPECT_EQ(message, std::string("打印机不存在或型号不受支持：") + name);
  }
  EXPECT_TRUE(cupsd.CapturedJobs("zebra_stopped").empty());
  EXPECT_TRUE(cupsd.CapturedJobs("office").empty());
}

// Chains the window's messages into the printer object, as the label page does, and counts
// the refresh timer's ticks that reach the window.
class PageChain : public IMessageFilterUI {
public:
  explicit PageChain(ControlPrinter *printer) : m_printer(printer) {}
  LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool &bHandled) override {
    if (uMsg == WM_TIMER && wParam == ControlPrinter::kRefreshTimer)
      ++refreshTicks;
    LRESULT result = 0;
    if (m_printer)
      bHandled = m_printer->ProcessWindowMessage(nullptr, uMsg, wParam, lParam, result);
    return result;
  }
  ControlPrinter *m_printer;
  int refreshTicks = 0;
};

class ControlPrinterCombo : public ::testing::Test {
protected:
  void SetUp() override {
    window = kit.Open(R"(<Window size="300,120"><VerticalLayout>
      <Combo name="printers" height="30" /></VerticalLayout></Window>)");
    combo = kit.Find<CComboUI>(*window, "printers");
    ASSERT_NE(combo, nullptr);
    window->GetPaintManager()->AddMessageFilter(&chain);
  }
  void TearDown() override { window->GetPaintManager()->RemoveMessageFilter(&chain); }

  // Serves the window until the combo holds other than `count` printers (a listing's
  // printers are added all at once).
  void WaitForCountOtherThan(int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    do {
      kit.PumpUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (combo->GetCount() == count && std::chrono::steady_clock::now() < deadline);
    kit.PumpUntilIdle();
  }
  int IndexOf(const std::string &name) {
    for (int i = 0; i < combo->GetCount(); ++i)
      if (combo->GetItemAt(i)->GetText() == name)
        return i;
    return -1;
  }

  PrivateCupsd cupsd{Queues()};
  uitest::UiTestKit kit;
  std::unique_ptr<uitest::SkinWindow> window;
  CComboUI *combo = nullptr;
  PageChain chain{nullptr};
};

TEST_F(ControlPrinterCombo, ListsPrintersOnceSelectsTheFirstAndPrintsTheChosenOne) {
  ControlPrinter printer;
  chain.m_printer = &printer;
  printer.Attach(combo);
  std::string message;
  EXPECT_EQ(printer.ChosenPrinter(), std::nullopt);
  EXPECT_EQ(printer.Print(message, printer.ChosenPrinter(), 1, OneLabel()), -1200);

  printer.EnableRefresh(1);
  WaitForCountOtherThan(0);
  ASSERT_EQ(combo->GetCount(), 2);
  EXPECT_EQ(combo->GetCurSel(), 0);
  std::vector<std::string> texts;
  for (int i = 0; i < combo->GetCount(); ++i)
    texts.push_back(combo->GetItemAt(i)->GetText());
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{kLongName.substr(0, 31), "postek_e3"}));

  // The timer lists again: the printer taken away comes back, the one still shown is not
  // added twice.
  const int postek = IndexOf("postek_e3");
  combo->SelectItem(postek);
  combo->RemoveAt(1 - postek);
  kit.AdvanceTime(ControlPrinter::kRefreshMilliseconds);
  WaitForCountOtherThan(1);
  EXPECT_EQ(combo->GetCount(), 2);

  // The job goes to the printer chosen when it was taken, whatever the combo shows since.
  const std::optional<PrinterChoice> chosen = printer.ChosenPrinter();
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->name, "postek_e3");
  combo->SelectItem(IndexOf(kLongName.substr(0, 31)));
  printer.SetLayout(50, 20, 1, 0, 2, 2, 2, 2);
  ASSERT_EQ(printer.Print(message, chosen, 1, OneLabel()), 0) << message;
  EXPECT_EQ(cupsd.CapturedJobs("postek_e3").size(), 1u);
  EXPECT_TRUE(cupsd.CapturedJobs(kLongName).empty());
}

TEST_F(ControlPrinterCombo, TheRefreshTimerEndsWhenRefreshingStopsAndWithThePrinterObject) {
  {
    ControlPrinter printer;
    chain.m_printer = &printer;
    printer.Attach(combo);
    printer.EnableRefresh(1);
    WaitForCountOtherThan(0);
    kit.AdvanceTime(ControlPrinter::kRefreshMilliseconds);
    kit.PumpUntilIdle();
    EXPECT_EQ(chain.refreshTicks, 1);

    printer.EnableRefresh(0);
    kit.AdvanceTime(ControlPrinter::kRefreshMilliseconds);
    kit.PumpUntilIdle();
    EXPECT_EQ(chain.refreshTicks, 1) << "stopped with the refresh";

    printer.EnableRefresh(1); // listed at once, and again on its timer
    WaitForCountOtherThan(0);
    kit.AdvanceTime(ControlPrinter::kRefreshMilliseconds);
    kit.PumpUntilIdle();
    EXPECT_EQ(chain.refreshTicks, 2) << "set again when the refresh starts again";
    chain.m_printer = nullptr;
  }
  kit.AdvanceTime(ControlPrinter::kRefreshMilliseconds);
  kit.PumpUntilIdle();
  EXPECT_EQ(chain.refreshTicks, 2) << "gone with the printer object";
}

} // namespace
