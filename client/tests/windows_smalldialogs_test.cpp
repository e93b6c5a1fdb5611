// The small modal windows and the system check: the check's figures and when it opens, the
// check dialog's states, the confirmation box's answers, the agreement window over its owner.
#include "dialogbase.h"
#include "dlgsetcheck.h"
#include "frameagreement.h"
#include "framemessagebox.h"
#include "settings.h"
#include "systemcheck.h"

#include <ui/button.h>
#include <ui/label.h>
#include <ui/testing/ui_test_kit.h>

#include <win/message_queue.h>
#include <win/system_info.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

using namespace DuiLib;

namespace {

// A temporary folder that holds the registry and the fake figures.
class TempHome {
public:
  TempHome() {
    // mkdtemp writes the generated name over the XXXXXX, so the pattern lives in a writable string
    // and holds the folder's path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "windows-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
      m_path = pattern;
  }
  ~TempHome() {
    // The error_code overload keeps a failed removal from throwing out of the destructor. A
    // symbolic link is removed as a link, so the /proc target used by one test is left alone.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  const std::filesystem::path &path() const { return m_path; }

private:
  std::filesystem::path m_path;
};

class SmallDialogs : public ::testing::Test {
protected:
  // Both variables point into the temporary folder before the kit is built, so whatever reads them
  // from then on misses the user's own folders.
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
    kit = std::make_unique<uitest::UiTestKit>();
  }
  void TearDown() override { kit.reset(); }

  // Calls `inside` with each modal window as its loop starts (the window stays open unless
  // `inside` closes it).
  void Inside(std::function<void(WindowImplBase &)> inside) {
    // The reference cast throws std::bad_cast for a window that is not a WindowImplBase. `inside`
    // is copied into the handler, but the test's locals it captures by reference must live until
    // the modal call returns.
    kit->OnModal([inside](CWindowWnd &window) { inside(dynamic_cast<WindowImplBase &>(window)); });
  }
  static CControlUI *Find(WindowImplBase &window, const char *name) {
    return window.GetPaintManager()->FindControl(name);
  }

  TempHome home;
  std::unique_ptr<uitest::UiTestKit> kit;
};

} // namespace

// The sample leaves the available memory 1 kB short of 1024 MB: 1048575 / 1024 = 1023.999, which
// truncates to 1023 but would round to 1024. Reading MemTotal or MemFree by mistake would give
// 8192 or 0.
TEST(SystemFiguresTest, MemoryIsTheAvailableMegabytesAndDiskTheCheckGigabytes) {
  TempHome home;
  const auto memInfo = home.path() / "meminfo";
  // The stream is a temporary, so the file is closed and complete at the end of this statement.
  std::ofstream(memInfo) << "MemTotal:       8388608 kB\nMemFree:  1 kB\n"
                            "MemAvailable:    1048575 kB\n";
  // Other programs change the free space at any moment: the figure counts when readings
  // just before and after it agree.
  SystemFigures figures;
  std::optional<std::uint64_t> before, after;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  do {
    before = win::FreeDiskBytes(home.path());
    figures = MeasureSystemFigures(home.path(), memInfo);
    after = win::FreeDiskBytes(home.path());
  } while (before != after && std::chrono::steady_clock::now() < deadline);
  // Two failed readings also compare equal and end the loop, so this must hold before `before` is
  // dereferenced below.
  ASSERT_TRUE(before);
  ASSERT_EQ(before, after) << "the free space never held still";
  EXPECT_EQ(figures.memoryMb, 1023) << "the available memory, truncated";
  EXPECT_DOUBLE_EQ(figures.diskGb, DiskGigabytes(*before));

  EXPECT_DOUBLE_EQ(DiskGigabytes(10ull << 30), 10.0);
  EXPECT_LT(DiskGigabytes((10ull << 30) - 1), 10.0 + 1e-9);
  EXPECT_NEAR(DiskGigabytes(9ull * (1ull << 30) + (900ull << 20)), 9.88, 0.01);
  EXPECT_EQ(MeasureSystemFigures(home.path(), home.path() / "missing").memoryMb, 0);
}

// In the silent rows a figure equal to its threshold does not open the check: 1024 MB with 50 GB
// stays closed and 1023 MB opens it, likewise 10.0 against 9.9 GB. With silent 0 it opens although
// both figures suffice. The last row is low on both and must still open only one window.
TEST_F(SmallDialogs, TheSystemCheckOpensWhenAskedOrWhenAFigureIsBelowItsThreshold) {
  struct Case {
    int silent;
    int memoryMb;
    double diskGb;
    bool opens;
  } cases[] = {
      {1, 1023, 50.0, true},  {1, 1024, 50.0, false}, {1, 4096, 9.9, true},
      {1, 4096, 10.0, false}, {0, 4096, 50.0, true},  {1, 512, 2.0, true},
  };
  for (const Case &c : cases) {
    int opened = 0;
    Inside([&](WindowImplBase &window) {
      ++opened;
      window.Close(1);
    });
    EXPECT_EQ(ShowSystemCheck(nullptr, c.silent, {c.memoryMb, c.diskGb}), c.opens)
        << c.silent << " " << c.memoryMb << " " << c.diskGb;
    EXPECT_EQ(opened, c.opens ? 1 : 0);
  }
}

