/*
 * Turns note files of mounted folders into index sources cut into events. A scan walks the roots
 * and lists candidate files, while kb_reindex_paths takes single changed paths, applies the same
 * name filter and either indexes the file or removes what was stored for a path that is gone. Both
 * use path_key to decide whether two paths are the same file. Indexing tests time and size first,
 * then the content hash, and only then cuts the text and writes.
 */
#include "kb/folder_source.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "kb/sources.h"
#include "kb/store.h"
#include "kb/writer.h"
#include "markdown/markdown.h"
#include "markdown/text_encoding.h"
#include "markdown/text_paths.h"
#include "util/files.h"
#include "util/paths.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr std::string_view kPassedOverNames[] = {
    "desktop.ini", "node_modules", ".git",
    "target",      "dist",         "build",
    "__pycache__", "$recycle.bin", "system volume information"};

struct FileFacts {
  int64_t mtime_ms = 0;
  uint64_t size = 0;
  std::string event_time;
};

// A time at or before 1970 gives an mtime_ms of 0, which kb_index_mounted_file does not take as
// proof that a file is unchanged, while event_time keeps the real time.
FileFacts facts_of(const struct stat& info) {
  FileFacts facts;
  facts.size = static_cast<uint64_t>(info.st_size);
  const int64_t ns = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  facts.mtime_ms = ns > 0 ? ns / 1000000 : 0;
  facts.event_time = format_rfc3339(SystemTime(std::chrono::nanoseconds(ns)));
  return facts;
}

// The file name's stem when it is UTF-8, else "笔记"; the extension after the last dot.
std::string file_title(const std::string& path, const std::string& text) {
  std::string name = std::filesystem::path(path).filename().string();
  size_t dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot > 0;
  std::string stem = has_extension ? name.substr(0, dot) : name;
  if (!is_valid_utf8(stem)) stem = "笔记";
  if (is_markdown_extension(path)) {
    std::string title = markdown_document_title("", text);
    return title == kDefaultMarkdownTitle ? stem : title;
  }
  return is_valid_utf8(name) ? name : stem;
}

// Cuts one text into events in a single pass: line decides what a line means, append adds it to
// the buffer and emit turns the buffer into an event. The source id and time are held by
// reference, so both must outlive the cutter. cut can run only once, as it moves the events out.
class MarkdownCutter {
 public:
  MarkdownCutter(const std::string& source_id, const std::string& event_time)
      : source_id_(source_id), event_time_(event_time) {}

