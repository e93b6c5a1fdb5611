// One area box over a page image: its rect in image pixels, its kind, and a content control
// that lies exactly over the area at the page's zoom and scroll position. The result editors
// use it as a clickable region box (kind 12); the template editor as a recognition area.
#pragma once

#include <control/controlhelper.h>

#include <ui/layouts.h>

// The kind of a clickable region box.
inline constexpr int AREA_REGION = 12;

class ControlDrawer : public DuiLib::CVerticalLayoutUI {
public:
  explicit ControlDrawer(ControlHelper *owner);
  ~ControlDrawer() override;

  // Makes a clickable region box whose content carries the tag (the question number): a
  // left press on it posts WM_BOX_CLICKED (0, the tag) to the box's window. 0, or -1 when
  // the content cannot be made.
  int SetKind(UINT_PTR tag);
  // Takes the rect (when given) as the area and places the box over it: the content covers
  // the area, the box is at least 160 wide and 35 taller. 0.
  int Place(const RECT *rect = nullptr);

  int GetKind() const { return m_nKind; }
  RECT GetRect() const { return m_rcArea; }
  DuiLib::CContainerUI *GetContent() const { return m_pContent; }

protected:
  // The content control over the area; null when it could not be made.
  DuiLib::CContainerUI *CreateContent();
  bool OnClick(void *param);

  ControlHelper *m_pOwner;
  RECT m_rcArea{};
  int m_nKind = -1;
  DuiLib::CContainerUI *m_pContent = nullptr;
};
