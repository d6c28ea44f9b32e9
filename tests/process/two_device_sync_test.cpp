// Two devices: two running programs, each with its own base and runtime folder, syncing through
// one encrypted folder over their loopback commands.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <future>
#include <regex>
#include <set>

#include "process/child_process.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace quirlo::testing {
namespace {

namespace fs = std::filesystem;

constexpr auto kSyncStartTimeout = std::chrono::milliseconds(60000);
constexpr const char* kPassphrase = "two devices";

class Device {
 public:
  Device(const fs::path& root, std::string name) : root_(root / name), name_(std::move(name)) {
    fs::create_directories(root_ / "run");
    ::chmod((root_ / "run").c_str(), 0700);
    start();
  }

  void start() {
    process_ = std::make_unique<ChildProcess>(
        QUIRLO_EXECUTABLE,
        std::vector<std::string>{"--serve=0", "--base-dir=" + (root_ / "base").string()},
        std::map<std::string, std::optional<std::string>>{
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"HOME", root_.string()},
            // Credentials go to a file under the test's folder, never a keyring.
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"QUIRLO_TEST_SYNC_HOLD", hold_file().string()},
            {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt}},
        root_ / "stderr.txt");
    std::string line = process_->read_line(kSyncStartTimeout).value_or("");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(line, match,
                                  std::regex(R"(http://127\.0\.0\.1:([0-9]+)/\?key=([0-9a-f]+))")))
        << line << process_->errors();
    port_ = std::stoi(match[1]);
    key_ = match[2];
  }

  // While this file exists, a sync run stops after its first upload.
  fs::path hold_file() const { return root_ / "sync-hold"; }

  // Ends the program at once, as a crash or a power cut would.
  void kill() { process_.reset(); }

  // Asks the program to end, as the session's end does; whether it ended in order.
  bool terminate() {
    if (::kill(process_->pid(), SIGTERM) != 0) return false;
    std::optional<int> status = process_->wait(kSyncStartTimeout);
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  }

  // The command's answer, or its error text as a string member "error".
  Json call(const std::string& command, const Json& args = Json::object()) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(120, 0);
    auto answer = client.Post("/ipc/" + command, {{"X-Quirlo-Key", key_}}, to_json_text(args),
                              "application/json");
    if (!answer) return Json{{"error", "no answer"}};
    if (answer->status != 200) return Json{{"error", answer->body}};
    return parse_json(answer->body).value();
  }

  void use_folder(const fs::path& folder, const std::string& passphrase = kPassphrase) {
    Json input{{"mode", "folder"},
               {"folder", folder.string()},
               {"passphrase", passphrase},
               {"autoSync", false}};
    ASSERT_FALSE(call("x_c1", Json{{"input", input}}).contains("error"));
  }

  Json sync() { return call("x_c2"); }

  std::string create_page(const std::string& title) {
    Json page = call("create_page", Json{{"input", Json{{"title", title}}}});
    return page["id"].get<std::string>();
  }

  void write(const std::string& page_id, const std::string& text) {
    Json block{{"id", name_ + "-" + std::to_string(++blocks_)},
               {"blockType", "paragraph"},
               {"content", "<p>" + text + "</p>"},
               {"plainText", text},
               {"props", Json::object()},
               {"sortOrder", 0}};
    Json saved =
        call("save_page_blocks", Json{{"pageId", page_id}, {"blocks", Json::array({block})}});
    ASSERT_FALSE(saved.contains("error")) << to_json_text(saved);
  }

  // Every block text of every page outside the trash.
  std::set<std::string> texts() {
    std::set<std::string> all;
    for (const Json& page : call("list_pages")) {
      Json detail = call("get_page_detail", Json{{"id", page["id"]}});
      for (const Json& block : detail["blocks"]) all.insert(block["plainText"].get<std::string>());
    }
    return all;
  }

  size_t page_count() { return call("list_pages").size(); }

 private:
  fs::path root_;
  std::string name_;
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
  std::string key_;
  int blocks_ = 0;
};

bool failed(const Json& answer) { return answer.is_object() && answer.contains("error"); }

class TwoDevices : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(target_); }

  // The run has begun writing page files into the shared folder.
  bool uploaded_any() const {
    std::error_code ec;
    fs::directory_iterator files(target_ / "QuirloSync" / "pages", ec);
    return !ec && files != fs::directory_iterator();
  }

  TempDir dir_;
  fs::path target_ = dir_ / "cloud";
  Device a_{dir_.path(), "a"};
  Device b_{dir_.path(), "b"};
};

