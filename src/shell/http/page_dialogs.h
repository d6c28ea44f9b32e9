// File dialogs behind a browser. A choice of a file or folder is shown by the page as an in-page
// chooser over this machine's file system, which it browses through list(); an export's save is
// written into a private folder of this process and reaches the browser as a download.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/main_executor.h"
#include "shell/shell.h"
#include "util/error.h"
#include "util/json.h"

namespace quirlo {

class PageDialogs {
 public:
  // `publish` sends an event to every page; `downloads` is the folder that holds exports until
  // they are downloaded (made on first use, removed with this object).
  PageDialogs(std::function<void(const std::string&, const Json&)> publish,
              std::filesystem::path downloads);
  ~PageDialogs();
  PageDialogs(const PageDialogs&) = delete;
  PageDialogs& operator=(const PageDialogs&) = delete;

  // Called on the main executor's thread. An export's save answers at once with a fresh path in
  // the downloads folder; any other dialog is sent to the pages as "shell:dialog" and waited for
  // while `main` goes on running other tasks. Nothing when cancelled or stopped.
  std::optional<std::string> run(const DialogRequest& request, MainExecutor& main);
  // Cancels every open dialog and every later one, and removes the downloads folder.
  void stop(MainExecutor& main);

  // The open dialogs, as "shell:dialog" sends them (for a page opened after they were).
  Json open_dialogs();
  // The answer to an open dialog: an absolute path, or null to cancel.
  Status answer(const std::string& id, const Json& path, MainExecutor& main);
  // The folders and files of a folder, for an open dialog's chooser.
  Result<Json> list(const std::string& id, const std::string& folder);

  const std::filesystem::path& downloads() const { return downloads_; }
  // The files an export wrote for one download, the answered path first; empty when the path
  // is not one this object handed out.
  std::vector<std::filesystem::path> download_files(const std::string& path);
  // A file of download_files() that has been sent: removed, with its folder once empty.
  void downloaded(const std::filesystem::path& file);

 private:
  struct Open {
    Json event;
    bool answered = false;
    std::optional<std::string> path;
  };

  std::optional<std::string> new_download(const DialogRequest& request);
  bool is_open(const std::string& id);
  void remove_downloads();

  std::function<void(const std::string&, const Json&)> publish_;
  const std::filesystem::path downloads_;
  std::mutex mutex_;
  bool stopped_ = false;
  bool made_downloads_ = false;
  std::map<std::string, Open> open_;
  std::vector<std::filesystem::path> export_folders_;
};

}  // namespace quirlo
