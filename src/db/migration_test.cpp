/*
 * Runs changes of storage settings against real temporary folders and checks what is left on disk,
 * in the open connection, in the configuration and in the recorded hook calls. A typical test
 * builds a workspace holding a page "Old", sends a JSON request through decoding and the command
 * body, and then reads the old and new folders independently of the workspace's own connection.
 * Tests of failures plant an obstacle first, such as a folder where a file must go, a held lock or
 * a full disk, and then compare the workspace with a configuration saved beforehand. The order of
 * the hook calls shows how far a change got before it ended. The last tests call the folder copy
 * and the pre-migration backup directly.
 */
#include "db/migration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/backups.h"
#include "db/storage_test_support.h"
#include "db/workspace_lock.h"
#include "process/child_process.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace quirlo {
namespace {
namespace fs = std::filesystem;
using Calls = std::vector<std::string>;
using testing::read_text;
using testing::require;
using testing::StorageWorkspace;
using testing::TempDir;
using testing::write_text;

// A workspace file elsewhere holding one page with the given title.
void make_workspace_at(const fs::path& folder, const std::string& title) {
  fs::create_directories(folder);
  // The flag false leaves the file without first content, so the page inserted below is the only
  // one. SwitchingWithoutCopyOpensWhatIsThere relies on this when it counts exactly one page after
  // the switch.
  Connection conn = require(open_workspace_file(folder / "quirlo.db", false));
  auto stmt =
      require(conn.prepare("INSERT INTO pages (id, title, icon, created_at, updated_at) VALUES "
                           "('theirs', ?1, '', '', '')"));
  stmt.bind(1, title);
  require(stmt.run());
}

int64_t pages_titled(const fs::path& db_file, const std::string& title) {
  // Opens a connection of its own, so the answer comes from the named file and not from the
  // workspace's connection. That lets tests look into a folder the workspace has left, or into a
  // backup.
  Connection conn = require(open_database_file(db_file));
  auto stmt = require(conn.prepare("SELECT COUNT(*) FROM pages WHERE title = ?1"));
  stmt.bind(1, title);
  require(stmt.step());
  return require(stmt.integer(0));
}

// The text must be valid JSON, because a parse failure ends in require. A decoding failure is
// returned like a failure of the command itself, so callers check both the same way.
Result<Json> update(StorageWorkspace& ws, const std::string& input_json) {
  auto request = decode_update_storage_config_input(require(parse_json(input_json)));
  if (!request.ok()) return request.error();
  return update_storage_config(ws.db(), ws.hooks, *request);
}

// Dumping through Json adds the quotation marks and escapes, so callers paste the result into a
// request without quotes of their own.
std::string quoted(const fs::path& path) { return Json(path.string()).dump(); }

// Looks at the folder's direct entries only. The folder must exist, since directory_iterator
// throws on a missing one.
bool has_entry_starting(const fs::path& folder, const std::string& prefix) {
  for (auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// A negative count gives a time ahead of now: days_ago(-2) is 48 hours in the future.
fs::file_time_type days_ago(int days) {
  return fs::file_time_type::clock::now() - std::chrono::hours(24 * days);
}

// The workspace is still the original one, on its own file, with its configuration.
void expect_untouched(StorageWorkspace& ws, const StorageConfig& before) {
  // Callers must have added the page "Old" exactly once and taken the configuration before the
  // request. The configuration is compared twice, in memory and as loaded from the file, because a
  // failed change could leave the two disagreeing.
  EXPECT_TRUE(same_file(ws.connection_file(), ws.data_dir() / "quirlo.db"));
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages WHERE title = 'Old'"), 1);
  EXPECT_EQ(ws.config(), before);
  EXPECT_EQ(load_storage_config(ws.base()), before);
}

// The first three fields set up a run and the rest are what it must end with. mirror_changes
// selects which mirror folder is expected, and mirrored tells whether the hook that fills the
// mirror must have been called.
struct SettingsCase {
  const char* name;
  bool initial_auto_sync;
  const char* input;  // "{mirror}" stands for another mirror folder
  bool auto_sync;
  const char* image_mode;
  bool auto_backup;
  uint64_t max_backups;
  bool mirror_changes;
  bool mirrored;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// raw bytes of the struct.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class StorageSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(StorageSettings, ApplyWithoutMovingTheWorkspace) {
  const SettingsCase& c = GetParam();
  StorageWorkspace ws;
  ws.add_page("Old");
  // The guard is a temporary that ends with this statement, so the lock is free again when
  // update() needs it. Only the configuration in memory is changed here.
  require(lock_db(ws.db()))->config.auto_sync_markdown = c.initial_auto_sync;
  // With the file gone, the later load can match only if the request wrote it anew, which is
  // expected even of "{}".
  fs::remove(ws.base() / kConfigFileName);
  std::string input = c.input;
  const fs::path other_mirror = ws.root() / "elsewhere";
  if (size_t at = input.find("{mirror}"); at != std::string::npos) {
    // 8 is the length of "{mirror}". The replacement brings its own quotation marks, which is why
    // the marker stands unquoted in the JSON of the cases.
    input.replace(at, 8, quoted(other_mirror));
  }

  Json info = require(update(ws, input));
  StorageConfig config = ws.config();
  EXPECT_EQ(config.active_data_dir, ws.data_text());
  EXPECT_EQ(config.auto_sync_markdown, c.auto_sync);
  EXPECT_EQ(config.image_save_mode, c.image_mode);
  EXPECT_EQ(config.auto_backup_on_launch, c.auto_backup);
  // A request for 0 counts as absent: ModeAndZeroBackups sends 0 and still expects the 10 in
  // force, while BackupSettings sends 3 and gets 3.
  EXPECT_EQ(config.max_backups, c.max_backups);
  std::string mirror = c.mirror_changes ? other_mirror.string() : ws.data_text() + "/pages";
  EXPECT_EQ(config.markdown_sync_dir, mirror);
  EXPECT_EQ(load_storage_config(ws.base()), config);  // rewritten even when nothing changed
  EXPECT_EQ(info["maxBackups"], c.max_backups);
  // The test never creates "elsewhere" itself, so the change must. This holds even in
  // NewMirrorWhileOff, where the folder is made but not filled.
  EXPECT_TRUE(fs::is_directory(mirror));
  // The knowledge of a change that stays in the same data folder is the absence of a "plugins"
  // call: only close, an optional mirror run and reopen are recorded, in that order.
  Calls expected{"kb-close"};
  if (c.mirrored) expected.push_back("mirror " + mirror + " 1");
  expected.push_back("kb-reopen");
  EXPECT_EQ(ws.hooks.calls(), expected);
}

// The mirror is filled when syncing ends up on and was either just switched on or given a new
// folder; switching it off, or moving the folder while it is off, fills nothing. "BASE64" leaves
// the mode at "assets" because the spelling must match in case. In the array form the fourth place
// is auto_sync_markdown, so three nulls and false change that field alone. The unknown key "x" is
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, StorageSettings,
    ::testing::Values(SettingsCase{"Nothing", true, "{}", true, "assets", true, 10, false, false},
                      SettingsCase{"ModeCaseCounts", true, R"({"imageSaveMode":"BASE64"})", true,
                                   "assets", true, 10, false, false},
                      SettingsCase{"ModeAndZeroBackups", true,
                                   R"({"imageSaveMode":"base64","maxBackups":0})", true, "base64",
                                   true, 10, false, false},
                      SettingsCase{"BackupSettings", true,
                                   R"({"maxBackups":3,"autoBackupOnLaunch":false,"x":1})", true,
                                   "assets", false, 3, false, false},
                      SettingsCase{"ArrayFormSwitchOff", true, "[null, null, null, false]", false,
                                   "assets", true, 10, false, false},
                      SettingsCase{"SwitchOnMirrors", false, R"({"autoSyncMarkdown":true})", true,
                                   "assets", true, 10, false, true},
                      SettingsCase{"NewMirrorFilled", true, R"({"markdownSyncDir":{mirror}})", true,
                                   "assets", true, 10, true, true},
                      SettingsCase{"NewMirrorWhileOff", false, R"({"markdownSyncDir":{mirror}})",
                                   false, "assets", true, 10, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Migration, BadInputChangesNothing) {
  struct Case {
    const char* input;
    const char* message;
  };
  // Each input breaks one decoding rule: a bare string is neither object nor array, "yes" is not
  // converted to a boolean, -1 does not fit an unsigned number, and eight elements are one more
  // than the struct's seven fields.
  for (const Case& c : {Case{R"("x")", "expected struct UpdateStorageConfigInput"},
                        Case{R"({"migrateExistingData":"yes"})", "expected a boolean"},
                        Case{R"({"maxBackups":-1})", "expected u64"},
                        Case{"[1,2,3,4,5,6,7,8]", "invalid length 8"}}) {
    StorageWorkspace ws;
    ws.add_page("Old");
    StorageConfig before = ws.config();
    Result<Json> answer = update(ws, c.input);
    ASSERT_FALSE(answer.ok()) << c.input;
    EXPECT_EQ(answer.error().kind(), ErrorKind::Json);
    EXPECT_NE(answer.error().message().find(c.message), std::string::npos)
        << answer.error().message();
    // Decoding fails before the command body runs, so not even "kb-close" is recorded, unlike
    // failures found later in a move.
    EXPECT_TRUE(ws.hooks.calls().empty());
    expect_untouched(ws, before);
  }
}

TEST(Migration, MovesTheWorkspaceWithItsFolders) {
  StorageWorkspace ws;
  ws.add_page("Old");
  const fs::path old_dir = ws.data_dir();
  const fs::path new_dir = ws.root() / "new";
  write_text(old_dir / "assets" / "a.png", "old image");
  // What a killed migration left: a file cut short under its final name, a whole one, and a
  // temporary copy.
  write_text(old_dir / "assets" / "cut.png", "the whole image");
  write_text(new_dir / "assets" / "cut.png", "the who");
  write_text(old_dir / "assets" / "whole.png", "done");
  write_text(new_dir / "assets" / "whole.png", "done");
  const fs::path half_copy = new_dir / "assets" / "a.png.quirlo-tmp-0123456789ab";
  // This name carries the suffix of a temporary copy, so no finished file replaces it. It has to
  // be removed by the move itself, which the check on half_copy below expects.
  write_text(half_copy, "old im");
  fs::last_write_time(half_copy, days_ago(1));
  // A copy is renamed into place and so brings a new inode. An unchanged inode is therefore proof
  // that the file was left alone, which equal contents could not show.
  struct stat whole_before {};
  ASSERT_EQ(::stat((new_dir / "assets" / "whole.png").c_str(), &whole_before), 0);
  write_text(old_dir / "backups" / "backup-old.db", "b");
  // A time three days back tells a kept modification time from one set by the copy itself.
  fs::last_write_time(old_dir / "backups" / "backup-old.db", days_ago(3));
  write_text(old_dir / "plugins" / "themes" / "t.css", "css");
  write_text(old_dir / "pages" / "Old.md", "# Old");

  // The decoded value is a space, a quotation mark, the path with a trailing slash, another
  // quotation mark and a space. The checks below expect the bare path, so the surrounding blanks,
  // the quotes and the slash must all be stripped before it is used or stored.
  Json info = require(update(ws, R"({"activeDataDir":" \")" + new_dir.string() + R"(/\" "})"));
  const std::string n = new_dir.string();
  EXPECT_EQ(info["activeDataDir"], n);
  EXPECT_EQ(info["markdownSyncDir"], n + "/pages");  // the mirror followed the default
  EXPECT_EQ(info["pageCount"], 1);
  EXPECT_TRUE(same_file(ws.connection_file(), new_dir / "quirlo.db"));
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages WHERE title = 'Old'"), 1);
  EXPECT_EQ(load_storage_config(ws.base()).active_data_dir, n);

  EXPECT_EQ(read_text(new_dir / "assets" / "a.png"), "old image");
  EXPECT_EQ(read_text(new_dir / "assets" / "cut.png"), "the whole image");
  struct stat whole_after {};
  ASSERT_EQ(::stat((new_dir / "assets" / "whole.png").c_str(), &whole_after), 0);
  EXPECT_EQ(whole_after.st_ino, whole_before.st_ino);  // the same bytes are not copied again
  EXPECT_FALSE(fs::exists(half_copy));
  EXPECT_FALSE(has_entry_starting(new_dir / "assets", "a.png.quirlo-tmp"));
  EXPECT_EQ(read_text(new_dir / "plugins" / "themes" / "t.css"), "css");
  EXPECT_EQ(read_text(new_dir / "pages" / "Old.md"), "# Old");
  EXPECT_EQ(fs::last_write_time(new_dir / "backups" / "backup-old.db"),
            fs::last_write_time(old_dir / "backups" / "backup-old.db"));
  EXPECT_FALSE(has_entry_starting(new_dir, ".vorpen-migrate-"));
  // The new folder had no workspace file, so there was nothing to save before the copy went in.
  EXPECT_FALSE(has_entry_starting(new_dir / "backups", "backup-pre-migrate-"));
  // Nothing in the old directory is deleted.
  EXPECT_EQ(pages_titled(old_dir / "quirlo.db", "Old"), 1);
  EXPECT_TRUE(fs::exists(old_dir / "assets" / "a.png"));
  // The plugins hook gets the new data folder before the mirror is filled, and "kb-reopen" comes
  // last, once the workspace is settled in its new place.
  EXPECT_EQ(ws.hooks.calls(),
            (Calls{"kb-close", "plugins " + n, "mirror " + n + "/pages 1", "kb-reopen"}));
}

TEST(Migration, ExistingWorkspaceIsBackedUpAndItsBackupSurvivesPruning) {
  StorageWorkspace ws;
  ws.add_page("Old");
  const fs::path new_dir = ws.root() / "new";
  make_workspace_at(new_dir, "Theirs");
  // Copied backups that look newer than the run's own backup.
  for (const char* name : {"backup-a.db", "backup-b.db"}) {
    write_text(ws.data_dir() / "backups" / name, "x");
    // Being dated two days ahead, both files rank as newer than a backup made during the run.
    // Pruning to one by time alone would delete the only copy of the replaced workspace.
    fs::last_write_time(ws.data_dir() / "backups" / name, days_ago(-2));
  }

  require(update(ws, R"({"activeDataDir":)" + quoted(new_dir) + R"(,"maxBackups":1})"));
  EXPECT_EQ(pages_titled(new_dir / "quirlo.db", "Old"), 1);
  std::vector<fs::path> backups;
  for (auto& entry : fs::directory_iterator(new_dir / "backups")) backups.push_back(entry.path());
  // Three backups compete for one place: the two copied files and the one made in this run. The
  // latter must win, and its content must be the workspace that was replaced.
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].filename().string().rfind("backup-pre-migrate-", 0), 0u);
  EXPECT_EQ(pages_titled(backups[0], "Theirs"), 1);
  // Pruning works on the new folder only; the files in the old one stay.
  EXPECT_TRUE(fs::exists(ws.data_dir() / "backups" / "backup-a.db"));
}

TEST(Migration, SwitchingWithoutCopyOpensWhatIsThere) {
  StorageWorkspace ws;
  ws.add_page("Old");
  const fs::path empty_dir = ws.root() / "empty";
  require(
      update(ws, R"({"activeDataDir":)" + quoted(empty_dir) + R"(,"migrateExistingData":false})"));
  EXPECT_TRUE(same_file(ws.connection_file(), empty_dir / "quirlo.db"));
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages WHERE id = 'page-welcome'"), 1);  // first content

  const fs::path theirs = ws.root() / "theirs";
  make_workspace_at(theirs, "Theirs");
  require(update(ws, R"({"activeDataDir":)" + quoted(theirs) + R"(,"migrateExistingData":false})"));
  // One page in all means that neither "Old" was copied over nor first content added to a
  // workspace that already existed.
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages"), 1);
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages WHERE title = 'Theirs'"), 1);
  EXPECT_EQ(pages_titled(ws.data_dir() / "quirlo.db", "Old"), 1);
}

TEST(Migration, ACustomMirrorStaysWhereItIs) {
  StorageWorkspace ws;
  ws.add_page("Old");
  const fs::path mirror = ws.root() / "mirror";
  require(update(ws, R"({"markdownSyncDir":)" + quoted(mirror) + "}"));
  write_text(mirror / "Old.md", "# Old");
  // Drops the calls of the request that set the mirror, so the comparison at the end sees those of
  // the move alone.
  ws.hooks.clear();

  const fs::path new_dir = ws.root() / "new";
  Json info = require(update(ws, R"({"activeDataDir":)" + quoted(new_dir) + "}"));
  EXPECT_EQ(info["markdownSyncDir"], mirror.string());
  // The custom mirror lies outside the data folder, so its files are not brought along. It is
  // still refilled after the move, as the expected calls show.
  EXPECT_FALSE(fs::exists(new_dir / "pages" / "Old.md"));
  EXPECT_EQ(ws.hooks.calls(), (Calls{"kb-close", "plugins " + new_dir.string(),
                                     "mirror " + mirror.string() + " 1", "kb-reopen"}));
}

TEST(Migration, ResetToDefaultCopiesOrOnlySwitches) {
  StorageWorkspace ws;
  ws.add_page("Old");
  const fs::path away = ws.root() / "away";
  require(update(ws, R"({"activeDataDir":)" + quoted(away) + "}"));
  ws.add_page("Made away");

  // With false the workspace only switches back to the file that the first move left in the
  // default folder, so a page made later in the other folder is not there.
  Json info = require(reset_storage_to_default(ws.db(), ws.hooks, false));
  EXPECT_EQ(info["activeDataDir"], ws.data_text());
  EXPECT_EQ(info["markdownSyncDir"], ws.data_text() + "/pages");
  EXPECT_EQ(info["isDefaultPortableDir"], true);
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages WHERE title = 'Made away'"), 0);

  // Goes back without copying, so that the file holding "Made away" is not overwritten by the
  // default one. The reset that follows passes no choice, which means copying, and the page must
  // then arrive.
  require(update(ws, R"({"activeDataDir":)" + quoted(away) + R"(,"migrateExistingData":false})"));
  require(reset_storage_to_default(ws.db(), ws.hooks, std::nullopt));
  EXPECT_TRUE(same_file(ws.connection_file(), ws.data_dir() / "quirlo.db"));
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages WHERE title = 'Made away'"), 1);
}

// ---- Failures: the workspace stays on its previous file with its configuration.

TEST(MigrationFailure, DataFolderCannotBeCreated) {
  StorageWorkspace ws;
  ws.add_page("Old");
  StorageConfig before = ws.config();
  // A plain file in the middle of the path makes it impossible to create the folder below it.
  write_text(ws.root() / "blocked", "x");
  Result<Json> answer =
      update(ws, R"({"activeDataDir":)" + quoted(ws.root() / "blocked" / "data") + "}");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text().rfind("IO error: ", 0), 0u);
  expect_untouched(ws, before);
  // The failure comes after the first hook call and before the plugins hook; no "kb-reopen" is
  // recorded for a failed change.
  EXPECT_EQ(ws.hooks.calls(), Calls{"kb-close"});
}

TEST(MigrationFailure, NewDatabaseFileCannotBeReplaced) {
  StorageWorkspace ws;
  ws.add_page("Old");
  StorageConfig before = ws.config();
  const fs::path new_dir = ws.root() / "new";
  write_text(new_dir / "quirlo.db" / "inside", "x");  // a folder where the file must go
  Result<Json> answer = update(ws, R"({"activeDataDir":)" + quoted(new_dir) + "}");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind(), ErrorKind::Io);
  expect_untouched(ws, before);
  EXPECT_FALSE(has_entry_starting(new_dir, ".vorpen-migrate-"));
  EXPECT_EQ(ws.hooks.calls(), Calls{"kb-close"});
}

