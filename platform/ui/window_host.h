// The top-level QWidget behind a toolkit window: relays its size, keys and close requests
// to the window's procedure.
#pragma once

#include <ui/base.h>

#include <QPointer>
#include <QWidget>

#include <optional>

class QMouseEvent;

namespace DuiLib {

class CWindowWnd;

// The virtual-key code of a Qt key (0 when there is none).
WPARAM VirtualKeyOf(int qtKey);

class WindowHost : public QWidget {
public:
  // A child host is a plain widget inside its owner's; any other is a frameless top level,
  // a pop-up when asked.
  WindowHost(CWindowWnd *window, QWidget *owner, bool child = false, bool popup = false);
  void Detach() { m_window = nullptr; }
  // The owner window's widget: not the Qt parent, since disabling an owner while a modal
  // window runs must not disable the modal window with it.
  QWidget *Owner() const { return m_owner; }

protected:
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;
  void childEvent(QChildEvent *event) override;

private:
  // Mouse input anywhere in this window: a press on the caption or a sizebox border moves
  // or resizes it, through the window system when it can, else by following the pointer.
  bool FilterMouse(QWidget *target, QMouseEvent *event);

  CWindowWnd *m_window;
  QPointer<QWidget> m_owner;
  bool m_popup = false;
  struct Drag {
    LRESULT hit = 0; // HTCAPTION or a border
    QPoint startPointer;
    QRect startGeometry;
  };
  std::optional<Drag> m_drag;
};

} // namespace DuiLib
