// What the desktop window tests share: turning the loop until a page answers, the main window's
// record, and handing the window's calls to a dispatcher.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dispatch/dispatcher.h"
#include "shell/gtk/gtk_shell.h"

namespace quirlo::window_testing {

// Turns the loop until the condition holds; false when it never does.
bool spin_until(const std::function<bool()>& condition);

// Runs a script in the window's page and waits for its answer.
Result<Json> page_value(GtkShell& shell, const std::string& label, const std::string& body);

// Polls a script until it answers something other than null.
Json wait_for_value(GtkShell& shell, const std::string& label, const std::string& body);

WindowSpec main_window();

// Hands the window's calls to the dispatcher, as the application does; `names` records them.
PageCallHandler dispatch_calls(Dispatcher& dispatcher, std::vector<std::string>* names = nullptr);

}  // namespace quirlo::window_testing
