// The desktop shell (GTK windows holding WebKit views, tray, shortcuts, dialogs) is a module
// beside the executable, opened only when a window is made: a serving process never maps those
// libraries. This header is all the rest of the program sees of it.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace quirlo {

// A shell that owns windows and runs their event loop on the thread that made it.
class WindowShell : public Shell {
 public:
  // Runs until quit() or until the last window has closed; returns the exit code.
  virtual int run() = 0;
};

// The module's entry points; call them on the thread that is to run the loop.
struct DesktopModule {
  bool (*available)();  // opens the display; false when none can be opened
  Result<std::unique_ptr<WindowShell>> (*make_shell)(PageCallHandler handler);
};

inline constexpr const char* kDesktopModuleFile = "quirlo-desktop.so";
// The symbol the module exports; it answers null to a program of another build.
inline constexpr const char* kDesktopModuleEntry = "quirlo_desktop_module";
using DesktopModuleEntry = const DesktopModule* (*)(const char* build_id);

// Where the module is looked for, in order: beside the executable (the build tree), then in
// ../lib/quirlo beside its folder (an installed layout).
std::vector<std::filesystem::path> desktop_module_paths(const std::filesystem::path& executable);

// Opens the module once per process and keeps it open. The error names each file tried and why
// it could not be used.
Result<const DesktopModule*> open_desktop_module(const std::filesystem::path& executable);

}  // namespace quirlo
