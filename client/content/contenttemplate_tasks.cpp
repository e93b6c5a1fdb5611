// The template page's background work: denoising the side shown, computing every side's
// anchors in the no-anchor mode, scanning one blank sheet into a volume's two sides, saving
// the template, and carrying what the save cannot see (secret areas, members this editor
// does not read) over from the loaded template. The library and encoder work runs off the
// UI thread on copies; every read or change of sides and controls is handed to the UI
// thread in the order the steps need it.
#include <content/contenttemplate.h>
#include <content/controlstate.h>

#include <content/template/templatesave.h>

#include <globalblocks.h>
#include <imagehelpers.h>
#include <network/replyvalues.h>

#include <ui/paint_manager.h>

#include <win/desktop.h>
#include <win/message_queue.h>

#include <set>

using namespace DuiLib;

namespace {

constexpr char kDenoising[] = "正在去除噪点";
constexpr char kDenoiseNotice[] =
    "去除噪点只是辅助模板识别的功能，\n此功能可能会去掉试卷的的某些细节，"
    "\n因此最后保存的模板图片为去噪前的原图";
constexpr char kNoImage[] = "当前没有图片";
constexpr char kChooseSide[] = "选择一个页面";
constexpr char kDenoiseFailed[] = "去除噪点失败";
constexpr int kDenoiseLevel = 12;

constexpr char kChooseCourse[] = "请先选择考试科目再扫描上传答题卡";
constexpr char kAnchorsComputing[] = "科目模板定位点计算中，请稍等。";
constexpr char kScanning[] = "正在扫描模板试卷";
constexpr char kScanFailed[] = "从扫描仪获取图片失败";
constexpr char kLoadFailed[] = "加载图片失败！";

constexpr char kSaving[] = "正在保存模板信息";
constexpr DWORD kMarkedColumnsDone = 0xFF00CC00;
constexpr DWORD kDuplicateColumn = 0xFFFF4433;

// Members of a page object that this editor writes or reads itself; the others of a loaded
// page go back as they came.
bool IsEditorMember(const std::string &name) {
  static const std::set<std::string> options{"pagenum",     "rotation", "isSingle", "iscolor",
                                             "iscolorScan", "isRotate", "noanchor"};
  return options.count(name) != 0 || AreaKindOfKey(name) >= 0;
}

} // namespace

// Reads controls, so it belongs on the UI thread. The A options count only in their own mode,
// since a hidden one may still be selected. 0 means that no side is chosen.
PageKey ContentTemplate::ChosenSideKey() const {
  if ((m_nSideCount == 2 && IsSelected(m_pOptionFront)) ||
      (m_nSideCount == 4 && IsSelected(m_pOptionFrontA)))
    return kPageKeyAFront;
  if ((m_nSideCount == 2 && IsSelected(m_pOptionBack)) ||
      (m_nSideCount == 4 && IsSelected(m_pOptionBackA)))
    return kPageKeyABack;
  if (IsSelected(m_pOptionFrontB))
    return kPageKeyBFront;
  if (IsSelected(m_pOptionBackB))
    return kPageKeyBBack;
  return 0;
}

// Tells a worker whether the pager it remembers still stands under its key. The pointer is only
// compared, never followed, so it may be stale; callers check in the same UI step that uses the
// pager.
bool ContentTemplate::IsLiveSide(PageKey key, const ControlPager *side) const {
  const auto found = m_mapPagers.find(key);
  return side && found != m_mapPagers.end() && found->second == side;
}

// The combo item's text doubles as the running flag: OnAnchorOption sets it when a computation
// starts. Changing that text elsewhere changes what StartScan and the save see.
bool ContentTemplate::AnchorsComputing() const {
  CControlUI *item = m_pComboOMR ? m_pComboOMR->GetItemAt(AREA_ANCHORS) : nullptr;
  return item && item->GetText() == kAnchorComputingText;
}

// ---------------------------------------------------------------------------------------
// Denoising

void ContentTemplate::OnDenoise(TNotifyUI &msg) {
  ShowLoading(0, kDenoising);
  m_strMessage.clear();
  // Shared by the worker, which writes it, and the completion, which reads it after the worker is
  // done; m_strMessage itself is touched on the UI thread only.
  auto message = std::make_shared<std::string>();
  const int posted = RunAsync(
      0, [this, msg, message](int) { return DenoiseThread(msg, *message); },
      [this, message](int, int result) {
        ShowLoading(-1, nullptr);
        m_strMessage = *message;
        if (result < 0)
          ::MessageBox(m_hWnd, m_strMessage.c_str(), "错误", MB_ICONERROR);
      });
  // The completion won't run for work that was not posted, so the loading display is taken down
  // here.
  if (posted < 0)
    ShowLoading(-1, nullptr);
}

