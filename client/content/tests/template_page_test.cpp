// The template-setting page against devserver: a course's stored template (generated sheets)
// loads onto its sides with its boxes and sheet options, a course without one or related to
// an answer card shows its note, the volume option adds and drops volume B, unsaved work is
// asked about, and the kind list shows each kind's types and help.
#include "template_page_fixture.h"

using namespace templatetest;

namespace {

// The page's choice boxes: one per block of questions.
int ChoiceBlocks(const Json::Value &page) {
  // The questions of one block share one area, so the area's text serves as the block's key: five
  // questions with equal areas add a single entry to the set. A page without a choice member gives
  // 0.
  std::set<std::string> areas;
  for (const Json::Value &question : page["choice"])
    areas.insert(question["area"].toStyledString());
  return static_cast<int>(areas.size());
}

// ---------------------------------------------------------------------------------------
// Loading

TEST_F(TemplatePageTest, ACourseRelatedToAnAnswerCardShowsItsNoteAndFetchesNoTemplate) {
  Open("e-tpl", "c-advanced");
  EXPECT_TRUE(kit->MessageBoxes().empty()) << LastBox();
  EXPECT_TRUE(Find(page, "ButtonCheckTemplate")->IsVisible());
  EXPECT_FALSE(Find(page, "ButtonScan")->IsEnabled());
  EXPECT_FALSE(Find(page, "ButtonUpload")->IsEnabled());
  EXPECT_EQ(Text("LabelCenter"), "该科目已关联答题卡，\r\n可前往校验答题卡或扫描试卷。");
  // The note is decided before a template is asked for, so devserver must have counted no template
  // request at all, not merely one whose result was dropped.
  EXPECT_EQ(TemplateRequests(), 0u);
  EXPECT_TRUE(SidesWithPages().empty());

  // The check dialog gets the page's ids, a merged course's cut at ':', and data folder.
  ASSERT_FALSE(page->m_strDataDir.empty());
  // The ids are written straight into the page, so no course change or load runs in between. The
  // click itself has to do the cutting: "tpl-advanced:tpl-advanced-2" must reach the dialog as
  // "tpl-advanced".
  page->m_strCourseId = "c-advanced:c-advanced-2";
  page->m_strTemplateId = "tpl-advanced:tpl-advanced-2";
  kit->Click(Find(page, "ButtonCheckTemplate"));
  // The size is asserted first because indexing an empty vector on the next line would be
  // undefined.
  ASSERT_EQ(page->checkDialogs.size(), 1u);
  EXPECT_EQ(page->checkDialogs[0], (std::array<std::string, 4>{
                                       "e-tpl", "c-advanced", "tpl-advanced", page->m_strDataDir}));
}

TEST_F(TemplatePageTest, ATemplateWithoutConfigurationShowsNoImageWithEveryOptionAtItsDefault) {
  // A failed load (a page without its image) ends the same way, flags included.
  for (const char *course : {"c-none", "c-broken"}) {
    // Both courses run through the same checks below. Only the message box tells them apart: a
    // course without configuration is silent, a failed load names its reason.
    SCOPED_TRACE(course);
    Open("e-tpl", course);
    if (std::string(course) == "c-none") {
      EXPECT_TRUE(kit->MessageBoxes().empty()) << LastBox();
    } else {
      EXPECT_EQ(LastBox(), "错误: 模板信息不完整");
    }
    EXPECT_EQ(Text("LabelCenter"), "没有图片");
    EXPECT_EQ(page->m_nTemplateFlags, 0);
    EXPECT_TRUE(Selected("OptionVolSng"));
    EXPECT_TRUE(Selected("OptionGrayScan"));
    EXPECT_TRUE(Selected("OptionGrayTemp"));
    EXPECT_TRUE(Selected("OptionAnchorYes"));
    EXPECT_FALSE(Selected("CheckSingle"));
    EXPECT_FALSE(Selected("CheckRotate"));
    EXPECT_EQ(std::string(page->m_pComboOMR->GetItemAt(1)->GetText()), kAnchorItemText);
    // Eight items is the list for one volume. The ninth, the volume kind, belongs to two-volume
    // templates such as c-four.
    EXPECT_EQ(page->m_pComboOMR->GetCount(), 8);
    EXPECT_TRUE(Option("OptionFront")->IsVisible());
    EXPECT_TRUE(Selected("OptionFront"));
    EXPECT_EQ(page->m_pCurrentPager, nullptr);
    EXPECT_TRUE(SidesWithPages().empty());
    // Having no template is no obstacle to scanning: the scan button stays enabled, as a scan is
    // how such a course gets its first sides.
    EXPECT_TRUE(Find(page, "ButtonScan")->IsEnabled());
    EXPECT_FALSE(Find(page, "ButtonCheckTemplate")->IsVisible());
  }
}

TEST_F(TemplatePageTest, StoredTemplatesLoadOntoTheirSidesWithTheirBoxesAndSheetOptions) {
  const struct {
    const char *course;
    std::vector<PageKey> sides;
    int items;
    // Rows name fewer than four options, and the remaining pointers are value-initialised to null.
    // The loop over them tests for null before looking an option up.
    const char *optionsSelected[4];
  } cases[] = {
      {"c-two", {kPageKeyAFront, kPageKeyABack}, 8, {"OptionVolSng", "OptionAnchorYes"}},
      {"c-four",
       {kPageKeyAFront, kPageKeyABack, kPageKeyBFront, kPageKeyBBack},
       9,
       {"OptionVolMul", "OptionFrontA"}},
      {"c-noanchor", {kPageKeyAFront, kPageKeyABack}, 8, {"OptionAnchorNo"}},
      {"c-single", {kPageKeyAFront, kPageKeyABack}, 8, {"CheckSingle"}},
      {"c-rotate", {kPageKeyAFront, kPageKeyABack}, 8, {"CheckRotate"}},
      {"c-red", {kPageKeyAFront, kPageKeyABack}, 8, {"OptionRedTemp", "OptionGrayScan"}},
      {"c-colour", {kPageKeyAFront, kPageKeyABack}, 8, {"OptionColourScan", "OptionGrayTemp"}},
  };
  // Page 0 of the generated template is volume A's front. The expected box counts are derived from
  // it rather than written out, so they follow the sheet generator.
  const Json::Value &front = Generated().pages[0];
  for (const auto &c : cases) {
    SCOPED_TRACE(c.course);
    Open("e-tpl", c.course);
    ASSERT_TRUE(kit->MessageBoxes().empty()) << LastBox();
    // The comparison covers which sides have pages as well as their order, so a template of two
    // pages must not leave a B side behind from a course opened earlier in the loop.
    EXPECT_EQ(SidesWithPages(), c.sides);
    EXPECT_EQ(page->m_pComboOMR->GetCount(), c.items);
    EXPECT_EQ(page->m_pComboOMR->GetCurSel(), 0);
    for (const char *option : c.optionsSelected)
      if (option) {
        EXPECT_TRUE(Selected(option)) << option;
      }
    EXPECT_EQ(Text("LabelCenter"), "");
    EXPECT_TRUE(Find(page, "AnchorListContainer")->IsVisible());
    // After a load the front of volume A is the side shown, whatever number of sides came in. The
    // null check that follows is needed because the side is dereferenced next.
    EXPECT_EQ(page->m_pCurrentPager, Side(kPageKeyAFront));
    ASSERT_NE(page->m_pCurrentPager, nullptr);
    EXPECT_TRUE(page->m_pCurrentPager->IsVisible());
    for (PageKey key : c.sides)
      EXPECT_EQ(Side(key)->GetPageKey(), key);
    // The front's boxes as the template has them.
    ControlPager *side = Side(kPageKeyAFront);
    EXPECT_EQ(side->CountAreas(AREA_ANCHORS), static_cast<int>(front["anchors"]["points"].size()));
    EXPECT_EQ(side->CountAreas(AREA_CHOICE), ChoiceBlocks(front));
    EXPECT_EQ(side->CountAreas(AREA_BARCODE), 1);
    // The volume box goes with the ninth kind item: c-four has 9 items and one such box on its
    // front, the 8-item courses have none.
    EXPECT_EQ(side->CountAreas(AREA_VOLUMN), c.items == 9 ? 1 : 0);
    EXPECT_EQ(Side(kPageKeyABack)->CountAreas(AREA_OPTION) > 0, true);
    EXPECT_EQ(page->m_strOcrTextA, JsonText(front["pageID"]["content"]));
    // Building boxes from a stored template must not count as an edit, or leaving an untouched
    // course would raise the unsaved-work question. Both the page's flag and the side's own are
    // checked, as they are set separately.
    EXPECT_FALSE(page->m_bChanged);
    EXPECT_FALSE(side->IsModified());
  }
  // The flags' members, from the last two cases and one of each.
  EXPECT_TRUE(page->m_bColourScan);
  // The page still holds c-colour here, the last row of the table, so a red sheet flag set by
  // c-red just before must have been cleared by the later load.
  EXPECT_FALSE(page->m_bRedSheet);
  Open("e-tpl", "c-noanchor");
  EXPECT_TRUE(page->m_bNoAnchor);
  // The same list position carries another text in no-anchor mode: item 1 offers the preview of
  // the computed anchors instead of the framing of anchors.
  EXPECT_EQ(std::string(page->m_pComboOMR->GetItemAt(1)->GetText()), kAnchorPreviewText);
  Open("e-tpl", "c-single");
  EXPECT_TRUE(page->m_bSingle);
  EXPECT_FALSE(page->m_bRotateBack);
  Open("e-tpl", "c-rotate");
  EXPECT_TRUE(page->m_bRotateBack);
  Open("e-tpl", "c-red");
  EXPECT_TRUE(page->m_bRedSheet);
}

TEST_F(TemplatePageTest, AMemberOfTheWrongShapeIsLeftOutAndNamedInANotice) {
  Open("e-tpl", "c-shape");
  ASSERT_EQ(kit->MessageBoxes().size(), 1u);
  // The reference is taken only after the size has been asserted, since front() on an empty list
  // is undefined.
  const uitest::ShownMessageBox &notice = kit->MessageBoxes().front();
  EXPECT_EQ(notice.caption, "提醒");
  // The notice has to name both the side and the member, so the user can tell which part of the
  // template is missing.
  EXPECT_NE(notice.text.find("A卷正面"), std::string::npos) << notice.text;
  EXPECT_NE(notice.text.find("choice"), std::string::npos) << notice.text;
  ControlPager *front = Side(kPageKeyAFront);
  ASSERT_NE(front, nullptr);
  // One member of the wrong shape costs only its own boxes. The front's choice count is 0, while
  // its anchors and the back's optional questions below are complete.
  EXPECT_EQ(front->CountAreas(AREA_CHOICE), 0);
  EXPECT_EQ(front->CountAreas(AREA_ANCHORS),
            static_cast<int>(Generated().pages[0]["anchors"]["points"].size()));
  EXPECT_GT(Side(kPageKeyABack)->CountAreas(AREA_OPTION), 0);
}

TEST_F(TemplatePageTest, ALargeTemplateIsBuiltInSlicesAndAnOversizedOneIsRefused) {
  // A probe between the UI thread's slices notes the front's choice blocks each time it runs:
  // a load that holds the thread shows none or all of them, never a part.
  constexpr int kBlocks = 1500 / 5;
  // Holds the block counts in the order the probe met them, without repeats in a row: readings of
  // 0, 0, 40, 40, 300 would leave 0, 40, 300.
  std::vector<int> seen;
  // The probe posts itself again and again, so it needs an end of its own in case the count never
  // reaches 300.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  std::function<void()> probe = [&] {
    // The probe is posted before Open, so it can run while there is no page yet or while the page
    // has no front side. Both cases count as 0 blocks.
    ControlPager *front = page ? Side(kPageKeyAFront) : nullptr;
    const int blocks = front ? front->CountAreas(AREA_CHOICE) : 0;
    if (seen.empty() || seen.back() != blocks)
      seen.push_back(blocks);
    // At 300 blocks the front is complete and the probe stops posting itself. Until then each run
    // queues the next one behind the load's own slices.
    if (blocks < kBlocks && std::chrono::steady_clock::now() < deadline)
      DuiLib::PostSlice(probe);
  };
  // Posted ahead of Open so that the probe is already in the queue when the load starts. Posted
  // afterwards it would find only the finished side.
  DuiLib::PostSlice(probe);
  Open("e-tpl", "c-large");
  ASSERT_TRUE(kit->MessageBoxes().empty()) << LastBox();
  EXPECT_EQ(Side(kPageKeyAFront)->CountAreas(AREA_CHOICE), kBlocks);
  // A single count strictly between 0 and 300 proves that the UI thread got away from the load in
  // the middle of building. The list is printed on failure to show what was seen instead.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                          [](int blocks) { return blocks > 0 && blocks < kBlocks; }))
      << "blocks seen between slices: " << ::testing::PrintToString(seen);
  EXPECT_EQ(page->m_pCurrentPager, Side(kPageKeyAFront));
  // A null m_pLoading tells that the sliced load has ended and has been let go, not just that its
  // last box is there.
  EXPECT_EQ(page->m_pLoading, nullptr);
  EXPECT_FALSE(page->m_bChanged);

