/*
 * Checks the storage configuration and folder layout against real files, each test in its own
 * temporary folder. Three tables drive the parameterised tests for loading a configuration,
 * recognising an old data folder and choosing the base folder. The remaining tests follow one
 * scenario through several steps, where later expectations build on files left by earlier ones.
 * Failures are provoked without changing permissions, by putting a regular file where a folder is
 * needed or a folder where a file is needed.
 */
#include "db/storage_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "db/database.h"
#include "db/storage_test_support.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace quirlo {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// "{base}" stands for the base folder in expected texts.
std::string expand(std::string text, const fs::path& base) {
  // Searches from the start after each replacement, so it ends only if the base path does not
  // itself contain "{base}". The 6 is the length of that marker.
  for (size_t at; (at = text.find("{base}")) != std::string::npos;)
    text.replace(at, 6, base.string());
  return text;
}

// One configuration text with the complete record expected from it. The name becomes the test's
// suffix, so it must be unique and made of letters and digits.
struct LoadCase {
  const char* name;
  const char* file;  // nullptr: no file
  const char* active;
  const char* mirror;
  bool auto_sync;
  const char* image_mode;
  bool auto_backup;
  uint64_t max_backups;
};
// Without this GoogleTest would print the raw bytes of the struct when a case fails.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// Expected both when a folder text is empty and when the whole file is refused.
constexpr const char* kDefaultData = "{base}/Quirlo-data";
constexpr const char* kDefaultPages = "{base}/Quirlo-data/pages";

class LoadStorageConfig : public ::testing::TestWithParam<LoadCase> {};

// Compares all six fields in every case, so a file that is only partly applied cannot pass.
TEST_P(LoadStorageConfig, NormalisesOrFallsBack) {
  const LoadCase& c = GetParam();
  TempDir dir;
  if (c.file) write_text(dir / kConfigFileName, c.file);
  StorageConfig config = load_storage_config(dir.path());
  EXPECT_EQ(config.active_data_dir, expand(c.active, dir.path()));
  EXPECT_EQ(config.markdown_sync_dir, expand(c.mirror, dir.path()));
  EXPECT_EQ(config.auto_sync_markdown, c.auto_sync);
  EXPECT_EQ(config.image_save_mode, c.image_mode);
  EXPECT_EQ(config.auto_backup_on_launch, c.auto_backup);
  EXPECT_EQ(config.max_backups, c.max_backups);
}