// Works in either direction, by the state the option has after the click: ticked keeps the
// original and shows a denoised copy, unticked puts the original back. message is set ahead of
// each step to the text that fits its failure. Where there is nothing to do the side's key is
// returned, which is not an error.
int ContentTemplate::DenoiseThread(TNotifyUI, std::string &message) {
  struct Side {
    bool shown = false;
    PageKey key = 0;
    ControlPager *page = nullptr;
    bool switchedOn = false;
    SharedBitmap image;
    std::shared_ptr<FennixApi> library;
    HGLOBAL original = nullptr; // a copy of the kept block
  };
  message = kNoImage;
  // Everything is read in one UI step so that key, pager, image and option belong together. The
  // kept block is copied because the map's own may be erased while this thread decodes.
  Side side = InvokeOnUiThread([this] {
    Side found;
    found.shown = m_pCurrentPager != nullptr;
    found.key = ChosenSideKey();
    if (const auto page = m_mapPagers.find(found.key); page != m_mapPagers.end())
      found.page = page->second;
    found.switchedOn = IsSelected(FindSubControl(_T("OptionDenoise")));
    if (found.page) {
      found.page->GetImage(found.image);
      found.library = found.page->AnalysisLibrary();
      if (const auto kept = m_mapOriginals.find(found.key); kept != m_mapOriginals.end())
        found.original = CopyHGlobal(kept->second.get());
    }
    return found;
  });
  // Takes ownership at once, so each early return below frees the copy.
  win::UniqueHGlobal original(side.original);
  if (!side.shown)
    return -1;
  message = kChooseSide;
  if (side.key == 0)
    return -1;

  if (side.switchedOn) {
    message = kNoImage;
    if (!side.page)
      return static_cast<int>(side.key);
    InvokeOnUiThread([this] { ::MessageBox(m_hWnd, kDenoiseNotice, "提示", MB_ICONINFORMATION); });
    // The image is encoded before denoising, so the kept block holds what the user had. It is PNG
    // in memory, the form that the restore and the save decode again.
    HGLOBAL block = nullptr;
    if (const int saved = SaveImageToMemory(side.image, &block, "image/png", 0); saved < 0)
      return saved;
    win::UniqueHGlobal kept(block);
    message = kDenoiseFailed;
    SharedBitmap denoised;
    const int result =
        side.library ? ControlPager::DenoiseCopy(*side.library, side.image, kDenoiseLevel, denoised)
                     : -1;
    // The side may have been replaced while the library ran, so it is checked again in the step
    // that changes it. The original is kept even if denoising failed, which matches the option
    // still being ticked.
    InvokeOnUiThread([&] {
      if (!IsLiveSide(side.key, side.page))
        return;
      m_mapOriginals[side.key] = std::move(kept);
      if (result >= 0)
        side.page->ShowAnalysedImage(denoised);
    });
    return result;
  }

  if (!original || !side.page)
    return static_cast<int>(side.key);
  SharedBitmap restored;
  // Ownership passes to the loader here; without release the block would be freed a second time by
  // original.
  HGLOBAL block = original.release();
  message = kChooseSide;
  const int decoded = LoadBitmapFromHGlobal(restored, &block, TRUE);
  if (decoded < 0)
    return decoded;
  InvokeOnUiThread([&] {
    if (!IsLiveSide(side.key, side.page))
      return;
    side.page->SetImage(restored, true, "ImageLayoutCurrent");
    side.page->ShowPage();
    // Erased only after the image is back: from now on ShowSide shows the option unticked and the
    // save finds no kept original.
    m_mapOriginals.erase(side.key);
  });
  return decoded;
}

// ---------------------------------------------------------------------------------------
// Anchors

