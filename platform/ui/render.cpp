/*
 * Turns skin descriptions, ARGB colours and DT_ flags into QPainter calls. An image string is
 * parsed into a TDrawInfo, its image is fetched from the paint manager, and DrawPart paints it
 * whole or in nine parts. Text drawing and measuring share the same flag translation and the same
 * preparation of the string, so that measured sizes fit what is drawn. Functions that change the
 * painter's state save and restore it around their work.
 */
#include <ui/attributes.h>
#include <ui/paint_manager.h>
#include <ui/render.h>

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace DuiLib {

// The alpha is in the top byte, while QColor takes it last: 0x80FF0000 becomes red at alpha 128.
QColor ToQColor(DWORD argb) {
  return QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
}

// RECT's right and bottom are exclusive, but QRect::right() and bottom() name the last pixel
// inside. Code below therefore adds 1 when it needs the outer edge.
QRect ToQRect(const RECT &rc) { return QRect(rc.left, rc.top, RectWidth(rc), RectHeight(rc)); }

// A string without name='value' pairs is taken whole as the image name. Unknown names are skipped,
// and when a name is repeated the last one wins.
TDrawInfo ParseDrawInfo(std::string_view imageString) {
  TDrawInfo info;
  auto pairs = ParseAttributeList(imageString);
  if (pairs.empty()) {
    info.sImageName = CDuiString(imageString);
    return info;
  }
  for (auto &[name, value] : pairs) {
    if (name == "file" || name == "res")
      info.sImageName = value;
    else if (name == "restype")
      info.sResType = value;
    else if (name == "dest") {
      info.rcDest = ParseRect(value);
      info.bDest = true;
    } else if (name == "source") {
      info.rcSource = ParseRect(value);
      info.bSource = true;
    } else if (name == "corner")
      info.rcCorner = ParseRect(value);
    else if (name == "mask")
      info.dwMask = ParseColor(value);
    else if (name == "fade")
      info.uFade = static_cast<BYTE>(ParseInt(value, 255));
    else if (name == "hole")
      info.bHole = ParseBool(value);
    else if (name == "xtiled")
      info.bTiledX = ParseBool(value);
    else if (name == "ytiled")
      info.bTiledY = ParseBool(value);
  }
  return info;
}

// A colour with zero alpha counts as "no colour", so 0x00FF0000 paints nothing.
void DrawColor(QPainter &painter, const RECT &rc, DWORD color) {
  if ((color >> 24) == 0 || RectEmpty(rc))
    return;
  painter.fillRect(ToQRect(rc), ToQColor(color));
}

void DrawGradient(QPainter &painter, const RECT &rc, DWORD first, DWORD second, bool vertical) {
  if (RectEmpty(rc))
    return;
  QRect r = ToQRect(rc);
  QLinearGradient gradient(r.topLeft(), vertical ? r.bottomLeft() : r.topRight());
  gradient.setColorAt(0, ToQColor(first));
  gradient.setColorAt(1, ToQColor(second));
  painter.fillRect(r, gradient);
}

// A rounded border is one outline whose width comes from sizes.left alone, at least 1. A square
// border is four filled strips, each with its own width, and a side of 0 is left out. The corner
// radii are half of round.cx and round.cy.
void DrawBorder(QPainter &painter, const RECT &rc, const RECT &sizes, DWORD color, SIZE round) {
  if ((color >> 24) == 0)
    return;
  QColor c = ToQColor(color);
  if (round.cx > 0 || round.cy > 0) {
    int width = std::max<int>(1, sizes.left);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(c, width));
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on its path, so the path moves in by half the width to keep the stroke
    // inside rc: a width of 2 moves it by 1.
    QRectF r = QRectF(ToQRect(rc)).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0);
    painter.drawRoundedRect(r, round.cx / 2.0, round.cy / 2.0);
    painter.restore();
    return;
  }
  QRect r = ToQRect(rc);
  if (sizes.left > 0)
    painter.fillRect(QRect(r.left(), r.top(), sizes.left, r.height()), c);
  if (sizes.top > 0)
    painter.fillRect(QRect(r.left(), r.top(), r.width(), sizes.top), c);
  if (sizes.right > 0)
    painter.fillRect(QRect(r.right() + 1 - sizes.right, r.top(), sizes.right, r.height()), c);
  if (sizes.bottom > 0)
    painter.fillRect(QRect(r.left(), r.bottom() + 1 - sizes.bottom, r.width(), sizes.bottom), c);
}

