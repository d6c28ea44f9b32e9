// The maker's service: its paths, and the settings keys and salt of the launch ping, which the
// program keeps scrambled.
#pragma once

#include <string>
#include <string_view>

#include "sync/literals.h"

namespace quirlo {

// UTC date and program version of the last launch ping the service accepted.
inline constexpr auto kLastPingDateKey = scramble_literal("telemetry.lastPingDay");
inline constexpr auto kLastPingVersionKey = scramble_literal("telemetry.lastPingVersion");
// The random installation id, made once when the machine has no identifier of its own.
inline constexpr auto kInstallIdKey = scramble_literal("telemetry.installIdentity");
// Mixed into the digest that stands for the installation, so the raw id never leaves.
inline constexpr auto kPingSalt = scramble_literal("quirlo-launch-salt");

// Paths below the service's base address.
inline constexpr auto kLaunchPingPath = scramble_literal("/api/v1/telemetry/launch");
inline constexpr auto kFeedbackPath = scramble_literal("/api/v1/feedback");

inline std::string service_address(std::string base, std::string_view path) {
  while (base.ends_with('/')) base.pop_back();
  return base.append(path);
}

}  // namespace quirlo
