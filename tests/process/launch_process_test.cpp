// The real program, started the way a user or a test browser starts it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <set>
#include <system_error>
#include <thread>

#include "export/zip_writer.h"
#include "process/child_process.h"
#include "shell/gtk/xvfb_display.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "util/files.h"
#include "util/json.h"
#include "util/program.h"

namespace quirlo::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr const char* kProgram = QUIRLO_EXECUTABLE;
// Generous: the sanitizer build starts slowly on a busy machine.
constexpr auto kStartTimeout = std::chrono::milliseconds(300'000);

struct Address {
  int port = 0;
  std::string key;
};

// Calls a serving child's commands over loopback; a call that fails fails the test and answers
// null. The read time-out only guards against a hang: a sanitizer build in a full run reads a
// page of 60 MB for minutes.
class CommandCaller {
 public:
  explicit CommandCaller(const Address& address)
      : client_("127.0.0.1", address.port), keyed_{{"X-Quirlo-Key", address.key}} {
    client_.set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(kStartTimeout));
  }
  Json operator()(const std::string& command, const Json& args) {
    auto answer = client_.Post("/ipc/" + command, keyed_, args.dump(), "application/json");
    EXPECT_TRUE(answer && answer->status == 200)
        << command << ": " << (answer ? answer->body : httplib::to_string(answer.error()));
    Result<Json> parsed = parse_json(answer ? answer->body : "null");
    return parsed.ok() ? *parsed : Json();
  }
  // The text of a call that is refused.
  std::string refusal(const std::string& command, const Json& args) {
    auto answer = client_.Post("/ipc/" + command, keyed_, args.dump(), "application/json");
    EXPECT_TRUE(answer && answer->status != 200) << command;
    return answer ? answer->body : "";
  }

 private:
  httplib::Client client_;
  httplib::Headers keyed_;
};

std::optional<Address> parse_address(const std::string& line) {
  std::smatch match;
  if (!std::regex_search(line, match,
                         std::regex(R"(http://127\.0\.0\.1:([0-9]+)/\?key=([0-9a-f]{32,}))"))) {
    return std::nullopt;
  }
  return Address{std::stoi(match[1]), match[2]};
}

bool exited_with(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

// A fresh base folder and a private runtime folder for the single-instance socket.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
  }

  std::unique_ptr<ChildProcess> start(
      std::vector<std::string> arguments,
      std::map<std::string, std::optional<std::string>> extra = {}) {
    std::map<std::string, std::optional<std::string>> environment{
        {"XDG_RUNTIME_DIR", runtime_.string()},
        {"HOME", dir_.path().string()},
        // Credentials go to a file under the test's folder, never a keyring.
        {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
        {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt},
    };
    for (auto& [name, value] : extra) environment[name] = value;
    fs::path errors = dir_ / ("stderr-" + std::to_string(++started_) + ".txt");
    return std::make_unique<ChildProcess>(kProgram, arguments, environment, errors);
  }

  // Starts a serving instance and reads its address line.
  Address serve(std::unique_ptr<ChildProcess>& child,
                std::map<std::string, std::optional<std::string>> extra = {}) {
    child = start({"--serve=0", "--base-dir=" + base_.string()}, std::move(extra));
    std::optional<std::string> line = child->read_line(kStartTimeout);
    EXPECT_TRUE(line.has_value()) << child->errors();
    std::optional<Address> address = parse_address(line.value_or(""));
    EXPECT_TRUE(address.has_value()) << line.value_or("");
    return address.value_or(Address{});
  }

  TempDir dir_;
  fs::path base_ = dir_ / "base";
  fs::path runtime_ = dir_ / "run";
  int started_ = 0;
};

TEST_F(LaunchTest, VersionAndHelpAnswerAndEnd) {
  auto version = start({"--version"});
  EXPECT_EQ(version->read_line(kStartTimeout), "quirlo 0.8.32");
  EXPECT_TRUE(exited_with(version->wait(kStartTimeout), 0));
  auto help = start({"--help"});
  EXPECT_TRUE(help->read_line(kStartTimeout).value_or("").starts_with("usage: quirlo "));
  EXPECT_TRUE(exited_with(help->wait(kStartTimeout), 0));
  auto bad = start({"--serve=http"});
  EXPECT_TRUE(exited_with(bad->wait(kStartTimeout), 2));
  EXPECT_TRUE(bad->errors().starts_with("quirlo: invalid port \"http\"\n")) << bad->errors();
}

TEST_F(LaunchTest, ASecondLaunchHandsItsFileToTheFirst) {
  std::unique_ptr<ChildProcess> first;
  Address address = serve(first);
  const fs::path note = dir_ / "note one.md";
  write_text(note, "# note");

  auto second =
      start({"--base-dir=" + base_.string(), "file://" + dir_.path().string() + "/note%20one.md"});
  EXPECT_TRUE(exited_with(second->wait(kStartTimeout), 0)) << second->errors();
  EXPECT_EQ(second->read_line(std::chrono::milliseconds(0)), std::nullopt);
  EXPECT_EQ(second->errors(), "quirlo: a Quirlo already runs on " + base_.string() +
                                  " as a server; its page in the browser takes the files\n");

  // The file is either still queued for the page's first take, or, when it arrives after the
  // take, sent as an event; listen before taking so neither way is missed.
  std::promise<void> connected;
  std::promise<std::string> event;
  httplib::Client events("127.0.0.1", address.port);
  std::thread listener([&] {
    std::string buffer;
    bool told_connected = false;
    events.Get("/events?key=" + address.key + "&label=main", [&](const char* data, size_t size) {
      buffer.append(data, size);
      if (!told_connected && buffer.find(": connected") != std::string::npos) {
        told_connected = true;
        connected.set_value();
      }
      size_t at = buffer.find("event: quirlo://open-files\ndata: ");
      if (at == std::string::npos || buffer.find("\n\n", at) == std::string::npos) return true;
      event.set_value(buffer.substr(at, buffer.find("\n\n", at) - at));
      return false;
    });
  });
  connected.get_future().wait();

  httplib::Client client("127.0.0.1", address.port);
  auto taken = client.Post("/ipc/take_pending_open_files", {{"X-Quirlo-Key", address.key}}, "{}",
                           "application/json");
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->status, 200) << taken->body;
  const Json expected = Json::array({note.string()});
  if (parse_json(taken->body).value() == expected) {
    events.stop();
  } else {
    EXPECT_EQ(taken->body, "[]");
    std::future<std::string> frame = event.get_future();
    ASSERT_EQ(frame.wait_for(seconds(30)), std::future_status::ready);
    EXPECT_EQ(frame.get(), "event: quirlo://open-files\ndata: " + to_json_text(expected));
  }
  listener.join();
}