TEST(MigrationFailure, PreMigrationBackupFailsBeforeAnythingIsDeleted) {
  StorageWorkspace ws;
  ws.add_page("Old");
  StorageConfig before = ws.config();
  const fs::path new_dir = ws.root() / "new";
  make_workspace_at(new_dir, "Theirs");
  // Its copy fails the backup's check.
  require(require(open_database_file(new_dir / "quirlo.db")).exec("DROP TABLE blocks;"));
  Result<Json> answer = update(ws, R"({"activeDataDir":)" + quoted(new_dir) + "}");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind(), ErrorKind::Io);
  // The backup is made and checked before the file is replaced, so a backup that fails leaves the
  // other workspace where it was.
  EXPECT_EQ(pages_titled(new_dir / "quirlo.db", "Theirs"), 1);
  EXPECT_FALSE(has_entry_starting(new_dir, ".vorpen-migrate-"));
  // The copy that failed its check must not stay behind as if it were a usable backup. The folder
  // itself must exist, because is_empty throws on a missing path.
  EXPECT_TRUE(fs::is_empty(new_dir / "backups"));
  expect_untouched(ws, before);
}

// A killed migration left a pre-migration backup of this very second: the next one takes a
// free name, and the earlier file stays as it was.
TEST(Migration, APreMigrationBackupNameTakenByAKilledRunGetsACounter) {
  StorageWorkspace ws;
  ws.add_page("Old");
  const fs::path new_dir = ws.root() / "new";
  make_workspace_at(new_dir, "Theirs");
  // Several stamps are taken because the clock may move on before the backup is named; whichever
  // of these seconds it falls in, the plain name is already in use.
  for (const std::string& stamp : testing::upcoming_stamps())
    write_text(new_dir / "backups" / ("backup-pre-migrate-" + stamp + ".db"), "earlier");

  require(update(ws, R"({"activeDataDir":)" + quoted(new_dir) + "}"));
  EXPECT_EQ(pages_titled(new_dir / "quirlo.db", "Old"), 1);
  int counted = 0;
  for (auto& entry : fs::directory_iterator(new_dir / "backups")) {
    const std::string name = entry.path().filename().string();
    // The planted files are recognised by their content, so what remains is the backup of this
    // run, with a name such as "backup-pre-migrate-<stamp>-2.db".
    if (testing::read_text(entry.path()) == "earlier") continue;
    ++counted;
    EXPECT_NE(name.find("-2.db"), std::string::npos) << name;
    EXPECT_EQ(pages_titled(entry.path(), "Theirs"), 1);
  }
  EXPECT_EQ(counted, 1);
}