TEST_F(SmallDialogs, CheckSystemMeasuresTheDriveOfTheWholeLocalDirt) {
  class Carrier : public DialogBase {
  public:
    Carrier() : DialogBase(3000, 9901) {}
  } carrier;
  // A data folder far longer than 260 bytes on a file system whose free space nobody changes
  // (/proc has none); its first 260 bytes name a folder of the temporary file system.
  const auto nested = home.path() / std::string(200, 'a') / std::string(200, 'b');
  std::filesystem::create_directories(nested);
  const auto data = nested / "scans";
  std::filesystem::create_directory_symlink("/proc", data);
  const std::string text = data.string();
  ASSERT_GT(text.size(), 260u);
  // The length passed counts the terminating zero, and CheckSystem is expected to return that same
  // count below.
  ASSERT_EQ(WriteRegistryValue("LocalDirt", text.c_str(), static_cast<int>(text.size() + 1)), 0);
  std::string diskLabel;
  int opened = 0;
  Inside([&](WindowImplBase &window) {
    ++opened;
    diskLabel = Find(window, "LabelDisk")->GetText();
    window.Close(1);
  });
  // Silent, as at sign-in: a drive short of space still shows the check.
  EXPECT_EQ(carrier.CheckSystem(1), static_cast<int>(text.size() + 1));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(diskLabel, "0.0GB");
}

// Zero and a fraction such as 2.5 are accepted. A negative number, a word, 1e3 and a missing value
// leave the figures at 1024 MB and 10.0 GB.
TEST(SystemCheckThresholdsTest, TheIniFileMayLowerWhenTheSilentCheckOpens) {
  TempHome home;
  const auto ini = home.path() / "varnel.ini";
  struct Case {
    const char *section;
    double diskGb;
    int memoryMb;
  } cases[] = {
      {"", 10.0, 1024},
      {"[SystemCheck]\nMemoryMb=0\nDiskGb=0\n", 0.0, 0},
      {"[SystemCheck]\nMemoryMb=512\nDiskGb=2.5\n", 2.5, 512},
      {"[SystemCheck]\nMemoryMb=-1\nDiskGb=lots\n", 10.0, 1024},
      {"[SystemCheck]\nMemoryMb=1e3\nDiskGb=\n", 10.0, 1024},
  };
  for (const Case &c : cases) {
    std::ofstream(ini) << c.section;
    const SystemCheckThresholds thresholds = ReadSystemCheckThresholds(ini);
    EXPECT_DOUBLE_EQ(thresholds.diskGb, c.diskGb) << c.section;
    EXPECT_EQ(thresholds.memoryMb, c.memoryMb) << c.section;
  }
  // The comparison is strict: 0 is not below 0, so zero thresholds keep a silent check closed even
  // with no memory or disk left, while 511 against 512 or 2.4 against 2.5 opens it.
  EXPECT_FALSE(SystemCheckNeedsDialog(1, {0, 0.0}, {0, 0.0}));
  EXPECT_TRUE(SystemCheckNeedsDialog(1, {511, 50.0}, {512, 2.5}));
  EXPECT_TRUE(SystemCheckNeedsDialog(1, {4096, 2.4}, {512, 2.5}));
  EXPECT_TRUE(SystemCheckNeedsDialog(0, {4096, 50.0}, {0, 0.0})) << "asked for, it always opens";
}

