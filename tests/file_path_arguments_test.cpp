// Every file command refuses a relative path and a path holding a NUL byte before it touches
// the disk: a relative path would act beside the program's working folder, and a NUL byte would
// cut the path short at the system call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include "attachments/attachments.h"
#include "dispatch/catalogue.h"
#include "folders/folders.h"
#include "importer/importer.h"
#include "markdown/local_markdown.h"
#include "markdown/markdown.h"
#include "support/command_harness.h"
#include "support/fake_opener.h"
#include "support/temp_dir.h"
#include "sync/sync_commands.h"

namespace quirlo {
namespace {
namespace fs = std::filesystem;
using testing::Answer;
using testing::CommandHarness;
using testing::read_text;
using testing::write_text;

// Every file below the folder with its content ("/" for folders).
std::map<std::string, std::string> tree(const fs::path& folder) {
  // Keys are paths relative to the folder and the map sorts them, so two snapshots compare equal
  // whatever order the iterator visits the files in.
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string key = entry.path().lexically_relative(folder).string();
    out[key] = entry.is_directory() ? "/" : read_text(entry.path());
  }
  return out;
}

// What a command may answer for a refused path: an error, unless it names another outcome.
enum class Refusal { error, reports_each, answers_nothing };

// One row is tried twice, once with `relative` and once with `cut`. For "a.sh|.txt" the second
// path is "<abs>/a.sh", a NUL byte, then ".txt": a check of the ending sees a text file, while a
// system call would stop at the NUL and reach a.sh.
struct PathCase {
  const char* command;
  std::function<Json(const std::string& path)> args;
  const char* relative;  // names something in the working folder, or nothing yet
  const char* cut;       // after the NUL byte, appended to "<abs>/"; the part before exists
  Refusal refusal = Refusal::error;
  // With answers_nothing: the part of the answer that must be zero or empty.
  const char* nothing = "";
};

const std::string kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg"
    "==";

// Gives a list of exactly one path, which is why a command that reports each path must answer with
// exactly one error.
Json paths_argument(const std::string& p) { return Json{{"paths", {p}}}; }

const std::vector<PathCase>& cases() {
  // A command has two rows when it takes a path in two arguments (move_folder_entry) or accepts
  // both files and folders (import_local_paths). Rows that leave out the last fields expect an
  // error.
  static const std::vector<PathCase> all = {
      {"open_text_file",
       [](const std::string& p) {
         return Json{{"path", p}};
       },
       "x.txt", "a.sh|.txt"},
      {"save_text_file",
       [](const std::string& p) {
         // new.txt does not exist yet, so a save that accepted the relative path would show up as
         // a new file in the snapshot taken afterwards.
         return Json{{"path", p}, {"content", "new"}, {"encoding", "UTF-8"}, {"lineEnding", "lf"}};
       },
       "new.txt", "a.sh|.txt"},
      {"open_local_markdown_file",
       [](const std::string& p) {
         return Json{{"filePath", p}};
       },
       "x.md", "a.sh|.md"},
      {"save_local_markdown_file",
       [](const std::string& p) {
         return Json{{"filePath", p}, {"rawMarkdown", "# new"}};
       },
       "new.md", "a.sh|.md"},
      {"list_folder_entries",
       [](const std::string& p) {
         // "d" is a real folder in the working folder, so the refusal cannot come from a missing
         // folder.
         return Json{{"path", p}};
       },
       "d", "sub|x"},
      {"create_folder_entry",
       [](const std::string& p) {
         return Json{{"parent", p}, {"name", "n.md"}, {"isDir", false}};
       },
       ".", "sub|x"},
      {"rename_folder_entry",
       [](const std::string& p) {
         return Json{{"path", p}, {"newName", "renamed.txt"}};
       },
       "x.txt", "a.sh|.txt"},
      {"move_folder_entry",
       [](const std::string& p) {
         // The target is a valid absolute folder, which leaves `path` as the only argument to
         // refuse; the next row turns this round.
         return Json{{"path", p}, {"targetDir", "{abs}/sub"}};
       },
       "x.txt", "a.sh|.txt"},
      {"move_folder_entry",
       [](const std::string& p) {
         return Json{{"path", "{abs}/a.sh"}, {"targetDir", p}};
       },
       "d", "sub|x"},
      {"trash_folder_entry",
       [](const std::string& p) {
         return Json{{"path", p}};
       },
       "x.txt", "a.sh|.txt"},
      {"open_with_system_app",
       [](const std::string& p) {
         return Json{{"path", p}};
       },
       "x.txt", "a.sh|.txt"},
      {"open_path_in_explorer",
       [](const std::string& p) {
         return Json{{"path", p}};
       },
       "newdir", "sub|x/y"},
      {"save_local_note_image",
       [](const std::string& p) {
         // Cut at the NUL byte, the note would be sub/n.md, whose folder exists, so an image could
         // be written beside it.
         return Json{
             {"notePath", p}, {"filename", "i"}, {"dataBase64", kPng}, {"mimeType", "image/png"}};
       },
       "d/n.md", "sub/n.md|/x.md"},
      {"attach_paths", paths_argument, "x.txt", "a.sh|.txt", Refusal::reports_each},
      {"import_local_paths", paths_argument, "x.md", "a.sh|.md"},
      {"import_local_paths", paths_argument, "d", "sub|x"},
      {"folder_md_graph",
       [](const std::string& p) {
         // Each root is a pair of path and name. The answer as a whole is not empty here, so only
         // its "/files" part is checked.
         return Json{{"roots", Json::array({Json::array({p, "R"})})}};
       },
       "d", "sub|x", Refusal::answers_nothing, "/files"},
      {"search_folder_notes",
       [](const std::string& p) {
         // Here a root is an object, and with no `nothing` given the whole answer must be empty.
         return Json{{"roots", Json::array({Json{{"path", p}, {"name", "R"}}})}, {"query", "note"}};
       },
       "d", "sub|x", Refusal::answers_nothing},
      {"x_c1",
       [](const std::string& p) {
         return Json{{"input", {{"mode", "folder"}, {"folder", p}}}};
       },
       ".", "sub|x"},
  };
  return all;
}

// Replaces "{abs}" in every text of the arguments.
Json expand(Json value, const std::string& abs) {
  // The table is built without knowing the test's temporary folder, so the placeholder is filled
  // in here: with "/t/abs", "{abs}/sub" becomes "/t/abs/sub". The 5 is the placeholder's length,
  // and only its first occurrence in a text is replaced.
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    size_t at = text.find("{abs}");
    if (at != std::string::npos) text.replace(at, 5, abs);
    return text;
  }
  // Iterating over an object visits its values, so keys stay as they are while nested lists and
  // objects are expanded.
  if (value.is_structured()) {
    for (auto& item : value) item = expand(item, abs);
  }
  return value;
}

