/*
 * Registers the program with a freedesktop desktop as a Markdown opener, undoes that, and reports
 * the current state. The state lives outside the process, in the desktop entry file and in what
 * xdg-mime answers, so a status reads both afresh instead of caching them. The three changing
 * commands share one path: apply the change, read the status back, then record the choice in the
 * settings. A failed change stops that path early, so neither a status nor a setting follows it.
 * Writing and reading the Exec line are inverse operations and must be changed together.
 */
#include "app/dialogs/shell_integration.h"

#include <cstdlib>
#include <optional>

#include "db/database.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/program.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr const char* kMarkdownType = "text/markdown";
// Limits both the query and the change, as each waits for the xdg-mime process.
constexpr auto kProgramTime = std::chrono::seconds(10);

std::filesystem::path entry_path(const DesktopIntegration& desktop) {
  return desktop.applications_dir / kDesktopEntryName;
}

// A program path as the first argument of an Exec line: quoted, with the four characters that
// are special inside quotes escaped, then every backslash doubled for the string value, and
// "%" written "%%" so it is no field code.
Result<std::string> exec_argument(const std::string& program) {
  // For /a$b% the first pass gives "/a\$b%%" with its quotes, and the second doubles the backslash
  // to give "/a\\$b%%".
  std::string quoted = "\"";
  for (char c : program) {
    // A newline in the path would end the Exec line early. The cast keeps UTF-8 bytes from 0x80 up
    // out of this test, since a signed char would make them negative.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return AppError::plain("the program path cannot be written into a desktop entry");
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c == '%' ? "%%" : std::string(1, c);
  }
  quoted += '"';
  std::string value;
  // This has to follow the quoting pass, because the backslashes added there need doubling too;
  // one backslash in the path ends up as four.
  for (char c : quoted) value += c == '\\' ? "\\\\" : std::string(1, c);
  return value;
}

// The program of an Exec value written by exec_argument (or any unquoted first word).
std::string exec_program(std::string_view value) {
  // Undoes exec_argument in reverse order: string escapes, then quoting, then "%%". The value
  // "/a\\$b%%" %F turns into "/a\$b%%" %F, then /a$b%%, then /a$b%.
  std::string unescaped;  // string-value escapes
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      char next = value[++i];
      unescaped += next == 's'   ? ' '
                   : next == 'n' ? '\n'
                   : next == 't' ? '\t'
                   : next == 'r' ? '\r'
                                 : next;
    } else {
      unescaped += value[i];
    }
  }
  std::string program;
  if (!unescaped.empty() && unescaped[0] == '"') {
    // Stops at the closing quote, which leaves out the " %F" that follows it.
    for (size_t i = 1; i < unescaped.size() && unescaped[i] != '"'; ++i) {
      // Steps over the backslash so that an escaped quote is taken as part of the path and does
      // not end it.
      if (unescaped[i] == '\\' && i + 1 < unescaped.size()) ++i;
      program += unescaped[i];
    }
  } else {
    // Without a space, find gives npos and substr takes the whole value.
    program = unescaped.substr(0, unescaped.find(' '));
  }
  std::string result;  // "%%" is a literal "%"
  // Skips the second sign of each pair, so "100%%" becomes "100%" and a single "%" stays as it is.
  for (size_t i = 0; i < program.size(); ++i) {
    result += program[i];
    if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
  }
  return result;
}

// The program the installed entry starts, when there is an entry of ours.
std::optional<std::string> registered_program(const DesktopIntegration& desktop) {
  Result<std::string> text = read_file(entry_path(desktop), 1 << 20);
  // An entry that is missing or cannot be read counts as not registered.
  if (!text.ok()) return std::nullopt;
  size_t start = 0;
  bool in_main_group = false;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    // The last line may lack a newline; it then ends where the text does.
    if (end == std::string::npos) end = text->size();
    std::string_view line = std::string_view(*text).substr(start, end - start);
    // Other groups, such as desktop actions, can have Exec lines of their own, and those must not
    // be taken for the program.
    if (line.starts_with("[")) in_main_group = line == "[Desktop Entry]";
    if (in_main_group && line.starts_with("Exec=")) return exec_program(line.substr(5));
    start = end + 1;
  }
  // The entry exists but names no program. The empty string keeps it apart from nullopt, so the
  // status still says registered while the paths do not match.
  return std::string();
}

Status write_desktop_entry(const DesktopIntegration& desktop) {
  // Without a path the entry would have no program to start, so nothing is written.
  if (desktop.executable.empty()) return AppError::plain("the program's own path is unknown");
  std::string exec = TRY(exec_argument(desktop.executable.string()));
  std::error_code error;
  std::filesystem::create_directories(desktop.applications_dir, error);
  if (error) return io_error(error);
  // The whole entry is written anew, so registering again after the program has moved updates its
  // path. %F stays outside the quoted argument, where it is a field code for the opened files.
  return write_file_atomic(entry_path(desktop),
                           "[Desktop Entry]\n"
                           "Type=Application\n"
                           "Name=Quirlo\n"
                           "Exec=" +
                               exec +
                               " %F\n"
                               "Terminal=false\n"
                               "MimeType=text/markdown;text/x-markdown;\n"
                               "StartupWMClass=quirlo\n");
}