namespace {

// Stretches the source over dest, or repeats it in the tiled directions. A 10 pixel source tiled
// over 25 pixels is drawn at 0, 10 and 20, and the clip cuts the last copy to 5.
void DrawPart(QPainter &painter, const QImage &image, const QRect &dest, const QRect &source,
              bool tiledX, bool tiledY) {
  if (dest.isEmpty() || source.isEmpty())
    return;
  if (!tiledX && !tiledY) {
    painter.drawImage(dest, image, source);
    return;
  }
  QImage part = image.copy(source);
  // In a direction that is not tiled the step is the whole length of dest, so that loop runs once
  // and the part is stretched there.
  int stepX = tiledX ? source.width() : dest.width();
  int stepY = tiledY ? source.height() : dest.height();
  painter.save();
  // Intersecting keeps a clip the caller has already set; replacing it would let tiles paint
  // outside it.
  painter.setClipRect(dest, Qt::IntersectClip);
  for (int y = dest.top(); y <= dest.bottom(); y += stepY)
    for (int x = dest.left(); x <= dest.right(); x += stepX)
      painter.drawImage(QRect(x, y, stepX, stepY), part);
  painter.restore();
}

} // namespace

bool DrawImageString(QPainter &painter, CPaintManagerUI *manager, const RECT &rcItem,
                     std::string_view imageString) {
  if (imageString.empty() || !manager)
    return false;
  TDrawInfo info = ParseDrawInfo(imageString);
  const QImage *image =
      manager->GetImageEx(info.sImageName.c_str(), info.sResType.c_str(), info.dwMask);
  if (!image || image->isNull())
    return false;
  QRect item = ToQRect(rcItem);
  QRect dest = item;
  // The dest rectangle counts from the item's top left corner and is cut to the item. For an item
  // at (100, 50), dest 10,0,30,20 lands at (110, 50), 20 by 20, if the item is large enough.
  if (info.bDest)
    dest = QRect(item.left() + info.rcDest.left, item.top() + info.rcDest.top,
                 RectWidth(info.rcDest), RectHeight(info.rcDest))
               .intersected(item);
  QRect source = image->rect();
  if (info.bSource)
    source = ToQRect(info.rcSource).intersected(image->rect());
  // The image was found and there is simply no area to paint, so this still counts as success and
  // a caller does not fall back to something else.
  if (dest.isEmpty() || source.isEmpty())
    return true;
  painter.save();
  painter.setOpacity(info.uFade / 255.0);
  const RECT &c = info.rcCorner;
  if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
    DrawPart(painter, *image, dest, source, info.bTiledX, info.bTiledY);
  } else {
    // Nine parts: corners keep their size, edges and middle stretch.
    int sx[4] = {source.left(), source.left() + c.left, source.right() + 1 - c.right,
                 source.right() + 1};
    int sy[4] = {source.top(), source.top() + c.top, source.bottom() + 1 - c.bottom,
                 source.bottom() + 1};
    // Edges of the three columns, the last one exclusive. With corners of 5, a 30 pixel wide image
    // is cut at 0, 5, 25, 30 and laid on a 100 pixel wide target at 0, 5, 95, 100.
    int dx[4] = {dest.left(), dest.left() + c.left, dest.right() + 1 - c.right, dest.right() + 1};
    int dy[4] = {dest.top(), dest.top() + c.top, dest.bottom() + 1 - c.bottom, dest.bottom() + 1};
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) {
        // With a hole the middle is left out, so whatever was painted there before stays visible.
        if (info.bHole && row == 1 && col == 1)
          continue;
        // This QRect constructor takes the last pixel inside, hence the -1; a column of no width
        // gives an empty rectangle, which DrawPart skips.
        QRect s(QPoint(sx[col], sy[row]), QPoint(sx[col + 1] - 1, sy[row + 1] - 1));
        QRect d(QPoint(dx[col], dy[row]), QPoint(dx[col + 1] - 1, dy[row + 1] - 1));
        // Tiling applies to the middle part only; the edges are stretched even when it is asked
        // for.
        DrawPart(painter, *image, d, s, info.bTiledX && row == 1 && col == 1,
                 info.bTiledY && row == 1 && col == 1);
      }
  }
  painter.restore();
  return true;
}

