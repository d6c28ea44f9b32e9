#include "app/updates/updates.h"

#include <cstdlib>

#include "app/updates/feedback.h"
#include "app/updates/platform_info.h"
#include "app/updates/update_check.h"
#include "sync/signing.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

std::optional<std::string> address_from_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  std::string_view trimmed = trim_white_space(value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

MakerAddresses maker_addresses_from_environment() {
  return {address_from_environment("QUIRLO_UPDATE_URL"),
          address_from_environment("QUIRLO_UPDATE_FEED_URL"),
          address_from_environment("QUIRLO_UPDATE_FALLBACK_URL"),
          address_from_environment("QUIRLO_DOWNLOAD_PAGE_URL"),
          address_from_environment("QUIRLO_SERVICE_URL")};
}

Status register_update_commands(Dispatcher& dispatcher, MakerAddressSource addresses) {
  TRY_STATUS(dispatcher.handle("check_for_update", [addresses](CommandCall&) -> Result<Json> {
    return check_for_update_body(addresses(), unix_now_secs(), debian_arch(machine_arch()));
  }));
  return dispatcher.handle("x_s7", [addresses](CommandCall& call) -> Result<Json> {
    FeedbackInput input;
    input.category = TRY(call.args().text("category"));
    input.content = TRY(call.args().text("content"));
    input.contact = TRY(call.args().text("contact"));
    return send_feedback(addresses().service, input);
  });
}

}  // namespace quirlo
