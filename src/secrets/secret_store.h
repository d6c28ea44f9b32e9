// Credentials (passwords, passphrases, sign-in tokens, service keys) kept outside the workspace
// file, so that its backups, archives, mirror and sync copies never hold them. Each is filed
// under the workspace's identity and a name, so two workspaces never share one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace quirlo {

// The largest credential kept or handed out (a token, a password, a key are a few hundred bytes).
inline constexpr size_t kMaxCredentialBytes = 8 * 1024;

// A credential with the time it was written, in milliseconds since the epoch; 0 when the store
// cannot say (an entry an older build wrote), which counts as the oldest.
struct StampedSecret {
  std::string value;
  int64_t written_ms = 0;
};

// Now, as a credential's stamp.
int64_t secret_stamp_now();
// The value alone.
std::optional<std::string> value_of(std::optional<StampedSecret> stamped);

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Result<std::optional<std::string>> read(std::string_view workspace,
                                                  std::string_view name) = 0;
  // The value with its stamp; a store that keeps no stamps answers 0.
  virtual Result<std::optional<StampedSecret>> read_stamped(std::string_view workspace,
                                                            std::string_view name);
  virtual Status write(std::string_view workspace, std::string_view name,
                       std::string_view value) = 0;
  // Removing a missing credential succeeds.
  virtual Status remove(std::string_view workspace, std::string_view name) = 0;
};

// One file per workspace, "<folder>/<workspace>.json", readable only by the user (0600) in a
// folder only the user may enter (0700).
std::shared_ptr<SecretStore> make_file_secret_store(std::filesystem::path folder);
// The file store's folder: "$XDG_CONFIG_HOME/com.orvik.vorpendesktop/credentials", by default
// under "~/.config"; the per-user configuration, never the workspace folder.
std::filesystem::path default_secret_folder();
// Held in memory only: for tests.
std::shared_ptr<SecretStore> make_memory_secret_store();

}  // namespace quirlo