// The four rows cover every pairing of low and sufficient figures. The asked-for form hides
// Horion1 and Label1 and is 60 units shorter, 325 instead of 385.
TEST_F(SmallDialogs, CheckDialogShowsEachFigureGreenOrOrangeAndShrinksWhenAskedFor) {
  struct Case {
    int memoryMb;
    double diskGb;
    int silent;
    bool memoryLow;
    bool diskLow;
    const char *memoryText;
    const char *diskText;
  } cases[] = {
      {1023, 10.0, 1, true, false, "1023MB", "10.0GB"},
      {1024, 9.9, 1, false, true, "1024MB", "9.9GB"},
      {1024, 10.0, 0, false, false, "1024MB", "10.0GB"},
      {1023, 9.9, 0, true, true, "1023MB", "9.9GB"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.memoryText) + " " + c.diskText + " silent " +
                 std::to_string(c.silent));
    Inside([&](WindowImplBase &window) {
      EXPECT_EQ(Find(window, "LabelMem")->GetText(), c.memoryText);
      EXPECT_EQ(Find(window, "LabelDisk")->GetText(), c.diskText);
      EXPECT_EQ(Find(window, "LabelMemMsg")->IsVisible(), c.memoryLow);
      EXPECT_EQ(Find(window, "LabelDiskMsg")->IsVisible(), c.diskLow);
      auto tip = [](bool low) {
        return std::string(low ? "file='image\\ic_tips_orange.png' dest='0,10,20,30'"
                               : "file='image\\ic_tips_green.png' dest='0,10,20,30'");
      };
      EXPECT_EQ(Find(window, "LabelMemImg")->GetBkImage(), tip(c.memoryLow));
      EXPECT_EQ(Find(window, "LabelDiskImg")->GetBkImage(), tip(c.diskLow));
      EXPECT_NE(window.GetPaintManager()->GetImage("image\\ic_tips_orange.png"), nullptr)
          << "the tip pictures come with the program";
      EXPECT_EQ(Find(window, "Horion1")->IsVisible(), c.silent != 0);
      EXPECT_EQ(Find(window, "Label1")->IsVisible(), c.silent != 0);
      EXPECT_EQ(window.GetHostWidget()->height(), c.silent ? 385 : 325);
      // Escape goes first: the window has to survive it for the click on OkBtn to end the modal
      // loop and make Run return 1.
      kit->SendKey(window, VK_ESCAPE);
      EXPECT_TRUE(IsWindow(window.GetHWND())) << "Escape does not close it";
      kit->Click(Find(window, "OkBtn"));
    });
    EXPECT_EQ(DlgSetCheck::Run(nullptr, 5006, c.memoryMb, c.diskGb, c.silent), 1);
  }
}

// With type 2 the button names and their captions run opposite: ButtonOK reads "cancel saving" and
// answers 0, ButtonCancel reads "continue saving" and answers 1. Closing by the title bar also
// answers 0, so it counts as not saving.
TEST_F(SmallDialogs, ConfirmationBoxAnswersByButtonAndTitleBar) {
  struct Case {
    const char *press;
    int answer;
  } cases[] = {{"ButtonOK", 0}, {"ButtonCancel", 1}, {"TitleShut", 0}};
  for (const Case &c : cases) {
    Inside([&](WindowImplBase &window) {
      EXPECT_EQ(Find(window, "ButtonOK")->GetText(), "取消保存");
      EXPECT_EQ(Find(window, "ButtonCancel")->GetText(), "继续保存");
      EXPECT_EQ(Find(window, "LabelInfo")->GetText(), "模板有疑问，是否继续保存？");
      auto *info = dynamic_cast<CLabelUI *>(Find(window, "LabelInfo"));
      EXPECT_TRUE(info->GetTextStyle() & DT_WORDBREAK);
      kit->SendKey(window, VK_ESCAPE);
      EXPECT_TRUE(IsWindow(window.GetHWND())) << "Escape does not answer";
      kit->Click(Find(window, c.press));
    });
    EXPECT_EQ(ShowMessageBox(nullptr, "模板有疑问，是否继续保存？", 2), c.answer) << c.press;
  }
  // With type 1 ButtonOK answers 1, the reverse of its answer with type 2, so callers must read
  // the answer by the type they passed.
  Inside([&](WindowImplBase &window) {
    EXPECT_EQ(Find(window, "ButtonOK")->GetText(), "确定");
    kit->Click(Find(window, "ButtonOK"));
  });
  EXPECT_EQ(ShowMessageBox(nullptr, "其他方式", 1), 1);
}

TEST_F(SmallDialogs, AgreementCoversItsOwnerAndSwallowsSystemCommands) {
  auto owner = kit->Open(R"(<Window size="920,600"><Label name="Owner"/></Window>)");
  Inside([&](WindowImplBase &window) {
    QWidget *host = window.GetHostWidget();
    EXPECT_EQ(host->parentWidget(), owner->GetHostWidget());
    // A child widget's geometry is relative to its parent, so equality with the owner's rect means
    // position 0,0 and the full size.
    EXPECT_EQ(host->geometry(), owner->GetHostWidget()->rect()) << "covers the whole owner";
    EXPECT_EQ(Find(window, "TitleLabel")->GetText(), "隐私协议");
    EXPECT_EQ(Find(window, "TextContent")->GetText(), "第一条\n第二条");
    EXPECT_FALSE(Find(window, "TextContent")->IsEnabled());
    for (WPARAM command : {SC_CLOSE, SC_MINIMIZE, SC_MAXIMIZE})
      SendMessage(window.GetHWND(), WM_SYSCOMMAND, command, 0);
    kit->SendKey(window, VK_ESCAPE);
    // Anything the commands or the key left queued is delivered here; without it a posted close
    // would be missed by the next checks.
    kit->PumpUntilIdle();
    EXPECT_TRUE(IsWindow(window.GetHWND()));
    EXPECT_TRUE(host->isVisible());
    kit->Click(Find(window, "TitleShut"));
  });
  EXPECT_EQ(FrameAgreement::Run(owner->GetHWND(), "隐私协议", "第一条\n第二条"), 1);
}
