#include "secrets/keyring_store.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

namespace quirlo {
namespace {

// "written" is when the entry was written (milliseconds since the epoch); an entry an older
// build stored has none. A lookup by workspace and name alone still finds every entry.
const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"com.orvik.vorpendesktop.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {{"workspace", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"written", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

AppError keyring_error(GError* error) {
  std::string text = "密钥环不可用";
  if (error != nullptr) {
    text += std::string("：") + error->message;
    g_error_free(error);
  }
  return AppError::plain(text);
}

// The entry's "written" attribute, or 0 without one.
int64_t written_of(SecretRetrievable* entry) {
  GHashTable* attributes = secret_retrievable_get_attributes(entry);
  if (attributes == nullptr) return 0;
  const auto* text = static_cast<const char*>(g_hash_table_lookup(attributes, "written"));
  const int64_t written = text != nullptr ? std::strtoll(text, nullptr, 10) : 0;
  g_hash_table_unref(attributes);
  return written;
}

// Every entry stored under the workspace and name (one, or more while a write replaces one).
class KeyringEntries {
 public:
  static Result<KeyringEntries> find(const std::string& workspace, const std::string& name) {
    GError* error = nullptr;
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                      SECRET_SEARCH_LOAD_SECRETS);
    GList* found =
        secret_password_search_sync(credential_schema(), flags, nullptr, &error, "workspace",
                                    workspace.c_str(), "name", name.c_str(), nullptr);
    if (error != nullptr) return keyring_error(error);
    return KeyringEntries(found);
  }
  KeyringEntries(KeyringEntries&& other) noexcept : list_(std::exchange(other.list_, nullptr)) {}
  KeyringEntries& operator=(KeyringEntries&&) = delete;
  ~KeyringEntries() { g_list_free_full(list_, g_object_unref); }

  Result<std::optional<StampedSecret>> newest() const {
    SecretRetrievable* newest = nullptr;
    int64_t newest_written = 0;
    for (GList* at = list_; at != nullptr; at = at->next) {
      auto* entry = static_cast<SecretRetrievable*>(at->data);
      const int64_t written = written_of(entry);
      if (newest == nullptr || written > newest_written) {
        newest = entry;
        newest_written = written;
      }
    }
    if (newest == nullptr) return std::optional<StampedSecret>();
    GError* error = nullptr;
    SecretValue* value = secret_retrievable_retrieve_secret_sync(newest, nullptr, &error);
    if (error != nullptr) return keyring_error(error);
    if (value == nullptr) return std::optional<StampedSecret>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    StampedSecret out{std::string(bytes, length), newest_written};
    secret_value_unref(value);
    return std::optional(std::move(out));
  }

  // Deletes every entry but the one written at `kept`; a failure leaves an older entry, which
  // the newer one outranks.
  void remove_all_but(int64_t kept) const {
    for (GList* at = list_; at != nullptr; at = at->next) {
      auto* entry = static_cast<SecretRetrievable*>(at->data);
      if (!SECRET_IS_ITEM(entry) || written_of(entry) == kept) continue;
      GError* error = nullptr;
      secret_item_delete_sync(SECRET_ITEM(entry), nullptr, &error);
      if (error != nullptr) g_error_free(error);
    }
  }

 private:
  explicit KeyringEntries(GList* list) : list_(list) {}
  GList* list_;
};

class KeyringStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> read(std::string_view workspace,
                                          std::string_view name) override {
    return value_of(TRY(read_stamped(workspace, name)));
  }

  Result<std::optional<StampedSecret>> read_stamped(std::string_view workspace,
                                                    std::string_view name) override {
    KeyringEntries entries = TRY(KeyringEntries::find(std::string(workspace), std::string(name)));
    return entries.newest();
  }