// Refused files mostly carry a second, valid value that differs from its default, to show that
// nothing of them is kept: NegativeBackups sets autoSyncMarkdown to false and still expects true.
// ZeroBackupsIsTen is the opposite: its false survives, so the 10 comes from normalising and not
// from a refusal. The array cases fix the order of the names, and LongArray shows that a seventh
// item spoils the whole array.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadStorageConfig,
    ::testing::Values(
        LoadCase{"Missing", nullptr, kDefaultData, kDefaultPages, true, "assets", true, 10},
        LoadCase{"QuotedSlashedSpaced",
                 R"({"activeDataDir": "  \"/x/data/\"  ", "markdownSyncDir": ""})", "/x/data",
                 "/x/data/pages", true, "assets", true, 10},
        LoadCase{"AllValues",
                 R"( {"activeDataDir":"/d","markdownSyncDir":"/m","autoSyncMarkdown":false,)"
                 R"("imageSaveMode":"base64","autoBackupOnLaunch":false,"maxBackups":3} )",
                 "/d", "/m", false, "base64", false, 3},
        LoadCase{"ArrayForm", R"(["/d", "/m", false, "base64"])", "/d", "/m", false, "base64", true,
                 10},
        LoadCase{"RelativeIsInTheBaseFolder", R"({"activeDataDir":"rel/dir"})", "{base}/rel/dir",
                 "{base}/rel/dir/pages", true, "assets", true, 10},
        LoadCase{"RelativeMirrorToo", R"({"activeDataDir":"/d","markdownSyncDir":"./m/"})", "/d",
                 "{base}/m", true, "assets", true, 10},
        LoadCase{"EmptyAfterNormalising", R"({"activeDataDir":"\"\"","markdownSyncDir":"  "})",
                 kDefaultData, kDefaultPages, true, "assets", true, 10},
        LoadCase{"ModeCaseCounts", R"({"imageSaveMode":"Base64"})", kDefaultData, kDefaultPages,
                 true, "assets", true, 10},
        LoadCase{"ZeroBackupsIsTen", R"({"maxBackups":0,"autoSyncMarkdown":false})", kDefaultData,
                 kDefaultPages, false, "assets", true, 10},
        LoadCase{"UnknownKeySkipped", R"({"extra":[1,{"a":null}],"maxBackups":4})", kDefaultData,
                 kDefaultPages, true, "assets", true, 4},
        LoadCase{"NegativeBackups", R"({"maxBackups":-1,"autoSyncMarkdown":false})", kDefaultData,
                 kDefaultPages, true, "assets", true, 10},
        LoadCase{"FractionBackups", R"({"maxBackups":2.0,"autoSyncMarkdown":false})", kDefaultData,
                 kDefaultPages, true, "assets", true, 10},
        LoadCase{"NullText", R"({"activeDataDir":null,"autoSyncMarkdown":false})", kDefaultData,
                 kDefaultPages, true, "assets", true, 10},
        LoadCase{"StringSwitch", R"({"autoSyncMarkdown":"false","maxBackups":4})", kDefaultData,
                 kDefaultPages, true, "assets", true, 10},
        LoadCase{"DuplicateKey", R"({"maxBackups":4,"maxBackups":5})", kDefaultData, kDefaultPages,
                 true, "assets", true, 10},
        LoadCase{"LongArray", R"(["/d","/m",true,"assets",true,4,7])", kDefaultData, kDefaultPages,
                 true, "assets", true, 10},
        LoadCase{"TrailingText", R"({"maxBackups":4} x)", kDefaultData, kDefaultPages, true,
                 "assets", true, 10},
        LoadCase{"NotAnObject", R"("/d")", kDefaultData, kDefaultPages, true, "assets", true, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// The folder "new" does not exist yet, so the writer has to create it.
TEST(StorageConfigFile, WritesSixKeysAtomicallyAndReadsBack) {
  TempDir dir;
  fs::path path = dir / "new" / kConfigFileName;
  StorageConfig config{"/d", "/d/pages", false, "base64", true, 7};
  ASSERT_TRUE(write_storage_config(path, config).ok());
  // Compares the exact text, which fixes the key order, the indentation and the missing newline at
  // the end. "/d" lies outside the base folder and so stays absolute.
  EXPECT_EQ(read_text(path),
            "{\n  \"activeDataDir\": \"/d\",\n  \"markdownSyncDir\": \"/d/pages\",\n"
            "  \"autoSyncMarkdown\": false,\n  \"imageSaveMode\": \"base64\",\n"
            "  \"autoBackupOnLaunch\": true,\n  \"maxBackups\": 7\n}");
  EXPECT_EQ(load_storage_config(dir / "new"), config);
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir / "new")) ++entries;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind

  // A folder that is not empty sits under the configuration's name. It cannot be read as the
  // current text, and a file cannot be renamed over it, so the write has to fail.
  fs::create_directories(dir / "blocked" / kConfigFileName / "inside");
  Status blocked = write_storage_config(dir / "blocked" / kConfigFileName, config);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().kind(), ErrorKind::Io);
}

// Folders inside the base folder are written relative to it, so a copy of the base folder reads
// its own; folders outside stay absolute.
TEST(StorageConfigFile, FoldersInsideTheBaseFolderAreWrittenRelativeToIt) {
  TempDir dir;
  const fs::path base = dir / "base";
  // One folder inside the base folder and one outside, so both forms appear in the same file.
  StorageConfig config{
      (base / "Quirlo-data").string(), "/elsewhere/pages", true, "assets", true, 10};
  ASSERT_TRUE(write_storage_config(base / kConfigFileName, config).ok());
  EXPECT_NE(read_text(base / kConfigFileName).find(R"("activeDataDir": "Quirlo-data")"),
            std::string::npos);
  EXPECT_NE(read_text(base / kConfigFileName).find(R"("markdownSyncDir": "/elsewhere/pages")"),
            std::string::npos);
  // The relative text turns back into the absolute folder, so the record survives the round trip
  // unchanged.
  EXPECT_EQ(load_storage_config(base), config);

  // The base folder as its own data folder is the edge case: it must be stored as "." and not as
  // an empty text, which would read back as the default location.
  config =
      StorageConfig{base.string(), (base / "notes" / "pages").string(), true, "assets", true, 10};
  ASSERT_TRUE(write_storage_config(base / kConfigFileName, config).ok());
  EXPECT_EQ(load_storage_config(base), config);
  // Had the mirror been stored as an absolute path, the copy would still point into the first base
  // folder.
  fs::copy(base, dir / "copy", fs::copy_options::recursive);
  EXPECT_EQ(load_storage_config(dir / "copy").markdown_sync_dir,
            (dir / "copy" / "notes" / "pages").string());
  // A sibling whose name starts like the base folder's is outside it.
  config.active_data_dir = (dir / "base-other").string();
  // A plain comparison of leading characters would take "base-other" for a folder inside "base";
  // comparing path elements gives "../base-other", which is outside.
  ASSERT_TRUE(write_storage_config(base / kConfigFileName, config).ok());
  EXPECT_EQ(load_storage_config(dir / "base").active_data_dir, (dir / "base-other").string());
}

