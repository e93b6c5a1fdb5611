// One area box over a page image: its rect in image pixels, its kind, a content control that
// lies exactly over the area at the page's zoom and scroll position, and for choice and
// bubble-grid areas the columns of sub-boxes (question numbers, options, digits) inside it.
// The template editor and the check dialog edit it; the result editors use it as a
// clickable region box (kind 12). Its JSON form is written and read in
// controldrawer_json.cpp, its mouse and key handling lives in controldrawer_events.cpp.
#pragma once

#include <control/boxlayout.h>
#include <control/controlhelper.h>
#include <control/templateformat.h>

#include <ui/button.h>
#include <ui/edit.h>
#include <ui/layouts.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

// The kind of a clickable region box.
inline constexpr int AREA_REGION = 12;

// What a view delta d in the check dialog moves at the zoom: d x (1 + f) image pixels, here
// 1000 x (1 + f), so that sums of deltas convert exactly.
int CheckDialogDragPermille(int zoomPercent);

class ControlDrawer : public DuiLib::CVerticalLayoutUI {
public:
  explicit ControlDrawer(ControlHelper *owner);
  ~ControlDrawer() override;

  // Gives the box its kind and look, with its content and its two hidden buttons: 0, or -1
  // when the content cannot be made. Kinds 2, 4 and 8 have settings; an anchor box in the
  // no-anchor mode (anchorMode 1) cannot be cleared.
  int Init(int kind, int anchorMode);
  // Makes a clickable region box whose content carries the tag (the question number): a
  // left press on it posts WM_BOX_CLICKED (0, the tag) to the box's window. 0, or -1 when
  // the content cannot be made.
  int SetKind(UINT_PTR tag);
  void SetZoom(int percent) { m_nZoom = percent; }

  int GetKind() const { return m_nKind; }
  RECT GetRect() const { return m_rcArea; }
  DuiLib::CContainerUI *GetContent() const { return m_pContent; }
  bool IsEmpty() const {
    return m_rcArea.right == m_rcArea.left || m_rcArea.bottom == m_rcArea.top;
  }
  bool IsInCheckDialog() const { return m_bInCheckDialog; }
  // The box value text (the content's user data).
  std::string GetValueText() const;
  void SetValueText(const std::string &text);

  // Takes the rect (when given) as the area and places the box over it: the content covers
  // the area, the box is at least 160 wide and 35 taller for its buttons; columns are
  // placed again. 0.
  int Place(const RECT *rect = nullptr);
  // Moves the area (with every column and sub-box) by image pixels; 0.
  int MoveBy(int dx, int dy);
  // Grows the area's right and bottom by image pixels (sub-boxes stay); 0.
  int ResizeBy(int dx, int dy);
  // 1 when the view point lies strictly inside the content, else -1.
  int HitTest(POINT pt) const;

  // Adds a column of sub-boxes; the column control, or null when it cannot be made.
  DuiLib::CContainerUI *AddColumn(const TemplateRect &rect, const SubBoxList &entries,
                                  DWORD colour);
  // Gives a column's control its value text, its place and its look; hooks its handlers.
  void SetSubBox(DuiLib::CControlUI *control, const TemplateRect &rect, int value, DWORD colour);
  // Places the column and its sub-boxes for the current zoom and scroll; 0.
  int PlaceColumn(DuiLib::CControlUI *column);
  void ClearSubBoxes();
  // The printed columns the analysis saw in a drawn bubble-grid area and kept out of the grid
  // (none for a grid read from a template): the save refuses a grid that misses them.
  const std::vector<TemplateRect> &GridColumnsLeftOut() const { return m_gridLeftOut; }
  // The number box of column i gets first + i: 0, or -1 without columns.
  int RenumberQuestions(int first);
  // The largest question number plus 1 (1 without any).
  int GetMaxQuestionNumber() const;
  int CountColumns() const { return static_cast<int>(Columns().size()); }
  // The question number of the first column (0 without columns or number).
  int GetFirstQuestionNumber() const;
  // The columns whose question-number box reads one of these numbers.
  std::vector<DuiLib::CContainerUI *> QuestionColumns(const std::vector<unsigned> &numbers) const;
  // Opens the settings dialog of choice, optional-question and bubble-grid boxes.
  void OpenSettings(int nextQuestionNumber);
  void SetSettingsOpen(bool open) { m_bSettingsOpen = open; }
  bool IsSettingsOpen() const { return m_bSettingsOpen; }

  // The analysis parameters: cluster gaps and the block filter (largest width, largest
  // height, largest width + smallest width, largest height + smallest height).
  int SetChoiceSettings(int cluster1, int cluster2, const RECT &rectangleSize);
  int SetNumberSettings(int cluster1, int cluster2, const RECT &rectangleSize);
  void SetRecognitionParams(int cluster1, int cluster2, const RECT &rectangleSize);
  void GetRecognitionParams(int &cluster1, int &cluster2, RECT &rectangleSize) const;
  int RebuildChoice();
  int RebuildNumber();
  void SetLayout(const _BOX_LAYOUT &layout) { m_layout = layout; }
  _BOX_LAYOUT GetLayout() const { return m_layout; }
  void SetConfirmedLayout(const _BOX_LAYOUT &layout) { m_layoutConfirmed = layout; }
  // False while the manual tab was never closed.
  bool GetConfirmedLayout(_BOX_LAYOUT &layout) const;

