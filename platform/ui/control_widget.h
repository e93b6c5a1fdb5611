// The QWidget behind a control: paints it and turns Qt's mouse input into toolkit events.
#pragma once

#include <QWidget>

namespace DuiLib {

class CControlUI;

// Whether Qt should let the pointer through the control's widget: a control without mouse
// input does, but a container keeps the widget so that its children still take the mouse
// (its own input goes on to its parent's widget, see ControlWidget).
bool IsMouseTransparent(CControlUI *control);

class ControlWidget : public QWidget {
public:
  explicit ControlWidget(CControlUI *control);
  // The control is going away; the widget stays inert until Qt deletes it.
  void Detach() { m_control = nullptr; }
  CControlUI *Control() const { return m_control; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void enterEvent(QEnterEvent *event) override;
  void leaveEvent(QEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;

private:
  // The control takes no mouse input of its own: the event goes on to the parent widget.
  bool PassesMouse() const;

  CControlUI *m_control;
};

} // namespace DuiLib