void ContentTemplate::OnAnchorOption(TNotifyUI &msg) {
  // Skips changes the program makes itself while it sets the options, and the event of the option
  // that lost the selection.
  if (m_bSettingOptions || !IsSelected(msg.pSender))
    return;
  // Each computation remembers its number. If run 4 is out and the user picks the other option,
  // the counter becomes 5, and the UI steps of run 4 see 4 != 5 and leave the sides alone. The
  // counter is read and written on the UI thread only, so it needs no lock.
  const unsigned run = ++m_nAnchorRun; // a computation still out stops at its next step
  if (msg.pSender->GetName() == "OptionAnchorYes") {
    SetAnchorItemText(kAnchorItemText);
    for (auto &[key, side] : m_mapPagers)
      if (side) {
        side->SetAnchorMode(0);
        side->RemoveAnchorAreas();
      }
    m_bNoAnchor = false;
    return;
  }
  SetAnchorItemText(kAnchorComputingText);
  m_bNoAnchor = true;
  std::vector<std::pair<PageKey, ControlPager *>> sides;
  for (const auto &[key, side] : m_mapPagers)
    if (side)
      sides.emplace_back(key, side);
  RunAsync(
      0,
      [this, run, sides](int) {
        int sum = 0;
        for (const auto &[key, side] : sides) {
          // Each side takes two UI steps with the slow search between them. The shared pointer
          // keeps the library alive during the search even if the side is removed, and the second
          // step checks the side again before loading the reply into it.
          std::shared_ptr<FennixApi> library =
              InvokeOnUiThread([&]() -> std::shared_ptr<FennixApi> {
                if (run != m_nAnchorRun || !IsLiveSide(key, side))
                  return nullptr;
                side->SetAnchorMode(1);
                side->RemoveAnchorAreas();
                return side->AnalysisLibrary();
              });
          if (!library)
            continue;
          const std::string reply = ControlPager::FindAnchors(*library);
          const int found = InvokeOnUiThread([&] {
            return run == m_nAnchorRun && IsLiveSide(key, side) ? side->LoadAnchorsFromReply(reply)
                                                                : 0;
          });
          if (found == -1)
            return -1;
          sum += found;
        }
        return sum;
      },
      [this, run](int, int sum) {
        if (!m_bNoAnchor || run != m_nAnchorRun || sum < 1)
          return;
        SetAnchorItemText(kAnchorPreviewText);
      });
}

// ---------------------------------------------------------------------------------------
// Scanning a blank sheet

void ContentTemplate::StartScan(TNotifyUI &) {
  if (m_strCourseId.empty() || !m_pComboCourse || m_pComboCourse->GetCurSel() < 0) {
    ::MessageBox(m_hWnd, kChooseCourse, "提示", MB_ICONWARNING);
    return;
  }
  if (AnchorsComputing()) {
    ::MessageBox(m_hWnd, kAnchorsComputing, "保存结果", MB_ICONERROR);
    return;
  }
  ShowLoading(0, kScanning);
  m_strMessage.clear();
  // Reset before the thread starts: an earlier StopScan leaves it true, and the new scan would end
  // without placing its sheet.
  m_bLeaving = false;
  const bool started = m_scanThread.Start([this] {
    // The record lives on the scan thread, and its page images are freed there whatever ScanThread
    // returns.
    auto record = std::make_unique<_IMAGE_EVENT>();
    const int result = ScanThread(*record);
    FreePageImages(*record);
    return static_cast<DWORD>(result);
  });
  if (!started)
    ShowLoading(-1, nullptr);
}

void ContentTemplate::StopScan() {
  if (!m_scanThread.Started())
    return;
  // Set before the scanner is stopped, so that ScanThread, coming back from the broken-off scan,
  // sees it and ends without an error box.
  m_bLeaving = true;
  m_scanner.Stop();
  // The scan thread hands its steps to this thread: the wait serves them.
  m_scanThread.Wait();
}