TEST_F(LaunchTest, LoopbackContract) {
  std::unique_ptr<ChildProcess> child;
  Address address = serve(child);
  httplib::Client client("127.0.0.1", address.port);
  const httplib::Headers keyed{{"X-Quirlo-Key", address.key}};

  auto info = client.Post("/ipc/get_storage_info", keyed, "{}", "application/json");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->status, 200);
  EXPECT_EQ(info->get_header_value("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(parse_json(info->body).value()["dbFilePath"],
            (base_ / "Quirlo-data" / "quirlo.db").string());

  struct Refused {
    httplib::Headers headers;
  };
  const Refused refused[] = {
      {{}},
      {{{"X-Quirlo-Key", std::string(address.key.size(), '0')}}},
      {{{"X-Quirlo-Key", address.key}, {"Host", "localhost:" + std::to_string(address.port)}}},
      {{{"X-Quirlo-Key", address.key}, {"Origin", "http://evil.example"}}},
  };
  for (const Refused& r : refused) {
    auto answer = client.Post("/ipc/get_storage_info", r.headers, "{}", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 403);
  }

  struct Failure {
    const char* command;
    const char* body;
    const char* text;
  };
  const Failure failures[] = {
      {"trash_page", "{}",
       "invalid args `id` for command `trash_page`: command trash_page missing required key id"},
      {"restore_backup", "{}",
       "invalid args `backupPath` for command `restore_backup`: command restore_backup missing "
       "required key backupPath"},
      {"no_such_command", "{}", "Command no_such_command not found"},
  };
  for (const Failure& f : failures) {
    auto answer = client.Post(std::string("/ipc/") + f.command, keyed, f.body, "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(answer->body, f.text);
  }

  auto quick = client.Post("/ipc/quick_capture_get_config", keyed, "{}", "application/json");
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->body, R"({"shortcut":"CommandOrControl+Alt+N","tray":true,"closeToTray":false,)"
                         R"("shortcutActive":false,"trayAvailable":false})");

  auto page = client.Get("/?key=" + address.key);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find(address.key), std::string::npos);
}

// A workspace that cannot be opened never aborts the start: the served page says which file and
// what is wrong (standard error says so too) and offers the ways on, quitting among them.
TEST_F(LaunchTest, AWorkspaceThatCannotBeOpenedIsServedAsAProblem) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& data)> harm;
    std::string kind;
  };
  const Case cases[] = {
      {"a folder in the file's place",
       [](const fs::path& data) { fs::create_directories(data / "quirlo.db"); }, "failed"},
      {"a bad header",
       [](const fs::path& data) {
         fs::create_directories(data);
         write_text(data / "quirlo.db", std::string(8192, 'x'));
       },
       "damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(base_);
    c.harm(base_ / "Quirlo-data");
    std::unique_ptr<ChildProcess> child;
    CommandCaller call(serve(child));
    const Json problem = call("get_start_problem", Json::object());
    EXPECT_EQ(problem["kind"], c.kind);
    EXPECT_EQ(problem["file"], (base_ / "Quirlo-data" / "quirlo.db").string());
    EXPECT_NE(child->errors().find("Failed to setup app: error encountered during setup hook: "
                                   "Failed to initialize portable SQLite database: "),
              std::string::npos)
        << child->errors();
    EXPECT_NE(child->errors().find("quirlo: the workspace cannot be opened (" + c.kind + "): "),
              std::string::npos)
        << child->errors();
    // Other commands name the problem, in the interface's words.
    const std::string refused = call.refusal("list_pages", Json::object());
    EXPECT_NE(refused.find("工作区没有打开"), std::string::npos) << refused;
    EXPECT_NE(refused.find((base_ / "Quirlo-data" / "quirlo.db").string()), std::string::npos);
    EXPECT_EQ(refused.find("manage"), std::string::npos) << refused;
    call("resolve_start_problem", {{"action", "quit"}});
    EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
  }
}

// A data folder chosen on the problem page that another Quirlo holds is refused there, and the
// configuration never names it: once the other process has ended, the next start still shows
// its own problem rather than opening the other workspace.
TEST_F(LaunchTest, AChosenFolderInUseElsewhereIsNeverWrittenIntoTheConfiguration) {
  const fs::path other_base = dir_ / "other";
  const fs::path other_data = other_base / "Quirlo-data";
  auto other = start({"--serve=0", "--base-dir=" + other_base.string()});
  ASSERT_TRUE(other->read_line(kStartTimeout).has_value()) << other->errors();

  fs::create_directories(base_ / "Quirlo-data");
  write_text(base_ / "Quirlo-data" / "quirlo.db", std::string(8192, 'x'));
  {
    std::unique_ptr<ChildProcess> child;
    CommandCaller call(serve(child));
    const Json left =
        call("resolve_start_problem", {{"action", "useFolder"}, {"folder", other_data.string()}});
    EXPECT_EQ(left["kind"], "damaged") << left.dump();
    EXPECT_NE(left["detail"].get<std::string>().find("another Quirlo is already using " +
                                                     other_data.string()),
              std::string::npos)
        << left.dump();
    // The page names the folder the other Quirlo holds, to say so in its own words.
    EXPECT_EQ(left["folderInUse"], other_data.string()) << left.dump();
    EXPECT_EQ(read_text(base_ / "quirlo-config.json").find(other_data.string()), std::string::npos);
    call("resolve_start_problem", {{"action", "quit"}});
    EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
  }
  ASSERT_EQ(::kill(other->pid(), SIGTERM), 0);
  ASSERT_TRUE(exited_with(other->wait(kStartTimeout), 0)) << other->errors();

  std::unique_ptr<ChildProcess> again;
  CommandCaller call(serve(again));
  const Json problem = call("get_start_problem", Json::object());
  EXPECT_EQ(problem.is_object() ? problem["kind"] : problem, "damaged") << problem.dump();
  EXPECT_EQ(problem.is_object() ? problem["dataDir"] : problem, (base_ / "Quirlo-data").string());
  call("resolve_start_problem", {{"action", "quit"}});
  EXPECT_TRUE(exited_with(again->wait(kStartTimeout), 0)) << again->errors();
}

// A copy of a portable base folder is a workspace of its own: what the copy writes stays in the
// copy, and the original is untouched by it.
TEST_F(LaunchTest, ACopiedBaseFolderOpensItsOwnWorkspace) {
  auto serve_on = [&](const fs::path& base, const char* title) {
    auto child = start({"--serve=0", "--base-dir=" + base.string()});
    std::optional<Address> address = parse_address(child->read_line(kStartTimeout).value_or(""));
    EXPECT_TRUE(address.has_value()) << child->errors();
    CommandCaller call(address.value_or(Address{}));
    if (title != nullptr) call("create_page", {{"input", {{"title", title}}}});
    const std::string pages = call("list_pages", Json::object()).dump();
    EXPECT_EQ(::kill(child->pid(), SIGTERM), 0);
    EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
    return pages;
  };
  serve_on(base_, "kiwi original");
  const fs::path copy = dir_ / "copy";
  fs::copy(base_, copy, fs::copy_options::recursive);
  const std::string in_copy = serve_on(copy, "kiwi copy");
  EXPECT_NE(in_copy.find("kiwi original"), std::string::npos) << in_copy;
  const std::string in_original = serve_on(base_, nullptr);
  EXPECT_EQ(in_original.find("kiwi copy"), std::string::npos) << in_original;
}

