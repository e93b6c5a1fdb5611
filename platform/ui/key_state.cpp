#include <ui/key_state.h>

#include <QGuiApplication>

short GetKeyState(int nVirtKey) {
  Qt::KeyboardModifier modifier;
  switch (nVirtKey) {
  case VK_SHIFT:
    modifier = Qt::ShiftModifier;
    break;
  case VK_CONTROL:
    modifier = Qt::ControlModifier;
    break;
  case VK_MENU:
    modifier = Qt::AltModifier;
    break;
  default:
    return 0;
  }
  return (QGuiApplication::keyboardModifiers() & modifier) ? static_cast<short>(0x8000) : 0;
}