// A folder the configuration stores must not depend on the folder the program starts in.
TEST(MigrationFailure, RelativeOrCutFoldersAreRefusedAndChangeNothing) {
  // The third request pairs a relative folder with a valid maxBackups, so a change applied in part
  // would show. The fourth begins with a slash but decodes to a path with a null character inside,
  // which system calls would read as "/tmp/a".
  for (const char* input :
       {R"({"activeDataDir":"notes"})", R"({"markdownSyncDir":"mirror/x"})",
        R"({"activeDataDir":"./notes","maxBackups":3})", R"({"activeDataDir":"/tmp/a\u0000b"})"}) {
    StorageWorkspace ws;
    StorageConfig before = ws.config();
    const std::string config_text = testing::read_text(ws.base() / kConfigFileName);
    Result<Json> answer = update(ws, input);
    ASSERT_FALSE(answer.ok()) << input;
    EXPECT_EQ(answer.error().kind(), ErrorKind::Validation) << input;
    EXPECT_NE(answer.error().text().find("must be an absolute path"), std::string::npos);
    EXPECT_EQ(ws.config(), before);
    EXPECT_EQ(testing::read_text(ws.base() / kConfigFileName), config_text);
    // These relative names are resolved against the folder the test runs in, which is where a
    // request wrongly accepted would have created them.
    EXPECT_FALSE(fs::exists("notes"));
    EXPECT_FALSE(fs::exists("mirror"));
  }
}