class FilePathArguments : public ::testing::Test {
 protected:
  // The relative names really exist below cwd_, so a command that accepted one would find
  // something to act on. The change of folder comes last because cwd_ has to exist by then.
  void SetUp() override {
    write_text(cwd_ / "x.txt", "relative");
    write_text(cwd_ / "x.md", "# relative");
    write_text(cwd_ / "d" / "n.md", "# note");
    write_text(abs_ / "a.sh", "secret");
    write_text(abs_ / "sub" / "s.md", "# note");
    ASSERT_EQ(::chdir(cwd_.c_str()), 0);
  }
  // The working folder belongs to the whole process. It is moved out before dir_ is destroyed, or
  // later tests would run in a deleted folder.
  void TearDown() override { fs::current_path(dir_.path().parent_path()); }

  // The order of the members matters: cwd_ and abs_ are built from dir_, and opener_ is handed to
  // the commands registered through harness_, so it must be constructed first and destroyed last.
  testing::TempDir dir_;
  fs::path cwd_ = dir_ / "cwd";
  fs::path abs_ = dir_ / "abs";
  testing::FakeOpener opener_;
  CommandHarness harness_{[this](Dispatcher& dispatcher, WorkspaceHooks& hooks) {
    register_text_file_commands(dispatcher);
    register_local_markdown_commands(dispatcher);
    register_folder_commands(dispatcher, hooks, opener_);
    register_sync_commands(dispatcher, hooks);
    register_link_graph_commands(dispatcher);
  }};
};

