// The editor panel in a test page of the page host: a page whose skin holds only the
// editor's layout, the panel built into it and attached, and helpers that make papers and
// page images.
#pragma once

#include "../../tests/pages_fixture.h"

#include <content/result/paneleditor.h>

#include <ui/button.h>
#include <ui/label.h>

#include <win/bitmap.h>

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace editortest {

// The test page's skin id: a page with "LayoutEditor" only.
inline constexpr int kEditorPageSkin = 9607;

// Shows the panel's protected parts to the tests.
class ProbeEditor : public PanelEditor {
public:
  using PanelEditor::InsertIndexByGroup;
  using PanelEditor::InsertIndexByTag;
  using PanelEditor::m_bListHot;
  using PanelEditor::m_nAngle;
  using PanelEditor::m_nZoom;
  using PanelEditor::m_pChoice;
  using PanelEditor::m_pChoose;
  using PanelEditor::m_pLayoutImage;
  using PanelEditor::m_pNumber;
  using PanelEditor::m_pNumberList;
  using PanelEditor::m_pPages;
  using PanelEditor::m_pSchool;
  using PanelEditor::m_pStdName;
  using PanelEditor::m_pStdNameList;
  using PanelEditor::m_strMessage;
  using PanelEditor::m_vecNormal;
  using PanelEditor::PanelEditor;
  using PanelEditor::ShowQuestionRegions;
  using PanelEditor::SyncStudent;
};

class EditorPage : public ContentBase {
public:
  explicit EditorPage(WindowTask *task) : ContentBase(kEditorPageSkin, task) {}
  int CreateContent(DuiLib::CContainerUI *parent) override {
    ContentBase::CreateContent(parent);
    editor = new ProbeEditor(m_hWnd);
    m_pEditor = editor;
    auto *layout = dynamic_cast<DuiLib::CContainerUI *>(FindSubControl("LayoutEditor"));
    initResult = editor->Init(layout, 607);
    return 0;
  }
  bool Activate() override {
    ContentBase::Activate();
    editor->Attach();
    return true;
  }
  int Deactivate() override {
    editor->Detach();
    return ContentBase::Deactivate();
  }
  ProbeEditor *editor = nullptr;
  int initResult = -2;
};

// A page of the given size in one colour.
inline SharedBitmap SolidPage(int width, int height, std::uint32_t colour = 0xFFF0F0F0) {
  auto bitmap = std::make_shared<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppRGB);
  Gdiplus::BitmapData data;
  bitmap->LockBits(nullptr, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppRGB, &data);
  for (int y = 0; y < height; ++y) {
    auto *row = reinterpret_cast<std::uint32_t *>(static_cast<std::uint8_t *>(data.Scan0) +
                                                  static_cast<std::ptrdiff_t>(y) * data.Stride);
    for (int x = 0; x < width; ++x)
      row[x] = colour;
  }
  bitmap->UnlockBits(&data);
  return bitmap;
}

inline _ANSWER_ITEM Item(const std::string &value, int flag = 0, const std::string &group = "") {
  _ANSWER_ITEM item;
  item.value = value;
  item.flag = flag;
  item.group = group;
  return item;
}

// Objective questions with their current and first values (the same unless given).
inline void AddObjective(_RECOG_ANSWER &answers, const std::string &question,
                         const std::string &value, int flag = 0) {
  answers.objectiveAnswers[question] = Item(value, flag);
  answers.recognisedAnswers[question] = Item(value, flag);
}

class EditorTest : public pagetest::PageTest {
protected:
  void SetUp() override {
    PageTest::SetUp();
    page = new EditorPage(&host->Task());
    host->Adopt(page);
    ASSERT_EQ(page->initResult, 0);
    editor = page->editor;
    kit->PumpUntilIdle();
  }

  template <class T = DuiLib::CControlUI> T *Find(const char *name) {
    return dynamic_cast<T *>(editor->FindSubControl(name));
  }
  DuiLib::COptionUI *Option(const char *name) { return Find<DuiLib::COptionUI>(name); }
  std::string ZoomText() { return Find("LabelZoom")->GetText(); }

  // Shows a paper with the pages given (empty holders for missing pages).
  void ShowPages(const SharedBitmap &first, const SharedBitmap &second = nullptr) {
    if (answers.examNo.empty())
      answers.examNo = "A-1"; // a commit refuses an empty number
    const SharedBitmap pages[2] = {first, second};
    editor->Reset();
    editor->ShowPaper(
        answers, pages, [this](DuiLib::TNotifyUI &msg) { actions.push_back(msg.lParam); }, nullptr,
        true, nullptr, 0);
    kit->PumpUntilIdle();
  }
  void Click(const char *name) {
    kit->Click(Find(name));
    kit->PumpUntilIdle();
  }
  LRESULT Key(WPARAM key, UINT message = WM_KEYDOWN) {
    LRESULT result = 0;
    return editor->ProcessWindowMessage(host->GetHWND(), message, key, 0, result, 0);
  }
  // Holds Ctrl down, as the application sees the keyboard, until the guard goes.
  using CtrlHeld = pagetest::CtrlHeld;

  EditorPage *page = nullptr;
  ProbeEditor *editor = nullptr;
  _RECOG_ANSWER answers;
  std::vector<LPARAM> actions; // lParam of every action callback, in order
};

} // namespace editortest