// Removing an entry that is not there sets no error, so unregistering twice succeeds.
Status remove_desktop_entry(const DesktopIntegration& desktop) {
  std::error_code error;
  std::filesystem::remove(entry_path(desktop), error);
  if (error) return io_error(error);
  return {};
}

// The desktop entry that opens Markdown files now, when xdg-mime can tell.
std::optional<std::string> default_markdown_handler(const DesktopIntegration& desktop) {
  Result<ProgramResult> ran =
      run_program({desktop.xdg_mime, "query", "default", kMarkdownType}, kProgramTime);
  // A run that could not be made or that exits with a failure means the handler is unknown, which
  // the status shows as null instead of failing.
  if (!ran.ok() || ran->exit_code != 0) return std::nullopt;
  std::string_view answer = trim_white_space(ran->output);
  if (answer.empty()) return std::nullopt;
  return lossy_utf8(answer);
}

// The entry is written first because the default is set by its file name. If xdg-mime then fails,
// the written entry remains.
Status make_default_markdown_handler(const DesktopIntegration& desktop) {
  TRY_STATUS(write_desktop_entry(desktop));
  ProgramResult ran = TRY(
      run_program({desktop.xdg_mime, "default", kDesktopEntryName, kMarkdownType}, kProgramTime));
  if (ran.timed_out) return AppError::plain("xdg-mime did not finish in time");
  if (ran.exit_code == 0) return {};
  // Error output is preferred as the explanation, and ordinary output is used when there is none.
  // Exit status 3 with "no desktop database" reads "xdg-mime failed (exit status 3): no desktop
  // database".
  std::string said = lossy_utf8(trim_white_space(ran.errors.empty() ? ran.output : ran.errors));
  return AppError::plain("xdg-mime failed (exit status " + std::to_string(ran.exit_code) + ")" +
                         (said.empty() ? "" : ": " + said));
}

Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// Looks the Database up at the time of the call, so one registered after the commands is still
// found; without one this does nothing.
void record_choice(const StateRegistry& states, std::string_view value) {
  if (Database* db = states.find<Database>())
    (void)write_setting(*db, "winShellIntegration", value);
}

}  // namespace

DesktopIntegration desktop_integration_for(const std::filesystem::path& executable) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path data;
  // An empty value is not absolute either, so it falls back to the home folder like an unset one.
  if (data_home != nullptr && std::filesystem::path(data_home).is_absolute()) {
    data = data_home;
  } else {
    data = std::filesystem::path(home ? home : "") / ".local" / "share";
  }
  return DesktopIntegration{data / "applications", executable};
}

Json shell_integration_status(const DesktopIntegration& desktop) {
  std::string current = desktop.executable.empty() ? "" : path_text(desktop.executable);
  std::optional<std::string> registered = registered_program(desktop);
  std::optional<std::string> handler = default_markdown_handler(desktop);
  Json status = Json::object();
  status["supported"] = true;
  // Both flags come from the one entry, so they cannot differ.
  status["contextMenuRegistered"] = registered.has_value();
  status["openWithRegistered"] = registered.has_value();
  // An unknown handler is an empty optional, which compares unequal to the name and gives false.
  status["isDefaultMdHandler"] = handler == kDesktopEntryName;
  status["currentExePath"] = current;
  status["registeredExePath"] = text_or_null(registered);
  // False when the entry starts a copy of the program at another path, or when either path is
  // unknown.
  status["pathMatchesCurrentExe"] = registered && !current.empty() && *registered == current;
  status["currentUserChoiceProgId"] = text_or_null(handler);
  return status;
}

void register_shell_integration_commands(Dispatcher& dispatcher, const StateRegistry& states,
                                         DesktopIntegration desktop) {
  // The four handlers share one constant copy. The registry is held by reference instead and must
  // outlive them.
  auto shared = std::make_shared<const DesktopIntegration>(std::move(desktop));
  (void)dispatcher.handle("get_shell_integration_status", [shared](CommandCall&) -> Result<Json> {
    return shell_integration_status(*shared);
  });
  // One row per changing command: its name, the function that does the work and the setting value
  // recorded on success.
  struct Change {
    const char* command;
    Status (*apply)(const DesktopIntegration&);
    const char* setting;
  };
  for (Change change :
       {Change{"register_shell_integration", write_desktop_entry, "enabled"},
        Change{"unregister_shell_integration", remove_desktop_entry, "disabled"},
        Change{"prompt_default_md_association", make_default_markdown_handler, "enabled"}}) {
    (void)dispatcher.handle(change.command,
                            [shared, &states, change](CommandCall&) -> Result<Json> {
                              // A failure returns here, before the setting is touched, so the
                              // recorded choice keeps its last value.
                              TRY_STATUS(change.apply(*shared));
                              // Read after the change, so the reply shows its effect.
                              Json status = shell_integration_status(*shared);
                              record_choice(states, change.setting);
                              return status;
                            });
  }
}

}  // namespace quirlo
