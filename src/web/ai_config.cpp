/*
 * Turns the assistant's JSON configuration between the form kept in the database, the form the
 * page sees and the AiConfig struct the request uses. Each path first goes through config_object,
 * so text it rejects is passed along unchanged, shown as empty or treated as no configuration.
 * Edits are made on the parsed object, not rebuilt from AiConfig, so members unknown here survive.
 * Saving splits the key from the rest with split_key, and read_ai_config joins them again.
 */
#include "web/ai_config.h"

#include "db/credential_settings.h"

namespace quirlo {
namespace {

// The object when the text is a valid configuration.
std::optional<Json> config_object(std::string_view text) {
  Result<Json> parsed = parse_json(text);
  if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
  // A missing member passes; a wrong type rejects the whole object. parse_ai_config relies on this
  // when it dereferences the same lookups unchecked.
  if (!optional_bool(*parsed, "enabled").ok()) return std::nullopt;
  for (std::string_view key : {"apiKey", "model", "baseUrl"}) {
    if (!optional_text(*parsed, key).ok()) return std::nullopt;
  }
  return std::move(*parsed);
}

std::string stored_key(const Json& object) {
  const Json* key = json_field(object, "apiKey");
  return key != nullptr && key->is_string() ? key->get<std::string>() : std::string();
}

}  // namespace

std::optional<AiConfig> parse_ai_config(std::string_view text) {
  std::optional<Json> object = config_object(text);
  if (!object) return std::nullopt;
  AiConfig config;
  config.enabled = optional_bool(*object, "enabled")->value_or(false);
  config.api_key = optional_text(*object, "apiKey")->value_or("");
  config.model = optional_text(*object, "model")->value_or("");
  config.base_url = optional_text(*object, "baseUrl")->value_or("");
  return config;
}

std::string ai_config_for_page(std::string_view stored) {
  std::optional<Json> object = config_object(stored);
  // A damaged value reads as the defaults on the page; its text may still hold a key.
  if (!object) return "";
  // With no key member there is nothing to hide, and the stored text goes back byte for byte.
  if (json_field(*object, "apiKey") == nullptr) return std::string(stored);
  (*object)["apiKey"] = stored_key(*object).empty() ? "" : std::string(kHiddenApiKey);
  return to_json_text(*object);
}

std::string ai_config_for_page_without_key(std::string_view stored, std::string_view reason) {
  std::optional<Json> object = config_object(stored);
  if (!object) return "";
  (*object)["apiKey"] = "";
  (*object)["apiKeyError"] = std::string(reason);
  return to_json_text(*object);
}

std::string ai_config_to_store(std::string_view sent, const std::optional<std::string>& stored) {
  std::optional<Json> object = config_object(sent);
  if (!object) return std::string(sent);
  const Json* key = json_field(*object, "apiKey");
  // The get cannot meet a number or an object, since config_object has ruled those out and null is
  // tested first. An empty string counts as a new value, so sending "" clears the key.
  if (key != nullptr && !key->is_null() && key->get<std::string>() != kHiddenApiKey) {
    return std::string(sent);
  }
  std::optional<Json> previous = stored ? config_object(*stored) : std::nullopt;
  std::string kept = previous ? stored_key(*previous) : std::string();
  // With no earlier key the member is erased; otherwise the placeholder bullets would be saved as
  // the key.
  if (kept.empty()) {
    object->erase("apiKey");
  } else {
    (*object)["apiKey"] = kept;
  }
  return to_json_text(*object);
}

namespace {

// The configuration without its key, and the key ("" for none). Text that is not a usable
// configuration, and an empty key, stay as they are.
std::pair<std::string, std::string> split_key(std::string_view config) {
  std::optional<Json> object = config_object(config);
  std::string key = object ? stored_key(*object) : std::string();
  if (key.empty()) return {std::string(config), ""};
  object->erase("apiKey");
  return {to_json_text(*object), key};
}

}  // namespace

Result<std::optional<std::string>> read_ai_config(Database& db) {
  std::optional<std::string> stored = TRY(read_setting(db, kAiConfigSetting));
  if (!stored) return stored;
  std::optional<std::string> key = TRY(read_setting(db, kAiKeySetting));
  std::optional<Json> object = config_object(*stored);
  // A separately stored key replaces one still inside the configuration; without one, the text is
  // returned as it stands.
  if (!key || key->empty() || !object) return stored;
  (*object)["apiKey"] = *key;
  return std::optional(to_json_text(*object));
}

// The placeholder must already be resolved by ai_config_to_store, because split_key would take the
// bullets for a real key. The key is written first, so a failure there leaves the configuration
// row unchanged.
Status write_ai_config(Database& db, std::string_view config) {
  auto [without_key, key] = split_key(config);
  if (key.empty()) {
    TRY_STATUS(delete_setting(db, kAiKeySetting));
  } else {
    TRY_STATUS(write_setting(db, kAiKeySetting, key));
  }
  return write_setting(db, kAiConfigSetting, without_key);
}

Status move_ai_key_out(Connection& conn) {
  std::optional<std::string> stored = TRY(read_setting(conn, kAiConfigSetting));
  if (!stored) return {};
  auto [without_key, key] = split_key(*stored);
  // Unchanged text means there was no key to take out, which makes a repeated run do nothing.
  if (without_key == *stored) return {};
  // A credential already present wins over the embedded key. Writing the credential before the row
  // is replaced means a failure in between leaves the key in the row instead of losing it.
  if (!key.empty() && !TRY(read_credential(conn, kAiKeySetting)))
    TRY_STATUS(write_credential(conn, kAiKeySetting, key));
  return replace_setting_securely(conn, kAiConfigSetting, without_key);
}

Status scrub_ai_key(Connection& copy) {
  std::optional<std::string> stored = TRY(read_setting(copy, kAiConfigSetting));
  if (!stored) return {};
  std::string without_key = split_key(*stored).first;
  if (without_key == *stored) return {};
  return replace_setting_securely(copy, kAiConfigSetting, without_key);
}

}  // namespace quirlo
