/*
 * Runs a file dialog in one of two ways. For a choice, run() stores an entry in open_, publishes
 * it to the pages and keeps the main executor going until answer() or stop() marks that entry
 * answered; run() then takes the path out and erases the entry. An export's save skips the pages:
 * new_download() hands out a path in a fresh folder, download_files() finds what was written
 * there, and downloaded() clears it away file by file. One mutex guards the open dialogs, the
 * export folders and both flags, and it is released before publishing, waiting or waking.
 */
#include "shell/http/page_dialogs.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "util/files.h"
#include "util/paths.h"
#include "util/random.h"

namespace quirlo {
namespace {

namespace fs = std::filesystem;

// These words are sent to the page and also read back by answer() to pick its check, so a change
// here must be made there too.
const char* kind_name(DialogRequest::Kind kind) {
  switch (kind) {
    case DialogRequest::Kind::PickFolder:
      return "folder";
    case DialogRequest::Kind::OpenFile:
      return "open";
    case DialogRequest::Kind::SaveFile:
      return "save";
  }
  return "open";
}

// Falls back from the requested folder to an absolute HOME and then to the root, so the chooser
// starts in a folder that exists even if the requested one is gone.
std::string start_folder(const DialogRequest& request) {
  if (request.start_folder && is_directory(*request.start_folder)) return *request.start_folder;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/' && is_directory(home)) return path_text(home);
  return "/";
}

// The offered name as one file name in the export's own folder.
std::string download_name(const std::optional<std::string>& offered) {
  // Slashes become underscores, so "../a.png" turns into ".._a.png" and cannot leave the folder.
  // Names that are empty or mean the folder itself or its parent become "export".
  std::string name = offered.value_or("");
  std::replace(name.begin(), name.end(), '/', '_');
  name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
  if (name.empty() || name == "." || name == "..") return "export";
  return name;
}

// The status is that of the entry itself, not of a link's target, so a symbolic link to a regular
// file does not count. A missing file gives false without throwing.
bool is_plain_file(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

}  // namespace

PageDialogs::PageDialogs(std::function<void(const std::string&, const Json&)> publish,
                         fs::path downloads)
    : publish_(std::move(publish)), downloads_(std::move(downloads)) {}

PageDialogs::~PageDialogs() { remove_downloads(); }

// Takes the mutex itself, so callers must not hold it. It acts only if this object made the
// folder, and clearing the flag turns the destructor's call after stop() into a no-op.
void PageDialogs::remove_downloads() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!made_downloads_) return;
  std::error_code error;
  fs::remove_all(downloads_, error);
  made_downloads_ = false;
  export_folders_.clear();
}

std::optional<std::string> PageDialogs::run(const DialogRequest& request, MainExecutor& main) {
  if (request.kind == DialogRequest::Kind::SaveFile && request.export_copy)
    return new_download(request);
  const std::string id = random_hex(8);
  Json filters = Json::array();
  for (const FileFilter& filter : request.filters)
    filters.push_back({{"name", filter.name}, {"extensions", filter.extensions}});
  Json event = {{"id", id},
                {"kind", kind_name(request.kind)},
                {"title", request.title},
                {"startFolder", start_folder(request)},
                {"defaultName", request.default_name ? Json(*request.default_name) : Json()},
                {"filters", std::move(filters)}};
  {
    // The check and the insertion share one lock: stop() either finds this entry and cancels it,
    // or has already set the flag. Apart, a dialog could slip in between and wait with nobody to
    // cancel it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return std::nullopt;
    open_[id].event = event;
  }
  // Published after the entry is stored, so a page that answers at once finds the id.
  publish_("shell:dialog", event);
  main.run_until([this, &id] {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_[id].answered;
  });
  std::optional<std::string> chosen;
  {
    // The path is still empty after a null answer or stop(), so both return nothing. Entries are
    // erased only here; answer() just marks them.
    std::lock_guard<std::mutex> lock(mutex_);
    chosen = open_[id].path;
    open_.erase(id);
  }
  publish_("shell:dialog-closed", Json{{"id", id}});
  return chosen;
}

void PageDialogs::stop(MainExecutor& main) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    for (auto& [id, open] : open_) open.answered = true;
  }
  // Makes run_until() look at its condition again, now that the entries are marked.
  main.wake();
  // The program ends without destroying its shell, so the folder goes now.
  remove_downloads();
}

Json PageDialogs::open_dialogs() {
  std::lock_guard<std::mutex> lock(mutex_);
  Json dialogs = Json::array();
  for (const auto& [id, open] : open_) {
    // An answered entry stays in the map until run() resumes, and must not be offered to a page
    // meanwhile.
    if (!open.answered) dialogs.push_back(open.event);
  }
  return dialogs;
}

bool PageDialogs::is_open(const std::string& id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = open_.find(id);
  return found != open_.end() && !found->second.answered;
}

