// The application's place in the desktop's file handling, the freedesktop way:
//   open-with registration  -> a desktop entry "com.orvik.vorpendesktop.desktop" in
//                              $XDG_DATA_HOME/applications listing the Markdown types
//   context-menu entry      -> the same entry: file managers offer it in their "Open With" menu
//   default Markdown handler -> `xdg-mime default <entry> text/markdown`, read back with
//                              `xdg-mime query default text/markdown`
//   registered program      -> the program of the entry's Exec line
#pragma once

#include <filesystem>
#include <string>

#include "dispatch/dispatcher.h"
#include "dispatch/state_registry.h"
#include "util/json.h"

namespace quirlo {

inline constexpr const char* kDesktopEntryName = "com.orvik.vorpendesktop.desktop";

struct DesktopIntegration {
  std::filesystem::path applications_dir;  // where the desktop entry goes
  std::filesystem::path executable;        // this program; empty when unknown
  std::string xdg_mime = "xdg-mime";       // looked up on PATH when not absolute
};

// $XDG_DATA_HOME/applications (when absolute, else ~/.local/share/applications).
DesktopIntegration desktop_integration_for(const std::filesystem::path& executable);

// The ShellIntegrationStatus record.
Json shell_integration_status(const DesktopIntegration& desktop);

// get_shell_integration_status, register_shell_integration, unregister_shell_integration and
// prompt_default_md_association. The setting winShellIntegration goes to the Database of
// `states` when it is registered; a failed write is ignored.
void register_shell_integration_commands(Dispatcher& dispatcher, const StateRegistry& states,
                                         DesktopIntegration desktop);

}  // namespace quirlo