  // Another course chosen while the load still builds its sides: its template alone shows.
  bool switched = false;
  probe = [&] {
    ControlPager *front = page ? Side(kPageKeyAFront) : nullptr;
    const int blocks = front ? front->CountAreas(AREA_CHOICE) : 0;
    // The switch must fall in the middle of the build. At 0 blocks the load has not reached the
    // boxes, and at 300 there would be nothing left to interrupt.
    if (blocks > 0 && blocks < kBlocks) {
      // This branch does not post the probe again, so the course is switched once and the template
      // that replaces the large one is left alone.
      switched = true;
      page->m_pComboCourse->SelectItem(1, false); // 数学, c-two
    } else if (!switched && std::chrono::steady_clock::now() < deadline) {
      DuiLib::PostSlice(probe);
    }
  };
  DuiLib::PostSlice(probe);
  Open("e-tpl", "c-large");
  // If the probe never caught a half-built front, no switch took place and the checks below would
  // say nothing about an interrupted load. The test therefore stops here.
  ASSERT_TRUE(switched);
  // The switch started a load of its own, which has to finish before its sides are looked at.
  Settle();
  EXPECT_EQ(page->m_strCourseId, "c-two");
  ASSERT_NE(Side(kPageKeyAFront), nullptr);
  // The count must be exactly that of the generated front. Slices of the abandoned load that still
  // ran would add blocks from the large template to it.
  EXPECT_EQ(Side(kPageKeyAFront)->CountAreas(AREA_CHOICE), ChoiceBlocks(Generated().pages[0]));
  EXPECT_EQ(page->m_pLoading, nullptr);