TEST(MigrationFailure, ALinkToTheFolderInUseIsToldAsTheSameFolder) {
  StorageWorkspace ws;
  StorageConfig before = ws.config();
  const fs::path link = ws.root() / "link";
  // The link differs as text from the folder in use but leads to the same files, so treating it as
  // a move would copy the workspace over itself.
  fs::create_directory_symlink(ws.data_text(), link);
  Result<Json> answer = update(ws, R"({"activeDataDir":)" + quoted(link) + "}");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(), "Validation error: " + link.string() +
                                       " is the data folder in use (" + ws.data_text() +
                                       ") under another name; nothing is moved");
  EXPECT_EQ(ws.config(), before);
}

TEST(MigrationFailure, ConfigurationCannotBeWritten) {
  for (bool moving : {true, false}) {
    StorageWorkspace ws;
    ws.add_page("Old");
    StorageConfig before = ws.config();
    fs::remove(ws.base() / kConfigFileName);
    // A folder with something in it now has the configuration's name, so the file cannot be put
    // there. For the same reason expect_untouched, which loads that file, is not used in this
    // test.
    write_text(ws.base() / kConfigFileName / "inside", "x");
    std::string input =
        moving ? R"({"activeDataDir":)" + quoted(ws.root() / "new") + "}" : R"({"maxBackups":3})";
    Result<Json> answer = update(ws, input);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().kind(), ErrorKind::Io);
    EXPECT_TRUE(same_file(ws.connection_file(), ws.data_dir() / "quirlo.db"));
    EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages WHERE title = 'Old'"), 1);
    EXPECT_EQ(ws.config(), before);
    // The last call shows where the configuration is written: after the plugins hook when moving,
    // and before the mirror is filled or "kb-reopen" is called.
    EXPECT_EQ(ws.hooks.calls().back(),
              moving ? "plugins " + (ws.root() / "new").string() : "kb-close");
  }
}