  // A red caption inside the content (secret areas of the check dialog).
  void AddLabel(const std::string &text);

  // The box into its page member (Part of the template format): 0 or a writer's code.
  int ToJson(Json::Value &member, unsigned long pageKey);
  // Fills the box from a value of its kind's shape and hooks its handlers; 0.
  int LoadJson(const Json::Value &value, unsigned long pageKey, bool adjust);

  // Writers and readers of the JSON form, by kind.
  int WriteRect(Json::Value &member);
  int WritePageId(Json::Value &member, unsigned long pageKey);
  int WriteAnchor(Json::Value &member);
  int WriteCourse(Json::Value &member);
  int WriteBarcode(Json::Value &member);
  int WriteChoice(Json::Value &member);
  int WriteOption(Json::Value &member);
  int ReadRect(const Json::Value &value);
  int ReadPoint(const Json::Value &value);
  int ReadPageId(const Json::Value &value, unsigned long pageKey);
  int ReadOption(const Json::Value &value);
  int ReadBarcode(const Json::Value &value);
  int ReadChoice(const Json::Value &value, bool adjust);

protected:
  // The content control over the area; null when it could not be made.
  DuiLib::CContainerUI *CreateContent();
  DuiLib::CButtonUI *CreateButton(const char *text, const char *name, int x);
  void PlaceButtons(int contentHeight);
  void ShowButtons(bool show);
  void HookHandlers();
  // The columns (content children with the column tag) in order.
  std::vector<DuiLib::CContainerUI *> Columns() const;
  void ApplyNumberLook(DuiLib::CControlUI *numberBox, int value);
  // A column's question-number box (the last one, if several) and its options or digits.
  struct ColumnContent {
    std::optional<SubBoxValue> number;
    std::vector<SubBoxValue> options;
  };
  static ColumnContent ReadColumn(DuiLib::CContainerUI *column);
  // Moves a column (with its sub-boxes) or a sub-box by the image pixels between two view
  // rects' top-left corners.
  void ShiftByView(DuiLib::CControlUI *control, const RECT &from, const RECT &to);
  // Shifts or grows a column's or sub-box's value text rect by image pixels.
  void ShiftSubBox(DuiLib::CControlUI *control, int dx, int dy);
  void GrowSubBox(DuiLib::CControlUI *control, int dx, int dy);
  // The view rect of an image rect, relative to the window.
  RECT ViewRectOf(const TemplateRect &rect) const;

  // Handlers of the content and buttons, and of the columns and sub-boxes.
  bool OnClick(void *param);
  bool DoEvent(void *param);
  bool OnButtonNotify(void *param);
  bool OnMenu(void *param);
  bool CopyItems(void *param);
  void CopyColumn(DuiLib::CControlUI *column);
  void CopyOption(DuiLib::CControlUI *option);
  void OpenNumberEdit(DuiLib::CControlUI *numberBox);
  void CloseNumberEdit(DuiLib::CEditUI *edit, bool lostFocus);
  void OpenFlyout(DuiLib::CControlUI *sender, POINT pt);
  bool IsMovableKind() const;
  // Whether the pointer is over the box control (content and button row).
  bool PointerOverBox() const;
  // Tells the page that its template changed.
  void Changed();

  ControlHelper *m_pOwner;
  RECT m_rcArea{};
  std::vector<TemplateRect> m_gridLeftOut;
  int m_nKind = -1;
  DuiLib::CContainerUI *m_pContent = nullptr;
  DuiLib::CButtonUI *m_pClearButton = nullptr;
  DuiLib::CButtonUI *m_pSettingsButton = nullptr;
  int m_nZoom = 100;
  bool m_bSettingsOpen = false;
  bool m_bHasSettings = false;
  bool m_bCanClear = true;
  bool m_bInCheckDialog = false;
  DuiLib::CControlUI *m_pSelected = nullptr;
  struct Pressed {
    RECT rc{};
    POINT pt{};
  } m_rcPressed;
  int m_nDragMode = 0;    // 0 none, 1 moving, 2 resizing the box
  int m_nSubDragMode = 0; // 0 none, 1 moving, 2 resizing a sub-box
  // Held by the column and sub-box handlers; recursive, since the flyout's synchronous
  // notification reaches CopyItems from inside OnMenu.
  std::recursive_mutex m_cs;
  int m_nClusterPara1 = 8;
  int m_nClusterPara2 = 1;
  RECT m_rcRectangleSize{100, 100, 105, 105};
  _BOX_LAYOUT m_layout;
  std::optional<_BOX_LAYOUT> m_layoutConfirmed;

private:
  // A check-dialog drag: the view delta since the press and the image pixels moved for it,
  // so that the fractions of slow steps add up.
  POINT m_dragView{};
  POINT m_dragMoved{};
  POINT m_ptLastDrag{};
  // The view rects a drag of the box or of a sub-box shows, before the release applies them.
  RECT m_rcDragView{};
  RECT m_rcSubDragView{};
  bool m_bHandlersHooked = false;
};
