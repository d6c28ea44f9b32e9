// The writing assistant's settings, and the rule that keeps its key inside the back end: the page
// sees a placeholder, and writing the placeholder back keeps the stored key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"
#include "util/json.h"

namespace quirlo {

inline constexpr std::string_view kAiConfigSetting = "ai.config";
// The key itself is a credential, kept outside the workspace file; "ai.config" never holds it.
inline constexpr std::string_view kAiKeySetting = "ai.secret.apiKey";
// Eight U+2022 bullets.
inline constexpr std::string_view kHiddenApiKey =
    "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

struct AiConfig {
  bool enabled = false;
  std::string api_key;
  std::string model;
  std::string base_url;
};

// Null when the text is not a usable configuration (not JSON, not an object, a member given twice
// or of the wrong type).
std::optional<AiConfig> parse_ai_config(std::string_view text);

// The stored value as the page receives it: a stored key becomes the placeholder.
std::string ai_config_for_page(std::string_view stored);
// The stored value when its key cannot be read: no key, and "apiKeyError" says why.
std::string ai_config_for_page_without_key(std::string_view stored, std::string_view reason);
// The value to store for what the page sent: no key, or the placeholder, keeps the stored one.
std::string ai_config_to_store(std::string_view sent, const std::optional<std::string>& stored);

// The stored configuration with its key put back; nothing when none is stored.
Result<std::optional<std::string>> read_ai_config(Database& db);
// Stores the configuration without its key and the key (none: removed) as a credential.
Status write_ai_config(Database& db, std::string_view config);
// A key an older build kept inside "ai.config" moves to the credentials; the row is rewritten
// without it, its old bytes overwritten.
// Runs under the caller's workspace lock.
Status move_ai_key_out(Connection& conn);
// A copy of the workspace (an older backup) loses the key inside its "ai.config", which is not
// moved: the live workspace's key is the one kept.
Status scrub_ai_key(Connection& copy);

}  // namespace quirlo