TEST_F(TwoDevices, EveryEditReachesBothAsPageOrConflictCopy) {
  a_.use_folder(target_);
  std::vector<std::string> shared;
  for (int i = 0; i < 4; ++i) {
    shared.push_back(a_.create_page("shared " + std::to_string(i)));
    a_.write(shared.back(), "start " + std::to_string(i));
  }
  ASSERT_FALSE(failed(a_.sync()));

  // A wrong passphrase stops the run and leaves the device as it was.
  b_.use_folder(target_, "not the passphrase");
  size_t before = b_.page_count();
  Json refused = b_.sync();
  ASSERT_TRUE(failed(refused));
  EXPECT_EQ(refused["error"].get<std::string>(), "Validation error: 同步密码不正确");
  EXPECT_EQ(b_.page_count(), before);
  b_.use_folder(target_);
  ASSERT_FALSE(failed(b_.sync()));
  EXPECT_TRUE(b_.texts().contains("start 3"));

  // Both edit the same pages, one deletes a page the other edits, and both add pages.
  std::set<std::string> edits;
  for (int i = 0; i < 4; ++i) {
    a_.write(shared[i], "a edit " + std::to_string(i));
    edits.insert("a edit " + std::to_string(i));
    if (i == 1) continue;
    b_.write(shared[i], "b edit " + std::to_string(i));
    edits.insert("b edit " + std::to_string(i));
  }
  ASSERT_FALSE(failed(b_.call("delete_page_permanently", Json{{"id", shared[1]}})));
  a_.write(a_.create_page("new on a"), "a new");
  b_.write(b_.create_page("new on b"), "b new");
  edits.insert({"a new", "b new"});

  // The first round runs at once on both, so each may upload between the other's listings.
  auto first_a = std::async(std::launch::async, [&] { return a_.sync(); });
  auto first_b = std::async(std::launch::async, [&] { return b_.sync(); });
  ASSERT_FALSE(failed(first_a.get()));
  ASSERT_FALSE(failed(first_b.get()));
  for (int round = 0; round < 2; ++round) {
    ASSERT_FALSE(failed(a_.sync()));
    ASSERT_FALSE(failed(b_.sync()));
  }
  for (Device* device : {&a_, &b_}) {
    std::set<std::string> texts = device->texts();
    for (const std::string& edit : edits) EXPECT_TRUE(texts.contains(edit)) << edit;
  }
  EXPECT_EQ(a_.page_count(), b_.page_count());
}

TEST_F(TwoDevices, AProgramKilledMidRunSyncsCleanlyWhenStartedAgain) {
  a_.use_folder(target_);
  for (int i = 0; i < 120; ++i) a_.write(a_.create_page("page " + std::to_string(i)), "text");
  size_t pages = a_.page_count();
  std::ofstream(a_.hold_file()).close();
  auto run = std::async(std::launch::async, [&] { return a_.sync(); });
  // Killed once the uploads have begun, while the run is held after its first: the run writes
  // its page files before it flushes them.
  ASSERT_TRUE(eventually([&] { return uploaded_any(); }));
  a_.kill();
  EXPECT_TRUE(failed(run.get()));

  fs::remove(a_.hold_file());
  a_.start();
  EXPECT_EQ(a_.page_count(), pages);
  ASSERT_FALSE(failed(a_.sync()));
  b_.use_folder(target_);
  ASSERT_FALSE(failed(b_.sync()));
  EXPECT_EQ(b_.page_count(), pages);
  Json quiet = a_.sync();
  ASSERT_FALSE(failed(quiet));
  EXPECT_EQ(quiet["uploaded"].get<int>(), 0);
}

// SIGTERM while a run is held mid-way: the run gives up and the program ends in order; the next
// run does it again whole.
TEST_F(TwoDevices, ATerminationSignalEndsARunningSyncAndTheNextRunRepeatsIt) {
  a_.use_folder(target_);
  for (int i = 0; i < 3; ++i) a_.write(a_.create_page("page " + std::to_string(i)), "text");
  const size_t pages = a_.page_count();
  std::ofstream(a_.hold_file()).close();
  auto run = std::async(std::launch::async, [&] { return a_.sync(); });
  ASSERT_TRUE(eventually([&] { return uploaded_any(); }));
  EXPECT_TRUE(a_.terminate());
  EXPECT_TRUE(failed(run.get()));

  fs::remove(a_.hold_file());
  a_.start();
  ASSERT_FALSE(failed(a_.sync()));
  b_.use_folder(target_);
  ASSERT_FALSE(failed(b_.sync()));
  EXPECT_EQ(b_.page_count(), pages);
}

}  // namespace
}  // namespace quirlo::testing