TEST_F(FilePathArguments, RelativeAndNulPathsAreRefusedBeforeTheDisk) {
  // These two registrations need the harness's own states and hooks, so they wait until it is
  // constructed.
  register_attachment_commands(harness_.dispatcher(), harness_.states());
  register_import_commands(harness_.dispatcher(), harness_.states(), harness_.hooks());
  for (const PathCase& c : cases()) {
    std::string cut = c.cut;
    // Each `cut` must hold a '|', since replacing at npos would throw. The NUL is given as a
    // std::string of length 1 because a plain literal would end at it.
    cut.replace(cut.find('|'), 1, std::string(1, '\0'));
    for (const std::string& path : {std::string(c.relative), abs_.string() + "/" + cut}) {
      // The path with the NUL byte is described rather than printed, and its leading '/' tells it
      // from the relative one.
      SCOPED_TRACE(std::string(c.command) + " with " + (path[0] == '/' ? "a NUL byte" : path));
      // Taken anew for each path, so a change is blamed on the command that made it and not on
      // those that follow.
      const auto before = tree(dir_.path());
      Answer answer = harness_.call(c.command, expand(c.args(path), abs_.string()));
      switch (c.refusal) {
        case Refusal::reports_each:
          ASSERT_TRUE(answer.ok) << answer.error;
          EXPECT_TRUE(answer.value["items"].empty());
          EXPECT_EQ(answer.value["errors"].size(), 1u);
          break;
        case Refusal::answers_nothing: {
          ASSERT_TRUE(answer.ok) << answer.error;
          const Json& part = answer.value.at(Json::json_pointer(c.nothing));
          // An empty `nothing` is the JSON pointer to the whole answer. A number must be 0; a list
          // or object must have no elements.
          EXPECT_TRUE(part.is_number() ? part == 0 : part.empty()) << to_json_text(answer.value);
          break;
        }
        case Refusal::error:
          EXPECT_FALSE(answer.ok) << to_json_text(answer.value);
          break;
      }
      // dir_ holds both cwd_ and abs_, so this catches a write beside the working folder as well
      // as one at the cut path. The opener is checked separately because handing a path to another
      // program leaves no trace on the disk.
      EXPECT_EQ(tree(dir_.path()), before);
      EXPECT_TRUE(opener_.calls().empty());
    }
  }
}

// Argument keys that name a file or folder on disk, and commands whose record argument holds one.
const std::set<std::string_view> kPathKeys = {
    "path",  "paths", "filePath", "notePath",    "parent",     "targetDir", "roots",
    "files", "dirs",  "relPath",  "defaultPath", "defaultDir", "backupPath"};
// Their path sits inside a record, so no argument key of theirs gives it away and they have to be
// named here.
const std::set<std::string_view> kPathRecordCommands = {"x_c1", "update_storage_config"};

// Commands that take a path and are not in the table above, each with the reason.
const std::map<std::string_view, std::string_view> kOutsideTheTable = {
    {"pick_folder_dialog", "only the folder a native dialog starts in"},
    {"pick_font_file_dialog", "only the folder a native dialog starts in"},
    {"open_attachment", "a name inside the assets folder, refused with '/', '..' or NUL"},
    {"reveal_attachment", "a name inside the assets folder, refused with '/', '..' or NUL"},
    {"attachment_exists", "a name inside the assets folder, refused with '/', '..' or NUL"},
    {"set_watched_paths", "src/app: the watcher keeps only absolute_path_argument's answers"},
    {"restore_backup", "absolute, or a plain name inside the backups folder (db/backups.cpp)"},
    {"update_storage_config", "absolute folders only (db/migration.cpp)"},
    {"load_custom_font_file", "a relative name means the font folders (plugins/custom_fonts.cpp)"},
    {"import_font_to_data_dir",
     "a relative name means the font folders (plugins/custom_fonts.cpp)"},
};

// The command table decides which commands take a path, so a new one cannot be left out.
TEST(FilePathArgumentCommands, EveryCommandTakingAPathIsListed) {
  // Commands with two rows collapse into one name here.
  std::set<std::string_view> in_table;
  for (const PathCase& c : cases()) in_table.insert(c.command);
  for (const CommandSpec& command : command_catalogue()) {
    bool takes_path = kPathRecordCommands.contains(command.name);
    for (const ArgumentSpec& argument : command.arguments())
      takes_path = takes_path || kPathKeys.contains(argument.key);
    if (!takes_path) continue;
    // A command passes if it is tested above or excused with a reason; one that gains an argument
    // named in kPathKeys fails until somebody chooses.
    EXPECT_TRUE(in_table.contains(command.name) || kOutsideTheTable.contains(command.name))
        << command.name << " takes a path: add it to the table of file commands";
  }
  // Keeps the list of excuses current: an entry must still name an existing command, and must go
  // once the table tests it.
  for (const auto& [name, reason] : kOutsideTheTable) {
    EXPECT_NE(find_command(name), nullptr) << name;
    EXPECT_FALSE(in_table.contains(name)) << name << " is in the table now";
  }
}

}  // namespace
}  // namespace quirlo