int ContentTemplate::ScanThread(_IMAGE_EVENT &record) {
  std::string message = kScanFailed;
  struct Choice {
    bool test = false;
    bool configure = false;
    bool red = false;
  };
  const Choice choice = InvokeOnUiThread([this] {
    return Choice{IsSelected(FindSubControl(_T("CheckTest"))),
                  IsSelected(FindSubControl(_T("CheckConf"))), m_bRedSheet};
  });
  int result = 0;
  if (choice.test) {
    // A sheet needs a front and a back, so fewer than two loaded images count as a failure.
    result = LoadSheetsFromFiles(record.pageImages) < 2 ? -1 : 2;
  } else {
    record.waitForPaper = 0;
    record.intent = 2;
    record.showSourceUI = choice.configure ? 1 : 0;
    // Both faces are needed: PlaceScannedSheet gives up if either of the first two page images is
    // missing.
    record.duplex = 1;
    record.iscolor = choice.red ? 1 : 0;
    record.iscolorScan = 0;
    record.fixedResolution = 1;
    record.depth = 8;
    result = m_scanner.Scan(record);
  }
  InvokeOnUiThread([this] { ShowLoading(-1, nullptr); });
  if (m_bLeaving)
    return -1;
  if (result >= 0)
    result = PlaceScannedSheet(record, message);
  // The flag is tested again because the page can be left while the sheet is being placed.
  if (result < 0 && !m_bLeaving)
    InvokeOnUiThread(
        [this, &message] { ::MessageBox(m_hWnd, message.c_str(), "错误", MB_ICONERROR); });
  return result;
}

int ContentTemplate::PlaceScannedSheet(_IMAGE_EVENT &record, std::string &message) {
  message = kChooseSide;
  const PageKey key = InvokeOnUiThread([this] { return ChosenSideKey(); });
  if (key == 0)
    return -1;
  // Keeps the volume and sets the page to 1: 0x00020002 becomes 0x00020001. So the scan replaces
  // front and back of the chosen volume, whichever of the two was selected.
  const PageKey frontKey = (key & 0xFFFF0000u) | 1u;
  message = kLoadFailed;
  // Both pages decode before any side changes, so a bad page leaves the sides as they were.
  SharedBitmap images[2];
  for (int i = 0; i < 2; ++i) {
    if (!record.pageImages[i])
      return -1;
    if (const int decoded = LoadBitmapFromHGlobal(images[i], &record.pageImages[i], TRUE);
        decoded < 0)
      return decoded;
  }
  return InvokeOnUiThread([&] {
    // The page may have been left between decoding and this step.
    if (m_bLeaving || !m_pLayoutImage)
      return -1;
    // Both new pagers get their images before an old side is touched. If the second fails, the
    // first is removed with it and the old sides remain.
    ControlPager *made[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i) {
      made[i] = new ControlPager;
      m_pLayoutImage->Add(made[i]);
      if (const int set = made[i]->SetImage(images[i], true, "ImageLayoutCurrent"); set < 0) {
        for (ControlPager *side : made)
          if (side)
            m_pLayoutImage->Remove(side);
        return set;
      }
    }
    for (int i = 0; i < 2; ++i) {
      const auto sideKey = static_cast<PageKey>(frontKey + i);
      ControlPager *&side = SideAt(sideKey);
      if (side) {
        // With the pointer nulled, ShowSide below doesn't call HidePage on a removed pager.
        if (side == m_pCurrentPager)
          m_pCurrentPager = nullptr;
        m_pLayoutImage->Remove(side);
      }
      made[i]->SetPageKey(sideKey);
      ClearOcrText(sideKey);
      side = made[i];
      // The kept original belongs to the replaced image; left here, it would be saved in place of
      // the new scan.
      m_mapOriginals.erase(sideKey);
      m_bChanged = true;
    }
    SetAnchorItemText(kAnchorItemText);
    if (auto *anchor = dynamic_cast<COptionUI *>(FindSubControl(_T("OptionAnchorYes"))))
      anchor->Selected(true);
    ShowSide();
    return 0;
  });
}

// ---------------------------------------------------------------------------------------
// Saving

void ContentTemplate::StartSave(TNotifyUI &) {
  ShowLoading(0, kSaving);
  m_strMessage.clear();
  auto message = std::make_shared<std::string>();
  const int posted = RunAsync(
      0, [this, message](int) { return SaveTemplate(*message); },
      [this, message](int, int result) {
        ShowLoading(-1, nullptr);
        m_strMessage = *message;
        // A result of 1 ends without a box, 0 means saved and clears the changed flag, and a
        // negative one shows the error icon.
        if (result == 1)
          return;
        if (result == 0)
          m_bChanged = false;
        ::MessageBox(m_hWnd, m_strMessage.c_str(), "保存结果", result < 0 ? MB_ICONERROR : MB_OK);
        // Runs after the box is closed, so the columns marked as duplicates stay highlighted while
        // the user reads the message.
        for (CControlUI *column : m_vecMarkedColumns) {
          column->SetBorderSize(2);
          column->SetBorderColor(kMarkedColumnsDone);
        }
        m_vecMarkedColumns.clear();
      });
  if (posted < 0)
    ShowLoading(-1, nullptr);
}

