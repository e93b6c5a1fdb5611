// The check dialog's window against devserver: opening a stored template over a test opener
// page, the sides, zoom, step edits and moving, the reset, scanning a generated sheet and
// saving, and closing while a save runs.
#include "check_window_fixture.h"

#include <windowmessages.h>

#include <ui/edit.h>

#include <win/desktop.h>
#include <win/global_memory.h>
#include <win/message_queue.h>
#include <win/providers.h>

#include <sheetgen/profile.h>

#include <opencv2/imgcodecs.hpp>

#include <deque>
#include <fstream>
#include <functional>

namespace {

using namespace checkwindowtest;

// The rects of every box of a page object, in member order.
std::vector<int> BoxCoordinates(const Json::Value &value) {
  // Collects depth first each value that isInt accepts, so a question's index lands in the list
  // beside the coordinates. Two lists can be compared by position only when both come from the
  // same page with the same structure.
  std::vector<int> out;
  if (value.isInt())
    out.push_back(value.asInt());
  else if (value.isArray() || value.isObject())
    for (const Json::Value &member : value)
      for (int coordinate : BoxCoordinates(member))
        out.push_back(coordinate);
  return out;
}

TEST_F(CheckWindowTest, OpeningShowsTheFrontWithItsBoxesAndHandsTheTemplateOver) {
  SeedTemplate(Generated().pages2);
  RunDialog([&](DlgCheckTemplate &dialog) {
    ASSERT_EQ(dialog.Pages().size(), 2u);
    TemplateVerifyPage *front = dialog.Pages()[kPageKeyAFront];
    EXPECT_TRUE(front->IsVisible());
    EXPECT_FALSE(dialog.Pages()[kPageKeyABack]->IsVisible());
    EXPECT_EQ(front->CountAreas(AREA_SECRET), 1);
    EXPECT_EQ(front->CountAreas(AREA_ANSWER), 1);
    EXPECT_GT(front->CountAreas(AREA_CHOICE), 0);
    EXPECT_TRUE(HasText(front, "试卷保密区"));
    EXPECT_TRUE(HasText(front, "第21题"));
    EXPECT_EQ(Text(dialog, "LabeZoom"), "100%");
    EXPECT_FALSE(In(dialog, "CheckRotate")->IsEnabled()) << "IsRotate is 0";

    // Escape, the right button and the system close leave it open.
    kit->SendKey(dialog, VK_ESCAPE);
    ::SendMessage(dialog.GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
    LRESULT result = 0;
    // The handler is called directly, so its return value can be checked: true means the click was
    // taken before it reached a control.
    EXPECT_TRUE(dialog.GetPaintManager()->PreMessageHandler(WM_RBUTTONDOWN, 0, 0, result));
    EXPECT_TRUE(dialog.GetPaintManager()->PreMessageHandler(WM_RBUTTONUP, 0, 0, result));
    kit->PumpUntilIdle();
    EXPECT_TRUE(IsWindow(dialog.GetHWND()));

    // The wheel moves the vertical bar by 50, and the image with it.
    auto *bar = dynamic_cast<CScrollBarUI *>(In(dialog, "ScrollVertical"));
    ASSERT_NE(bar, nullptr);
    // The range must leave room for a full step of 50, or the position would be clamped and the
    // next checks would measure the end of the bar.
    ASSERT_GT(bar->GetScrollRange(), 100);
    const RECT before = front->ImagePos();
    Wheel(dialog, -120);
    EXPECT_EQ(bar->GetScrollPos(), 50);
    EXPECT_EQ(front->ImagePos().top, before.top - 50);
    Wheel(dialog, 120);
    // The first notch up brings the bar from 50 back to 0; the second would go to -50, so staying
    // at 0 shows the clamp at the top.
    Wheel(dialog, 120);
    EXPECT_EQ(bar->GetScrollPos(), 0);
  });
  // Nothing was saved, so the one template received comes from the loading alone. Its text is the
  // stored configuration in compact form, which is why the seed is compacted for the comparison.
  ASSERT_EQ(opener->received.size(), 1u);
  EXPECT_EQ(opener->received[0].images, 2);
  EXPECT_EQ(opener->received[0].text, CompactJson(Generated().pages2));
}

TEST_F(CheckWindowTest, ASingleSidedTemplateShowsAnEmptyBackAndSaves) {
  // The array keeps only the front, so the dialog has no page object to show when the back is
  // chosen.
  Json::Value front(Json::arrayValue);
  front.append(Generated().pages2[0u]);
  SeedTemplate(front);
  RunDialog([&](DlgCheckTemplate &dialog) {
    ASSERT_EQ(dialog.Pages().size(), 1u);
    kit->Click(In(dialog, "OptionBack"));
    EXPECT_FALSE(dialog.Pages()[kPageKeyAFront]->IsVisible());
    kit->Click(In(dialog, "OptionFront"));
    EXPECT_TRUE(dialog.Pages()[kPageKeyAFront]->IsVisible());
    Save(dialog);
    ASSERT_FALSE(kit->MessageBoxes().empty());
    EXPECT_EQ(kit->MessageBoxes().back().text, "保存模板成功");
  });
  // Choosing the empty back must not add a page to what is stored: one page went in and one comes
  // out.
  EXPECT_EQ(StoredConfig().size(), 1u);
}

TEST_F(CheckWindowTest, AFourPageTemplateShowsVolumeAAndSavesAllFourPages) {
  SeedTemplate(Generated().pages4);
  // Counted after seeding and before the dialog opens, so the comparison at the end covers the two
  // handovers to the opener and nothing earlier.
  const std::size_t blocks = win::GlobalLiveBlockCount();
  RunDialog([&](DlgCheckTemplate &dialog) {
    ASSERT_EQ(dialog.Pages().size(), 4u);
    EXPECT_FALSE(dialog.Pages()[kPageKeyBFront]->IsVisible());
    // The side options work within volume A: the back of A appears while the back of B stays
    // hidden, although both are loaded.
    kit->Click(In(dialog, "OptionBack"));
    EXPECT_TRUE(dialog.Pages()[kPageKeyABack]->IsVisible());
    EXPECT_FALSE(dialog.Pages()[kPageKeyBBack]->IsVisible());
    Save(dialog);
    EXPECT_EQ(kit->MessageBoxes().back().text, "保存模板成功");
  });
  EXPECT_EQ(StoredConfig().size(), 4u);
  ASSERT_EQ(opener->received.size(), 2u) << "after loading and after saving";
  EXPECT_EQ(opener->received[1].images, 4);
  EXPECT_EQ(win::GlobalLiveBlockCount(), blocks) << "no block left behind";
}

TEST_F(CheckWindowTest, ZoomingWaitsForTheLayoutStep) {
  SeedTemplate(Generated().pages2);
  RunDialog([&](DlgCheckTemplate &dialog) {
    // The first click goes from 100 to 90 and leaves a layout step pending. A second click before
    // the delay has passed is dropped, not queued, so the click after the delay gives 80 and not
    // 70.
    kit->Click(In(dialog, "ButtonZoomOut"));
    EXPECT_EQ(Text(dialog, "LabeZoom"), "90%");
    kit->Click(In(dialog, "ButtonZoomOut"));
    EXPECT_EQ(Text(dialog, "LabeZoom"), "90%") << "the first layout step has not run";
    EXPECT_EQ(dialog.CurrentZoom(), 90);
    kit->AdvanceTime(DlgCheckTemplate::kLayoutDelayMilliseconds);
    kit->Click(In(dialog, "ButtonZoomOut"));
    EXPECT_EQ(Text(dialog, "LabeZoom"), "80%");
    // The page is asked as well as the label, since the two could drift apart if a zoom step
    // updated only one of them.
    EXPECT_EQ(dialog.Pages()[kPageKeyAFront]->DragZoomPercent(), 80);
  });
}

TEST_F(CheckWindowTest, StepEditsKeepASignedNumberAndMoveAllBoxes) {
  SeedTemplate(Generated().pages2);
  RunDialog([&](DlgCheckTemplate &dialog) {
    auto *edit = dynamic_cast<CEditUI *>(In(dialog, "EditX"));
    // Each pair is the typed text and what one change notice leaves of it. That is not always a
    // normalised number: "123456" is cut to four digits, and "0005" ends as "00".
    const std::pair<const char *, const char *> table[] = {
        {"05", "0"}, {"-12a", "-12"}, {"123456", "1234"}, {"0005", "00"}, {"-5", "-5"}};
    for (const auto &[typed, kept] : table) {
      SCOPED_TRACE(typed);
      edit->SetText(typed);
      // The notice is sent by hand after SetText, so that the dialog's handler has run before the
      // text is read back.
      dialog.GetPaintManager()->SendNotify(edit, DUI_MSGTYPE_TEXTCHANGED);
      EXPECT_EQ(std::string(edit->GetText()), kept);
    }
    // The step buttons change only the numbers in the edits, 4 to 5 and -2 to -3. The boxes stay
    // put until ButtonMove is clicked, which is why the snapshot before the move can be taken
    // after these steps.
    edit->SetText("4");
    kit->Click(In(dialog, "ButtonUpX"));
    EXPECT_EQ(std::string(edit->GetText()), "5");
    In(dialog, "EditY")->SetText("-2");
    kit->Click(In(dialog, "ButtonDownY"));
    EXPECT_EQ(std::string(In(dialog, "EditY")->GetText()), "-3");

    TemplateVerifyPage *front = dialog.Pages()[kPageKeyAFront];
    Json::Value before, after;
    ASSERT_EQ(front->ToJson(before), 0);
    // Secret areas and locations are kept by the dialog and not read from the page's JSON here, so
    // they need their own copies from before the move.
    Json::Value secretBefore = dialog.SecretAreas(), locationsBefore = dialog.Locations();
    kit->Click(In(dialog, "ButtonMove"));
    ASSERT_EQ(front->ToJson(after), 0);
    for (const char *member : {"anchors", "choice", "barcode", "pageID"}) {
      SCOPED_TRACE(member);
      const std::vector<int> was = BoxCoordinates(before[member]);
      const std::vector<int> now = BoxCoordinates(after[member]);
      ASSERT_EQ(was.size(), now.size());
      ASSERT_FALSE(was.empty());
      int moved = 0;
      // A box [10, 20, 30, 40] moved by x 5 and y -3 becomes [15, 17, 35, 37], and all four
      // numbers count as moved. Only half of the list has to count, because it also holds integers
      // that are no coordinates and do not change.
      for (std::size_t i = 0; i < was.size(); ++i)
        moved += now[i] - was[i] == 5 || now[i] - was[i] == -3 ? 1 : 0;
      EXPECT_GE(moved, static_cast<int>(was.size()) / 2) << "x by 5, y by -3";
    }
    Json::Value secret = dialog.SecretAreas(), locations = dialog.Locations();
    // Writes the page's present box positions into the two copies; without this call they would
    // still hold the values the dialog gave out.
    ASSERT_EQ(front->StoreSecretAreas(secret, locations), 0);
    EXPECT_EQ(secret[0u]["leftTopX"].asInt(), secretBefore[0u]["leftTopX"].asInt() + 5);
    EXPECT_EQ(secret[0u]["leftTopY"].asInt(), secretBefore[0u]["leftTopY"].asInt() - 3);
    EXPECT_EQ(locations[0u]["rightBottomY"].asInt(),
              locationsBefore[0u]["rightBottomY"].asInt() - 3);
  });
}

TEST_F(CheckWindowTest, ResetAsksThenLoadsTheInitialConfigurationWithTheOptionsOff) {
  // The colour flag makes CheckColour start checked, so finding it off at the end proves that the
  // reset cleared it and that it was not off all along.
  SeedTemplate(Generated().pages2, TEMPLATE_FLAG_COLORSCAN);
  SeedInitial(Generated().pages2);
  RunDialog([&](DlgCheckTemplate &dialog) {
    EXPECT_TRUE(Checked(dialog, "CheckColour"));
    // The pointer itself is kept: finding the same one after Cancel shows that the page was not
    // even rebuilt with equal content.
    TemplateVerifyPage *stored = dialog.Pages()[kPageKeyAFront];
    kit->AnswerMessageBoxes({IDCANCEL});
    kit->Click(In(dialog, "ButtonReset"));
    ASSERT_EQ(kit->MessageBoxes().size(), 1u);
    EXPECT_EQ(kit->MessageBoxes()[0].caption, "重置识别模板");
    EXPECT_EQ(dialog.Pages()[kPageKeyAFront], stored) << "Cancel changes nothing";

    platform.server.AddFault(devserver::Fault::Envelope(
        std::string("/mark/api/scanner/find_config_by_paper_template_id/") + kTemplateId, 500,
        "模板服务不可用"));
    kit->AnswerMessageBoxes({IDOK});
    kit->Click(In(dialog, "ButtonReset"));
    PumpWhileJobs(dialog);
    // The boxes add up over the whole test: the cancelled question, the confirmed question and the
    // error make three. The next reset adds only its question, which makes four.
    ASSERT_EQ(kit->MessageBoxes().size(), 3u);
    EXPECT_EQ(kit->MessageBoxes()[2].text, "模板服务不可用");
    EXPECT_EQ(kit->MessageBoxes()[2].caption, "错误");
    // A failed reset leaves no page at all, not the old ones, and the dialog must be able to load
    // again from that state.
    EXPECT_TRUE(dialog.Pages().empty());

    kit->AnswerMessageBoxes({IDOK});
    kit->Click(In(dialog, "ButtonReset"));
    PumpWhileJobs(dialog);
    EXPECT_EQ(kit->MessageBoxes().size(), 4u) << "no error this time";
    ASSERT_EQ(dialog.Pages().size(), 2u);
    EXPECT_TRUE(dialog.Pages()[kPageKeyAFront]->IsVisible());
    for (const char *check : {"CheckColour", "CheckRed", "CheckSingle", "CheckRotate"})
      EXPECT_FALSE(Checked(dialog, check)) << check;
  });
}

TEST_F(CheckWindowTest, ClosingDuringASaveWaitsForIt) {
  SeedTemplate(Generated().pages2);
  // Kept outside the callback because the dialog may not be touched once RunDialog has returned,
  // while its handle can still be tested.
  HWND window = nullptr;
  RunDialog([&](DlgCheckTemplate &dialog) {
    window = dialog.GetHWND();
    kit->AnswerMessageBoxes({IDOK});
    // Both notices are sent before the queue is pumped, so the close request arrives while the
    // save is still running. Pumping between them could let the save finish first, and the wait
    // would go untested.
    dialog.GetPaintManager()->SendNotify(In(dialog, "ButtonSave"), DUI_MSGTYPE_CLICK);
    dialog.GetPaintManager()->SendNotify(In(dialog, "TitleShut"), DUI_MSGTYPE_CLICK);
    kit->PumpUntilIdle();
    EXPECT_TRUE(IsWindow(window)) << "the save still runs";
    PumpWhileJobs(dialog);
    EXPECT_EQ(kit->MessageBoxes().back().text, "保存模板成功");
    EXPECT_TRUE(IsWindow(window));
  });
  // The close request is remembered, not lost: the window outlives the save and its message, and
  // is gone once RunDialog has returned.
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(StoredConfig().size(), 2u);
}

// A clean sheet scanned back first and upside down.
sheetgen::GeneratedSheet SwappedHalfTurnSheet() {
  const sheetgen::SheetTemplate layout = sheetgen::PlaceLayout(*sheetgen::BuiltinLayout("a4-200"));
  sheetgen::Profile profile = *sheetgen::FindProfile("clean");
  profile.halfTurn = 1.0;
  profile.swapSides = 1.0;
  // The index varies the sheet while the other arguments stay fixed, so each run finds the same
  // one. The profile alone is not relied on: a sheet is taken only if its truth has the front as
  // scan 1, turned by 180, with attach 0.
  for (int index = 0;; ++index) {
    sheetgen::GeneratedSheet sheet =
        sheetgen::MakeSheet(layout, Generated().images, profile, 3, index);
    if (sheet.truth.frontScan == 1 && sheet.truth.scans[1].turn == 180 && sheet.truth.attach == 0)
      return sheet;
  }
}

// Where a template point lies on the stored scan turned upright again by half a turn.
cv::Point2d OnUprightScan(const sheetgen::ScanTruth &scan, double x, double y) {
  // The matrix works on homogeneous coordinates, hence the division by the third component. A half
  // turn then sends (u, v) to (width - u, height - v): on a scan of 1000 by 1400, a point at (100,
  // 200) ends at (900, 1200).
  const cv::Vec3d mapped = scan.matrix * cv::Vec3d(x, y, 1.0);
  return {scan.width - mapped[0] / mapped[2], scan.height - mapped[1] / mapped[2]};
}

class CheckWindowScan : public CheckWindowTest {
protected:
  // The opener reads the sheet from the two files instead of the scanner.
  void ScanFromFiles(const sheetgen::GeneratedSheet &sheet) {
    // The files go into the test's data folder, and their order is the order of the scans, so a
    // swapped sheet delivers its back first.
    const std::filesystem::path first = dataDir / "scan-1.png", second = dataDir / "scan-2.png";
    cv::imwrite(first.string(), sheet.scans[0]);
    cv::imwrite(second.string(), sheet.scans[1]);
    m_files = {first.string(), second.string()};
    // Starts from a copy of the current providers, so only the file dialog is replaced and the
    // rest go on working.
    Providers providers = CurrentProviders();
    providers.openFile = [this](const OpenFileRequest &) {
      std::optional<std::string> next;
      // Each request takes one name, the first scan and then the second. Once the queue is empty
      // the request returns no file, which is what ForgetFiles relies on.
      if (!m_files.empty()) {
        next = m_files.front();
        m_files.pop_front();
      }
      return next;
    };
    m_providers.reset();
    m_providers.emplace(providers);
    // The opener takes its pages from files only with this option selected, so the override alone
    // would not be enough.
    auto *test = dynamic_cast<COptionUI *>(opener->FindSubControl("CheckTest"));
    ASSERT_NE(test, nullptr);
    test->Selected(true);
  }

  // The next scan gets no files, as a scanner that jams.
  void ForgetFiles() { m_files.clear(); }

private:
  // Declared before m_providers and therefore destroyed after it: the installed function reads
  // this queue through the captured fixture.
  std::deque<std::string> m_files;
  std::optional<ScopedProviders> m_providers;
};

TEST_F(CheckWindowScan, ATurnedSwappedSheetBecomesTheUprightFrontWithTheBoxesOnItsMarks) {
  const sheetgen::GeneratedSheet sheet = SwappedHalfTurnSheet();
  SeedTemplate(Generated().pages4);
  SeedInitial(Generated().pages2);
  ScanFromFiles(sheet);
  // The swap puts the front into the second scan, so the truth for it is at index 1.
  const sheetgen::ScanTruth &frontScan = sheet.truth.scans[1];
  RunDialog([&](DlgCheckTemplate &dialog) {
    kit->Click(In(dialog, "ButtonScan"));
    PumpWhileJobs(dialog);
    // The streamed text is evaluated only when the assertion fails, so an empty list is never
    // indexed here.
    ASSERT_EQ(kit->MessageBoxes().size(), 0u) << kit->MessageBoxes()[0].text;
    ASSERT_EQ(dialog.Pages().size(), 4u) << "volume B stays";
    TemplateVerifyPage *front = dialog.Pages()[kPageKeyAFront];
    EXPECT_TRUE(front->IsVisible());
    SharedBitmap image;
    ASSERT_EQ(front->GetImage(image), 0);
    int width = 0, height = 0;
    GetImageSize(image, &width, &height);
    // A half turn keeps width and height, so the upright image must have exactly the size of the
    // raw scan.
    EXPECT_EQ(width, frontScan.width);
    EXPECT_EQ(height, frontScan.height);

    Json::Value page;
    ASSERT_EQ(front->ToJson(page), 0);
    const Json::Value &printed = Generated().pages2[0u]["anchors"]["points"];
    const Json::Value &found = page["anchors"]["points"];
    ASSERT_EQ(found.size(), printed.size());
    // Compares centres, since a found box may be slightly larger or smaller than the printed one:
    // [100, 200, 140, 240] has its centre at (120, 220). The points are matched by index, so
    // recognition must also keep the printed order.
    for (Json::ArrayIndex i = 0; i < printed.size(); ++i) {
      SCOPED_TRACE(i);
      const cv::Point2d expected =
          OnUprightScan(frontScan, (printed[i][0].asDouble() + printed[i][2].asDouble()) / 2,
                        (printed[i][1].asDouble() + printed[i][3].asDouble()) / 2);
      EXPECT_NEAR((found[i][0].asDouble() + found[i][2].asDouble()) / 2, expected.x, 4.0);
      EXPECT_NEAR((found[i][1].asDouble() + found[i][3].asDouble()) / 2, expected.y, 4.0);
    }
    Json::Value secret = dialog.SecretAreas(), locations = dialog.Locations();
    ASSERT_EQ(front->StoreSecretAreas(secret, locations), 0);
    // Two opposite corners of the secret area in template pixels. The smaller x and y are taken
    // after mapping, so the result is the left top whichever corner comes out first.
    const cv::Point2d corner = OnUprightScan(frontScan, 600, 1700);
    const cv::Point2d far = OnUprightScan(frontScan, 1000, 1900);
    EXPECT_NEAR(secret[0u]["leftTopX"].asDouble(), std::min(corner.x, far.x), 4.0);
    EXPECT_NEAR(secret[0u]["leftTopY"].asDouble(), std::min(corner.y, far.y), 4.0);

    Save(dialog);
    EXPECT_EQ(kit->MessageBoxes().back().text, "保存模板成功");
  });
  const Json::Value stored = StoredConfig();
  ASSERT_EQ(stored.size(), 4u);
  // The scanned sheet replaces only volume A; the front of B must still be third in the stored
  // array.
  EXPECT_EQ(stored[2u]["pagenum"].asUInt(), kPageKeyBFront);
}

TEST_F(CheckWindowScan, AFailedScanLeavesEveryPageAndTheSaveKeepsBothVolumes) {
  SeedTemplate(Generated().pages4);
  SeedInitial(Generated().pages2);
  sheetgen::GeneratedSheet blank;
  blank.scans[0] = cv::Mat(300, 200, CV_8UC3, cv::Scalar(255, 255, 255));
  // Both sides share the same white pixels, which is fine because they are only written out to
  // files.
  blank.scans[1] = blank.scans[0];
  const struct {
    const char *failure;
    std::function<void()> feed;
    const char *box;
  } cases[] = {
      {"no files (a jam)",
       [&] {
         // Still needed although the files are dropped at once: it installs the file provider and
         // selects the opener's test option.
         ScanFromFiles(blank);
         ForgetFiles();
       },
       "从扫描仪获取图片失败"},
      {"files that are no images",
       [&] {
         ScanFromFiles(blank);
         // Overwrites the image just written under the same name. The stream is a temporary, so
         // the file is flushed and closed before the scan reads it.
         std::ofstream(dataDir / "scan-1.png") << "not an image";
         std::ofstream(dataDir / "scan-2.png") << "not an image";
       },
       "加载图片失败！"},
      {"a sheet that does not recognise", [&] { ScanFromFiles(blank); }, nullptr},
  };
  RunDialog([&](DlgCheckTemplate &dialog) {
    // Copies the map of page pointers, so the comparison after each failure also notices a page
    // that was replaced by an equal new one.
    const std::map<PageKey, TemplateVerifyPage *> before = dialog.Pages();
    ASSERT_EQ(before.size(), 4u);
    const std::string config = dialog.ConfigText();
    for (const auto &c : cases) {
      SCOPED_TRACE(c.failure);
      // Runs anew for each case and refills the queue, so names left over from an earlier failure
      // cannot reach the next scan.
      c.feed();
      const std::size_t boxes = kit->MessageBoxes().size();
      kit->Click(In(dialog, "ButtonScan"));
      PumpWhileJobs(dialog);
      ASSERT_EQ(kit->MessageBoxes().size(), boxes + 1);
      EXPECT_EQ(kit->MessageBoxes().back().caption, "错误");
      // Without an expected text only the caption is checked, as for the sheet that does not
      // recognise.
      if (c.box) {
        EXPECT_EQ(kit->MessageBoxes().back().text, c.box);
      }
      EXPECT_EQ(dialog.Pages(), before) << "the pages stay as they were";
      EXPECT_EQ(dialog.ConfigText(), config);
    }
    ASSERT_EQ(dialog.Pages(), before);
    EXPECT_TRUE(dialog.Pages()[kPageKeyAFront]->IsVisible());
    // Saving after all three failures shows that none of them left a half-changed state behind
    // that would block or shorten the stored template.
    Save(dialog);
    EXPECT_EQ(kit->MessageBoxes().back().text, "保存模板成功");
  });
  const Json::Value stored = StoredConfig();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[0u]["pagenum"].asUInt(), kPageKeyAFront);
  EXPECT_EQ(stored[3u]["pagenum"].asUInt(), kPageKeyBBack);
}

TEST_F(CheckWindowTest, AResetRestoresEveryVolumeOrTheSaveIsRefused) {
  SeedTemplate(Generated().pages4);
  SeedInitial(Generated().pages2);
  const std::string storedBefore = CompactJson(StoredConfig());
  RunDialog([&](DlgCheckTemplate &dialog) {
    // Volume B cannot be fetched again: the save refuses to store volume A alone.
    platform.server.AddFault(devserver::Fault::Envelope(
        std::string("/mark/api/scanner/find_by_paper_template_id/") + kTemplateId, 500,
        "模板服务不可用"));
    // The fault hits only the request for the stored template. The initial configuration comes
    // from another address and still loads, so volume A returns without B: two pages, and two
    // boxes, the question and the warning.
    kit->AnswerMessageBoxes({IDOK});
    const std::size_t boxes = kit->MessageBoxes().size();
    kit->Click(In(dialog, "ButtonReset"));
    PumpWhileJobs(dialog);
    ASSERT_EQ(dialog.Pages().size(), 2u);
    // The reset says so at once, not only the save.
    ASSERT_EQ(kit->MessageBoxes().size(), boxes + 2);
    EXPECT_EQ(kit->MessageBoxes().back().caption, "重置识别模板");
    // rfind with position 0 tests for a prefix, since the reset may add more text after the
    // sentence that the save shows alone.
    EXPECT_EQ(kit->MessageBoxes().back().text.rfind("模板信息不完整。", 0), 0u)
        << kit->MessageBoxes().back().text;
    Save(dialog);
    EXPECT_EQ(kit->MessageBoxes().back().text, "模板信息不完整。");
    EXPECT_EQ(CompactJson(StoredConfig()), storedBefore) << "nothing stored";

    // The fault has been used up, so the same click now fetches both volumes and the save is
    // allowed again.
    kit->AnswerMessageBoxes({IDOK});
    kit->Click(In(dialog, "ButtonReset"));
    PumpWhileJobs(dialog);
    ASSERT_EQ(dialog.Pages().size(), 4u);
    EXPECT_TRUE(dialog.Pages()[kPageKeyAFront]->IsVisible());
    EXPECT_FALSE(dialog.Pages()[kPageKeyBFront]->IsVisible());
    Save(dialog);
    EXPECT_EQ(kit->MessageBoxes().back().text, "保存模板成功");
  });
  const Json::Value stored = StoredConfig();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[2u]["pagenum"].asUInt(), kPageKeyBFront);
  // The initial configuration seeded here has only two pages, so volume B can come back only from
  // the stored template.
  EXPECT_EQ(stored[2u]["choice"], Generated().pages4[2u]["choice"]) << "volume B as stored";
}

} // namespace