TEST(MigrationFailure, WorkspaceFoundThereCannotBeOpened) {
  StorageWorkspace ws;
  ws.add_page("Old");
  StorageConfig before = ws.config();
  const fs::path new_dir = ws.root() / "new";
  // The same obstacle as in NewDatabaseFileCannotBeReplaced, but nothing is copied here, so it is
  // met when SQLite opens the path and the error kind is Sqlite, not Io.
  write_text(new_dir / "quirlo.db" / "inside", "x");
  Result<Json> answer =
      update(ws, R"({"activeDataDir":)" + quoted(new_dir) + R"(,"migrateExistingData":false})");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind(), ErrorKind::Sqlite);
  expect_untouched(ws, before);
}

// A move onto a disk without room for every file switches nothing, and says which file did
// not fit and why.
TEST(MigrationFailure, ADiskWithoutRoomSwitchesNothing) {
  StorageWorkspace ws;
  ws.add_page("Old");
  StorageConfig before = ws.config();
  const fs::path assets = ws.data_dir() / "assets";
  constexpr size_t kAsset = 512 * 1024;
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
    write_text(assets / name, std::string(kAsset, name[0]));
  }
  // Moves the content of the write-ahead log into the main file and empties the log, so that the
  // file size read next covers the whole workspace.
  require(require(lock_db(ws.db()))->conn.exec("PRAGMA wal_checkpoint(TRUNCATE);"));
  // Room for the workspace and one and a half of the three files.
  const size_t room = fs::file_size(ws.data_dir() / "quirlo.db") + kAsset * 3 / 2;
  testing::SmallDisk disk(ws.root() / "small", room);
  if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
  const fs::path new_dir = ws.root() / "small" / "data";

  Result<Json> answer = update(ws, R"({"activeDataDir":)" + quoted(new_dir) + "}");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind(), ErrorKind::Io);
  // The expected text stops at the slash because the order in which a folder's files are visited
  // is not fixed, so any of the three may be the one that fails.
  EXPECT_EQ(answer.error().text().rfind("IO error: cannot copy " + assets.string() + "/", 0), 0u)
      << answer.error().text();
  EXPECT_NE(answer.error().text().find("No space left on device"), std::string::npos);
  expect_untouched(ws, before);
  EXPECT_FALSE(fs::exists(new_dir / "quirlo.db"));
  EXPECT_FALSE(has_entry_starting(new_dir, ".vorpen-migrate-"));
  // Adds a page and reads it back through another connection, to show that the restored workspace
  // can still be written and writes to its old file.
  ws.add_page("Still here");
  EXPECT_EQ(pages_titled(ws.data_dir() / "quirlo.db", "Still here"), 1);
}

