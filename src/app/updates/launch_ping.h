// The launch ping: one signed record per day and version telling the maker's service that the
// program started, with an installation id that is a salted digest, never the raw id.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "db/database.h"

namespace quirlo {

struct LaunchPingContext {
  std::optional<std::string> address;  // absent: nothing is sent
  std::optional<std::string> machine_id;
  std::string channel;
  std::string today;  // UTC, "%Y-%m-%d"
};

// One attempt; every failure is silent and leaves the last-ping entries as they were.
void send_launch_ping(Database& db, const LaunchPingContext& context);

// The machine's identifier (first line of the file, trimmed, lower-cased), or nothing when it
// cannot be read or is shorter than 8 bytes.
std::optional<std::string> read_machine_id(const std::filesystem::path& file);
// /etc/machine-id, read once per process.
std::optional<std::string> read_cached_id();

// 32 lower-case hex digits: the first half of SHA-256 over the salt and the raw id.
std::string install_id_digest(const std::string& raw_id);

}  // namespace quirlo