// On a full disk the start neither aborts nor writes its unchanged configuration; the page tells
// of the full disk.
TEST_F(LaunchTest, AStartOnAFullDiskIsServedAsAProblem) {
  const fs::path disk = dir_ / "disk";
  fs::create_directories(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=4m") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{disk};
  const fs::path base = disk / "base";
  {
    auto first = start({"--serve=0", "--base-dir=" + base.string()});
    ASSERT_TRUE(first->read_line(kStartTimeout).has_value()) << first->errors();
    ASSERT_EQ(::kill(first->pid(), SIGTERM), 0);
    ASSERT_TRUE(exited_with(first->wait(kStartTimeout), 0)) << first->errors();
  }
  const fs::path config = base / "quirlo-config.json";
  struct stat before {};
  ASSERT_EQ(::stat(config.c_str(), &before), 0);
  // Everything the disk has left, taken by one file (again before each start: an end folds and
  // shortens the log, which gives room back).
  auto fill = [&] {
    std::ofstream filler(disk / "filler", std::ios::binary | std::ios::app);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  };
  auto serve_full = [&](const std::function<void(CommandCaller&)>& check) {
    fill();
    auto child = start({"--serve=0", "--base-dir=" + base.string()});
    std::optional<std::string> line = child->read_line(kStartTimeout);
    ASSERT_TRUE(line.has_value()) << child->errors();
    CommandCaller call(parse_address(*line).value_or(Address{}));
    check(call);
    ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
    EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
  };
  // The workspace opens as it is.
  serve_full([](CommandCaller& call) {
    EXPECT_EQ(call("get_start_problem", Json::object()), Json());
    EXPECT_EQ(call("list_pages", Json::object()).size(), 1u);
  });
  struct stat after {};
  ASSERT_EQ(::stat(config.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  // Without room even for the file SQLite shares between connections, the page says so. The
  // ended process's mapping of that file can be let go after it is reaped, and only then is its
  // room back: the filler waits for it, or the start would find it.
  const fs::path shared = base / "Quirlo-data" / "quirlo.db-shm";
  const uintmax_t room = fs::space(disk).available + fs::file_size(shared);
  fs::remove(shared);
  ASSERT_TRUE(testing::eventually([&] { return fs::space(disk).available >= room; }))
      << fs::space(disk).available << " of " << room;
  serve_full([](CommandCaller& call) {
    const Json problem = call("get_start_problem", Json::object());
    EXPECT_EQ(problem.is_object() ? problem["kind"] : problem, "diskFull") << problem.dump();
  });
}

TEST_F(LaunchTest, ATerminationSignalEndsServingInOrder) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    fs::remove_all(base_);
    std::unique_ptr<ChildProcess> child;
    Address address = serve(child);
    CommandCaller call(address);
    const Json page =
        call("create_page", {{"input", {{"title", "Table"}, {"pageType", "database"}}}});
    const Json table = call("get_database", {{"pageId", page["id"]}});
    const std::string column = table["columns"][0]["id"].get<std::string>();
    call("upsert_db_row", {{"row", {{"pageId", page["id"]}, {"cells", {{column, "kiwirow"}}}}}});
    const Json note = call("create_page", {{"input", {{"title", "Note"}}}});
    for (const char* text : {"kiwiblock", "kiwiblock kiwilast"}) {
      call("save_page_blocks",
           {{"pageId", note["id"]},
            {"blocks",
             Json::array({{{"id", "b"}, {"blockType", "paragraph"}, {"content", text}}})}});
    }
    ASSERT_EQ(::kill(child->pid(), signal), 0);
    EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
    for (const auto& entry : fs::recursive_directory_iterator(runtime_)) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("quirlo-ipc-")) << entry.path();
    }

    const fs::path data = base_ / "Quirlo-data";
    std::error_code ec;
    EXPECT_EQ(fs::file_size(data / "quirlo.db-wal", ec), ec ? static_cast<uintmax_t>(-1) : 0u);
    std::string mirrored;
    for (const auto& entry : fs::recursive_directory_iterator(data / "pages")) {
      Result<std::string> text = read_file(entry.path());
      if (text.ok()) mirrored += *text;
    }
    EXPECT_NE(mirrored.find("kiwirow"), std::string::npos);
    EXPECT_NE(mirrored.find("kiwilast"), std::string::npos);
  }
}

TEST_F(LaunchTest, WithoutASocketASecondInstanceStillKeepsOffTheWorkspace) {
  // A socket folder others could enter is refused: neither instance can listen or hand over.
  const fs::path open_temp = dir_ / "open-temp";
  fs::create_directories(open_temp / ("quirlo-" + std::to_string(::geteuid())));
  fs::permissions(open_temp / ("quirlo-" + std::to_string(::geteuid())), fs::perms(0755));
  const std::map<std::string, std::optional<std::string>> no_socket{
      {"XDG_RUNTIME_DIR", std::nullopt}, {"TMPDIR", open_temp.string()}};
  std::unique_ptr<ChildProcess> first;
  serve(first, no_socket);

  auto second = start({"--serve=0", "--base-dir=" + base_.string()}, no_socket);
  std::optional<int> status = second->wait(kStartTimeout);
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(exited_with(status, 0));
  EXPECT_NE(
      second->errors().find("another Quirlo is already using " + (base_ / "Quirlo-data").string()),
      std::string::npos)
      << second->errors();
}

