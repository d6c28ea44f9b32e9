/*
 * Carries the workspace store's follow-up calls to the mirror, credential, backup and
 * knowledge-base functions, some directly and some as pool jobs. Jobs look up the state objects in
 * the registry when they run and skip the work when one they need is absent. Delayed mirror writes
 * share one MirrorDelay, guarded by its mutex: saves push its due time on, a single waiting job
 * sleeps until then, and finish_pending_mirror cuts the sleep short.
 */
#include "app/app_hooks.h"

#include "app/credential_moves.h"
#include "app/launch_backup.h"
#include "app/launch_gate.h"
#include "kb/kb.h"
#include "markdown/mirror.h"
#include "plugins/plugins.h"
#include "util/idle_trim.h"

namespace quirlo {

void AppHooks::mirror_pages_to_markdown(DbInner& db, const std::string& folder) {
  (void)mirror_workspace_pages(db, folder);
}

void AppHooks::spawn_launch_mirror() {
  pool_.spawn([&states = states_] {
    if (LaunchGate* gate = states.find<LaunchGate>()) gate->wait();
    if (Database* db = states.find<Database>()) mirror_workspace_at_launch(*db);
    release_memory_now();
  });
}

void AppHooks::mirror_page_to_markdown(DbInner& db, const std::string& page_id) {
  // The qualified name is needed here and in the similar forwards below: a plain one would find
  // this method and call it without end.
  quirlo::mirror_page_to_markdown(db, page_id);
}

void AppHooks::auto_sync_markdown_mirror(DbInner& db) { quirlo::auto_sync_markdown_mirror(db); }

void AppHooks::mirror_workspace_in_steps(Database& db) { quirlo::mirror_workspace_in_steps(db); }

namespace {

void flush_pending_mirror_of(const StateRegistry& states) {
  Database* db = states.find<Database>();
  if (db == nullptr) return;
  Result<DbGuard> guard = lock_db(*db);
  if (guard.ok()) flush_pending_mirror(**guard);
}

}  // namespace

void AppHooks::mirror_page_to_markdown_soon(DbInner& db, const std::string& page_id) {
  // The page is noted before the delay is touched, so a job woken below finds it among the waiting
  // ones.
  const MirrorWait wait = mirror_page_to_markdown_later(db, page_id);
  std::lock_guard<std::mutex> lock(mirror_delay_->mutex);
  MirrorDelay& delay = *mirror_delay_;
  // Each save of a burst moves the write on, so the burst writes the file once, after it. A
  // second page waiting has the waiting ones written now, by the job rather than this request.
  if (wait == MirrorWait::beside_others) delay.write_now = true;
  delay.due = std::chrono::steady_clock::now() + kMirrorDelay;
  if (delay.job_waiting) {
    if (delay.write_now) delay.wake.notify_all();
    return;
  }
  // With no job waiting, the other results start none.
  if (wait != MirrorWait::first_waiting && wait != MirrorWait::beside_others) return;
  delay.job_waiting = true;
  // The job holds its own share of the delay state and does not capture `this`.
  pool_.spawn([&states = states_, delay = mirror_delay_] {
    {
      std::unique_lock<std::mutex> lock(delay->mutex);
      while (!delay->finishing && !delay->write_now &&
             std::chrono::steady_clock::now() < delay->due) {
        // A later save moves `due` without waking the job. With saves at 0 and 600 ms, the job
        // wakes at 1000, sees 1600 as the new due time and sleeps again.
        delay->wake.wait_until(lock, delay->due);
      }
      // Cleared before the write, so a save that comes during it can queue a new job.
      delay->job_waiting = false;
      delay->write_now = false;
    }
    // Runs after the mutex is released: holding it while locking the database could deadlock with
    // a save that has the database and wants the mutex.
    flush_pending_mirror_of(states);
  });
}

void AppHooks::finish_pending_mirror() {
  {
    std::lock_guard<std::mutex> lock(mirror_delay_->mutex);
    // Stays set from here on, so a job queued later passes its wait at once.
    mirror_delay_->finishing = true;
  }
  mirror_delay_->wake.notify_all();
  flush_pending_mirror_of(states_);
  if (Database* db = states_.find<Database>()) {
    if (Result<DbGuard> guard = lock_db(*db); guard.ok()) leave_mirror_mark(**guard);
  }
}

void AppHooks::ensure_style_plugins(const std::string& data_dir) {
  (void)ensure_style_plugins_in(data_dir);
}

Status AppHooks::settle_credentials(DbInner& db) { return settle_workspace_credentials(db); }

void AppHooks::close_kb_connection() {
  if (KbEngine* kb = states_.find<KbEngine>()) quirlo::close_kb_connection(*kb);
}

void AppHooks::finish_launch_backup() {
  if (LaunchBackup* backup = states_.find<LaunchBackup>()) backup->wait();
}

template <typename Job>
void AppHooks::spawn_kb_job(bool always, Job job) {
  // Whether the knowledge base is on is decided here, at queueing; the job itself checks only that
  // both objects exist.
  KbEngine* kb = states_.find<KbEngine>();
  if (kb == nullptr || (!always && !kb->enabled)) return;
  pool_.spawn([&states = states_, job = std::move(job)] {
    Database* db = states.find<Database>();
    KbEngine* kb = states.find<KbEngine>();
    if (db != nullptr && kb != nullptr) job(*kb, *db);
  });
}

void AppHooks::spawn_kb_reopen() {
  close_kb_connection();
  spawn_kb_job(true, [](KbEngine& kb, Database& db) { kb_reopen(kb, db); });
}

void AppHooks::spawn_kb_index_page(const std::string& page_id) {
  // The id is copied into the job, which may run after the caller's string is gone.
  spawn_kb_job(false, [page_id](KbEngine& kb, Database& db) { kb_index_page(kb, db, page_id); });
}

void AppHooks::spawn_kb_sync_job() {
  spawn_kb_job(false, [](KbEngine& kb, Database& db) { kb_sync_if_enabled(kb, db); });
}

void AppHooks::spawn_kb_reindex_paths(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  spawn_kb_job(false, [paths](KbEngine& kb, Database& db) { kb_reindex_paths(kb, db, paths); });
}

}  // namespace quirlo
