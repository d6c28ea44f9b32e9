// What the desktop-window tests share: turning the GTK loop until a page answers, and handing a
// window's calls to a real dispatcher.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dispatch/dispatcher.h"
#include "shell/gtk/gtk_shell.h"

namespace quirlo::testing {

// Turns the loop until the condition holds; false when it never does (within a minute).
bool spin_until(const std::function<bool()>& condition);
// Runs a script body in a window and turns the loop until it answers.
Result<Json> page_value(GtkShell& shell, const std::string& label, const std::string& body);
// Polls a script until it answers something other than null.
Json wait_for_value(GtkShell& shell, const std::string& label, const std::string& body);
// The main window as the application opens it.
WindowSpec main_window();
// Hands the window's calls to the dispatcher, as the application does; `names` records them.
PageCallHandler dispatch_calls(Dispatcher& dispatcher, std::vector<std::string>* names = nullptr);

}  // namespace quirlo::testing
