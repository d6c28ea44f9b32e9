// The one symbol the desktop module exports; everything else in it stays local to the module.
#include <cstring>

#include "shell/desktop_module.h"
#include "shell/gtk/gtk_shell.h"

namespace quirlo {
namespace {

Result<std::unique_ptr<WindowShell>> make_window_shell(PageCallHandler handler) {
  Result<std::unique_ptr<GtkShell>> made = make_gtk_shell(std::move(handler));
  if (!made.ok()) return std::move(made).error();
  return std::unique_ptr<WindowShell>(std::move(*made));
}

const DesktopModule kModule{desktop_available, make_window_shell};

}  // namespace
}  // namespace quirlo

// Types cross between the program and the module, so both must come from one build.
extern "C" __attribute__((visibility("default"))) const quirlo::DesktopModule*
quirlo_desktop_module(const char* build_id) {
  return std::strcmp(build_id, QUIRLO_BUILD_ID) == 0 ? &quirlo::kModule : nullptr;
}