TEST(StorageConfigFile, LegacyFolderNamesPointAtTheNewFolder) {
  TempDir dir;
  // The new folder exists and "data" does not, which is the state after a finished rename.
  fs::create_directories(dir / kDefaultDataDirName);
  // "DATA/" and "data/Pages" differ from the old names in case and a trailing slash, so they match
  // only through the comparison key.
  write_text(dir / kConfigFileName, R"({"activeDataDir":")" + (dir / "DATA").string() +
                                        R"(/","markdownSyncDir":")" +
                                        (dir / "data" / "Pages").string() + R"("})");
  StorageConfig config = load_storage_config(dir.path());
  EXPECT_EQ(config.active_data_dir, (dir / kDefaultDataDirName).string());
  EXPECT_EQ(config.markdown_sync_dir, (dir / kDefaultDataDirName / "pages").string());

  // While the old folder still exists the configuration is taken as written.
  fs::create_directories(dir / "data");
  // The slash is gone but the capitals remain: normalising still applies, and only the redirection
  // is switched off.
  EXPECT_EQ(load_storage_config(dir.path()).active_data_dir, (dir / "DATA").string());
}

// The files present before the move and whether they should cause it.
struct LegacyFolderCase {
  const char* name;
  std::vector<const char*> files;  // created under the base folder
  bool moved;
};
void PrintTo(const LegacyFolderCase& c, std::ostream* os) { *os << c.name; }

class MoveLegacyDataFolder : public ::testing::TestWithParam<LegacyFolderCase> {};

TEST_P(MoveLegacyDataFolder, MovesOnlyARecognisedFolder) {
  TempDir dir;
  fs::create_directories(dir / "data");
  // The content does not matter, because the move looks only at names and file types.
  for (const char* file : GetParam().files) write_text(dir / file, "x");
  move_legacy_data_folder(dir.path());
  // The old folder must be gone exactly when a move is expected.
  EXPECT_EQ(path_exists(dir / "data"), !GetParam().moved);
  // Not checked for the other cases, since NewFolderExists has that folder without any move.
  if (GetParam().moved) {
    EXPECT_TRUE(fs::is_directory(dir / kDefaultDataDirName));
  }
}

