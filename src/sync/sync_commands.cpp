/*
 * Binds command names to the sync settings, a sync run and signing out, with the database taken
 * from each call's state. An error leaves a handler at once, so its later steps do not run.
 */
#include "sync/sync_commands.h"

#include "kb/kb.h"
#include "sync/server_commands.h"
#include "sync/sync_config.h"
#include "sync/sync_run.h"

namespace quirlo {

// `hooks` is held by reference and must outlive the registered handlers; `exchanges` is copied.
void register_sync_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks,
                            const HttpClientOptions& exchanges) {
  (void)dispatcher.handle("x_c0", [](CommandCall& call) -> Result<Json> {
    return load_sync_status(call.state<Database>());
  });
  (void)dispatcher.handle("x_c1", [](CommandCall& call) -> Result<Json> {
    // Decoded before the save, so malformed input changes nothing.
    SyncConfigInput input = TRY(call.args().decode("input", read_sync_config_input));
    Database& db = call.state<Database>();
    TRY_STATUS(save_sync_config(db, input));
    return load_sync_status(db);
  });
  (void)dispatcher.handle("x_c2", [&hooks, exchanges](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::optional<SyncReport> report = TRY(run_sync(db, hooks, exchanges));
    // No report means no run took place, as in local mode; the page gets null, not an error.
    if (!report) return Json(nullptr);
    // The knowledge base catches up with the pages the run wrote before the page hears back.
    kb_sync_if_enabled(call.state<KbEngine>(), db);
    return parse_json(serialize_sync_report(*report));
  });
  (void)dispatcher.handle("x_c6", [](CommandCall& call) -> Result<Json> {
    bool official = TRY(call.args().boolean("official"));
    TRY_STATUS(sign_out_sync_server(call.state<Database>(), official));
    return Json(nullptr);
  });
  register_server_commands(dispatcher);
}

}  // namespace quirlo