  Open("e-tpl", "c-oversized");
  ASSERT_EQ(kit->MessageBoxes().size(), 1u);
  EXPECT_EQ(kit->MessageBoxes().front().caption, "错误");
  EXPECT_EQ(kit->MessageBoxes().front().text, kTooManyBoxes);
  // The refusal is complete: the page shows no side at all rather than the boxes up to the limit.
  EXPECT_TRUE(SidesWithPages().empty());
  EXPECT_EQ(Text("LabelCenter"), "没有图片");
}

TEST_F(TemplatePageTest, AnotherOrganisationsExamCannotBeSetAndTheCourseIsFoundById) {
  Open("e-other", "c-other");
  EXPECT_FALSE(Find(page, "ButtonScan")->IsEnabled());
  EXPECT_FALSE(Find(page, "ButtonUpload")->IsEnabled());
  // Another organisation's template can still be looked at. Both sides load, and only scanning and
  // uploading are barred.
  EXPECT_EQ(SidesWithPages().size(), 2u);
  Open("e-own", "c-own");
  EXPECT_TRUE(Find(page, "ButtonScan")->IsEnabled());
  EXPECT_TRUE(Find(page, "ButtonUpload")->IsEnabled());

  // "数学" beside "高等数学" (related, listed first) and as "数学(3)" in the combo.
  Open("e-tpl", "c-two");
  EXPECT_FALSE(Find(page, "ButtonCheckTemplate")->IsVisible());
  EXPECT_EQ(SidesWithPages().size(), 2u);
  // Fills only the members this test depends on: the id to match, the name that must not be used
  // for matching, and the flag that decides the state.
  auto course = [](const char *id, const char *name, bool related) {
    _EXAM_SUBJECT subject;
    subject.courseId = id;
    subject.courseName = name;
    subject.hasRelatedAnswerCard = related;
    return subject;
  };
  const std::list<_EXAM_SUBJECT> courses{course("c-advanced", "高等数学", true),
                                         course("c-two", "数学", false),
                                         course("c-part-2", "物理", true)};
  // With this text the combo no longer equals any courseName in the list, so a search by the shown
  // name would miss c-two and a loose one could hit 高等数学.
  page->m_pComboCourse->GetItemAt(page->m_pComboCourse->GetCurSel())->SetText("数学(3)");
  // A course found and related gives 1; one unrelated or not in the list gives 0. The merged id
  // counts as related through its second part, c-part-2. A negative list result is handed back
  // unchanged, so -5 stays -5 even for a course that is listed.
  const struct {
    const char *courseId;
    int listResult;
    int state;
  } cases[] = {{"c-two", 3, 0},
               {"c-advanced", 3, 1},
               {"c-part-1:c-part-2", 3, 1},
               {"c-missing", 3, 0},
               {"c-two", -5, -5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.courseId);
    page->m_strCourseId = c.courseId;
    EXPECT_EQ(page->GetTemplateState(c.listResult, courses), c.state);
    // For a failed list the state is an error code, not a verdict on the course, so nothing is
    // expected of the check button then.
    if (c.state >= 0) {
      EXPECT_EQ(Find(page, "ButtonCheckTemplate")->IsVisible(), c.state == 1);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Volumes, sides and unsaved work

TEST_F(TemplatePageTest, GoingToOneVolumeAsksAndOnlyOkDropsVolumeB) {
  Open("e-tpl", "c-four");
  ASSERT_EQ(SidesWithPages().size(), 4u);
  ControlPager *front = Side(kPageKeyAFront);
  // The volume box sits on volume A's front, yet it makes sense only with two volumes. It is
  // counted here so that its removal further down can be seen.
  ASSERT_EQ(front->CountAreas(AREA_VOLUMN), 1);

  kit->AnswerMessageBoxes({IDCANCEL});
  kit->Click(Option("OptionVolSng"));
  kit->PumpUntilIdle();
  EXPECT_EQ(LastBox(), "提示: 选择“否”将删除B卷的所有内容");
  // The click has already moved the selection to one volume when the question comes, so a cancel
  // must set the option back as well as keep the sides.
  EXPECT_TRUE(Selected("OptionVolMul"));
  EXPECT_EQ(SidesWithPages().size(), 4u);
  EXPECT_EQ(page->m_pComboOMR->GetCount(), 9);
  EXPECT_EQ(front->CountAreas(AREA_VOLUMN), 1);
  // A declined question leaves no trace: sides, kind list and volume box are as loaded, and the
  // page does not count as changed.
  EXPECT_FALSE(page->m_bChanged);

  kit->AnswerMessageBoxes({IDOK});
  kit->Click(Option("OptionVolSng"));
  kit->PumpUntilIdle();
  // Two boxes in all, one for each click. Setting the option back after the cancel must not have
  // raised the question a second time.
  EXPECT_EQ(kit->MessageBoxes().size(), 2u);
  EXPECT_EQ(SidesWithPages(), (std::vector<PageKey>{kPageKeyAFront, kPageKeyABack}));
  // count() is used because operator[] would insert an empty entry for the missing key. The side
  // has to be out of the map, not just without a page.
  EXPECT_EQ(page->m_mapPagers.count(kPageKeyBFront), 0u);
  EXPECT_EQ(page->m_pComboOMR->GetCount(), 8);
  // Position 3 held the volume kind while there were nine items. With that item removed, the kinds
  // behind it move up by one.
  EXPECT_NE(std::string(page->m_pComboOMR->GetItemAt(3)->GetText()), kVolumeItemText);
  EXPECT_EQ(front->CountAreas(AREA_VOLUMN), 0);
  EXPECT_TRUE(page->m_bChanged);
  EXPECT_TRUE(Option("OptionFront")->IsVisible());
  EXPECT_FALSE(Option("OptionFrontB")->IsVisible());
  // The pointer taken before the change is still the current side, so volume A was kept as it was
  // and not rebuilt.
  EXPECT_EQ(page->m_pCurrentPager, front);
}

TEST_F(TemplatePageTest, UnsavedWorkIsAskedAboutBeforeItIsDropped) {
  Open("e-tpl", "c-two");
  ControlPager *front = Side(kPageKeyAFront);
  ASSERT_NE(front, nullptr);
  // Untouched sides go without a question.
  Pick(page->m_pComboCourse, 0);
  EXPECT_TRUE(kit->MessageBoxes().empty()) << LastBox();
  Open("e-tpl", "c-two");
  // Another course was shown in between, so the side has to be fetched anew; the earlier pointer
  // belongs to the load before it.
  front = Side(kPageKeyAFront);

  const TemplateRect absent = ReadRectJson(Generated().pages[0]["absent"]["rect"]);
  ControlDrawer *box = nullptr;
  ASSERT_EQ(front->FindArea(absent.left, absent.top, absent.right, absent.bottom, &box), 1);
  // The box is removed through the side's ControlHelper interface, beneath the page's own
  // commands. That marks the side as modified but leaves the page's flag unset.
  ASSERT_EQ(static_cast<ControlHelper *>(front)->RemoveArea(box), 0);
  ASSERT_TRUE(front->IsModified());
  // With the page's flag still false, the questions below can come only from the side's own
  // modified state.
  ASSERT_FALSE(page->m_bChanged);

  kit->AnswerMessageBoxes({IDNO});
  // -1 is the refusal to close. The page and its sides must then stay usable, which the unchanged
  // front pointer shows.
  EXPECT_EQ(host->ClosePage(), -1);
  EXPECT_EQ(LastBox(), "提示: 离开模板设置后将清除未保存的模板数据，是否确认离开？");
  EXPECT_EQ(Side(kPageKeyAFront), front);

  // The index is kept to find a different course to pick, 1 if the current one is 0 and 0
  // otherwise, and to check that the combo returns to it after the refusal.
  const int current = page->m_pComboCourse->GetCurSel();
  kit->AnswerMessageBoxes({IDNO});
  Pick(page->m_pComboCourse, current == 0 ? 1 : 0);
  EXPECT_EQ(LastBox(), "提示: 切换科目后会清除未保存的模板数据");
  EXPECT_EQ(page->m_pComboCourse->GetCurSel(), current);
  EXPECT_EQ(Side(kPageKeyAFront), front);

  kit->AnswerMessageBoxes({IDYES});
  EXPECT_EQ(host->ClosePage(), 0);
  // The close went through, so the test gives up its pointer to the page and nothing later goes
  // through it.
  page = nullptr;
}

TEST_F(TemplatePageTest, AnAnchorMovedByAKeyIsUnsavedWork) {
  Open("e-tpl", "c-two");
  ControlPager *front = Side(kPageKeyAFront);
  ASSERT_NE(front, nullptr);
  // A point is stored as four numbers in the order left, top, right, bottom, in the template's
  // coordinates. FindArea takes them in the same order.
  const Json::Value &point = Generated().pages[0]["anchors"]["points"][0];
  ControlDrawer *anchor = nullptr;
  ASSERT_EQ(front->FindArea(point[0].asInt(), point[1].asInt(), point[2].asInt(), point[3].asInt(),
                            &anchor),
            1);
  const RECT before = anchor->GetRect();
  const RECT view = anchor->GetContent()->GetPos();
  // The mouse needs window coordinates, so the centre is taken from where the anchor is drawn, not
  // from its template rectangle.
  const POINT centre{(view.left + view.right) / 2, (view.top + view.bottom) / 2};
  CPaintManagerUI *manager = host->GetPaintManager();
  // Press and release at one spot select the anchor without dragging it, so the arrow key that
  // follows acts on this box.
  manager->DispatchMouse(anchor->GetContent(), UIEVENT_BUTTONDOWN, centre, MK_LBUTTON);
  manager->DispatchMouse(anchor->GetContent(), UIEVENT_BUTTONUP, centre, 0);
  kit->SendKey(*host, 0x27); // right
  ASSERT_EQ(anchor->GetRect().left, before.left + 1);
  // The key moves the anchor by one without touching the page's flag. The question below therefore
  // depends on the side noticing the move.
  ASSERT_FALSE(page->m_bChanged);

  const int current = page->m_pComboCourse->GetCurSel();
  kit->AnswerMessageBoxes({IDNO});
  Pick(page->m_pComboCourse, current == 0 ? 1 : 0);
  EXPECT_EQ(LastBox(), "提示: 切换科目后会清除未保存的模板数据");
  EXPECT_EQ(page->m_pComboCourse->GetCurSel(), current);
  EXPECT_EQ(Side(kPageKeyAFront), front);
}

TEST_F(TemplatePageTest, TheViewCommandsActOnTheSideShown) {
  Open("e-tpl", "c-two");
  ControlPager *front = Side(kPageKeyAFront);
  ASSERT_NE(front, nullptr);
  ASSERT_FALSE(page->m_strOcrTextA.empty());
  EXPECT_TRUE(Find(page, "LabelOCRResult")->IsVisible());

  // A pan ends on a right-button release anywhere in the main window.
  for (int i = 0; i < 4; ++i)
    kit->Click(Find(page, "ButtonZoomIn"));
  // Enlarged to 140%, the sheet is bigger than its view, which gives the pan below some room to
  // scroll.
  EXPECT_EQ(Text("LabeZoom"), "140%");
  const RECT view = front->GetPos();
  const POINT inside{(view.left + view.right) / 2, (view.top + view.bottom) / 2};
  CPaintManagerUI *manager = host->GetPaintManager();
  manager->DispatchMouse(front, UIEVENT_RBUTTONDOWN, inside, MK_RBUTTON);
  // Dragging up and to the left by 30 pulls the sheet along, so the scroll position grows and cy
  // must be above 0.
  manager->DispatchMouse(front, UIEVENT_MOUSEMOVE, POINT{inside.x - 30, inside.y - 30}, MK_RBUTTON);
  kit->PumpUntilIdle();
  const SIZE panned = front->GetScrollPos();
  EXPECT_GT(panned.cy, 0);
  ::SendMessage(host->GetHWND(), WM_RBUTTONUP, 0, (2 << 16) | 2);
  // A further move with no button held. Had the release sent to the main window not ended the pan,
  // this larger offset of 90 would scroll the side on.
  manager->DispatchMouse(front, UIEVENT_MOUSEMOVE, POINT{inside.x - 90, inside.y - 90}, 0);
  kit->PumpUntilIdle();
  EXPECT_EQ(front->GetScrollPos().cy, panned.cy);

  // Turning asks (the boxes go) and clears the side's title text.
  kit->AnswerMessageBoxes({IDCANCEL});
  kit->Click(Find(page, "ButtonLeft"));
  // Finding the word at position 0 means the text starts with it; the rest of the question is left
  // open.
  EXPECT_EQ(kit->MessageBoxes().back().text.find("旋转"), 0u) << LastBox();
  EXPECT_FALSE(page->m_strOcrTextA.empty());
  kit->AnswerMessageBoxes({IDOK});
  kit->Click(Find(page, "ButtonLeft"));
  // The recognised title belonged to the sheet as it stood before the turn, so it goes together
  // with the boxes, and its label is hidden.
  EXPECT_TRUE(page->m_strOcrTextA.empty());
  EXPECT_FALSE(Find(page, "LabelOCRResult")->IsVisible());

  // Clearing asks first.
  Option("OptionBack")->Selected(true);
  kit->PumpUntilIdle();
  ControlPager *back = Side(kPageKeyABack);
  // The clear command works on the side shown, so the back must be current before its boxes are
  // counted and cleared.
  ASSERT_EQ(page->m_pCurrentPager, back);
  ASSERT_GT(back->CountAreas(AREA_ANCHORS), 0);
  kit->AnswerMessageBoxes({IDNO});
  kit->Click(Find(page, "ButtonClear"));
  EXPECT_EQ(LastBox(), "提示: 是否清除当前页面所有框选设置");
  EXPECT_GT(back->CountAreas(AREA_ANCHORS), 0);
  kit->AnswerMessageBoxes({IDYES});
  kit->Click(Find(page, "ButtonClear"));
  EXPECT_EQ(back->CountAreas(AREA_ANCHORS), 0);
}

// ---------------------------------------------------------------------------------------
// The kind list

TEST_F(TemplatePageTest, ASelectedBoxPicksItsKindsItemWithEightOrNineItems) {
  // The volume item is inserted at position 3, so kinds behind it sit one lower in c-four: choice
  // moves from 3 to 4 and optional questions from 7 to 8. A fixed kind-to-index table would pick
  // the wrong item in one of the lists.
  const struct {
    const char *course;
    int kind;
    int item;
  } cases[] = {{"c-two", AREA_CHOICE, 3},  {"c-two", AREA_BARCODE, 2}, {"c-two", AREA_OPTION, 7},
               {"c-four", AREA_CHOICE, 4}, {"c-four", AREA_VOLUMN, 3}, {"c-four", AREA_OPTION, 8}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.course) + " kind " + std::to_string(c.kind));
    // Rows of the same course are adjacent, so the page is reopened only when the course changes.
    // The null test covers the first row, before a page exists.
    if (!page || page->m_strCourseId != c.course)
      Open("e-tpl", c.course);
    ::SendMessage(host->GetHWND(), WM_BOX_SELECTED, 0, c.kind);
    kit->PumpUntilIdle();
    EXPECT_EQ(page->m_pComboOMR->GetCurSel(), c.item);
    EXPECT_EQ(page->m_nOmrKind, c.kind);
  }
}

TEST_F(TemplatePageTest, EachKindShowsItsTypesHelpAndPictures) {
  Open("e-tpl", "c-two");
  // A height of 0 is how the type options are folded away for kinds that have none. The null
  // pictures mean that the image control must be hidden, not merely empty.
  const struct {
    int item;
    std::vector<std::string> labels; // empty: no type options
    bool third;
    int configHeight;
    int helpHeight;
    const char *example1;
    const char *example2;
  } cases[] = {
      {0, {"常规", "文字识别"}, false, 60, 275, nullptr, nullptr},
      {1, {}, false, 0, 275, "image\\example_location_mark.png", nullptr},
      {2, {"条形码", "二维码", "填涂框"}, true, 60, 275, nullptr, nullptr},
      {3, {"横向", "纵向", "特殊"}, true, 160, 275, nullptr, nullptr},
      {5, {}, false, 0, 275, nullptr, nullptr},
      {7, {}, false, 0, 175, "image\\example_choose_1.png", "image\\example_choose_2.png"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.item);
    // Stay on the front: the back alone has optional questions.
    Option("OptionFront")->Selected(true);
    kit->PumpUntilIdle();
    ChooseKindItem(c.item);
    CControlUI *config = Find(page, "ConfigOMR");
    EXPECT_EQ(config->GetFixedHeight(), c.configHeight);
    // The type options are named from 1 while the labels are indexed from 0, so labels[0] is
    // compared with Choice1.
    for (std::size_t i = 0; i < c.labels.size(); ++i)
      EXPECT_EQ(Text(("Choice" + std::to_string(i + 1)).c_str()), c.labels[i]);
    // Kinds without types are skipped here, as their options lie in a container of height 0 and
    // their own visibility says nothing.
    if (!c.labels.empty()) {
      EXPECT_EQ(Option("Choice3")->IsVisible(), c.third);
    }
    EXPECT_EQ(Find(page, "ChoiceImage")->IsVisible(), c.item == 3);
    EXPECT_EQ(Find(page, "ParentInstructions1")->GetFixedHeight(), c.helpHeight);
    EXPECT_NE(Text("Instructions1").find("操作说明"), std::string::npos);
    EXPECT_EQ(Find(page, "ExampleImage1")->IsVisible(), c.example1 != nullptr);
    if (c.example1) {
      EXPECT_EQ(std::string(Find(page, "ExampleImage1")->GetBkImage()), c.example1);
    }
    EXPECT_EQ(Find(page, "ExampleImage2")->IsVisible(), c.example2 != nullptr);
    EXPECT_EQ(Find(page, "Instructions2")->IsVisible(), c.example2 != nullptr);
  }
  // The choice layouts' pictures follow the type chosen and reach the side.
  ChooseKindItem(3);
  Option("Choice2")->Selected(true);
  kit->PumpUntilIdle();
  EXPECT_EQ(std::string(Find(page, "ChoiceImage")->GetBkImage()), "image\\LAYOUT_CHOVER.png");
  // Called with -1, the setter serves to read the layout in force. The second option is layout 1,
  // whereas SetPageIdType gives 2 for its second option, so the two must not be mixed up.
  EXPECT_EQ(page->m_pCurrentPager->SetChoiceLayout(-1), 1);
}

TEST_F(TemplatePageTest, AKindOnlyTheOtherSideHasSwitchesToThatSideButAnchorsNever) {
  Open("e-tpl", "c-two");
  ControlPager *front = Side(kPageKeyAFront);
  ControlPager *back = Side(kPageKeyABack);
  ChooseKindItem(7); // optional questions: on the back only
  EXPECT_EQ(page->m_pCurrentPager, back);
  EXPECT_TRUE(Selected("OptionBack"));
  EXPECT_EQ(page->m_pComboOMR->GetCurSel(), 7);
  ChooseKindItem(3); // choice: on the front only
  EXPECT_EQ(page->m_pCurrentPager, front);

  // The back still has its anchors, so after this the front lacks a kind that the other side has.
  // That is the very situation which switched sides above, and anchors must be exempt from it.
  front->RemoveAnchorAreas();
  ChooseKindItem(1);
  EXPECT_EQ(page->m_pCurrentPager, front);
  EXPECT_EQ(page->m_nOmrKind, AREA_ANCHORS);
}

TEST_F(TemplatePageTest, TheTextRecognitionAdviceComesOncePerChoice) {
  // The stored front recognises its title text: shown without advice.
  Open("e-tpl", "c-two");
  // Item 0 is chosen by the load itself, so the stored type was applied by the page and not by a
  // user's click. That is why no advice is due.
  ASSERT_EQ(page->m_pComboOMR->GetCurSel(), 0);
  EXPECT_TRUE(Selected("Choice2"));
  EXPECT_TRUE(kit->MessageBoxes().empty()) << LastBox();

  Option("Choice1")->Selected(true);
  kit->PumpUntilIdle();
  // The page id types count from 1: the first option gives 1, and the second, checked below, gives
  // 2.
  EXPECT_EQ(page->m_pCurrentPager->SetPageIdType(-1), 1);
  EXPECT_TRUE(kit->MessageBoxes().empty()) << LastBox();
  Option("Choice2")->Selected(true);
  kit->PumpUntilIdle();
  ASSERT_EQ(kit->MessageBoxes().size(), 1u);
  EXPECT_EQ(kit->MessageBoxes()[0].caption, "提示");
  EXPECT_EQ(kit->MessageBoxes()[0].text.find("如果已经框选常规正反面特征，请删除！"), 0u);
  EXPECT_EQ(page->m_pCurrentPager->SetPageIdType(-1), 2);

  // Re-applied on a kind change and a side switch: no advice.
  ChooseKindItem(2);
  // Coming back to item 0 selects Choice2 again from the side's stored type. Treating this like a
  // click would show the advice a second time.
  ChooseKindItem(0);
  EXPECT_TRUE(Selected("Choice2"));
  Option("OptionBack")->Selected(true);
  kit->PumpUntilIdle();
  Option("OptionFront")->Selected(true);
  kit->PumpUntilIdle();
  EXPECT_TRUE(Selected("Choice2"));
  // Still the single box from the deliberate choice above, after one kind change and two side
  // switches.
  EXPECT_EQ(kit->MessageBoxes().size(), 1u) << LastBox();
}

} // namespace
