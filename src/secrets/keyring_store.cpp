#include "secrets/keyring_store.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

namespace quirlo {
namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {"com.orvik.vorpendesktop.Credential",
                                      SECRET_SCHEMA_NONE,
                                      {{"workspace", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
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

class KeyringStore final : public SecretStore {
 public:
  Result<std::optional<std::string>> read(std::string_view workspace,
                                          std::string_view name) override {
    const std::string w(workspace), n(name);
    GError* error = nullptr;
    gchar* value = secret_password_lookup_sync(credential_schema(), nullptr, &error, "workspace",
                                               w.c_str(), "name", n.c_str(), nullptr);
    if (error != nullptr) return keyring_error(error);
    if (value == nullptr) return std::optional<std::string>();
    std::string out(value);
    secret_password_free(value);
    return std::optional(std::move(out));
  }

  Status write(std::string_view workspace, std::string_view name, std::string_view value) override {
    const std::string w(workspace), n(name), v(value);
    const std::string label = "Quirlo " + n;
    GError* error = nullptr;
    secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                               v.c_str(), nullptr, &error, "workspace", w.c_str(), "name",
                               n.c_str(), nullptr);
    if (error != nullptr) return keyring_error(error);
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
    Result<std::optional<std::string>> kept = keyring->read(workspace, name);
    if (kept.ok() && kept->has_value()) return kept;
    Result<std::optional<std::string>> in_file = file_->read(workspace, name);
    if (!kept.ok()) {
      if (in_file.ok() && in_file->has_value()) return in_file;
      return in_file.ok() ? kept.error() : both_failed(kept.error(), in_file.error());
    }
    // The keyring answers for what it holds; a file that cannot be read adds nothing to it.
    if (!in_file.ok() || !in_file->has_value()) return kept;
    if (keyring->write(workspace, name, **in_file).ok()) (void)file_->remove(workspace, name);
    return in_file;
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
