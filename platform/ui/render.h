// Drawing helpers shared by the controls: colours, borders, state images described by the
// skin's image strings, and plain text with the DT_ style flags.
#pragma once

#include <ui/base.h>

#include <QColor>
#include <QFont>
#include <QRect>

class QPainter;

namespace DuiLib {

class CPaintManagerUI;

QColor ToQColor(DWORD argb);
QRect ToQRect(const RECT &rc);

// What an image string says: `file='a.png' dest='..' source='..' corner='..' mask='#..'
// fade='..' xtiled='..' ytiled='..' restype='..'`, or a bare file name.
struct TDrawInfo {
  CDuiString sImageName;
  CDuiString sResType;
  RECT rcDest{};
  RECT rcSource{};
  RECT rcCorner{};
  bool bDest = false;
  bool bSource = false;
  DWORD dwMask = 0;
  BYTE uFade = 255;
  bool bHole = false;
  bool bTiledX = false;
  bool bTiledY = false;
};
TDrawInfo ParseDrawInfo(std::string_view imageString);

void DrawColor(QPainter &painter, const RECT &rc, DWORD color);
void DrawGradient(QPainter &painter, const RECT &rc, DWORD first, DWORD second, bool vertical);
void DrawBorder(QPainter &painter, const RECT &rc, const RECT &sizes, DWORD color, SIZE round);
// False when the image cannot be found or decoded.
bool DrawImageString(QPainter &painter, CPaintManagerUI *manager, const RECT &rcItem,
                     std::string_view imageString);
// Plain text in `rc` with DT_ flags; DT_CALCRECT only measures, shrinking `rc` to the text.
void DrawPlainText(QPainter &painter, RECT &rc, const CDuiString &text, DWORD color,
                   const QFont &font, UINT style);
SIZE MeasurePlainText(const CDuiString &text, const QFont &font, int maxWidth, UINT style);

} // namespace DuiLib
