// The workspace search and the settings store as the page sees them.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "commands/content_groups.h"
#include "db/credential_settings.h"
#include "db/database.h"
#include "db/search.h"
#include "web/ai_config.h"

namespace quirlo {
namespace {

// Credentials never travel to the page, and only their own commands may write them. A key that
// cannot be read is said so beside its configuration; every other setting still answers.
Result<Json> settings_json(Database& db) {
  // read_all_settings already leaves the credentials out.
  std::map<std::string, std::string> settings = TRY(read_all_settings(db));
  Json out = Json::object();
  for (auto& [key, value] : settings) {
    if (key == kAiConfigSetting) {
      Result<std::optional<std::string>> with_key = read_ai_config(db);
      out[key] = with_key.ok() ? ai_config_for_page(with_key->value_or(value))
                               : ai_config_for_page_without_key(value, with_key.error().text());
    } else {
      out[key] = std::move(value);
    }
  }
  return out;
}

}  // namespace

void register_search_settings_commands(Dispatcher& dispatcher, WorkspaceHooks& hooks) {
  add_command(dispatcher, "search_workspace", [](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string query = TRY(call.args().text("query"));
    return search_hits_to_json(TRY(search_workspace_engine(db, query)));
  });

  add_command(dispatcher, "get_settings", [](CommandCall& call) -> Result<Json> {
    return settings_json(call.state<Database>());
  });

  add_command(dispatcher, "set_setting", [&hooks](CommandCall& call) -> Result<Json> {
    Database& db = call.state<Database>();
    std::string key = TRY(call.args().text("key"));
    std::string value = TRY(call.args().text("value"));
    if (is_credential_setting(key)) {
      return AppError::validation("Credential settings cannot be written here: " + key);
    }
    if (key == kAiConfigSetting) {
      TRY_STATUS(write_ai_config(db, ai_config_to_store(value, TRY(read_ai_config(db)))));
    } else {
      TRY_STATUS(write_setting(db, key, value));
    }
    // The knowledge base indexes the sidebar's folders, so it follows their list.
    if (key == "workspaceFolders") hooks.spawn_kb_sync_job();
    return Json(nullptr);
  });
}

}  // namespace quirlo
