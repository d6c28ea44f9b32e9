// The main window under a window manager: one set of window buttons (the page's own, with no
// title bar of the manager's above the window), the manager still moves and resizes it, and the
// page's tooltips stay off what they open.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/window_test_support.h"

// Last: Xlib's macros (Status among them) would rename the program's own names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace quirlo {
namespace {

using window_testing::dispatch_calls;
using window_testing::main_window;
using window_testing::page_value;
using window_testing::spin_until;
using window_testing::wait_for_value;

// The shown toplevel holding a web view.
GtkWidget* shown_page_window() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* widget = GTK_WIDGET(item->data);
    if (GTK_IS_BIN(widget) && gtk_widget_get_mapped(widget) &&
        WEBKIT_IS_WEB_VIEW(gtk_bin_get_child(GTK_BIN(widget))))
      found = widget;
  }
  g_list_free(windows);
  return found;
}

Display* x_display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// The frame the window manager put around the window (left, right, top, bottom), once it has.
std::optional<std::vector<long>> frame_extents(GtkWidget* window) {
  Window xid = GDK_WINDOW_XID(gtk_widget_get_window(window));
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(x_display(), xid, XInternAtom(x_display(), "_NET_FRAME_EXTENTS", False), 0,
                         4, False, XA_CARDINAL, &type, &format, &count, &left, &data) != Success)
    return std::nullopt;
  std::optional<std::vector<long>> extents;
  if (type == XA_CARDINAL && format == 32 && count == 4) {
    const long* values = reinterpret_cast<const long*>(data);
    extents = std::vector<long>(values, values + 4);
  }
  if (data != nullptr) XFree(data);
  return extents;
}

struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Where the window is on the screen, asked of the X server.
Box screen_box(GtkWidget* window) {
  GdkWindow* surface = gtk_widget_get_window(window);
  Box box;
  gdk_window_get_origin(surface, &box.x, &box.y);
  box.width = gdk_window_get_width(surface);
  box.height = gdk_window_get_height(surface);
  return box;
}

using WindowFrameTest = window_testing::WindowTest;

TEST_F(WindowFrameTest, OneSetOfButtonsAndTheManagerStillMovesAndResizesTheWindow) {
  window_testing::ServedWorkspace served;
  auto made = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(made.ok());
  GtkShell& shell = **made;
  ASSERT_TRUE(shell.create_window(main_window()).ok());
  EXPECT_EQ(wait_for_value(shell, "main", "return document.querySelector('.nb-winctl') && true;"),
            true);
  GtkWidget* window = shown_page_window();
  ASSERT_NE(window, nullptr);

  // Managed, with at most a border: no title bar of the manager's above the page's own buttons.
  std::optional<std::vector<long>> extents;
  ASSERT_TRUE(spin_until([&] { return (extents = frame_extents(window)).has_value(); }));
  EXPECT_EQ((*extents)[2], (*extents)[0]) << "a title bar of " << (*extents)[2] << " px";
  EXPECT_LE((*extents)[2], 2);

  // Still the manager's to move and resize.
  const Box before = screen_box(window);
  gtk_window_move(GTK_WINDOW(window), before.x + 60, before.y + 40);
  EXPECT_TRUE(spin_until([&] {
    const Box now = screen_box(window);
    return now.x > before.x + 30 && now.y > before.y + 20;
  }));
  gtk_window_resize(GTK_WINDOW(window), 1000, 700);
  EXPECT_TRUE(spin_until([&] {
    const Box now = screen_box(window);
    return now.width < before.width && now.height < before.height;
  }));
}

// The pointer, moved and pressed through the X server as a user's is.
void pointer_to(int x, int y) {
  XTestFakeMotionEvent(x_display(), -1, x, y, CurrentTime);
  XFlush(x_display());
}

void left_button(bool down) {
  XTestFakeButtonEvent(x_display(), 1, down ? True : False, CurrentTime);
  XFlush(x_display());
}

struct Point {
  int x = 0;
  int y = 0;
};

// Where a point of the page ({x, y} in its CSS pixels) is on the screen.
Point on_screen(GtkWidget* window, const Json& point) {
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
  int view_x = 0;
  int view_y = 0;
  gtk_widget_translate_coordinates(view, window, 0, 0, &view_x, &view_y);
  const Box box = screen_box(window);
  return {box.x + view_x + point["x"].get<int>(), box.y + view_y + point["y"].get<int>()};
}

// The centre of the first element of a selector, once there is one.
Point centre_of(GtkShell& shell, GtkWidget* window, const std::string& selector) {
  const Json point =
      wait_for_value(shell, "main", "const found = document.querySelector('" + selector + R"js(');
    if (!found) return null;
    const box = found.getBoundingClientRect();
    return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
  )js");
  return on_screen(window, point);
}

// A point of the page's top bar on no control of its own, once the bar shows.
Point title_area_point(GtkShell& shell, GtkWidget* window) {
  const Json point = wait_for_value(shell, "main", R"js(
    const bar = document.querySelector(".nb-topbar");
    if (!bar) return null;
    const box = bar.getBoundingClientRect();
    const y = Math.round(box.top + box.height / 2);
    for (let x = Math.round(box.right) - 2; x > box.left; x -= 4) {
      const hit = document.elementFromPoint(x, y);
      if (hit && bar.contains(hit) && !hit.closest("button, a, input, [role='button']"))
        return { x, y };
    }
    return null;
  )js");
  return on_screen(window, point);
}

// Releases the left button when the test ends, whatever it checked.
struct ButtonReleased {
  ~ButtonReleased() { left_button(false); }
};

