/*
 * Tells the service that the program was started, unless this day and version are already on
 * record. start_launch_ping waits on a detached thread, gathers the context and calls
 * send_launch_ping, which goes through the opt-out and the last-ping settings before it makes a
 * request. Those settings are written after a 2xx answer, so a failed attempt leaves the next
 * launch free to try again.
 */
#include "app/updates/launch_ping.h"

#include <pthread.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "app/updates/platform_info.h"
#include "app/updates/service.h"
#include "app/updates/updates.h"
#include "sync/digest.h"
#include "sync/signing.h"
#include "util/files.h"
#include "util/json.h"
#include "util/random.h"
#include "util/time.h"
#include "util/unicode.h"

namespace quirlo {
namespace {

constexpr std::chrono::seconds kStartDelay{8};

// A failed read counts as no value.
std::optional<std::string> setting_or_none(Database& db, std::string_view key) {
  Result<std::optional<std::string>> value = read_setting(db, key);
  return value.ok() ? *value : std::nullopt;
}

// The words are compared exactly after trimming: " false " switches the ping off, "False" does
// not. An absent or unreadable setting leaves it on.
bool telemetry_switched_off(Database& db) {
  std::optional<std::string> value = setting_or_none(db, "telemetryEnabled");
  if (!value) return false;
  std::string_view trimmed = trim_white_space(*value);
  return trimmed == "0" || trimmed == "false" || trimmed == "disabled";
}

// Both entries must match, so a new version is announced even on a day that already had a ping.
bool announced_today(Database& db, const std::string& today) {
  std::optional<std::string> date = setting_or_none(db, unscramble_literal(kLastPingDateKey));
  std::optional<std::string> version = setting_or_none(db, unscramble_literal(kLastPingVersionKey));
  return date && version && trim_white_space(*date) == today &&
         trim_white_space(*version) == app_version();
}

// The machine's own id, else the stored one, else a new one that is stored at once.
std::optional<std::string> raw_install_id(Database& db,
                                          const std::optional<std::string>& machine_id) {
  // Held across the read and the write below, so no other holder of the lock can store a different
  // id in between.
  Result<DbGuard> guard = lock_db(db);
  if (!guard.ok()) return std::nullopt;  // a poisoned workspace lock abandons the ping
  if (machine_id) return machine_id;
  std::string key = unscramble_literal(kInstallIdKey);
  Result<std::optional<std::string>> stored = read_setting((*guard)->conn, key);
  if (stored.ok() && *stored && !(*stored)->empty()) return **stored;
  std::string fresh = new_uuid();
  (void)write_setting((*guard)->conn, key, fresh);  // unsaved, the next launch makes another
  return fresh;
}

}  // namespace

void send_launch_ping(Database& db, const LaunchPingContext& context) {
  if (!context.address) return;
  if (telemetry_switched_off(db)) return;
  if (announced_today(db, context.today)) return;
  // Comes after the checks because it may store a new id; a launch that they stop leaves no id
  // behind.
  std::optional<std::string> raw_id = raw_install_id(db, context.machine_id);
  if (!raw_id) return;

  Json record = Json::object();
  record["installId"] = install_id_digest(*raw_id);
  record["os"] = kOsName;
  record["arch"] = machine_arch();
  record["appVersion"] = std::string(app_version());
  record["channel"] = context.channel;

  HttpClientOptions options;
  options.connect_timeout = std::chrono::seconds(3);
  options.overall_timeout = std::chrono::seconds(5);
  std::unique_ptr<HttpClient> client = make_curl_http_client(options);
  HttpOutcome outcome = send_signed_request(
      *client, {"POST", *context.address, std::nullopt, "application/json", to_json_text(record)});
  // A redirect such as 302 counts as a failure too.
  if (!outcome.ok() || outcome.response().status < 200 || outcome.response().status > 299) return;
  (void)write_setting(db, unscramble_literal(kLastPingDateKey), context.today);
  (void)write_setting(db, unscramble_literal(kLastPingVersionKey), app_version());
}

std::optional<std::string> read_machine_id(const std::filesystem::path& file) {
  Result<std::string> text = read_file(file, 4096);
  if (!text.ok()) return std::nullopt;
  std::string_view line(*text);
  // Cut before trimming, so a file that begins with a line break yields an empty line and no id.
  // Without a line break, find gives npos and the whole text is the line.
  line = trim_white_space(line.substr(0, line.find('\n')));
  if (line.size() < 8) return std::nullopt;
  return to_lower(line);
}

std::optional<std::string> read_cached_id() {
  // The language initialises this once even when threads race for it. A failed read is kept as
  // well, so it is not tried again in this process.
  static const std::optional<std::string> id = read_machine_id("/etc/machine-id");
  return id;
}

std::string install_id_digest(const std::string& raw_id) {
  // Changing the salt, its place before the id or the 16 bytes kept would make every installation
  // look new to the service.
  Sha256Digest digest = sha256(unscramble_literal(kPingSalt) + raw_id);
  return hex_lower(std::span<const uint8_t>(digest.data(), 16));
}

void start_launch_ping(std::shared_ptr<Database> db, MakerAddressSource addresses) {
  // The workspace (and its lock) is not kept open for the ping: a start that has ended by then
  // sends none.
  auto ping = [workspace = std::weak_ptr<Database>(db), addresses = std::move(addresses)] {
    // Linux allows 15 characters for a thread name; this one has 12.
    pthread_setname_np(pthread_self(), "zo-telemetry");
    std::this_thread::sleep_for(kStartDelay);
    // This strong reference is held until the ping is done, so the database cannot be destroyed in
    // the middle of it.
    const std::shared_ptr<Database> db = workspace.lock();
    if (!db) return;
    // Called on this thread after the delay, so the address source must still be usable then.
    std::optional<std::string> service = addresses().service;
    LaunchPingContext context;
    if (service) context.address = service_address(*service, unscramble_literal(kLaunchPingPath));
    context.machine_id = read_cached_id();
    context.channel = launch_channel();
    context.today = utc_date(system_now());
    send_launch_ping(*db, context);
  };
  try {
    std::thread(std::move(ping)).detach();
  } catch (const std::system_error&) {
    // Without the thread this launch is simply not announced.
  }
}

}  // namespace quirlo
