/*
 * Works out where a page's dialogs open and which window owns them, giving an empty rectangle or
 * null when the page has no place yet.
 */
#include <content/result/dialogplacement.h>

#include <content/contentbase.h>

#include <ui/paint_manager.h>

RECT PageAreaRect(ContentBase *pPage) {
  if (!pPage || !pPage->GetParent())
    return RECT{};
  return pPage->GetParent()->GetPos();
}

POINT ClampedDialogOrigin(const RECT &rcArea, int nWidth, int nHeight) {
  const int areaWidth = rcArea.right - rcArea.left;
  const int areaHeight = rcArea.bottom - rcArea.top;
  POINT origin{(areaWidth - nWidth) / 2, (areaHeight - nHeight) / 2};
  if (origin.x < rcArea.left)
    origin.x = rcArea.left;
  if (origin.y < rcArea.top)
    origin.y = rcArea.top;
  // Tested after the top, so it wins: in an area from 0 to 600 a 700-high dialog goes from -50 to
  // 0, then to -100.
  if ((areaHeight + nHeight) / 2 > rcArea.bottom)
    origin.y = rcArea.bottom - nHeight;
  if ((areaWidth + nWidth) / 2 > rcArea.right)
    origin.x = rcArea.right - nWidth;
  return origin;
}

HWND PageWindow(ContentBase *pPage) {
  DuiLib::CPaintManagerUI *manager = pPage ? pPage->GetManager() : nullptr;
  return manager ? manager->GetPaintWindow() : nullptr;
}
