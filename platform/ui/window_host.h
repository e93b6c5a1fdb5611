// The top-level QWidget behind a toolkit window: relays its size, keys and close requests
// to the window's procedure.
#pragma once

#include <ui/base.h>

#include <QPointer>
#include <QWidget>

namespace DuiLib {

class CWindowWnd;

// The virtual-key code of a Qt key (0 when there is none).
WPARAM VirtualKeyOf(int qtKey);

class WindowHost : public QWidget {
public:
  WindowHost(CWindowWnd *window, QWidget *owner);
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
  CWindowWnd *m_window;
  QPointer<QWidget> m_owner;
};

} // namespace DuiLib
