#include "secrets/keyring_store.h"

#include <libsecret/secret.h>

#include <cstdlib>
#include <mutex>

namespace quirlo {
namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "com.orvik.vorpendesktop.Credential",
      SECRET_SCHEMA_NONE,
      {{"workspace", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {"name", SECRET_SCHEMA_ATTRIBUTE_STRING},
       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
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

  Status write(std::string_view workspace, std::string_view name,
               std::string_view value) override {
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
    secret_password_clear_sync(credential_schema(), nullptr, &error, "workspace", w.c_str(),
                               "name", n.c_str(), nullptr);
    if (error != nullptr) return keyring_error(error);
    return {};
  }
};

// Whether a Secret Service answers on the session bus.
bool keyring_answers() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (bus == nullptr || bus[0] == '\0') return false;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error != nullptr) g_error_free(error);
  if (service == nullptr) return false;
  g_object_unref(service);
  return true;
}

class DesktopStore final : public SecretStore {
 public:
  explicit DesktopStore(std::shared_ptr<SecretStore> fallback) : fallback_(std::move(fallback)) {}

  Result<std::optional<std::string>> read(std::string_view workspace,
                                          std::string_view name) override {
    return chosen().read(workspace, name);
  }
  Status write(std::string_view workspace, std::string_view name,
               std::string_view value) override {
    return chosen().write(workspace, name, value);
  }
  Status remove(std::string_view workspace, std::string_view name) override {
    return chosen().remove(workspace, name);
  }

 private:
  SecretStore& chosen() {
    std::call_once(probed_, [this] {
      if (keyring_answers()) keyring_ = std::make_shared<KeyringStore>();
    });
    return keyring_ ? *keyring_ : *fallback_;
  }

  std::shared_ptr<SecretStore> fallback_;
  std::shared_ptr<SecretStore> keyring_;
  std::once_flag probed_;
};

}  // namespace

std::shared_ptr<SecretStore> make_desktop_secret_store(std::shared_ptr<SecretStore> fallback) {
  return std::make_shared<DesktopStore>(std::move(fallback));
}

}  // namespace quirlo