// The first three cases each give a single sign that the folder is ours. Unrecognised has none,
// and NewFolderExists has one but must not disturb the folder already there.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveLegacyDataFolder,
    ::testing::Values(LegacyFolderCase{"WithDatabase", {"data/quirlo.db"}, true},
                      LegacyFolderCase{"WithOldDatabase", {"data/vorpen_desktop.db"}, true},
                      LegacyFolderCase{"WithConfigBeside", {"quirlo-config.json"}, true},
                      LegacyFolderCase{"Unrecognised", {"data/notes.txt"}, false},
                      LegacyFolderCase{
                          "NewFolderExists", {"data/quirlo.db", "Quirlo-data/x"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The contents "old" and "new" tell which file ended up under which name.
TEST(StorageConfigFile, LegacyFileMovesKeepTheCurrentFile) {
  TempDir dir;
  write_text(dir / "vorpen-config.json", "old");
  write_text(dir / kConfigFileName, "new");
  rename_legacy_file(dir.path(), "vorpen-config.json", kConfigFileName);
  EXPECT_EQ(read_text(dir / kConfigFileName), "new");
  EXPECT_EQ(read_text(dir / "vorpen-config.json"), "old");

  // With the current file gone, the same call now has a free name to move to.
  fs::remove(dir / kConfigFileName);
  rename_legacy_file(dir.path(), "vorpen-config.json", kConfigFileName);
  EXPECT_EQ(read_text(dir / kConfigFileName), "old");
  EXPECT_FALSE(path_exists(dir / "vorpen-config.json"));
}

TEST(StorageConfigFile, LegacyDatabaseIsMovedOrCopiedIn) {
  TempDir dir;
  fs::create_directories(dir / "data");
  // An empty file is enough, because inside the data folder the database is renamed without being
  // opened.
  write_text(dir / "data" / "vorpen_desktop.db", "");
  write_text(dir / "data" / "vorpen_desktop.db-wal", "wal");
  // The folder "app" does not exist yet, so the database can only have come from the rename.
  move_legacy_database((dir / "data").string(), dir / "app");
  EXPECT_TRUE(fs::is_regular_file(dir / "data" / "quirlo.db"));
  EXPECT_EQ(read_text(dir / "data" / "quirlo.db-wal"), "wal");
  EXPECT_FALSE(path_exists(dir / "data" / "vorpen_desktop.db"));

  // From the per-user folder a copy is made, through SQLite.
  fs::create_directories(dir / "app");
  {
    // The inner block closes this connection before the database is copied.
    Connection legacy = testing::require(open_database_file(dir / "app" / "vorpen_desktop.db"));
    testing::require(legacy.exec("CREATE TABLE pages(id); INSERT INTO pages VALUES ('p');"));
  }
  // This folder holds no database under either name, which leaves the per-user folder as the only
  // source.
  fs::create_directories(dir / "other");
  move_legacy_database((dir / "other").string(), dir / "app");
  Connection copied = testing::require(open_database_file(dir / "other" / "quirlo.db"));
  // Reading the row back shows that the copy is a working database with its content and not just a
  // file of the right name.
  EXPECT_EQ(query_single_count(copied, "SELECT COUNT(*) FROM pages").value(), 1);
  // The source stays in place, unlike in the rename above.
  EXPECT_TRUE(fs::is_regular_file(dir / "app" / "vorpen_desktop.db"));
}

// The parent "a" is missing as well, so making the parents and the private last folder are both
// exercised.
TEST(DataDirs, CreatesFoldersWithAPrivateDataFolder) {
  TempDir dir;
  std::string data = (dir / "a" / "data").string();
  ASSERT_TRUE(ensure_data_dirs(data, (dir / "mirror" / "pages").string()).ok());
  for (const char* sub : {"assets", "backups"}) EXPECT_TRUE(fs::is_directory(fs::path(data) / sub));
  EXPECT_TRUE(fs::is_directory(dir / "mirror" / "pages"));
  struct stat st {};
  ASSERT_EQ(::stat(data.c_str(), &st), 0);
  // Masks out the file type bits and compares the permissions alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A second run finds every folder in place and must succeed, as happens on each later start.
  EXPECT_TRUE(ensure_data_dirs(data, (dir / "mirror" / "pages").string()).ok());
}

TEST(DataDirs, FirstFailureStopsAndPrepareFallsBackToTheDefault) {
  TempDir dir;
  // mkdir reports that the name exists, but it is a file, so the data folder itself is refused.
  write_text(dir / "file", "x");
  Status blocked = ensure_data_dirs((dir / "file").string(), (dir / "m").string());
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().kind(), ErrorKind::Io);

  fs::create_directories(dir / "d");
  // Now the data folder is fine and "assets" is blocked. Neither "backups" nor the mirror may
  // appear, which fixes the order of creation and the stop at the first failure.
  write_text(dir / "d" / "assets", "x");
  EXPECT_FALSE(ensure_data_dirs((dir / "d").string(), (dir / "m").string()).ok());
  EXPECT_FALSE(path_exists(dir / "d" / "backups"));
  EXPECT_FALSE(path_exists(dir / "m"));

  fs::path base = dir / "base";
  // Both folders lie below a regular file, where nothing can be created, so only the fallback can
  // succeed.
  StorageConfig config{(dir / "file" / "data").string(),
                       (dir / "file" / "pages").string(),
                       true,
                       "assets",
                       true,
                       10};
  ASSERT_TRUE(prepare_data_dirs(base, config).ok());
  // The record itself must change, since the caller goes on using the folders in it.
  EXPECT_EQ(config.active_data_dir, (base / kDefaultDataDirName).string());
  EXPECT_EQ(config.markdown_sync_dir, (base / kDefaultDataDirName / "pages").string());
  EXPECT_TRUE(fs::is_directory(base / kDefaultDataDirName / "backups"));

  // Here the base folder is the regular file, so the default location fails as well and the error
  // comes back.
  StorageConfig hopeless{(dir / "file" / "x").string(), "", true, "assets", true, 10};
  EXPECT_FALSE(prepare_data_dirs(dir / "file", hopeless).ok());
}

// An executable path and whether its own folder should win over the per-user one.
struct BaseDirCase {
  const char* name;
  const char* executable;  // "{tmp}" is the test folder
  bool chooses_executable_folder;
};
void PrintTo(const BaseDirCase& c, std::ostream* os) { *os << c.name; }

class ChooseBaseDir : public ::testing::TestWithParam<BaseDirCase> {};

TEST_P(ChooseBaseDir, PrefersAWritableLooseFolder) {
  TempDir dir;
  std::string executable = GetParam().executable;
  // Replaces the marker once; the 5 is its length. The system paths and the empty path have no
  // marker and pass through unchanged.
  if (size_t at = executable.find("{tmp}"); at != std::string::npos) {
    executable.replace(at, 5, dir.path().string());
  }
  fs::path app_data = dir / "app-data";
  BaseDirChoice choice = testing::require(choose_base_dir(executable, app_data));
  fs::path expected =
      GetParam().chooses_executable_folder ? fs::path(executable).parent_path() : app_data;
  EXPECT_EQ(choice.base_dir, expected);
  EXPECT_TRUE(choice.base_writable);
  EXPECT_TRUE(fs::is_directory(choice.base_dir));
  // The writability probe must have removed its file, wherever it was made.
  for (auto& entry : fs::recursive_directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".vorpen-write-probe-"), std::string::npos);
  }
  // The bundle has to be ruled out before the probe, because probing would create the folder.
  EXPECT_FALSE(path_exists(dir / "Quirlo.app"));
}