// The data folder moves only onto a folder no other running Quirlo uses, and its lock goes
// with it: a refused move leaves the other process's workspace as it was, and once moved, a
// second start on the first base folder (with its own socket folder, so it cannot hand over) is
// kept off the moved workspace.
TEST_F(LaunchTest, TheWorkspaceLockGoesWithAMovedDataFolder) {
  std::unique_ptr<ChildProcess> first;
  const Address first_address = serve(first);
  CommandCaller call_first(first_address);
  const fs::path other_base = dir_ / "other";
  const fs::path other_data = other_base / "Quirlo-data";
  auto serve_other = [&] {
    auto child = start({"--serve=0", "--base-dir=" + other_base.string()});
    std::optional<Address> address = parse_address(child->read_line(kStartTimeout).value_or(""));
    EXPECT_TRUE(address.has_value()) << child->errors();
    return std::pair{std::move(child), address.value_or(Address{})};
  };
  auto [other, other_address] = serve_other();
  CommandCaller call_other(other_address);
  call_other("create_page", {{"input", {{"title", "kiwi before"}}}});

  const Json onto_other{{"input", {{"activeDataDir", other_data.string()}}}};
  httplib::Client first_client("127.0.0.1", first_address.port);
  first_client.set_read_timeout(120, 0);
  auto refused =
      first_client.Post("/ipc/update_storage_config", {{"X-Quirlo-Key", first_address.key}},
                        onto_other.dump(), "application/json");
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->status, 200);
  EXPECT_NE(refused->body.find("another Quirlo is already using " + other_data.string()),
            std::string::npos)
      << refused->body;

  // What the other process acknowledges after the refused move is in its own file: a fresh
  // start on its base folder finds it.
  call_other("create_page", {{"input", {{"title", "kiwi after"}}}});
  ASSERT_EQ(::kill(other->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(other->wait(kStartTimeout), 0)) << other->errors();
  auto [again, again_address] = serve_other();
  const std::string pages = CommandCaller(again_address)("list_pages", Json::object()).dump();
  EXPECT_NE(pages.find("kiwi before"), std::string::npos) << pages;
  EXPECT_NE(pages.find("kiwi after"), std::string::npos) << pages;

  const fs::path moved = dir_ / "moved";
  call_first("update_storage_config", {{"input", {{"activeDataDir", moved.string()}}}});
  const fs::path own_runtime = dir_ / "run-third";
  fs::create_directories(own_runtime);
  ::chmod(own_runtime.c_str(), 0700);
  auto third = start({"--serve=0", "--base-dir=" + base_.string()},
                     {{"XDG_RUNTIME_DIR", own_runtime.string()}});
  ASSERT_EQ(third->read_line(kStartTimeout), std::nullopt) << third->errors();
  std::optional<int> status = third->wait(kStartTimeout);
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(exited_with(status, 0));
  EXPECT_NE(third->errors().find("another Quirlo is already using " + moved.string()),
            std::string::npos)
      << third->errors();
}

}  // namespace
}  // namespace quirlo::testing

namespace quirlo::testing {
namespace {

// Dialogs under --serve are answered from the scripted file; the save writes the chosen file.
TEST_F(LaunchTest, ServedDialogsTakeScriptedAnswers) {
  fs::path answers = dir_ / "answers.txt";
  fs::path target = dir_ / "out" / "note.md";
  fs::create_directories(target.parent_path());
  write_text(answers, target.string() + "\n\n");
  std::unique_ptr<ChildProcess> child;
  Address address = serve(child, {{"QUIRLO_TEST_DIALOG_ANSWERS", answers.string()}});
  httplib::Client client("127.0.0.1", address.port);
  client.set_read_timeout(60, 0);
  const httplib::Headers keyed{{"X-Quirlo-Key", address.key}};

  auto saved = client.Post("/ipc/save_markdown_file_dialog", keyed,
                           R"({"defaultName":"note.md","content":"# 标题\n"})", "application/json");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->status, 200) << saved->body;
  EXPECT_EQ(read_text(target), "# 标题\n");

  auto cancelled = client.Post("/ipc/pick_folder_dialog", keyed, "{}", "application/json");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 200);
  EXPECT_EQ(cancelled->body, "null");
}

}  // namespace
}  // namespace quirlo::testing

namespace quirlo::testing {
namespace {

// The desktop's libraries, and the module that brings them in.
const std::vector<std::string> kDesktopLibraries{
    "quirlo-desktop.so",   "libgtk-3.so",         "libwebkit2gtk-4.1.so",
    "libgstreamer-1.0.so", "libkeybinder-3.0.so", "libayatana-appindicator3.so",
    "libnotify.so"};

// The libraries of `libraries` among the files the process maps.
std::vector<std::string> libraries_mapped(pid_t pid, const std::vector<std::string>& libraries) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> found;
  for (std::string line; std::getline(maps, line);) {
    for (const std::string& library : libraries) {
      if (line.find("/" + library) != std::string::npos) found.insert(library);
    }
  }
  return {found.begin(), found.end()};
}

// The answer to list_pages, so that set-up has run by the time the maps are read.
void list_pages(const Address& address) {
  httplib::Client client("127.0.0.1", address.port);
  client.set_read_timeout(60, 0);
  auto pages =
      client.Post("/ipc/list_pages", {{"X-Quirlo-Key", address.key}}, "{}", "application/json");
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->status, 200);
}

// The launch's Markdown mirror waits for the first page list so as not to slow it: it is still
// written when a page list is asked for, and after a while when none is, also after a start that
// was killed before it began.
TEST_F(LaunchTest, TheLaunchMirrorIsWrittenWithOrWithoutAPageList) {
  const fs::path mirror = base_ / "Quirlo-data" / "pages";
  auto mirrored = [&] {
    std::error_code ec;
    for (fs::directory_iterator entry(mirror, ec), end; !ec && entry != end; entry.increment(ec)) {
      if (entry->path().extension() == ".md") return true;
    }
    return false;
  };
  for (const bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "a page list asked for" : "no page list");
    fs::remove_all(base_);
    std::unique_ptr<ChildProcess> child;
    serve(child);
    ASSERT_EQ(::kill(child->pid(), SIGKILL), 0);
    child->wait(kStartTimeout);

    Address address = serve(child);
    if (asked) list_pages(address);
    EXPECT_TRUE(eventually(mirrored)) << child->errors();
    ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
    EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
  }
}

// SIGTERM while an import is under way: the import gives up and rolls back, and the program ends
// in order, keeping neither the import's pages nor the file it restored from the archive.
TEST_F(LaunchTest, ATerminationSignalStopsARunningImportAndRollsItBack) {
  const fs::path archive = dir_ / "backup.zip";
  {
    ZipWriter zip = ZipWriter::to_file(archive).value();
    ASSERT_TRUE(zip.add("kiwiimport one.md", "# kiwiimport one\n\ntext").ok());
    ASSERT_TRUE(zip.add("kiwiimport two.md", "# kiwiimport two\n\ntext").ok());
    ASSERT_TRUE(zip.add("assets/attachments/kiwi.pdf", "PDF").ok());
    ASSERT_TRUE(zip.finish_to_file().ok());
  }
  const fs::path hold = dir_ / "import-hold";
  std::ofstream(hold).close();
  std::unique_ptr<ChildProcess> child;
  Address address = serve(child, {{"QUIRLO_TEST_IMPORT_HOLD", hold.string()}});
  const fs::path restored = base_ / "Quirlo-data" / "assets" / "attachments" / "kiwi.pdf";
  auto import = std::async(std::launch::async, [&] {
    httplib::Client client("127.0.0.1", address.port);
    client.set_read_timeout(120, 0);
    return client.Post("/ipc/import_local_paths", {{"X-Quirlo-Key", address.key}},
                       Json{{"paths", {archive.string()}}}.dump(), "application/json");
  });
  // Under way once the archive's file is restored: the import then waits before its pages.
  ASSERT_TRUE(eventually([&] { return fs::exists(restored); })) << child->errors();
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
  import.wait();
  EXPECT_FALSE(fs::exists(restored));

  fs::remove(hold);
  address = serve(child);
  CommandCaller call(address);
  EXPECT_EQ(call("list_pages", Json::object()).dump().find("kiwiimport"), std::string::npos);
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
}