namespace {

// Centring wins over right or bottom when both flags are set, and a single line style switches
// word wrap off.
int QtFlags(UINT style) {
  int flags = 0;
  if (style & DT_CENTER)
    flags |= Qt::AlignHCenter;
  else if (style & DT_RIGHT)
    flags |= Qt::AlignRight;
  else
    flags |= Qt::AlignLeft;
  if (style & DT_VCENTER)
    flags |= Qt::AlignVCenter;
  else if (style & DT_BOTTOM)
    flags |= Qt::AlignBottom;
  else
    flags |= Qt::AlignTop;
  if ((style & DT_WORDBREAK) && !(style & DT_SINGLELINE))
    flags |= Qt::TextWordWrap | Qt::TextWrapAnywhere;
  if (style & DT_SINGLELINE)
    flags |= Qt::TextSingleLine;
  return flags;
}

// Line breaks become spaces in single line text. Text too wide for `width` is shortened in the
// middle for the path style and otherwise at the end, but not when it may wrap.
QString Visible(const CDuiString &text, const QFont &font, int width, UINT style) {
  QString qtext = QString::fromUtf8(text.data(), text.GetLength());
  if (style & DT_SINGLELINE)
    qtext.replace(QLatin1Char('\n'), QLatin1Char(' '));
  if ((style & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS)) && !(style & DT_WORDBREAK))
    qtext = QFontMetrics(font).elidedText(
        qtext, (style & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight, width);
  return qtext;
}

} // namespace

// A maxWidth of 0 or less means no limit, for which 100000 stands in. The end ellipsis is dropped
// so that the full text is measured, and the height is at least one line, even for empty text.
SIZE MeasurePlainText(const CDuiString &text, const QFont &font, int maxWidth, UINT style) {
  QFontMetrics metrics(font);
  QRect bound = metrics.boundingRect(QRect(0, 0, maxWidth > 0 ? maxWidth : 100000, 100000),
                                     QtFlags(style) & ~(Qt::AlignVCenter | Qt::AlignBottom),
                                     Visible(text, font, 100000, style & ~DT_END_ELLIPSIS));
  SIZE size;
  size.cx = bound.width();
  size.cy = std::max(bound.height(), metrics.height());
  return size;
}

void DrawPlainText(QPainter &painter, RECT &rc, const CDuiString &text, DWORD color,
                   const QFont &font, UINT style) {
  // Measuring comes before the empty checks: an empty rc is a valid request here and means
  // unlimited width.
  if (style & DT_CALCRECT) {
    SIZE size = MeasurePlainText(text, font, RectWidth(rc), style);
    rc.right = rc.left + size.cx;
    rc.bottom = rc.top + size.cy;
    return;
  }
  if (text.empty() || RectEmpty(rc))
    return;
  painter.save();
  painter.setFont(font);
  // Text colours without alpha are made opaque, 0x00FF0000 becoming 0xFFFF0000, unlike in
  // DrawColor, where they paint nothing.
  painter.setPen(ToQColor(color | (color >> 24 == 0 ? 0xFF000000 : 0)));
  painter.drawText(ToQRect(rc), QtFlags(style), Visible(text, font, RectWidth(rc), style));
  painter.restore();
}

} // namespace DuiLib