  // A new entry beside the older one, which goes once the new one is stored.
  Status write(std::string_view workspace, std::string_view name, std::string_view value) override {
    const std::string w(workspace), n(name), v(value);
    const int64_t written = secret_stamp_now();
    const std::string label = "Quirlo " + n;
    GError* error = nullptr;
    secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                               v.c_str(), nullptr, &error, "workspace", w.c_str(), "name",
                               n.c_str(), "written", std::to_string(written).c_str(), nullptr);
    if (error != nullptr) return keyring_error(error);
    if (Result<KeyringEntries> entries = KeyringEntries::find(w, n); entries.ok())
      entries->remove_all_but(written);
    return {};
  }

  Status remove(std::string_view workspace, std::string_view name) override {
    const std::string w(workspace), n(name);
    GError* error = nullptr;
    secret_password_clear_sync(credential_schema(), nullptr, &error, "workspace", w.c_str(), "name",
                               n.c_str(), nullptr);
    if (error != nullptr) return keyring_error(error);
    return {};
  }
};

// Whether a session bus may be reached: named in the environment, or the user's bus socket that a
// login over SSH leaves out of it.
bool session_bus_known() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus != nullptr && bus[0] != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return false;
  struct stat info {};
  return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Whether a Secret Service answers on the session bus. A proxy is made even for a name nobody
// owns, so the service is asked something real: a session and a search.
bool keyring_answers() {
  if (!session_bus_known()) return false;
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(credential_schema(), nullptr, &error, "workspace", "",
                                             "name", "", nullptr);
  if (value != nullptr) secret_password_free(value);
  if (error == nullptr) return true;
  g_error_free(error);
  return false;
}

AppError both_failed(const AppError& keyring, const AppError& file) {
  return AppError::plain(keyring.text() + "；" + file.text());
}

// The keyring when it answers, with the file beside it: a start without the keyring (a --serve
// over SSH) writes to the file, and the next start that has it finds the entry there and moves
// it into the keyring.
class DesktopStore final : public SecretStore {
 public:
  explicit DesktopStore(std::shared_ptr<SecretStore> fallback) : file_(std::move(fallback)) {}

  Result<std::optional<std::string>> read(std::string_view workspace,
                                          std::string_view name) override {
    SecretStore* keyring = answering_keyring();
    if (keyring == nullptr) return file_->read(workspace, name);
    Result<std::optional<StampedSecret>> kept = keyring->read_stamped(workspace, name);
    Result<std::optional<StampedSecret>> in_file = file_->read_stamped(workspace, name);
    if (!kept.ok()) {
      if (in_file.ok() && in_file->has_value()) return value_of(*in_file);
      return in_file.ok() ? kept.error() : both_failed(kept.error(), in_file.error());
    }
    // The keyring answers for what it holds; a file that cannot be read adds nothing to it.
    if (!in_file.ok() || !in_file->has_value()) return value_of(*kept);
    // The newer entry wins. Every keyring write removes the file's entry, so of two entries
    // without a time (older builds wrote them) the file's came later.
    if (kept->has_value() && (*kept)->written_ms > (*in_file)->written_ms) return value_of(*kept);
    if (keyring->write(workspace, name, (*in_file)->value).ok()) {
      (void)file_->remove(workspace, name);
    }
    return value_of(*in_file);
  }

  Status write(std::string_view workspace, std::string_view name, std::string_view value) override {
    SecretStore* keyring = answering_keyring();
    if (keyring == nullptr) return file_->write(workspace, name, value);
    Status stored = keyring->write(workspace, name, value);
    if (stored.ok()) {
      // An older copy in the file must not outlive the new value.
      (void)file_->remove(workspace, name);
      return {};
    }
    Status in_file = file_->write(workspace, name, value);
    if (!in_file.ok()) return both_failed(stored.error(), in_file.error());
    return {};
  }

  Status remove(std::string_view workspace, std::string_view name) override {
    Status from_file = file_->remove(workspace, name);
    if (SecretStore* keyring = answering_keyring()) TRY_STATUS(keyring->remove(workspace, name));
    return from_file;
  }

 private:
  SecretStore* answering_keyring() {
    std::call_once(probed_, [this] {
      if (keyring_answers()) keyring_ = std::make_shared<KeyringStore>();
    });
    return keyring_.get();
  }

  std::shared_ptr<SecretStore> file_;
  std::shared_ptr<SecretStore> keyring_;
  std::once_flag probed_;
};

}  // namespace

std::shared_ptr<SecretStore> make_desktop_secret_store(std::shared_ptr<SecretStore> fallback) {
  return std::make_shared<DesktopStore>(std::move(fallback));
}

}  // namespace quirlo