// A page of about 60 MiB in an archive of a few hundred KB: one code block, so that the sanitizer
// build reads it in moments; its time and memory are in the benchmarks.
fs::path large_entry_archive(const fs::path& folder, const std::string& title) {
  const fs::path archive = folder / (title + ".zip");
  std::string text = "```\n";
  const std::string line = "int kiwi = 1; // 一行代码 with words\n";
  while (text.size() < (60u << 20)) text += line;
  text += "```\n";
  ZipWriter zip = ZipWriter::to_file(archive).value();
  EXPECT_TRUE(zip.add(title + ".md", text).ok());
  EXPECT_TRUE(zip.add("assets/attachments/" + title + ".pdf", "PDF").ok());
  EXPECT_TRUE(zip.finish_to_file().ok());
  return archive;
}

// The page of that title in the list: its block's length, or nothing when there is no such page.
std::optional<size_t> imported_text_size(CommandCaller& call, const std::string& title) {
  for (const Json& page : call("list_pages", Json::object())) {
    if (page.value("title", "") != title) continue;
    const Json detail = call("get_page_detail", {{"id", page["id"]}});
    size_t size = 0;
    for (const Json& block : detail["blocks"]) size += block["content"].get<std::string>().size();
    return size;
  }
  return std::nullopt;
}

TEST_F(LaunchTest, ALargeArchiveEntryIsImportedWhole) {
  const fs::path archive = large_entry_archive(dir_.path(), "kiwilarge");
  std::unique_ptr<ChildProcess> child;
  CommandCaller call(serve(child));
  const Json answer = call("import_local_paths", {{"paths", {archive.string()}}});
  EXPECT_EQ(answer.value("importedBlocks", 0), 1) << answer.dump();
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
  // Read back by the next start: the code block holds every line.
  CommandCaller again(serve(child));
  EXPECT_GT(imported_text_size(again, "kiwilarge").value_or(0), 60u << 20);
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
}

// SIGTERM once the import is writing the large page: the program ends, and the next start finds
// the workspace as it was or with the whole page, never a part of it.
TEST_F(LaunchTest, ATerminationSignalDuringALargeImportLeavesTheWorkspaceWhole) {
  const fs::path archive = large_entry_archive(dir_.path(), "kiwistop");
  const fs::path hold = dir_ / "import-hold";
  std::ofstream(hold).close();
  std::unique_ptr<ChildProcess> child;
  Address address = serve(child, {{"QUIRLO_TEST_IMPORT_HOLD", hold.string()}});
  auto import = std::async(std::launch::async, [&] {
    httplib::Client client("127.0.0.1", address.port);
    client.set_read_timeout(600, 0);
    return client.Post("/ipc/import_local_paths", {{"X-Quirlo-Key", address.key}},
                       Json{{"paths", {archive.string()}}}.dump(), "application/json");
  });
  // The archive's file is restored before the pages: the import then waits at its page.
  const fs::path restored = base_ / "Quirlo-data" / "assets" / "attachments" / "kiwistop.pdf";
  ASSERT_TRUE(eventually([&] { return fs::exists(restored); })) << child->errors();
  fs::remove(hold);
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
  import.wait();

  CommandCaller call(serve(child));
  const std::optional<size_t> size = imported_text_size(call, "kiwistop");
  if (size) {
    EXPECT_GT(*size, 60u << 20);
    EXPECT_TRUE(fs::exists(restored));
  } else {
    EXPECT_FALSE(fs::exists(restored));
  }
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
}

// About `mib` MiB of short lines as one entry of an archive of a few KB, every line a block, beside
// a file of its assets that the import restores before it writes its pages.
fs::path many_blocks_archive(const fs::path& folder, const std::string& title, size_t mib) {
  const fs::path archive = folder / (title + ".zip");
  std::string text;
  const std::string line = "一行普通的文字 with some words in it.\n";
  while (text.size() < (mib << 20)) text += line;
  ZipWriter zip = ZipWriter::to_file(archive).value();
  EXPECT_TRUE(zip.add(title + ".md", text).ok());
  EXPECT_TRUE(zip.add("assets/attachments/" + title + ".pdf", "PDF").ok());
  EXPECT_TRUE(zip.finish_to_file().ok());
  return archive;
}

// The first column of the query's first row, read from a database file beside the program.
int64_t count_in_file(const fs::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  const std::string file = path.string();
  int64_t count = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
      count = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return count;
}

int64_t count_in_workspace(const fs::path& base, const std::string& sql) {
  return count_in_file(base / "Quirlo-data" / "quirlo.db", sql);
}

std::future<httplib::Result> start_import(const Address& address, const fs::path& archive) {
  return std::async(std::launch::async, [address, archive] {
    httplib::Client client("127.0.0.1", address.port);
    client.set_read_timeout(3600, 0);
    return client.Post("/ipc/import_local_paths", {{"X-Quirlo-Key", address.key}},
                       Json{{"paths", {archive.string()}}}.dump(), "application/json");
  });
}

// An import writes a long page in short steps: the page list answers while it runs, and shows the
// page only once it is whole.
TEST_F(LaunchTest, ThePageListAnswersWhileALargeArchiveIsImported) {
  const fs::path archive = many_blocks_archive(dir_.path(), "kiwisteps", 8);
  const fs::path hold = dir_ / "import-hold";
  std::ofstream(hold).close();
  std::unique_ptr<ChildProcess> child;
  Address address = serve(child, {{"QUIRLO_TEST_IMPORT_HOLD", hold.string()}});
  std::future<httplib::Result> import = start_import(address, archive);
  // Under way once its page is written: the import then waits before the page's blocks.
  ASSERT_TRUE(eventually([&] {
    return count_in_workspace(base_, "SELECT COUNT(*) FROM pages WHERE title = 'kiwisteps'") == 1;
  })) << child->errors();
  CommandCaller call(address);
  EXPECT_EQ(call("list_pages", Json::object()).dump().find("kiwisteps"), std::string::npos);
  fs::remove(hold);
  // The blocks go in meanwhile.
  EXPECT_EQ(call("list_pages", Json::object()).dump().find("kiwisteps"), std::string::npos);
  EXPECT_EQ(import.wait_for(seconds(0)), std::future_status::timeout)
      << "the import ended before the list answered";
  httplib::Result answer = import.get();
  ASSERT_TRUE(answer && answer->status == 200) << child->errors();
  EXPECT_GT(parse_json(answer->body).value().value("importedBlocks", 0), 100000);
  EXPECT_NE(call("list_pages", Json::object()).dump().find("kiwisteps"), std::string::npos);
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
}