// ---- The workspace lock

std::unique_ptr<WorkspaceLock> hold(const fs::path& folder) {
  return std::make_unique<WorkspaceLock>(require(WorkspaceLock::acquire(folder)));
}

ino_t inode_of(const fs::path& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A folder whose lock another Quirlo holds is neither copied onto nor switched to. (A second
// open of the lock file locks like another process.)
TEST(MigrationLock, AFolderAnotherQuirloUsesIsRefused) {
  // Both ways of moving are tried, since copying would overwrite the other workspace and switching
  // would open it a second time.
  for (const char* migrate : {"true", "false"}) {
    SCOPED_TRACE(migrate);
    StorageWorkspace ws;
    ws.add_page("Old");
    StorageConfig before = ws.config();
    const fs::path theirs = ws.root() / "theirs";
    make_workspace_at(theirs, "Theirs");
    const ino_t inode = inode_of(theirs / "quirlo.db");
    std::unique_ptr<WorkspaceLock> other = hold(theirs);

    Result<Json> answer = update(
        ws, R"({"activeDataDir":)" + quoted(theirs) + R"(,"migrateExistingData":)" + migrate + "}");
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().text(), "another Quirlo is already using " + theirs.string());
    expect_untouched(ws, before);
    // The same inode means the file was not replaced, not even by one with equal content.
    EXPECT_EQ(inode_of(theirs / "quirlo.db"), inode);
    EXPECT_EQ(pages_titled(theirs / "quirlo.db", "Theirs"), 1);
  }
}

// The new folder is locked from the switch on and the old one is free once the configuration
// names the new one; a move that fails keeps the old lock and leaves the new folder free.
TEST(MigrationLock, TheLockGoesWithTheWorkspace) {
  StorageWorkspace ws;
  ws.add_page("Old");
  // The workspace is given a lock on its current folder here, so that there is an old lock to keep
  // or to give up.
  require(lock_db(ws.db()))->workspace_lock = hold(ws.data_dir());
  const fs::path new_dir = ws.root() / "new";
  const std::string input = R"({"activeDataDir":)" + quoted(new_dir) + "}";

  fs::remove(ws.base() / kConfigFileName);
  // Blocking the configuration makes the move fail late, when the new folder has already been
  // locked and switched to. That is the point where both locks have to be put right.
  write_text(ws.base() / kConfigFileName / "inside", "x");
  ASSERT_FALSE(update(ws, input).ok());
  // The lock taken by this check ends with the statement, so it does not stand in the way of the
  // second move.
  EXPECT_TRUE(WorkspaceLock::acquire(new_dir).ok());
  EXPECT_FALSE(WorkspaceLock::acquire(ws.data_dir()).ok());

  fs::remove_all(ws.base() / kConfigFileName);
  require(update(ws, input));
  EXPECT_FALSE(WorkspaceLock::acquire(new_dir).ok());
  EXPECT_TRUE(WorkspaceLock::acquire(ws.data_dir()).ok());
}

// A workspace file another program has open is never replaced: that program's writes would go
// on into a file no name leads to any more.
TEST(MigrationLock, ADatabaseAnotherProgramHasOpenIsNotReplaced) {
  StorageWorkspace ws;
  ws.add_page("Old");
  StorageConfig before = ws.config();
  const fs::path theirs = ws.root() / "theirs";
  make_workspace_at(theirs, "Theirs");
  // A separate process that knows only SQLite and takes no workspace lock, so the lock on the
  // folder cannot reveal it and the open database itself has to be noticed.
  testing::ChildProcess holder(
      "/usr/bin/python3",
      {"-c",
       "import sqlite3, sys, time\n"
       "c = sqlite3.connect(sys.argv[1])\n"
       "print(c.execute('SELECT COUNT(*) FROM pages').fetchone()[0], flush=True)\n"
       "time.sleep(3600)\n",
       (theirs / "quirlo.db").string()},
      {}, ws.root() / "holder-errors.txt");
  // Waits for the page count, which is printed only after the query has run, so the other program
  // surely has the file open before the move starts.
  ASSERT_EQ(holder.read_line(std::chrono::minutes(2)), "1") << holder.errors();

  Result<Json> answer = update(ws, R"({"activeDataDir":)" + quoted(theirs) + "}");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text(),
            "another program has " + (theirs / "quirlo.db").string() + " open; it is not replaced");
  expect_untouched(ws, before);
  EXPECT_EQ(pages_titled(theirs / "quirlo.db", "Theirs"), 1);
  EXPECT_FALSE(has_entry_starting(theirs, ".vorpen-migrate-"));
  // The refused move must also give back the lock on the folder it had meant to use.
  EXPECT_TRUE(WorkspaceLock::acquire(theirs).ok());
}

