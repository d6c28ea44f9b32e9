/*
 * Fakes key presses at the X server through XTest, so they reach whichever window has the keyboard
 * focus; text is sent as one full press and release per char, with modifiers wrapped around the
 * key.
 */
#include "shell/gtk/x_keyboard.h"

#include <gtest/gtest.h>

#include "shell/gtk/window_test_support.h"

// Last: Xlib's macros (Status among them) would rename the program's own names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace quirlo::window_testing {
namespace {

Display* x_display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

void key(KeyCode code, bool down) {
  XTestFakeKeyEvent(x_display(), code, down ? True : False, CurrentTime);
  // Xlib buffers requests, so without a flush the event could wait unsent.
  XFlush(x_display());
}

}  // namespace

void press_key(unsigned long symbol, bool control) {
  const KeyCode code = XKeysymToKeycode(x_display(), symbol);
  ASSERT_NE(code, 0) << "no key for " << symbol;
  // Shift is held when the key's unshifted symbol differs: 'A' finds the key whose plain symbol is
  // 'a'.
  const bool shift = XkbKeycodeToKeysym(x_display(), code, 0, 0) != symbol;
  const KeyCode shift_key = XKeysymToKeycode(x_display(), XK_Shift_L);
  const KeyCode control_key = XKeysymToKeycode(x_display(), XK_Control_L);
  if (control) key(control_key, true);
  if (shift) key(shift_key, true);
  key(code, true);
  key(code, false);
  if (shift) key(shift_key, false);
  if (control) key(control_key, false);
}

void type_text(const std::string& text, std::chrono::milliseconds pace) {
  for (char letter : text) {
    // Latin-1 codes equal their keysyms; the cast stops bytes above 127 from sign-extending.
    press_key(static_cast<unsigned char>(letter));
    if (pace.count() == 0) continue;
    const auto next = std::chrono::steady_clock::now() + pace;
    spin_until([&] { return std::chrono::steady_clock::now() >= next; });
  }
}

}  // namespace quirlo::window_testing
