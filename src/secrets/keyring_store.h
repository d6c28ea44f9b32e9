// Credentials in the desktop's Secret Service (libsecret).
#pragma once

#include <memory>

#include "secrets/secret_store.h"

namespace quirlo {

// The Secret Service, asked on first use whether it answers (a real call: a bus may have no
// service on it); where none does (no session bus, a headless machine) `fallback` serves for the
// rest of the process. Where it answers, an entry found only in `fallback` moves into it, and a
// failed keyring call falls back to `fallback`.
std::shared_ptr<SecretStore> make_desktop_secret_store(std::shared_ptr<SecretStore> fallback);

}  // namespace quirlo
