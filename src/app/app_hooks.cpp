#include "app/app_hooks.h"

#include "kb/engine.h"
#include "markdown/mirror.h"
#include "plugins/plugins.h"

namespace quirlo {

void AppHooks::mirror_pages_to_markdown(Connection& conn, const std::string& folder) {
  (void)quirlo::mirror_pages_to_markdown(conn, folder);
}

void AppHooks::spawn_launch_mirror() {
  pool_.spawn([&states = states_] {
    if (Database* db = states.find<Database>()) mirror_workspace_in_steps(*db);
  });
}

void AppHooks::mirror_page_to_markdown(DbInner& db, const std::string& page_id) {
  quirlo::mirror_page_to_markdown(db, page_id);
}

void AppHooks::auto_sync_markdown_mirror(DbInner& db) { quirlo::auto_sync_markdown_mirror(db); }

void AppHooks::ensure_style_plugins(const std::string& data_dir) {
  (void)ensure_style_plugins_in(data_dir);
}

void AppHooks::close_kb_connection() {
  if (KbEngine* kb = states_.find<KbEngine>()) quirlo::close_kb_connection(*kb);
}

void AppHooks::spawn_kb_reopen() {
  pool_.spawn([&states = states_] {
    Database* db = states.find<Database>();
    KbEngine* kb = states.find<KbEngine>();
    if (db == nullptr || kb == nullptr) return;
    std::filesystem::path data_dir;
    {
      Result<DbGuard> guard = lock_db(*db);
      if (!guard.ok()) return;
      data_dir = (*guard)->config.active_data_dir;
    }
    std::lock_guard<std::mutex> lock(kb->mutex);
    kb->inner.conn.reset();
    kb->inner.db_path = data_dir / kKbIndexFileName;
  });
}

}  // namespace quirlo