// ---- Folder copies

TEST(CopyDirRecursive, ReplacesDifferingFilesAndKeepsTimes) {
  TempDir dir;
  const fs::path source = dir / "source";
  write_text(source / "a.txt", "a");
  write_text(source / "sub" / "b.txt", "b");
  write_text(source / "same.txt", "from source");
  fs::last_write_time(source / "a.txt", days_ago(5));
  // The destination holds only the first eight characters of the source file, as a copy cut short
  // would.
  write_text(dir / "dest" / "same.txt", "from sou");
  // The link leads to the folder that contains the source, so following it would enter the source
  // again and again without end.
  fs::create_directory_symlink(dir.path(), source / "loop");

  ASSERT_TRUE(copy_dir_recursive(source, dir / "dest").ok());
  EXPECT_EQ(read_text(dir / "dest" / "a.txt"), "a");
  EXPECT_EQ(read_text(dir / "dest" / "sub" / "b.txt"), "b");
  EXPECT_EQ(read_text(dir / "dest" / "same.txt"), "from source");
  EXPECT_EQ(fs::last_write_time(dir / "dest" / "a.txt"), fs::last_write_time(source / "a.txt"));
  EXPECT_FALSE(fs::exists(dir / "dest" / "loop"));

  // A missing source counts as success and creates nothing, so a caller need not check whether an
  // optional folder exists.
  EXPECT_TRUE(copy_dir_recursive(dir / "missing", dir / "other").ok());
  EXPECT_FALSE(fs::exists(dir / "other"));
  write_text(dir / "file", "x");
  EXPECT_EQ(copy_dir_recursive(source, dir / "file" / "dest").error().kind(), ErrorKind::Io);
}

