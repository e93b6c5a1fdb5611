/*
 * Hands out cursor handles that point at static records, and puts a chosen shape on the widget
 * that holds the mouse or else lies under the pointer. Since the records are static, a handle
 * stays valid for the whole run and must not be freed.
 */
#include <ui/cursor.h>

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include <cstdint>

struct HCURSOR__ {
  Qt::CursorShape shape;
};

namespace {

HCURSOR__ g_arrow{Qt::ArrowCursor};
HCURSOR__ g_sizeNwse{Qt::SizeFDiagCursor};
HCURSOR__ g_sizeAll{Qt::SizeAllCursor};
HCURSOR g_current = nullptr; // only the UI thread sets cursors

} // namespace

HCURSOR LoadCursor(void *, LPCSTR id) {
  // The ids are numbers cast to pointers, so they are compared by value and must never be read as
  // strings.
  if (id == IDC_ARROW)
    return &g_arrow;
  if (id == IDC_SIZENWSE)
    return &g_sizeNwse;
  if (id == IDC_SIZEALL)
    return &g_sizeAll;
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous = g_current;
  g_current = cursor;
  // A null cursor is still recorded as the current one, but no widget changes its shape.
  if (!cursor || !QApplication::instance())
    return previous;
  QWidget *widget = QWidget::mouseGrabber();
  if (!widget)
    widget = QApplication::widgetAt(QCursor::pos());
  if (widget)
    widget->setCursor(QCursor(cursor->shape));
  return previous;
}