// A page record of `count` blocks beside its page's Markdown: a few MB deflated.
fs::path long_record_archive(const fs::path& folder, const std::string& title, int count) {
  const fs::path archive = folder / (title + ".zip");
  std::string record =
      R"({"format":1,"id":"p","title":")" + title +
      R"(","icon":"📄","cover":null,"pageType":"doc","isFavorite":false,"blocks":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) record += ',';
    record +=
        R"({"id":"b)" + std::to_string(i) +
        R"(","blockType":"paragraph","content":"一行普通的文字","plainText":"一行普通的文字",)"
        R"("props":{},"sortOrder":)" +
        std::to_string(i) + "}";
  }
  record += "]}";
  ZipWriter zip = ZipWriter::to_file(archive).value();
  EXPECT_TRUE(zip.add(title + ".md", "# " + title + "\n\n一行普通的文字").ok());
  EXPECT_TRUE(zip.add(title + ".quirlo-page.json", record).ok());
  EXPECT_TRUE(zip.finish_to_file().ok());
  return archive;
}

// A long record is written in steps too: the page list answers between them, and SIGTERM ends
// the program in order, the page left out whole or not at all.
TEST_F(LaunchTest, ATerminationSignalEndsTheImportOfALongPageRecord) {
  constexpr int kBlocks = 50000;
  const fs::path archive = long_record_archive(dir_.path(), "kiwirecord", kBlocks);
  const fs::path hold = dir_ / "import-hold";
  std::ofstream(hold).close();
  std::unique_ptr<ChildProcess> child;
  Address address = serve(child, {{"QUIRLO_TEST_IMPORT_HOLD", hold.string()}});
  std::future<httplib::Result> import = start_import(address, archive);
  // Under way once its page is written: the import then waits before the page's blocks.
  const std::string page = "SELECT COUNT(*) FROM pages WHERE title = 'kiwirecord'";
  ASSERT_TRUE(eventually([&] { return count_in_workspace(base_, page) == 1; })) << child->errors();
  fs::remove(hold);
  const std::string blocks =
      "SELECT COUNT(*) FROM blocks WHERE page_id = (SELECT id FROM pages WHERE title = "
      "'kiwirecord')";
  ASSERT_TRUE(eventually([&] { return count_in_workspace(base_, blocks) > 0; })) << child->errors();
  CommandCaller call(address);
  EXPECT_TRUE(call("list_pages", Json::object()).is_array());
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
  import.wait();

  CommandCaller again(serve(child));
  const bool listed =
      again("list_pages", Json::object()).dump().find("kiwirecord") != std::string::npos;
  EXPECT_TRUE(eventually([&] {
    return count_in_workspace(base_, blocks) == (listed ? kBlocks : 0);
  })) << child->errors();
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
}

// A program killed while an import writes leaves the import's page out of sight; the next start
// never lists it and takes its rows away.
TEST_F(LaunchTest, AnImportKilledHalfwayIsTakenAwayByTheNextStart) {
  const fs::path archive = many_blocks_archive(dir_.path(), "kiwikilled", 1);
  const fs::path hold = dir_ / "import-hold";
  std::ofstream(hold).close();
  std::unique_ptr<ChildProcess> child;
  Address address = serve(child, {{"QUIRLO_TEST_IMPORT_HOLD", hold.string()}});
  std::future<httplib::Result> import = start_import(address, archive);
  const std::string unfinished = "SELECT COUNT(*) FROM pages WHERE title = 'kiwikilled'";
  ASSERT_TRUE(eventually([&] { return count_in_workspace(base_, unfinished) == 1; }))
      << child->errors();
  ASSERT_EQ(::kill(child->pid(), SIGKILL), 0);
  child->wait(kStartTimeout);
  import.wait();

  CommandCaller call(serve(child));
  EXPECT_EQ(call("list_pages", Json::object()).dump().find("kiwikilled"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return count_in_workspace(base_, unfinished) == 0; }))
      << child->errors();
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
}

// The workspace file with its log, in bytes.
uintmax_t workspace_bytes(const fs::path& base) {
  std::error_code ec;
  uintmax_t bytes = 0;
  for (const char* name : {"quirlo.db", "quirlo.db-wal"}) {
    const uintmax_t size = fs::file_size(base / "Quirlo-data" / name, ec);
    if (!ec) bytes += size;
  }
  return bytes;
}

// A program killed after an import wrote many of its blocks: the next start takes them away and
// gives their space back to the disk.
TEST_F(LaunchTest, AnImportKilledWhileWritingGivesItsSpaceBackAtTheNextStart) {
  const fs::path archive = many_blocks_archive(dir_.path(), "kiwispace", 8);
  std::unique_ptr<ChildProcess> child;
  Address address = serve(child);
  std::future<httplib::Result> import = start_import(address, archive);
  const std::string written =
      "SELECT COUNT(*) FROM blocks WHERE page_id IN (SELECT id FROM pages WHERE title = "
      "'kiwispace' AND is_trashed = 2)";
  ASSERT_TRUE(eventually([&] { return count_in_workspace(base_, written) >= 20000; }))
      << child->errors();
  ASSERT_EQ(::kill(child->pid(), SIGKILL), 0);
  child->wait(kStartTimeout);
  import.wait();
  const uintmax_t before = workspace_bytes(base_);

  CommandCaller call(serve(child));
  call("list_pages", Json::object());
  EXPECT_TRUE(eventually([&] {
    return count_in_workspace(base_, written) == 0 && workspace_bytes(base_) < before / 2;
  })) << before
      << " bytes before, " << workspace_bytes(base_) << " after";
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
}

// SIGTERM while the knowledge base's first fill writes: the program ends without finishing it,
// the index stays marked unfinished, and the next start fills it whole.
TEST_F(LaunchTest, ATerminationSignalStopsAKnowledgeBaseFillThatTheNextStartFinishes) {
  const fs::path hold = dir_ / "kb-hold";
  std::ofstream(hold).close();
  std::unique_ptr<ChildProcess> child;
  Address address = serve(child, {{"QUIRLO_TEST_KB_HOLD", hold.string()}});
  CommandCaller call(address);
  for (int page = 0; page < 3; ++page)
    call("create_page", {{"input", {{"title", "kiwi note " + std::to_string(page)}}}});
  const size_t pages = call("list_pages", Json::object()).size();
  auto enable = std::async(std::launch::async, [&] {
    httplib::Client client("127.0.0.1", address.port);
    client.set_read_timeout(600, 0);
    return client.Post("/ipc/kb_set_enabled", {{"X-Quirlo-Key", address.key}},
                       Json{{"enabled", true}}.dump(), "application/json");
  });
  const fs::path index = base_ / "Quirlo-data" / "kb_index.db";
  const std::string unfinished = "SELECT COUNT(*) FROM kb_meta WHERE key = 'fill_pending'";
  // Under way once the fill marked the index unfinished: it then waits before its first page.
  ASSERT_TRUE(eventually([&] { return count_in_file(index, unfinished) == 1; })) << child->errors();
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
  enable.wait();
  EXPECT_EQ(count_in_file(index, unfinished), 1);

  fs::remove(hold);
  CommandCaller again(serve(child));
  again("list_pages", Json::object());
  EXPECT_TRUE(eventually([&] {
    const Json status = again("kb_get_status", Json::object());
    return status.value("sourceCount", size_t{0}) == pages && !status.value("indexing", true);
  })) << child->errors();
  EXPECT_EQ(count_in_file(index, unfinished), 0);
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
}

