// Signing in to (or registering on) the self-hosted or the official sync server, and reading the
// account's storage figures. The token is stored as received and never leaves the back end; the
// password is never stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/database.h"
#include "util/json.h"

namespace quirlo {

struct AccountInfo {
  std::string email;
  uint64_t quota_bytes = 0;
  uint64_t used_bytes = 0;
};

// All three members required; a negative or fractional figure is refused.
Result<AccountInfo> read_account_info(const Json& value);
// {"email", "quotaBytes", "usedBytes"} in that order.
Json account_info_json(const AccountInfo& account);

// "register" (exactly) registers; any other action signs in.
Result<AccountInfo> sign_in_sync_server(Database& db, bool official, std::string_view action,
                                        std::string_view email, std::string_view password);
Result<AccountInfo> read_sync_account(Database& db, bool official);

}  // namespace quirlo
