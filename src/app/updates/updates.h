// The maker's services: the update check, the launch ping and the feedback form. None of them
// has a built-in address: without one configured, nothing is sent.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db/database.h"
#include "dispatch/dispatcher.h"
#include "util/error.h"

namespace quirlo {

struct MakerAddresses {
  std::optional<std::string>
      custom_update_feed;                      // QUIRLO_UPDATE_URL: replaces the feed, no fallback
  std::optional<std::string> update_feed;      // QUIRLO_UPDATE_FEED_URL: gets "t=<seconds>"
  std::optional<std::string> update_fallback;  // QUIRLO_UPDATE_FALLBACK_URL
  std::optional<std::string> download_page;    // QUIRLO_DOWNLOAD_PAGE_URL
  std::optional<std::string> service;  // QUIRLO_SERVICE_URL: base of the launch ping and feedback
  std::optional<std::string> support_email;  // QUIRLO_SUPPORT_EMAIL: the feedback's e-mail option
};

// Read on every call. A variable that is unset, not valid UTF-8 or blank counts as absent;
// others are trimmed.
MakerAddresses maker_addresses_from_environment();
using MakerAddressSource = std::function<MakerAddresses()>;

// A plain address (local@domain of letters, digits and ._%+-), else nothing: the page writes it
// into a mailto: link, where "?", "&" or "#" would change the message.
std::optional<std::string> plain_email_address(const std::optional<std::string>& text);

// check_for_update, x_s7 and get_support_address.
Status register_update_commands(Dispatcher& dispatcher,
                                MakerAddressSource addresses = maker_addresses_from_environment);

// Starts the thread "zo-telemetry": 8 seconds later it announces this launch, at most once per
// day and version, unless the user switched it off. Never reports anything.
void start_launch_ping(std::shared_ptr<Database> db,
                       MakerAddressSource addresses = maker_addresses_from_environment);

}  // namespace quirlo
