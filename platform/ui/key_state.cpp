/*
 * Reports modifier keys and mouse buttons as up or down. Modifiers come from Qt; buttons come from
 * the scripted function when one is set, otherwise from Qt.
 */
#include <ui/key_state.h>

#include <QGuiApplication>

#include <utility>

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
  // As a short, 0x8000 is negative, so callers may test the bit or the sign.
  return (QGuiApplication::keyboardModifiers() & modifier) ? static_cast<short>(0x8000) : 0;
}

namespace {

AsyncButtonState &ScriptedButtons() {
  static AsyncButtonState state;
  return state;
}

} // namespace

AsyncButtonState SetAsyncButtonState(AsyncButtonState state) {
  return std::exchange(ScriptedButtons(), std::move(state));
}

short GetAsyncKeyState(int nVirtKey) {
  if (nVirtKey != VK_LBUTTON && nVirtKey != VK_RBUTTON)
    return 0;
  bool down = false;
  // An empty function tests false, so setting one brings back the real buttons.
  if (const AsyncButtonState &scripted = ScriptedButtons())
    down = scripted(nVirtKey);
  else
    down = QGuiApplication::mouseButtons() &
           (nVirtKey == VK_LBUTTON ? Qt::LeftButton : Qt::RightButton);
  return down ? static_cast<short>(0x8000) : 0;
}