// Finished backups in the workspace's backup folder (a copy under way has another ending).
size_t backup_count(const fs::path& base) {
  std::error_code ec;
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator(base / "Quirlo-data" / "backups", ec)) {
    if (entry.path().extension() == ".db") ++count;
  }
  return count;
}

// Saved versions of the workspace's first page, `count` of `bytes` each, written into its file
// directly: through the program the same bytes took most of a minute of a busy machine's CPU.
void add_saved_versions(const fs::path& base, int count, size_t bytes) {
  sqlite3* db = nullptr;
  const std::string file = (base / "Quirlo-data" / "quirlo.db").string();
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "INSERT INTO page_versions (id, page_id, created_at, title, reason, "
                               "size, snapshot_json) SELECT ?1, id, created_at, title, 'manual', "
                               "?2, ?3 FROM pages ORDER BY id LIMIT 1",
                               -1, &insert, nullptr),
            SQLITE_OK);
  for (int version = 0; version < count; ++version) {
    const std::string text = R"({"blocks":[{"content":")" +
                             std::string(bytes, static_cast<char>('a' + version % 26)) + R"("}]})";
    const std::string id = "kiwi-version-" + std::to_string(version);
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(text.size()));
    sqlite3_bind_text(insert, 3, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}

// The launch backup's copy waits for the first page list too: it is still written when one is
// asked for, after a while when none is, and before the end of a start stopped at once. The
// workspace is made large enough that its copy outlasts the rest of a stop.
TEST_F(LaunchTest, TheLaunchBackupIsWrittenWithOrWithoutAPageListAndByAnEarlyStop) {
  {
    std::unique_ptr<ChildProcess> child;
    CommandCaller call(serve(child));
    call("create_page", {{"input", {{"title", "Note"}}}});
    ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
    ASSERT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
  }
  // About 130 MB, as eight pages of a thousand 3,000-character blocks take with their versions
  // and index.
  add_saved_versions(base_, 42, 3u << 20);
  enum class Then { list_pages, wait, stop };
  for (const Then then : {Then::list_pages, Then::wait, Then::stop}) {
    SCOPED_TRACE(static_cast<int>(then));
    fs::remove_all(base_ / "Quirlo-data" / "backups");
    std::unique_ptr<ChildProcess> child;
    Address address = serve(child);
    if (then == Then::list_pages) list_pages(address);
    if (then != Then::stop) {
      EXPECT_TRUE(eventually([&] { return backup_count(base_) == 1; })) << child->errors();
    }
    ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
    EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
    EXPECT_EQ(backup_count(base_), 1u);
  }
}

// A move asked for at once, while the launch backup still waits for the first page list: the
// backup ends first and goes with the workspace, and nothing half written goes with it.
TEST_F(LaunchTest, AMoveRightAfterTheStartTakesTheFinishedLaunchBackup) {
  std::unique_ptr<ChildProcess> child;
  CommandCaller call(serve(child));
  const fs::path moved = dir_ / "moved";
  call("update_storage_config", {{"input", {{"activeDataDir", moved.string()}}}});
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(moved / "backups")) {
    names.push_back(entry.path().filename().string());
  }
  ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
  EXPECT_TRUE(names[0].starts_with("backup-") && names[0].ends_with(".db")) << names[0];
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();
}

TEST_F(LaunchTest, AServingOrDisplaylessStartMapsNoDesktopLibrary) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::map<std::string, std::optional<std::string>> environment;
  };
  const std::vector<Case> cases{
      {"--serve with a display named", {"--serve=0"}, {{"DISPLAY", ":4242"}}},
      {"no display", {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("--base-dir=" + base_.string());
    auto child = start(arguments, c.environment);
    std::optional<Address> address = parse_address(child->read_line(kStartTimeout).value_or(""));
    ASSERT_TRUE(address.has_value()) << child->errors();
    list_pages(*address);
    EXPECT_EQ(libraries_mapped(child->pid(), kDesktopLibraries), std::vector<std::string>{});
  }
}

// libcurl and the TLS and directory libraries behind it cost every start their loading; they
// come in with the first request sent.
TEST_F(LaunchTest, AServingStartMapsNoHttpClientLibraryBeforeARequest) {
  auto child = start({"--serve=0", "--base-dir=" + base_.string()}, {});
  std::optional<Address> address = parse_address(child->read_line(kStartTimeout).value_or(""));
  ASSERT_TRUE(address.has_value()) << child->errors();
  list_pages(*address);
  EXPECT_EQ(libraries_mapped(child->pid(), {"libcurl.so", "libgnutls.so", "libldap"}),
            std::vector<std::string>{});
}

TEST_F(LaunchTest, WithoutItsModuleAWindowedStartSaysWhyAndEnds) {
  // A hard link is the program under another path, beside no module.
  const fs::path alone = dir_ / "alone" / "quirlo";
  fs::create_directories(alone.parent_path());
  std::error_code ec;
  fs::create_hard_link(kProgram, alone, ec);
  if (ec) GTEST_SKIP() << "cannot link the program into the test folder: " << ec.message();

  auto child = std::make_unique<ChildProcess>(
      alone.string(), std::vector<std::string>{"--base-dir=" + base_.string()},
      std::map<std::string, std::optional<std::string>>{{"XDG_RUNTIME_DIR", runtime_.string()},
                                                        {"HOME", dir_.path().string()},
                                                        {"DISPLAY", ":4242"}},
      dir_ / "alone-stderr.txt");
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 1)) << child->errors();
  const std::string errors = child->errors();
  EXPECT_NE(errors.find("quirlo: the desktop window module cannot be opened (" +
                        (alone.parent_path() / "quirlo-desktop.so").string() + ": no such file"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("`quirlo --serve` serves the interface to a browser instead."),
            std::string::npos)
      << errors;
}

// The window's title among the X server's windows. xwininfo prints a UTF-8 title in the locale's
// character set, and a machine with no locale set gets a conversion failure in its place.
bool window_titled(const std::string& title) {
  Result<ProgramResult> tree = run_program({"xwininfo", "-root", "-tree"}, std::chrono::seconds(10),
                                           1 << 20, {"LC_ALL=C.UTF-8"});
  return tree.ok() && tree->output.find(title) != std::string::npos;
}

