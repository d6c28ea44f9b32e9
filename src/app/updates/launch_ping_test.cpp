/*
 * Checks when a launch ping goes out, what it carries and what it leaves in the settings, using a
 * loopback server and a test workspace. The ping tests call send_launch_ping directly with a
 * context of their own, so the delay and the thread of start_launch_ping play no part. The
 * server's handler stores each request and answers with status_. Settings written by one call
 * remain for the next within a test, so the order of calls and their dates decide whether a later
 * ping is sent.
 */
#include "app/updates/launch_ping.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/updates/platform_info.h"
#include "app/updates/service.h"
#include "support/temp_dir.h"
#include "support/workspace.h"
#include "util/http_client_testing.h"
#include "util/json.h"

namespace quirlo {
namespace {

using testing::LoopbackServer;

// GoogleTest makes a new fixture for each test, so last-ping entries and request counts do not
// carry over between tests.
class LaunchPingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.server().Post("/base/api/v1/telemetry/launch",
                          [this](const httplib::Request& request, httplib::Response& response) {
                            std::lock_guard lock(mutex_);
                            requests_.push_back(request);
                            response.status = status_;
                          });
    server_.start();
  }

  LaunchPingContext context(std::string today = "2025-03-04",
                            std::optional<std::string> machine_id = "0123456789abcdef") {
    // The base address ends in a slash while the handler expects a single one before "api", so
    // this covers the joining of the two as well.
    return {service_address(server_.url("/base/"), unscramble_literal(kLaunchPingPath)),
            std::move(machine_id), "binary", std::move(today)};
  }

  template <size_t N>
  std::optional<std::string> setting(const ScrambledLiteral<N>& key) {
    return read_setting(workspace_.db(), unscramble_literal(key)).value();
  }
  void set(std::string_view key, std::string_view value) {
    ASSERT_TRUE(write_setting(workspace_.db(), key, value).ok());
  }

  size_t sent() {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }
  Json last_record() {
    // Use only after a ping has arrived, since back() on an empty vector is undefined.
    std::lock_guard lock(mutex_);
    return parse_json(requests_.back().body).value();
  }

  testing::TestWorkspace workspace_;
  std::mutex mutex_;
  std::vector<httplib::Request> requests_;
  // Atomic because a test sets it without mutex_, while the handler reads it.
  std::atomic<int> status_{200};
  LoopbackServer server_;  // last: it stops before the members its handlers use
};

TEST_F(LaunchPingTest, AnnouncesOncePerDayAndVersion) {
  send_launch_ping(workspace_.db(), context());
  ASSERT_EQ(sent(), 1u);
  EXPECT_EQ(setting(kLastPingDateKey), "2025-03-04");
  EXPECT_EQ(setting(kLastPingVersionKey), "0.8.32");

  send_launch_ping(workspace_.db(), context());
  EXPECT_EQ(sent(), 1u);
  set(unscramble_literal(kLastPingDateKey), " 2025-03-04 ");
  // The spaces around the stored date are trimmed before the comparison, so it still counts as
  // today and nothing is sent.
  send_launch_ping(workspace_.db(), context());
  EXPECT_EQ(sent(), 1u);

  set(unscramble_literal(kLastPingVersionKey), "0.8.31");
  // The date still matches, but the stored version is older, so a second request goes out and the
  // entry is brought up to date.
  send_launch_ping(workspace_.db(), context());
  EXPECT_EQ(sent(), 2u);
  EXPECT_EQ(setting(kLastPingVersionKey), "0.8.32");

  send_launch_ping(workspace_.db(), context("2025-03-05"));
  EXPECT_EQ(sent(), 3u);
  EXPECT_EQ(setting(kLastPingDateKey), "2025-03-05");
}

TEST_F(LaunchPingTest, OnlyThreeWordsSwitchItOff) {
  const std::pair<const char*, bool> cases[] = {
      {"0", false},  {" false ", false}, {"disabled\n", false}, {"False", true},
      {"off", true}, {"", true},         {"true", true},
  };
  // Each row gets its own date; otherwise the first row that sends would silence the ones after
  // it.
  int day = 10;
  for (auto [value, sends] : cases) {
    set("telemetryEnabled", value);
    size_t before = sent();
    send_launch_ping(workspace_.db(), context("2025-03-" + std::to_string(day++)));
    EXPECT_EQ(sent() - before, sends ? 1u : 0u) << "'" << value << "'";
  }
}

