// Where the workspace lives: storage information, moving the data folder, backups. Moving the
// folder and restoring a backup also take the knowledge base's state key in the catalogue, so the
// dispatcher refuses them until the engine is registered; their bodies never touch the engine.
#include "commands/registration.h"
#include "db/backups.h"
#include "db/migration.h"
#include "db/storage_info.h"

namespace quirlo {

void register_storage_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks) {
  (void)dispatcher.handle("get_storage_info", [](CommandCall& call) -> Result<Json> {
    return get_storage_info(call.state<Database>());
  });
  (void)dispatcher.handle("update_storage_config", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    UpdateStorageConfigInput input =
        TRY(call.args().decode("input", decode_update_storage_config_input));
    return update_storage_config(db, hooks, input);
  });
  (void)dispatcher.handle("reset_storage_to_default", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::optional<bool> migrate = TRY(call.args().optional_boolean("migrateExistingData"));
    return reset_storage_to_default(db, hooks, migrate);
  });
  (void)dispatcher.handle("list_backups", [](CommandCall& call) -> Result<Json> {
    return list_backups(call.state<Database>());
  });
  (void)dispatcher.handle("create_backup_now", [](CommandCall& call) -> Result<Json> {
    return create_backup_now(call.state<Database>());
  });
  (void)dispatcher.handle("restore_backup", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string path = TRY(call.args().text("backupPath"));
    return restore_backup(db, hooks, path);
  });
}

}  // namespace quirlo