int ContentTemplate::SaveTemplate(std::string &message) {
  TemplateSaveJob job = InvokeOnUiThread([this] {
    TemplateSaveJob made;
    made.editor = TemplateEditor::Page;
    made.pages = m_mapPagers;
    made.examId = m_strExamId;
    // A merged course "a:b" is saved under its first course, as the check dialog saves it:
    // the platform's course states and the template's course id know single courses only.
    const std::string courseId = m_strCourseId.substr(0, m_strCourseId.find(':'));
    made.courseId = courseId;
    // "31:32" gives "31"; without a colon find returns npos and substr keeps the whole id.
    made.templateId = m_strTemplateId.substr(0, m_strTemplateId.find(':'));
    made.dataDir = m_strDataDir;
    made.courseText = courseId;
    if (CControlUI *course = m_pComboCourse && m_pComboCourse->GetCurSel() >= 0
                                 ? m_pComboCourse->GetItemAt(m_pComboCourse->GetCurSel())
                                 : nullptr)
      made.courseName = course->GetText();
    // Filled by position, so the order must match the fields of the options type.
    made.options = {m_bSingle, m_bRedSheet, m_bColourScan, m_bRotateBack, m_bNoAnchor};
    return made;
  });
  job.ask = AskWithSaveBox(m_hWnd);
  // The save runs on a worker, so this and the other callbacks go to the UI thread for whatever
  // touches sides or controls.
  job.onAnchorShortage = [this] {
    InvokeOnUiThread([this] {
      if (m_pComboOMR)
        m_pComboOMR->SelectItem(AREA_ANCHORS, false);
    });
  };
  job.anchorsComputing = [this] { return InvokeOnUiThread([this] { return AnchorsComputing(); }); };
  // Returns 0 when no original is kept, 1 when image was filled from it, and a negative value when
  // it can't be decoded. Only the copying needs the UI thread.
  job.rawImage = [this](PageKey key, SharedBitmap &image) {
    HGLOBAL block = InvokeOnUiThread([this, key]() -> HGLOBAL {
      const auto kept = m_mapOriginals.find(key);
      return kept == m_mapOriginals.end() ? nullptr : CopyHGlobal(kept->second.get());
    });
    if (!block)
      return 0;
    const int decoded = LoadBitmapFromHGlobal(image, &block, TRUE);
    return decoded < 0 ? decoded : 1;
  };
  job.mergeSecretAreas = [this](Json::Value &pages) {
    InvokeOnUiThread([&] {
      std::string text;
      MergeSecretAreas(text, pages);
    });
  };
  job.markDuplicates = [this](const std::vector<unsigned> &numbers) {
    InvokeOnUiThread([&] {
      m_vecMarkedColumns.clear();
      if (!m_pCurrentPager)
        return;
      for (CControlUI *column : m_pCurrentPager->QuestionColumns(numbers)) {
        column->SetBorderSize(3);
        column->SetBorderColor(kDuplicateColumn);
        m_vecMarkedColumns.push_back(column);
      }
    });
  };
  std::string configText;
  return RunTemplateSave(job, message, configText);
}

// Matches saved pages to loaded ones by page number and adds to pages in place; text receives the
// merged result.
std::string ContentTemplate::MergeSecretAreas(std::string &text, Json::Value &pages) {
  for (Json::Value &page : pages) {
    if (!page.isObject() || !page["pagenum"].isIntegral())
      continue;
    const auto key = static_cast<PageKey>(page["pagenum"].asLargestUInt());
    const auto loaded = m_mapLoadedPages.find(key);
    if (loaded == m_mapLoadedPages.end() || !loaded->second.isObject())
      continue;
    Json::Value &old = loaded->second;
    const auto unread = m_mapUnreadMembers.find(key);
    for (const std::string &name : old.getMemberNames()) {
      const bool secret = name == "secretArea" || name == "subjective";
      const bool unreadHere = unread != m_mapUnreadMembers.end() && unread->second.isMember(name);
      // The two secret members overwrite what the page has. Others are copied only if absent and
      // not read by this editor: an unknown member returns, while an area kind the user has
      // emptied stays gone unless it was recorded as unread.
      if (secret || (!page.isMember(name) && (unreadHere || !IsEditorMember(name))))
        page[name] = old[name];
    }
  }
  text = CompactJson(pages);
  return text;
}