// The environment of a launch on the private display.
std::map<std::string, std::optional<std::string>> on_display() {
  return {{"DISPLAY", std::getenv("DISPLAY")},
          {"ASAN_OPTIONS", "detect_leaks=0"},
          {"UBSAN_OPTIONS", "print_stacktrace=1:suppressions=" QUIRLO_UBSAN_SUPPRESSIONS}};
}

// The page names the window after the page it shows (a fresh workspace opens its welcome page,
// whose title already holds the program's name): the interface runs and has answers.
bool main_window_shown() {
  bool shown = false;
  for (auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
       !shown && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(200))) {
    shown = window_titled("欢迎使用 栖页 (Quirlo)");
  }
  return shown;
}

TEST_F(LaunchTest, OnADisplayTheMainWindowOpensFromTheModule) {
  if (const std::string& why = start_private_display(); !why.empty()) GTEST_SKIP() << why;
  auto child = start({"--base-dir=" + base_.string()}, on_display());
  EXPECT_TRUE(main_window_shown()) << child->errors();
  std::vector<std::string> mapped = libraries_mapped(child->pid(), kDesktopLibraries);
  for (const char* library : {"quirlo-desktop.so", "libgtk-3.so", "libwebkit2gtk-4.1.so"}) {
    EXPECT_NE(std::find(mapped.begin(), mapped.end(), library), mapped.end()) << library;
  }
  EXPECT_EQ(child->wait(std::chrono::milliseconds(0)), std::nullopt) << child->errors();
}

// The child's standard error once it holds the text (or as it is when the start's time is up).
std::string errors_once_they_hold(ChildProcess& child, const std::string& text) {
  std::string errors;
  for (auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
       errors.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    errors = child.errors();
  }
  return errors;
}

// The shortcut and the tray wait for the first page: the tray's answer (the test display has no
// tray host) comes after the page has started.
TEST_F(LaunchTest, OnADisplayTheTrayComesAfterTheFirstPage) {
  if (const std::string& why = start_private_display(); !why.empty()) GTEST_SKIP() << why;
  auto environment = on_display();
  environment["QUIRLO_START_TRACE"] = "1";
  auto child = start({"--base-dir=" + base_.string()}, environment);
  const std::string no_tray = "[Quirlo] 当前桌面环境不支持托盘图标";
  const std::string errors = errors_once_they_hold(*child, no_tray);
  ASSERT_NE(errors.find(no_tray), std::string::npos) << errors;
  const size_t started = errors.find(": page started: main");
  ASSERT_NE(started, std::string::npos) << errors;
  EXPECT_LT(started, errors.find(no_tray)) << errors;
}

// A termination signal ends the window as closing it would: the start's writes (the launch
// backup, the mirror) are finished, the log is folded into the workspace and the exit code is 0.
TEST_F(LaunchTest, OnADisplayATerminationSignalEndsTheWindowInOrder) {
  if (const std::string& why = start_private_display(); !why.empty()) GTEST_SKIP() << why;
  auto environment = on_display();
  environment["QUIRLO_START_TRACE"] = "1";
  auto child = start({"--base-dir=" + base_.string()}, environment);
  const std::string started = ": page started: main";
  ASSERT_NE(errors_once_they_hold(*child, started).find(started), std::string::npos)
      << child->errors();
  ASSERT_EQ(::kill(child->pid(), SIGTERM), 0);
  EXPECT_TRUE(exited_with(child->wait(kStartTimeout), 0)) << child->errors();

  const fs::path data = base_ / "Quirlo-data";
  std::error_code ec;
  EXPECT_EQ(fs::file_size(data / "quirlo.db-wal", ec), ec ? static_cast<uintmax_t>(-1) : 0u);
  int backups = 0, mirrored = 0;
  for (const auto& entry : fs::directory_iterator(data / "backups"))
    backups += entry.path().extension() == ".db";
  for (const auto& entry : fs::recursive_directory_iterator(data / "pages"))
    mirrored += entry.path().extension() == ".md";
  EXPECT_EQ(backups, 1);
  EXPECT_GE(mirrored, 1);
  for (const auto& entry : fs::recursive_directory_iterator(runtime_)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("quirlo-ipc-")) << entry.path();
  }
}

// In the real window too a damaged workspace keeps the program running: the window's page asks
// what is wrong and is answered.
TEST_F(LaunchTest, OnADisplayADamagedWorkspaceIsToldInTheWindow) {
  if (const std::string& why = start_private_display(); !why.empty()) GTEST_SKIP() << why;
  fs::create_directories(base_ / "Quirlo-data");
  write_text(base_ / "Quirlo-data" / "quirlo.db", std::string(8192, 'x'));
  auto environment = on_display();
  environment["QUIRLO_START_TRACE"] = "1";
  auto child = start({"--base-dir=" + base_.string()}, environment);
  const std::string answered = "answered /__shell/ipc/get_start_problem";
  const std::string errors = errors_once_they_hold(*child, answered);
  EXPECT_NE(errors.find(answered), std::string::npos) << errors;
  EXPECT_NE(errors.find("quirlo: the workspace cannot be opened (damaged): "), std::string::npos)
      << errors;
  EXPECT_EQ(child->wait(std::chrono::milliseconds(0)), std::nullopt) << child->errors();
}

// A window launch goes only to a window of its own base folder: beside a headless server of the
// same folder it starts, and the workspace lock says why it cannot run; beside nothing of its
// folder it shows its window; a second window launch hands over and says so.
TEST_F(LaunchTest, AWindowLaunchGoesOnlyToAWindowOfItsOwnFolder) {
  if (const std::string& why = start_private_display(); !why.empty()) GTEST_SKIP() << why;
  std::unique_ptr<ChildProcess> server;
  serve(server);

  auto beside_server = start({"--base-dir=" + base_.string()}, on_display());
  std::optional<int> status = beside_server->wait(kStartTimeout);
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(exited_with(status, 0));
  EXPECT_NE(beside_server->errors().find("another Quirlo is already using " +
                                         (base_ / "Quirlo-data").string()),
            std::string::npos)
      << beside_server->errors();

  const fs::path other = dir_ / "other";
  auto window = start({"--base-dir=" + other.string()}, on_display());
  ASSERT_TRUE(main_window_shown()) << window->errors();
  auto again = start({"--base-dir=" + other.string()}, on_display());
  EXPECT_TRUE(exited_with(again->wait(kStartTimeout), 0)) << again->errors();
  EXPECT_NE(again->errors().find("quirlo: a Quirlo already runs on " + other.string() +
                                 " in a window on display DISPLAY="),
            std::string::npos)
      << again->errors();
  EXPECT_EQ(window->wait(std::chrono::milliseconds(0)), std::nullopt) << window->errors();
}

}  // namespace
}  // namespace quirlo::testing