  std::vector<KbEvent> cut(std::string_view text) {
    int64_t number = 0;
    size_t start = 0;
    while (true) {
      ++number;
      size_t end = text.find('\n', start);
      std::string_view raw = text.substr(start, end == std::string_view::npos ? end : end - start);
      line(trim_white_space(raw), number);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    emit();
    return std::move(events_);
  }

 private:
  void line(std::string_view l, int64_t number) {
    line_ = number;
    const bool marker = l.starts_with("```") || l.starts_with("~~~");
    if (marker) {
      fenced_ = !fenced_;
      append(l);
      return;
    }
    // Within a fence a line such as "# install" is code, not a heading, rows of dashes are kept,
    // and a blank line does not end the event at 180 characters.
    if (fenced_) {
      if (!l.empty()) {
        append(l);
      } else if (!buffer_.empty()) {
        append({});
      }
      return;
    }
    if (is_rule_line(l)) return;
    if (l.empty()) {
      // Short paragraphs are joined: 100 and 120 characters with a blank line between them make
      // one event, which the next blank line ends.
      if (buffer_chars_ >= 180) {
        emit();
      } else if (!buffer_.empty()) {
        append({});
      }
      return;
    }
    int level = 0;
    if (l.starts_with("# "))
      level = 1;
    else if (l.starts_with("## ") && l.size() >= 3)
      level = 2;
    else if (l.starts_with("### ") && l.size() >= 4)
      level = 3;
    if (level == 0) {
      append(l);
      return;
    }
    // The text gathered so far belongs to the old heading, so it goes out before pending_path_ is
    // replaced.
    emit();
    levels_[level - 1] = std::string(trim_white_space(l.substr(static_cast<size_t>(level) + 1)));
    // level counts from 1 and the array from 0, so index level is the next deeper one. After "#
    // A", "## B" and "### C", a new "## D" sets index 1, clears index 2 and gives the path "A /
    // D".
    for (int deeper = level; deeper < 3; ++deeper) levels_[deeper].reset();
    pending_path_ = current_path();
    start_line_ = number;
    // The heading's words open the buffer, so they are part of the event's body, and a heading
    // with no text below it still makes an event.
    buffer_ = *levels_[level - 1];
    buffer_chars_ = count_code_points(buffer_);
  }

  // A line of Markdown marks alone (a heading's "=====" underline, a rule, a table's "|---|"
  // row): nothing a snippet should show.
  static bool is_rule_line(std::string_view l) {
    return l.size() >= 3 && l.find_first_not_of("=-|:+*_ \t") == std::string_view::npos;
  }

  std::string current_path() const {
    std::string path;
    for (const auto& level : levels_) {
      if (!level || level->empty()) continue;
      if (!path.empty()) path += " / ";
      path += *level;
    }
    return path;
  }

  void append(std::string_view l) {
    const size_t length = count_code_points(l);
    // Lines are not split: 300 characters and a line of 150 stay together, but before a line of
    // 151 the 300 go out, and a single line of 600 is kept whole. The joining line break is not
    // counted here, so the first case ends at 451.
    if (buffer_chars_ + length > 450) emit();
    if (!start_line_) {
      start_line_ = line_;
      pending_path_ = current_path();
    }
    if (!buffer_.empty()) {
      buffer_ += '\n';
      ++buffer_chars_;
    }
    buffer_ += l;
    buffer_chars_ += length;
  }

  void emit() {
    std::string body(trim_white_space(buffer_));
    if (!body.empty()) {
      KbEvent event;
      event.event_id = source_id_ + "#l" + std::to_string(events_.size());
      event.line_start = start_line_;
      event.heading_path = pending_path_;
      event.content = body;
      event.body = std::move(body);
      event.event_time = event_time_;
      events_.push_back(std::move(event));
    }
    buffer_.clear();
    buffer_chars_ = 0;
    start_line_.reset();
  }

  const std::string& source_id_;
  const std::string& event_time_;
  std::vector<KbEvent> events_;
  std::string buffer_;
  size_t buffer_chars_ = 0;
  std::optional<int64_t> start_line_;
  std::string pending_path_;
  std::optional<std::string> levels_[3];
  bool fenced_ = false;
  int64_t line_ = 0;
};

// The first root that holds the path key; nullptr when none does.
const MountedFolderRoot* root_of(
    const std::vector<std::pair<std::string, MountedFolderRoot>>& roots, const std::string& key,
    std::string* root_key) {
  for (const auto& [r, root] : roots) {
    std::string rt = r;
    while (!rt.empty() && (rt.back() == '/' || rt.back() == '\\')) rt.pop_back();
    // The root "/" is trimmed to an empty string and needs a case of its own. The slash added to
    // the others keeps "/a/Notes2" out of the root "/a/Notes".
    if ((rt.empty() && key.starts_with("/")) || key == rt || key == r ||
        key.starts_with(rt + "/") || key.starts_with(rt + "\\")) {
      *root_key = rt;
      return &root;
    }
  }
  return nullptr;
}

// Whether a name between the root and the path is one the scan passes over.
bool below_passed_over(const std::string& root_key, const std::string& key) {
  // The root's own name is not tested, so a mounted folder called build works, while a build
  // folder below a root is passed over.
  if (key.size() <= root_key.size()) return false;
  std::string_view rest = std::string_view(key).substr(root_key.size());
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start && is_passed_over_name(rest.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

// With the path gone, nothing tells whether it was a file or a folder, so the query asks for the
// source itself and for those below it, with either kind of slash.
Status remove_gone_path(Connection& conn, const std::string& key, bool& changed) {
  std::string t = key;
  while (!t.empty() && (t.back() == '/' || t.back() == '\\')) t.pop_back();
  Statement stmt = TRY(conn.prepare(
      "SELECT source_id FROM kb_sources WHERE source_id = ?1 OR source_id = ?2 OR source_id LIKE "
      "?3 ESCAPE '!' OR source_id LIKE ?4 ESCAPE '!'"));
  stmt.bind(1, "file:" + key)
      .bind(2, "file:" + t)
      .bind(3, escape_like_pattern("file:" + t + "/") + "%")
      .bind(4, escape_like_pattern("file:" + t + "\\") + "%");
  // The ids are read to the end before the first delete, as SQLite does not define what a running
  // SELECT sees when its table changes.
  std::vector<std::string> ids;
  while (TRY(stmt.step())) ids.push_back(TRY(stmt.text(0)));
  if (ids.empty()) return {};
  Transaction transaction = TRY(Transaction::begin(conn));
  for (const std::string& id : ids) TRY_STATUS(kb_delete_source(conn, id));
  TRY_STATUS(transaction.commit());
  changed = true;
  return {};
}

}  // namespace

Result<std::optional<std::string>> read_workspace_folders(Connection& conn) {
  return read_setting(conn, "workspaceFolders");
}

std::vector<MountedFolderRoot> deserialize_mounted_folder_roots(
    const std::optional<std::string>& text) {
  if (!text) return {};
  Result<Json> value = parse_json(*text);
  if (!value.ok()) return {};
  Result<std::vector<MountedFolderRoot>> roots = read_mounted_roots(*value);
  return roots.ok() ? std::move(roots).value() : std::vector<MountedFolderRoot>{};
}

std::string path_key(std::string_view path) { return clean_path_argument(lossy_utf8(path)); }
std::string file_source_id(std::string_view path) { return "file:" + path_key(path); }

bool is_passed_over_name(std::string_view name) {
  if (is_hidden_entry_name(name)) return true;
  const std::string lower = ascii_lower(name);
  return std::find(std::begin(kPassedOverNames), std::end(kPassedOverNames), lower) !=
         std::end(kPassedOverNames);
}

// Walks each root depth first with a stack of its own instead of recursion. The entry and file
// counts run across all roots, and reaching either limit ends the whole scan with the files found
// so far.
std::vector<KbScannedFile> kb_scan_mounted_folders(const std::vector<MountedFolderRoot>& roots) {
  std::vector<KbScannedFile> files;
  std::unordered_set<std::string> listed;
  size_t entries = 0;
  for (const MountedFolderRoot& root : roots) {
    const std::string top = clean_path_argument(root.path);
    if (!is_directory(top)) continue;
    std::vector<std::pair<std::string, int>> stack{{top, 0}};
    while (!stack.empty()) {
      auto [folder, level] = std::move(stack.back());
      stack.pop_back();
      DIR* dir = ::opendir(folder.c_str());
      if (dir == nullptr) continue;
      while (const dirent* entry = ::readdir(dir)) {
        const std::string raw = entry->d_name;
        if (raw == "." || raw == "..") continue;
        // Counted before the filters, so passed-over names use up the limit too: entry 20,000 is
        // still looked at, entry 20,001 ends the scan.
        if (++entries > kKbMaxScanEntries) {
          ::closedir(dir);
          return files;
        }
        if (is_passed_over_name(lossy_utf8(raw))) continue;
        const std::string path = folder == "/" ? "/" + raw : folder + "/" + raw;
        struct stat info {};
        // lstat reports a link as a link, so it is neither a folder nor a regular file below, and
        // a cycle of links cannot trap the walk.
        if (::lstat(path.c_str(), &info) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
          // The root is level 0, so folders down to level 8 are opened and their subfolders are
          // not.
          if (level < kKbMaxScanDepth) stack.emplace_back(path, level + 1);
        } else if (S_ISREG(info.st_mode) &&
                   static_cast<uint64_t>(info.st_size) <= kKbMaxFileBytes &&
                   is_text_file_path(path) && listed.insert(path_key(path)).second) {
          // With nested roots, the first one in the list gives the file its root name.
          files.push_back({path, root.name});
          if (files.size() == kKbMaxScanFiles) {
            ::closedir(dir);
            return files;
          }
        }
      }
      ::closedir(dir);
    }
  }
  return files;
}

std::vector<KbEvent> kb_events_from_markdown(const std::string& source_id, const std::string& title,
                                             std::string_view text, const std::string& event_time) {
  std::vector<KbEvent> events = MarkdownCutter(source_id, event_time).cut(text);
  // A text that yields no event, such as an empty file, is still represented by its title.
  if (events.empty() && !trim_white_space(title).empty()) {
    KbEvent event;
    event.event_id = source_id + "#title";
    event.line_start = 1;
    event.body = title;
    event.content = title;
    event.event_time = event_time;
    events.push_back(std::move(event));
  }
  return events;
}

Result<bool> kb_index_mounted_file(Connection& conn, const std::string& path,
                                   const std::string& root_name, bool force) {
  // A final link is not followed: a link placed in a watched folder cannot pull outside files in.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) > kKbMaxFileBytes || !is_text_file_path(path)) {
    return false;
  }
  // Taken before the read: a write that comes between leaves the older time stored, so the next
  // run can notice the difference.
  const FileFacts facts = facts_of(info);
  const std::string sid = file_source_id(path);
  struct Stored {
    int64_t mtime_ms;
    int64_t size;
    std::string hash;
  };
  std::optional<Stored> stored;
  {
    Statement stmt = TRY(conn.prepare(
        "SELECT mtime_ms, file_size, content_hash FROM kb_sources WHERE source_id = ?1"));
    stmt.bind(1, sid);
    if (TRY(stmt.step()))
      stored = Stored{TRY(stmt.integer(0)), TRY(stmt.integer(1)), TRY(stmt.text(2))};
  }
  // Time and size must both match to spare the read. force skips this test and the one on the
  // hash.
  if (stored && !force && facts.mtime_ms > 0 && facts.mtime_ms == stored->mtime_ms &&
      static_cast<int64_t>(facts.size) == stored->size) {
    return false;
  }
  // The path may have become a link since the lstat, so the read refuses one as well. A file that
  // cannot be read or looks binary gives false, not an error, so a caller's loop goes on to the
  // next.
  Result<std::string> bytes = read_file(path, kKbMaxFileBytes, FinalLink::refuse);
  if (!bytes.ok() || looks_binary(*bytes)) return false;
  const std::string hash = sha256_hex(*bytes);
  // Touched, but with the same bytes: storing the new time and size lets the next run stop at the
  // cheaper test. The events stay as they are, so the answer is false and asks for no recount.
  if (stored && !force && hash == stored->hash) {
    Statement stmt =
        TRY(conn.prepare("UPDATE kb_sources SET mtime_ms = ?1, file_size = ?2, root_name = ?3 "
                         "WHERE source_id = ?4"));
    stmt.bind(1, facts.mtime_ms)
        .bind(2, static_cast<int64_t>(bytes->size()))
        .bind(3, root_name)
        .bind(4, sid);
    TRY_STATUS(stmt.run());
    return false;
  }
  const std::string text = decode_text_bytes(*bytes).text;
  const std::string title = file_title(path, text);
  KbSourceRecord source{sid,  "mounted_file",  path_key(path), title,
                        "",   root_name,       facts.mtime_ms, static_cast<int64_t>(bytes->size()),
                        hash, facts.event_time};
  std::vector<KbEvent> events = kb_events_from_markdown(sid, title, text, facts.event_time);
  Transaction transaction = TRY(Transaction::begin(conn));
  TRY_STATUS(kb_write_source(conn, source, events));
  TRY_STATUS(transaction.commit());
  return true;
}

void kb_reindex_paths(KbEngine& engine, Database& db, const std::vector<std::string>& paths) {
  if (paths.empty() || !engine.enabled) return;
  std::vector<MountedFolderRoot> roots;
  {
    // The roots are copied out so that the workspace lock ends with this block, before the wait
    // for the engine lock.
    Result<DbGuard> guard = lock_db(db);
    if (!guard.ok()) return;
    Result<std::optional<std::string>> value = read_workspace_folders((*guard)->conn);
    if (!value.ok()) return;
    roots = deserialize_mounted_folder_roots(*value);
  }
  const std::filesystem::path index_path = kb_index_path(db);
  Result<KbGuard> guard = lock_kb(engine);
  if (!guard.ok()) return;
  KbEngineInner& inner = **guard;
  // Tested again, as the engine may have been switched off during the wait for its lock.
  if (!engine.enabled || !inner.include_folders) return;
  Result<bool> fresh = ensure_kb_connection(inner, index_path);
  if (!fresh.ok()) return;
  std::vector<std::pair<std::string, MountedFolderRoot>> table;
  for (const MountedFolderRoot& root : roots) {
    table.emplace_back(path_key(clean_path_argument(root.path)), root);
  }
  Connection& conn = *inner.conn;
  auto run = [&]() -> Status {
    bool changed = false;
    for (const std::string& raw : paths) {
      const std::string p = clean_path_argument(raw);
      const std::string k = path_key(p);
      std::string root_key;
      const MountedFolderRoot* root = root_of(table, k, &root_key);
      // A changed path arrives without a walk down from its root, so the names on the way are
      // tested here.
      if (root == nullptr || below_passed_over(root_key, k)) continue;
      struct stat info {};
      if (::lstat(p.c_str(), &info) == 0) {
        if (S_ISREG(info.st_mode))
          changed |= TRY(kb_index_mounted_file(conn, p, root->name, false));
        continue;
      }
      TRY_STATUS(remove_gone_path(conn, k, changed));
    }
    if (changed) TRY_STATUS(kb_recount_doc_freq(conn));
    return write_last_indexed_at(conn);
  };
  finish_index_write(engine, inner, run());
  // Released first, so that request_pass runs without this guard's lock.
  guard->release();
  if (*fresh && engine.request_pass) engine.request_pass();
}

}  // namespace quirlo