TEST_F(WindowFrameTest, ThePointerMovedAtOnceAfterAPressOnTheTitleAreaMovesTheWindow) {
  window_testing::ServedWorkspace served;
  auto made = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(made.ok());
  GtkShell& shell = **made;
  ASSERT_TRUE(shell.create_window(main_window()).ok());
  GtkWidget* window = nullptr;
  ASSERT_TRUE(spin_until([&] { return (window = shown_page_window()) != nullptr; }));
  ASSERT_TRUE(spin_until([&] { return gtk_window_is_active(GTK_WINDOW(window)) != 0; }));
  const Point grip = title_area_point(shell, window);
  const Box before = screen_box(window);

  // Pressed and moved before the page has asked the shell for the move: the window follows the
  // whole motion from the press, as the manager sees the pointer move on.
  constexpr int kRight = 120;
  constexpr int kDown = 80;
  pointer_to(grip.x, grip.y);
  ButtonReleased released;
  left_button(true);
  pointer_to(grip.x + kRight, grip.y + kDown);
  int nudge = 0;
  EXPECT_TRUE(spin_until([&] {
    const Box now = screen_box(window);
    if (std::abs(now.x - before.x - kRight) <= 3 && std::abs(now.y - before.y - kDown) <= 3)
      return true;
    nudge = 1 - nudge;
    pointer_to(grip.x + kRight + nudge, grip.y + kDown);
    return false;
  })) << "moved by "
      << screen_box(window).x - before.x << ", " << screen_box(window).y - before.y;
}

// A tooltip window of this process on the screen.
bool tooltip_shown() {
  bool shown = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (gtk_window_get_type_hint(GTK_WINDOW(item->data)) == GDK_WINDOW_TYPE_HINT_TOOLTIP &&
        gtk_widget_get_mapped(GTK_WIDGET(item->data)))
      shown = true;
  }
  g_list_free(windows);
  return shown;
}

// Hovers the first element of a selector until its tooltip shows, and answers where. GTK asks for
// a tooltip once, after the pointer rests; on a busy machine the page may not yet have named it
// then, or its layout may still move the element, so the pointer goes to the element's centre
// again (a pixel aside, for a fresh motion) each time a rest passes without one.
std::optional<Point> hover_until_tooltip(GtkShell& shell, GtkWidget* window,
                                         const std::string& selector) {
  Point at;
  auto last_move = std::chrono::steady_clock::time_point();
  int nudge = 0;
  const bool shown = spin_until([&] {
    if (tooltip_shown()) return true;
    if (std::chrono::steady_clock::now() - last_move > std::chrono::seconds(2)) {
      at = centre_of(shell, window, selector);
      nudge = 1 - nudge;
      pointer_to(at.x + nudge, at.y);
      last_move = std::chrono::steady_clock::now();
    }
    return false;
  });
  if (!shown) return std::nullopt;
  return Point{at.x + nudge, at.y};
}

TEST_F(WindowFrameTest, AButtonsTooltipLeavesWhenItsMenuOpensAndWhenADialogTakesTheFocus) {
  window_testing::ServedWorkspace served;
  const std::string page_id = served.workspace.add_page("提示页面");
  auto made = make_gtk_shell(dispatch_calls(served.dispatcher));
  ASSERT_TRUE(made.ok());
  GtkShell& shell = **made;
  ASSERT_TRUE(shell.create_window(main_window()).ok());
  const std::string row = "[data-page-row-id=\"" + page_id + "\"]";
  ASSERT_EQ(wait_for_value(shell, "main", "const row = document.querySelector('" + row + R"js(');
    if (!row || !document.querySelector(".nb-page-menu-btn")) return null;
    if (!document.querySelector(".nb-page-title")) row.click();
    return document.querySelector(".nb-page-title") ? true : null;
  )js"),
            true);
  GtkWidget* window = shown_page_window();
  ASSERT_NE(window, nullptr);
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
  ASSERT_TRUE(spin_until([&] { return gtk_window_is_active(GTK_WINDOW(window)) != 0; }));
  ASSERT_TRUE(page_value(shell, "main", R"js(
    addEventListener("mousemove", (event) => { window.lastMove = [event.clientX, event.clientY]; });
    return true;
  )js")
                  .ok());

  // Hovered, the page menu's button shows its tooltip; clicked, the menu opens and the pointer
  // stirs on the button: no tooltip is left to cover the menu.
  const std::optional<Point> button = hover_until_tooltip(shell, window, ".nb-page-menu-btn");
  ASSERT_TRUE(button) << "no tooltip over the page menu's button";
  left_button(true);
  left_button(false);
  ASSERT_EQ(
      wait_for_value(shell, "main", "return document.querySelector('.nb-page-menu') && true;"),
      true);
  pointer_to(button->x + 1, button->y);
  EXPECT_TRUE(wait_for_value(shell, "main", "return window.lastMove || null;").is_array());
  EXPECT_TRUE(spin_until([&] { return !gtk_widget_get_has_tooltip(view) && !tooltip_shown(); }));

  // A tooltip shown when a dialog takes the focus goes.
  left_button(true);
  left_button(false);
  ASSERT_EQ(wait_for_value(shell, "main",
                           "return document.querySelector('.nb-page-menu') ? null : true;"),
            true);
  ASSERT_TRUE(hover_until_tooltip(shell, window, ".nb-fav-btn")) << "no tooltip over the favourite";
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                                             GTK_BUTTONS_CLOSE, "打印");
  gtk_widget_show(dialog);
  EXPECT_TRUE(spin_until([&] { return gtk_window_is_active(GTK_WINDOW(window)) == 0; }));
  EXPECT_TRUE(spin_until([] { return !tooltip_shown(); }));
  gtk_widget_destroy(dialog);
}

}  // namespace
}  // namespace quirlo
