/*
 * Replaces the workspace's follow-up work with log lines, so a test can check which hooks ran and
 * in what order. Apart from one page count, no hook touches the database or starts work; each
 * passes its text to a mutex-guarded list that tests read as a copy.
 */
#include "support/recording_hooks.h"

#include "db/database.h"
#include "db/sqlite.h"

namespace quirlo::testing {

void RecordingHooks::record(std::string call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
}

void RecordingHooks::mirror_pages_to_markdown(DbInner& db, const std::string& folder) {
  auto pages = query_single_count(db.conn, "SELECT COUNT(*) FROM pages");
  // The count is read through the connection passed in, so it shows the pages visible at that
  // moment: three pages and folder "out" give "mirror out 3". A failed query logs "?" in place of
  // the number.
  record("mirror " + folder + " " + (pages.ok() ? std::to_string(*pages) : "?"));
}
void RecordingHooks::ensure_style_plugins(const std::string& data_dir) {
  record("plugins " + data_dir);
}
void RecordingHooks::close_kb_connection() { record("kb-close"); }
void RecordingHooks::spawn_kb_reopen() { record("kb-reopen"); }
void RecordingHooks::mirror_page_to_markdown(DbInner&, const std::string& page_id) {
  record("mirror_page:" + page_id);
}
void RecordingHooks::auto_sync_markdown_mirror(DbInner&) { record("mirror_all"); }
void RecordingHooks::mirror_workspace_in_steps(Database&) { record("mirror_steps"); }
void RecordingHooks::mirror_page_to_markdown_soon(DbInner&, const std::string& page_id) {
  record("mirror_soon:" + page_id);
}
void RecordingHooks::spawn_kb_index_page(const std::string& page_id) {
  record("kb_index:" + page_id);
}
void RecordingHooks::spawn_kb_sync_job() { record("kb_sync"); }
void RecordingHooks::spawn_kb_reindex_paths(const std::vector<std::string>& paths) {
  // An empty list logs nothing at all.
  for (const std::string& path : paths) record("kb_reindex:" + path);
}

std::vector<std::string> RecordingHooks::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void RecordingHooks::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

}  // namespace quirlo::testing
