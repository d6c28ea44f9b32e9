/*
 * Carries a dialog from a pool thread to the main thread and back, and prepares the paths and
 * names that dialogs use. run_dialog_routine queues a task holding the only sending end of a
 * promise, then blocks on its future; the task either sends the routine's result or, when dropped,
 * closes the channel with an error. dialog_reply turns that outcome into JSON. The remaining
 * functions work on path text and touch the disk only to test for folders.
 */
#include <filesystem>
#include <future>
#include <memory>

#include "app/dialogs/dialogs.h"
#include "util/files.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

// The sending end of a single-use channel: whoever drops it unsent closes the channel.
class DialogSender {
 public:
  explicit DialogSender(std::shared_ptr<std::promise<DialogOutcome>> promise)
      : promise_(std::move(promise)) {}
  // Two copies would share one promise, and fulfilling a std::promise twice throws.
  DialogSender(const DialogSender&) = delete;
  DialogSender& operator=(const DialogSender&) = delete;
  // Runs on whichever thread drops the last reference, and wakes the waiting thread with an error
  // so that it does not block forever.
  ~DialogSender() {
    if (!sent_) {
      promise_->set_value(
          AppError::plain("Dialog main-thread channel error: receiving on a closed channel"));
    }
  }

  void send(DialogOutcome outcome) {
    // Set first, so that the destructor does not try to fulfil the promise a second time.
    sent_ = true;
    promise_->set_value(std::move(outcome));
  }

 private:
  std::shared_ptr<std::promise<DialogOutcome>> promise_;
  bool sent_ = false;
};

// Bytes outside A to Z pass unchanged, so UTF-8 text is left intact and the locale plays no part.
char lower_ascii_char(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ascii_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii_char(a[i]) != lower_ascii_char(b[i])) return false;
  }
  return true;
}

// The extension of the last path component (trailing "/" ignored): the text after its last
// dot, unless that dot is its first character; "" for a component ending in a dot.
std::optional<std::string_view> path_extension(std::string_view name) {
  size_t end = name.find_last_not_of('/');
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view component = name.substr(0, end + 1);
  size_t slash = component.rfind('/');
  if (slash != std::string_view::npos) component = component.substr(slash + 1);
  // In ".." the last dot is at index 1, so the test below would not catch it and would report an
  // empty extension.
  if (component == "." || component == "..") return std::nullopt;
  size_t dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return component.substr(dot + 1);
}

}  // namespace

DialogOutcome run_dialog_routine(Shell& shell, std::function<DialogOutcome()> routine) {
  auto promise = std::make_shared<std::promise<DialogOutcome>>();
  std::future<DialogOutcome> result = promise->get_future();
  // Held by shared_ptr because std::function needs a copyable callable and DialogSender cannot be
  // copied.
  auto sender = std::make_shared<DialogSender>(std::move(promise));
  shell.run_on_main([sender, routine = std::move(routine)] { sender->send(routine()); });
  // Without this reset a dropped task would leave the promise alive here, and get() would never
  // return.
  sender.reset();  // from here on only the queued task holds the sending end
  return result.get();
}

Result<Json> dialog_reply(DialogOutcome outcome) {
  if (!outcome.ok()) return std::move(outcome).error();
  if (!outcome->has_value()) return Json(nullptr);
  // The first dereference opens the Result, the second the optional path inside it.
  return Json(**outcome);
}

std::string ensure_file_extension(std::string_view name, std::span<const std::string> allowed,
                                  std::string_view default_extension) {
  if (std::optional<std::string_view> extension = path_extension(name)) {
    for (const std::string& candidate : allowed) {
      if (same_ascii_folded(*extension, candidate)) return std::string(name);
    }
  }
  // Dots are stripped only from the end: "notes." becomes "notes.md", while "Report.docx" becomes
  // "Report.docx.md".
  std::string result(name);
  while (!result.empty() && result.back() == '.') result.pop_back();
  return result + "." + std::string(default_extension);
}

void set_dialog_start_folder(DialogRequest& request, const std::optional<std::string>& path) {
  if (!path) return;
  std::string_view trimmed = trim_white_space(*path);
  if (trimmed.empty()) return;
  std::filesystem::path folder(trimmed);
  if (quirlo::is_directory(folder)) {
    // Keeps the trimmed text as typed, so a trailing slash survives.
    request.start_folder = std::string(trimmed);
    return;
  }
  // The parent of "a/b/" is "a", as for "a/b".
  std::string_view without_slashes = trimmed.substr(0, trimmed.find_last_not_of('/') + 1);
  // For a path of slashes alone, find_last_not_of gives npos, npos + 1 wraps to 0, and the text is
  // empty.
  if (without_slashes.empty()) return;
  std::filesystem::path parent = std::filesystem::path(without_slashes).parent_path();
  // A bare relative name such as "a" has an empty parent and sets no start folder.
  if (!parent.empty() && quirlo::is_directory(parent)) request.start_folder = parent.string();
}

}  // namespace quirlo
