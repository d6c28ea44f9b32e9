/*
 * Reads the program's service addresses from the environment and registers the commands that use
 * them. Each handler keeps its own copy of the address source and calls it when the command runs,
 * so addresses are obtained per call, not at registration. The first registration that fails ends
 * the function with its status, and later commands are then not registered.
 */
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
  // The values are matched to the members of MakerAddresses by position, so both orders must
  // change together.
  return {address_from_environment("QUIRLO_UPDATE_URL"),
          address_from_environment("QUIRLO_UPDATE_FEED_URL"),
          address_from_environment("QUIRLO_UPDATE_FALLBACK_URL"),
          address_from_environment("QUIRLO_DOWNLOAD_PAGE_URL"),
          address_from_environment("QUIRLO_SERVICE_URL"),
          plain_email_address(address_from_environment("QUIRLO_SUPPORT_EMAIL"))};
}

std::optional<std::string> plain_email_address(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto plain = [](char c, bool domain) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || (!domain && (c == '_' || c == '%' || c == '+'));
  };
  const size_t at = text->find('@');
  // Refuses "@x", "x@" and text without "@".
  if (at == 0 || at == std::string::npos || at + 1 == text->size()) return std::nullopt;
  // Only the first "@" is skipped; a second fails the domain test, so "a@b@c" gives nothing. "_",
  // "%" and "+" pass only before the "@".
  for (size_t i = 0; i < text->size(); ++i)
    if (i != at && !plain((*text)[i], i > at)) return std::nullopt;
  return text;
}

Status register_update_commands(Dispatcher& dispatcher, MakerAddressSource addresses) {
  TRY_STATUS(dispatcher.handle("check_for_update", [addresses](CommandCall&) -> Result<Json> {
    return check_for_update_body(addresses(), unix_now_secs(), debian_arch(machine_arch()));
  }));
  TRY_STATUS(dispatcher.handle("get_support_address", [addresses](CommandCall&) -> Result<Json> {
    std::optional<std::string> address = addresses().support_email;
    return address ? Json(*address) : Json(nullptr);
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
