/*
 * Measures a line of text with Qt's font metrics, then paints it into an image of just that size.
 */
#include <control/labeltext.h>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

constexpr double kScreenDpi = 96.0;
// Chinese faces of the original labels are not installed here; this one is.
const char *const kCjkFallback = "WenQuanYi Micro Hei";

} // namespace

QImage RenderLabelText(const std::string &text, const std::string &face, int size, int style) {
  QFont font;
  font.setFamilies({QString::fromStdString(face), QString::fromLatin1(kCjkFallback)});
  // A point is 1/72 inch, so 12 points become 16 pixels. The floor of 1 is there because Qt
  // rejects a pixel size of 0 or less.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(size * kScreenDpi / 72.0))));
  font.setBold(style & 1);
  font.setItalic(style & 2);
  font.setStyleStrategy(QFont::PreferAntialias);

  const QString line = QString::fromStdString(text);
  QFontMetricsF metrics(font);
  const int width = static_cast<int>(metrics.horizontalAdvance(line));
  const int height = static_cast<int>(metrics.height());
  // Empty text has no advance width, so the caller gets a null image.
  if (width <= 0 || height <= 0)
    return {};
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(font);
  painter.setPen(Qt::black);
  // drawText takes the baseline, so the ascent moves the glyph tops to the image's upper edge.
  painter.drawText(QPointF(0, metrics.ascent()), line);
  return image;
}