TEST_F(LaunchPingTest, OnlyA2xxAnswerIsRecorded) {
  // The accepted status comes last, because its recorded date would stop further pings. The three
  // before it record nothing, so all four rows send with the same date.
  const std::pair<int, bool> cases[] = {{500, false}, {401, false}, {302, false}, {204, true}};
  for (auto [status, recorded] : cases) {
    status_ = status;
    send_launch_ping(workspace_.db(), context());
    EXPECT_EQ(setting(kLastPingDateKey).has_value(), recorded) << status;
  }
  EXPECT_EQ(sent(), 4u);
}

TEST_F(LaunchPingTest, NoAnswerOrNoAddressRecordsNothing) {
  LaunchPingContext unreachable = context();
  unreachable.address = testing::unreachable_url("/api/v1/telemetry/launch");
  send_launch_ping(workspace_.db(), unreachable);

  // Without a machine id, a new id would be stored if the missing address did not end the call
  // first. The last check of this test depends on that.
  LaunchPingContext nowhere = context("2025-03-04", std::nullopt);
  nowhere.address.reset();
  send_launch_ping(workspace_.db(), nowhere);
  EXPECT_EQ(sent(), 0u);
  EXPECT_EQ(setting(kLastPingDateKey), std::nullopt);
  EXPECT_EQ(setting(kInstallIdKey), std::nullopt);
}

TEST_F(LaunchPingTest, TheRecordCarriesADigestNeverTheRawId) {
  send_launch_ping(workspace_.db(), context());
  ASSERT_EQ(sent(), 1u);
  Json record = last_record();
  // Compared as text, so an added, renamed or reordered field fails here.
  EXPECT_EQ(to_json_text(record), R"({"installId":")" + install_id_digest("0123456789abcdef") +
                                      R"(","os":"linux","arch":")" + machine_arch() +
                                      R"(","appVersion":"0.8.32","channel":"binary"})");
  EXPECT_TRUE(std::regex_match(record["installId"].get<std::string>(), std::regex("[0-9a-f]{32}")));
  // The two ids differ in their last character alone.
  EXPECT_NE(install_id_digest("0123456789abcdef"), install_id_digest("0123456789abcdeg"));
  EXPECT_EQ(setting(kInstallIdKey), std::nullopt);  // the machine's own id is not stored
  // Locked this late because sent and last_record take the same mutex themselves.
  std::lock_guard lock(mutex_);
  const httplib::Request& request = requests_.back();
  EXPECT_EQ(request.body.find("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(request.get_header_value("Content-Type"), "application/json");
  EXPECT_TRUE(
      std::regex_match(request.get_header_value("X-Zo-Sig"), std::regex("v1=[0-9a-f]{64}")));
}

TEST_F(LaunchPingTest, WithoutAMachineIdAStoredIdStaysTheSame) {
  send_launch_ping(workspace_.db(), context("2025-03-04", std::nullopt));
  std::optional<std::string> stored = setting(kInstallIdKey);
  ASSERT_TRUE(stored.has_value());
  // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  EXPECT_TRUE(std::regex_match(
      *stored, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  std::string first = last_record()["installId"];
  EXPECT_EQ(first, install_id_digest(*stored));

  // A later date is needed for a second ping to go out; the equal digest then shows that the
  // stored id was used again.
  send_launch_ping(workspace_.db(), context("2025-03-05", std::nullopt));
  ASSERT_EQ(sent(), 2u);
  EXPECT_EQ(last_record()["installId"], first);
  EXPECT_EQ(setting(kInstallIdKey), stored);
}

TEST(MachineId, FirstLineTrimmedAndLowerCased) {
  testing::TempDir dir;
  // The length counts after trimming: " 1234567 " has nine bytes but only seven remain, so it is
  // refused, while eight are enough.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"0123456789ABCDEF\nsecond line", "0123456789abcdef"},
      {"  12345678  \n", "12345678"},
      {" 1234567 \n", std::nullopt},
      {"\nabcdefghij", std::nullopt},
      {"", std::nullopt},
  };
  for (auto [text, expected] : cases) {
    testing::write_text(dir / "machine-id", text);
    // Called directly, since read_cached_id would keep its first result for the whole process.
    EXPECT_EQ(read_machine_id(dir / "machine-id"), expected) << text;
  }
  EXPECT_EQ(read_machine_id(dir / "missing"), std::nullopt);
}

}  // namespace
}  // namespace quirlo