TEST(CopyDirRecursive, DestinationInsideItsSourceEnds) {
  TempDir dir;
  const fs::path source = dir / "notes";
  write_text(source / "n.md", "n");
  // The destination appears inside the folder being walked. Unless it is left out, the copy would
  // find its own output and nest "export" within "export".
  ASSERT_TRUE(copy_dir_recursive(source, source / "export").ok());
  EXPECT_EQ(read_text(source / "export" / "n.md"), "n");
  EXPECT_FALSE(fs::exists(source / "export" / "export"));

  // The "." makes the two paths differ as text although they name one folder, so the comparison
  // cannot rest on spelling alone.
  ASSERT_TRUE(copy_dir_recursive(source, dir / "." / "notes").ok());  // itself, written otherwise
  EXPECT_FALSE(fs::exists(source / "notes"));
}

TEST(PreMigrationBackup, CopiesThroughSqliteAndFailsOnABlockedFolder) {
  TempDir dir;
  make_workspace_at(dir / "ws", "Theirs");
  // The backups folder does not exist yet, so the call has to create it.
  fs::path copy = require(pre_migration_backup(dir / "ws" / "quirlo.db", dir / "backups"));
  EXPECT_EQ(copy.parent_path(), dir / "backups");
  EXPECT_EQ(pages_titled(copy, "Theirs"), 1);
  write_text(dir / "file", "x");
  EXPECT_EQ(pre_migration_backup(dir / "ws" / "quirlo.db", dir / "file" / "backups").error().kind(),
            ErrorKind::Io);
}

}  // namespace
}  // namespace quirlo