// LooseExecutable names a folder that does not exist, which the probe creates. The /usr and /opt
// paths are refused by their text alone, so the test writes nothing there. An empty path has no
// parent folder and leaves the per-user folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseBaseDir,
    ::testing::Values(BaseDirCase{"LooseExecutable", "{tmp}/portable/quirlo", true},
                      BaseDirCase{"Bundle", "{tmp}/Quirlo.app/Contents/MacOS/quirlo", false},
                      BaseDirCase{"SystemUsr", "/usr/bin/quirlo", false},
                      BaseDirCase{"SystemUsrLocal", "/usr/local/bin/quirlo", false},
                      BaseDirCase{"SystemOpt", "/opt/quirlo/quirlo", false},
                      BaseDirCase{"Unknown", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChooseBaseDirFailures, UnwritableFolderFallsBackAndLegacyConfigMoves) {
  TempDir dir;
  // A file stands where the executable's folder should be, so the probe fails there.
  write_text(dir / "blocked", "x");
  write_text(dir / "app-data" / "vorpen-config.json", "{}");
  BaseDirChoice choice =
      testing::require(choose_base_dir(dir / "blocked" / "quirlo", dir / "app-data"));
  EXPECT_EQ(choice.base_dir, dir / "app-data");
  // False although "app-data" can be written: the flag reports on the folder that was tried first.
  EXPECT_FALSE(choice.base_writable);
  // The old configuration is renamed in the per-user folder even though another folder was probed.
  EXPECT_TRUE(fs::is_regular_file(dir / "app-data" / kConfigFileName));

  // The per-user folder lies below the same file, so no place is left and the call returns an
  // error.
  Result<BaseDirChoice> hopeless =
      choose_base_dir(dir / "blocked" / "quirlo", dir / "blocked" / "app");
  ASSERT_FALSE(hopeless.ok());
  EXPECT_EQ(hopeless.error().kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace quirlo