Status PageDialogs::answer(const std::string& id, const Json& path, MainExecutor& main) {
  std::optional<std::string> chosen;
  // Null cancels; a value that is not a string ends in the same error as an unusable path. Any
  // error leaves the dialog open for another try.
  if (!path.is_null()) {
    std::string absolute = path.is_string() ? absolute_path_argument(path.get<std::string>()) : "";
    if (absolute.empty()) return AppError::plain("路径无效");
    chosen = absolute;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = open_.find(id);
    // The first accepted answer wins; a second page answering the same dialog is told it is
    // closed.
    if (found == open_.end() || found->second.answered)
      return AppError::plain("对话框已关闭");
    if (chosen) {
      const std::string kind = found->second.event["kind"].get<std::string>();
      if (kind == "folder" && !is_directory(*chosen))
        return AppError::plain("不是文件夹：" + *chosen);
      if (kind == "open" && !is_regular_file(*chosen))
        return AppError::plain("不是文件：" + *chosen);
      // The file to save need not exist yet, only its folder.
      if (kind == "save" && !quirlo::is_directory(fs::path(*chosen).parent_path()))
        return AppError::plain("文件夹不存在：" + fs::path(*chosen).parent_path().string());
    }
    found->second.answered = true;
    found->second.path = std::move(chosen);
  }
  main.wake();
  return {};
}

Result<Json> PageDialogs::list(const std::string& id, const std::string& folder) {
  if (!is_open(id)) return AppError::plain("对话框已关闭");
  std::string absolute = absolute_path_argument(folder);
  if (absolute.empty()) return AppError::plain("路径无效");
  // Resolves dots by text alone, so "/home/x/../y" becomes "/home/y" and the parent sent below is
  // right.
  fs::path path = fs::path(absolute).lexically_normal();
  std::error_code error;
  fs::directory_iterator entries(path, error);
  if (error) return AppError::plain("无法打开文件夹：" + error.message());
  Json folders = Json::array();
  Json files = Json::array();
  for (const fs::directory_entry& entry : entries) {
    std::string name = path_text(entry.path().filename());
    if (name.starts_with(".")) continue;
    // Links are followed here, so a link to a folder is listed as a folder; an entry whose kind
    // cannot be read goes with the files.
    std::error_code kind_error;
    (entry.is_directory(kind_error) ? folders : files).push_back(name);
  }
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  // The root is its own parent, which is sent as null to say there is nowhere further up.
  std::string parent = path_text(path.parent_path());
  return Json{{"path", path_text(path)},
              {"parent", parent == path_text(path) ? Json() : Json(parent)},
              {"folders", std::move(folders)},
              {"files", std::move(files)}};
}

std::optional<std::string> PageDialogs::new_download(const DialogRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopped_) return std::nullopt;
  if (!made_downloads_) {
    // The name carries part of the page key, so no one else can have made it beforehand.
    if (::mkdir(downloads_.c_str(), 0700) != 0 || !check_private_folder(downloads_).ok())
      return std::nullopt;
    // Set only once the folder is made and checked, since this flag permits remove_downloads() to
    // delete the whole tree.
    made_downloads_ = true;
  }
  // A folder for each export keeps equal names apart and lets download_files() find the images
  // written beside the answered file.
  fs::path folder = downloads_ / random_hex(8);
  if (::mkdir(folder.c_str(), 0700) != 0) return std::nullopt;
  export_folders_.push_back(folder);
  return path_text(folder / download_name(request.default_name));
}

std::vector<fs::path> PageDialogs::download_files(const std::string& path) {
  fs::path answered(path);
  std::vector<fs::path> files;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The parent must equal a handed-out folder exactly, so a path below one or outside them
    // yields nothing.
    if (std::find(export_folders_.begin(), export_folders_.end(), answered.parent_path()) ==
        export_folders_.end())
      return files;
  }
  if (!is_plain_file(answered)) return files;
  files.push_back(answered);
  std::error_code error;
  std::vector<fs::path> others;
  for (const fs::directory_entry& entry : fs::directory_iterator(answered.parent_path(), error)) {
    if (entry.path() != answered && is_plain_file(entry.path())) others.push_back(entry.path());
  }
  // Directory order is unspecified, so the companions are sorted by path behind the answered file.
  std::sort(others.begin(), others.end());
  files.insert(files.end(), others.begin(), others.end());
  return files;
}

void PageDialogs::downloaded(const fs::path& file) {
  std::error_code error;
  fs::remove(file, error);
  fs::path folder = file.parent_path();
  // With two files in the folder, the first call stops here and the second goes on to remove the
  // folder and its record.
  if (!fs::is_empty(folder, error) || error) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = std::find(export_folders_.begin(), export_folders_.end(), folder);
  if (found == export_folders_.end()) return;
  fs::remove(folder, error);
  export_folders_.erase(found);
}

}  // namespace quirlo
