/*
 * Exercises backup listing, pruning, naming, writing and restoring against real SQLite files in
 * temporary folders. Most tests plant files through make_backup or write_text, then set their
 * modification times, because age decides both the order of the list and what pruning removes.
 * That order of steps matters: a later write would give the file a new time. Tests of the command
 * bodies go through a StorageWorkspace, whose config sets the backup limit and whose hooks record
 * their calls in order. Failure tests look at the folder or the live workspace afterwards as well
 * as at the error, so leftovers and lost content show up too.
 */
#include "db/backups.h"

#include <gtest/gtest.h>

#include <functional>

#include "db/leftovers.h"
#include "db/storage_test_support.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"
#include "support/workspace.h"
#include "util/files.h"

namespace quirlo {
namespace {
namespace fs = std::filesystem;
using Calls = std::vector<std::string>;
using testing::require;
using testing::StorageWorkspace;
using testing::TempDir;
using testing::write_text;

fs::file_time_type minutes_ago(int minutes) {
  // Whole seconds, so that equal times stay equal on every file system.
  auto now = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now());
  // A larger argument means an older file: minutes_ago(10) sorts after minutes_ago(1) in a
  // newest-first list.
  return now - std::chrono::minutes(minutes);
}

// Keeps the order of the entries, so comparing the result checks the sorting as well as which
// files are there.
std::vector<std::string> names(const std::vector<BackupEntry>& entries) {
  std::vector<std::string> out;
  for (const BackupEntry& entry : entries) out.push_back(entry.name);
  return out;
}

// A small workspace database elsewhere, to restore from.
fs::path make_backup(const fs::path& file, const std::vector<std::string>& titles,
                     const std::string& extra_sql = "") {
  // SQLite creates a missing database file but not its folder.
  fs::create_directories(file.parent_path());
  // Callers that pass no titles rely on the new file holding zero pages.
  Connection conn = require(open_workspace_file(file, false));
  for (const std::string& title : titles) {
    // Each row gets a fresh id, so equal titles cannot clash on it.
    auto stmt = require(conn.prepare(
        "INSERT INTO pages (id, title, icon, created_at, updated_at) VALUES (?1, ?2, '', '', '')"));
    stmt.bind(1, new_uuid()).bind(2, title);
    require(stmt.run());
  }
  // Runs after the inserts, so the extra SQL can also change the pages just added.
  if (!extra_sql.empty()) require(conn.exec(extra_sql));
  return file;
}

TEST(BackupFiles, ListsNewestFirstAndIgnoresOtherEntries) {
  TempDir dir;
  struct File {
    const char* name;
    int minutes_ago;
  };
  // The two ignored notes files have age 0, so they would head the list if they were let in.
  // "notes.db.bak" contains ".db" but does not end in it, and "UPPER.DB" shows that case does not
  // matter.
  for (const File& f : {File{"backup-20240101-000000.db", 30},
                        File{"backup-20240101-000000-2.db", 30}, File{"UPPER.DB", 10},
                        File{"newest.db", 1}, File{"notes.db.bak", 0}, File{"notes.txt", 0}}) {
    write_text(dir / f.name, "x");
    fs::last_write_time(dir / f.name, minutes_ago(f.minutes_ago));
  }
  // The name ends in ".db", but a folder is not a regular file and has to be skipped.
  fs::create_directories(dir / "folder.db");
  // A link is judged by what it points to, here a regular file, so it is listed under its own
  // name.
  fs::create_symlink(dir / "newest.db", dir / "link.db");
  fs::last_write_time(dir / "newest.db", minutes_ago(1));

  // newest.db and link.db share one time, since the link leads to the same file. The tie goes to
  // the name in descending byte order, and "n" comes before "l".
  std::vector<BackupEntry> entries = list_backup_files(dir.path());
  // Names without a stamp go by their file's time, equal ones by name ("." sorts after "-"); the
  // stamped ones by their stamp, the later counter first.
  EXPECT_EQ(names(entries),
            (std::vector<std::string>{"newest.db", "link.db", "UPPER.DB",
                                      "backup-20240101-000000-2.db", "backup-20240101-000000.db"}));
  EXPECT_EQ(entries[0].size, 1u);
  EXPECT_EQ(entries[0].path, dir / "newest.db");
  // A missing folder gives an empty list rather than an error.
  EXPECT_TRUE(list_backup_files(dir / "missing").empty());
}

// Files rewritten or copied get new file times; what a backup holds is as old as its name says.
TEST(BackupFiles, ListAndPruneByTheTimeTheirNamesCarry) {
  TempDir dir;
  // The stamp in a name holds whole seconds, so the base time is cut to seconds too; otherwise the
  // createdAt comparison below could differ by a fraction.
  const SystemTime now = std::chrono::floor<std::chrono::seconds>(system_now());
  // Gives the stamp of a moment that many minutes ago: stamp(180) names content three hours old.
  auto stamp = [&](int minutes_before) {
    return local_file_stamp(now - std::chrono::minutes(minutes_before));
  };
  struct File {
    std::string name;
    int file_minutes_ago;  // scrambled: the oldest content has the newest file time
  };
  // By content the ages are 180, 120, 90, 60, 60 and 30 minutes. mine.db carries no stamp, so its
  // file time of 90 minutes places it between the stamps of 60 and 120.
  const std::vector<File> files = {
      {"backup-" + stamp(180) + ".db", 0},
      {"backup-pre-migrate-" + stamp(120) + ".db", 5},
      {"mine.db", 90},
      {"backup-" + stamp(60) + ".db", 200},
      {"backup-" + stamp(60) + "-2.db", 300},
      {"backup-" + stamp(30) + "-pre-restore.db", 400},
  };
  for (const File& f : files) {
    make_backup(dir / f.name, {f.name});
    // Set after make_backup, whose writes would otherwise leave a current time on the file.
    fs::last_write_time(dir / f.name, minutes_ago(f.file_minutes_ago));
  }
  std::vector<BackupEntry> entries = list_backup_files(dir.path());
  // The two files of 60 minutes tie on their stamp, so the one with "-2" comes first, although its
  // file time is the older of the two.
  EXPECT_EQ(names(entries), (std::vector<std::string>{files[5].name, files[4].name, files[3].name,
                                                      "mine.db", files[1].name, files[0].name}));
  // The record reports the 30 minutes of the stamp, not the 400 minutes of the file time.
  EXPECT_EQ(backup_info_json(entries[0])["createdAt"],
            format_rfc3339(now - std::chrono::minutes(30)));

  // Three places go to the contents of 30, 60 and 60 minutes. files[0] is deleted although its
  // file time is the newest, because its name says 180 minutes.
  prune_backups(dir.path(), 3);
  EXPECT_EQ(names(list_backup_files(dir.path())),
            (std::vector<std::string>{files[5].name, files[4].name, files[3].name}));
}

struct PruneCase {
  const char* name;
  uint64_t max_backups;
  const char* keep;  // "" for none
  // Expected names after pruning, newest first, as the list returns them.
  std::vector<std::string> remaining;
};
// GoogleTest finds this by argument lookup and uses it to show the parameter in messages; without
// it the struct would be printed as raw bytes.
void PrintTo(const PruneCase& c, std::ostream* os) { *os << c.name; }

class PruneBackups : public ::testing::TestWithParam<PruneCase> {};

TEST_P(PruneBackups, KeepsTheNewest) {
  TempDir dir;
  int age = 0;
  // age rises by one for each name, so d.db is 0 minutes old and a.db is 3.
  for (const char* name : {"d.db", "c.db", "b.db", "a.db"}) {  // d newest
    write_text(dir / name, "x");
    fs::last_write_time(dir / name, minutes_ago(age++));
  }
  write_text(dir / "other.txt", "x");
  const std::string keep = GetParam().keep;
  // No kept file is passed as an empty path. Joining "" to the folder would give a path that is
  // not empty.
  prune_backups(dir.path(), GetParam().max_backups, keep.empty() ? fs::path() : dir / keep);
  EXPECT_EQ(names(list_backup_files(dir.path())), GetParam().remaining);
  // Files without the ".db" ending survive even at the lowest limit.
  EXPECT_TRUE(fs::exists(dir / "other.txt"));
}

// With a limit of 2 and a.db kept, a.db takes one of the two places although it is the oldest, so
// d.db alone fits beside it and c.db and b.db go. With a limit of 1 the kept file fills the only
// place and even the newest, d.db, is deleted. A limit of 0 is treated as 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, PruneBackups,
    ::testing::Values(PruneCase{"UnderLimit", 10, "", {"d.db", "c.db", "b.db", "a.db"}},
                      PruneCase{"OldestGo", 3, "", {"d.db", "c.db", "b.db"}},
                      PruneCase{"ZeroKeepsOne", 0, "", {"d.db"}},
                      PruneCase{"KeptOneCounts", 2, "a.db", {"d.db", "a.db"}},
                      PruneCase{"KeptOneAlone", 1, "a.db", {"a.db"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ShrunkCase {
  const char* name;
  // Compared with the page count inside each backup; a backup counts as fuller only when it holds
  // strictly more.
  int64_t workspace_pages;
  uint64_t max_backups;
  const char* keep;
  std::vector<std::string> remaining;
};
void PrintTo(const ShrunkCase& c, std::ostream* os) { *os << c.name; }

class PruneBesideAShrunkWorkspace : public ::testing::TestWithParam<ShrunkCase> {};

// The last backup holding more pages than the workspace stays, in place of a newer, emptier
// one while there is one to give up.
TEST_P(PruneBesideAShrunkWorkspace, KeepsTheLastFullerBackup) {
  // The page counts are 3 for full.db, 4 for older-full.db and 0 for e1.db and e2.db. These must
  // be real databases, since pruning has to count their pages.
  TempDir dir;
  make_backup(dir / "full.db", {"A", "B", "C"});
  make_backup(dir / "older-full.db", {"A", "B", "C", "D"});
  make_backup(dir / "e1.db", {});
  make_backup(dir / "e2.db", {});
  int age = 0;
  // Newest first: e2.db, e1.db, full.db, older-full.db. The times are set once the databases are
  // written, so the order of creation does not matter.
  for (const char* name : {"e2.db", "e1.db", "full.db", "older-full.db"}) {
    fs::last_write_time(dir / name, minutes_ago(age++));
  }
  const std::string keep = GetParam().keep;
  prune_backups(dir.path(), GetParam().max_backups, keep.empty() ? fs::path() : dir / keep,
                GetParam().workspace_pages);
  EXPECT_EQ(names(list_backup_files(dir.path())), GetParam().remaining);
}

// In "Emptied" a limit of 2 would leave e2.db and e1.db, both with 0 pages, so full.db with 3
// takes the place of e1.db. In "OnlyTheNewBackupBesideIt" the single place belongs to the kept
// e1.db, so full.db stays as a second file above the limit. With 4 workspace pages no backup holds
// more, and plain pruning applies. With 3, full.db is only equal, so older-full.db with 4 is the
// one saved.
INSTANTIATE_TEST_SUITE_P(
    Cases, PruneBesideAShrunkWorkspace,
    ::testing::Values(ShrunkCase{"Emptied", 0, 2, "", {"e2.db", "full.db"}},
                      ShrunkCase{"AKeptOneIsFuller", 0, 3, "", {"e2.db", "e1.db", "full.db"}},
                      ShrunkCase{"OnlyTheNewBackupBesideIt", 0, 1, "e1.db", {"e1.db", "full.db"}},
                      ShrunkCase{"FullerThanAnyBackup", 4, 2, "", {"e2.db", "e1.db"}},
                      ShrunkCase{"AsFullAsOne", 3, 2, "", {"e2.db", "older-full.db"}}),
    [](const auto& info) { return std::string(info.param.name); });

// An emptied workspace backed up again and again: the backup with the notes is never pruned.
TEST(BackupCommands, BackupsOfAnEmptiedWorkspaceNeverPushOutTheLastFullOne) {
  StorageWorkspace ws;
  // The guard from lock_db is a temporary, so the lock is given back at the end of this statement,
  // before the commands below run.
  require(lock_db(ws.db()))->config.max_backups = 2;
  const fs::path folder = ws.data_dir() / "backups";
  make_backup(folder / "backup-notes.db", {"A", "B"});
  // "backup-notes.db" has no stamp in its name, so this file time makes it older than the backups
  // made next.
  fs::last_write_time(folder / "backup-notes.db", minutes_ago(30));
  // From the second round on, the folder exceeds the limit of 2. Each time an older empty backup
  // has to go, because the one with two pages is the only one fuller than the workspace.
  for (int i = 0; i < 3; ++i) require(create_backup_now(ws.db()));
  std::vector<std::string> listed = names(list_backup_files(folder));
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1], "backup-notes.db");
}

struct NamingCase {
  const char* name;
  // "" stands for the plain name without a counter.
  std::vector<std::string> taken;  // suffixes already present for each stamp
  std::string suffix;
};
void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.name; }

class BackupNaming : public ::testing::TestWithParam<NamingCase> {};

TEST_P(BackupNaming, AddsACounterOnAClash) {
  testing::TestWorkspace ws;
  const fs::path folder = ws.root() / "backups";
  // The second in which the backup will be made is not known beforehand, so the clash is planted
  // for each of several stamps and a match with one of them is enough.
  std::vector<std::string> stamps = testing::upcoming_stamps();
  for (const std::string& stamp : stamps) {
    for (const std::string& suffix : GetParam().taken)
      write_text(folder / ("backup-" + stamp + suffix + ".db"), "");
  }
  // The call also prunes; a small limit could remove planted files or make the result depend on
  // more than the naming.
  BackupEntry entry = require(create_backup_file(ws.conn(), folder, 100));
  bool matched = false;
  for (const std::string& stamp : stamps)
    matched |= entry.name == "backup-" + stamp + GetParam().suffix + ".db";
  EXPECT_TRUE(matched) << entry.name;
  EXPECT_EQ(entry.path, folder / entry.name);
  // The size in the entry must be that of the finished file.
  EXPECT_EQ(entry.size, fs::file_size(entry.path));
}

// Counters start at 2: with the plain name taken the next is "-2", and with "" and "-2" taken it
// is "-3".
INSTANTIATE_TEST_SUITE_P(Cases, BackupNaming,
                         ::testing::Values(NamingCase{"Free", {}, ""},
                                           NamingCase{"Second", {""}, "-2"},
                                           NamingCase{"Third", {"", "-2"}, "-3"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BackupCommands, CreateCopiesTheWorkspaceAndPrunes) {
  StorageWorkspace ws;
  ws.add_page("Old");
  require(lock_db(ws.db()))->config.max_backups = 3;
  const fs::path folder = ws.data_dir() / "backups";
  // The names carry no stamp, so the file times of 10, 11 and 12 minutes rank them, with
  // backup-old-2.db the oldest.
  for (int i = 0; i < 3; ++i) {
    write_text(folder / ("backup-old-" + std::to_string(i) + ".db"), "x");
    fs::last_write_time(folder / ("backup-old-" + std::to_string(i) + ".db"), minutes_ago(10 + i));
  }

  Json info = require(create_backup_now(ws.db()));
  std::vector<std::string> keys;
  for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
  // The order of the keys is checked too. Sorted by name, createdAt would come first, so Json has
  // to keep them as inserted.
  EXPECT_EQ(keys, (std::vector<std::string>{"filename", "fullPath", "sizeBytes", "createdAt"}));
  const fs::path made = folder / info["filename"].get<std::string>();
  EXPECT_EQ(info["fullPath"], made.string());
  EXPECT_EQ(info["sizeBytes"], fs::file_size(made));
  EXPECT_EQ(info["createdAt"], format_rfc3339(list_backup_files(folder)[0].time));
  // Opens the copy as a database of its own, to show that it holds the page and not just a
  // plausible size.
  Connection copy = require(open_database_file(made));
  EXPECT_EQ(require(query_single_count(copy, "SELECT COUNT(*) FROM pages WHERE title = 'Old'")), 1);

  // The limit of 3 leaves the new backup, backup-old-0.db and backup-old-1.db.
  Json listed = require(list_backups(ws.db()));
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], info);
  EXPECT_EQ(listed[2]["filename"], "backup-old-1.db");  // the oldest went

  // Listing treats a missing folder as having no backups.
  fs::remove_all(folder);
  EXPECT_EQ(require(list_backups(ws.db())), Json::array());
  // With a plain file in the way the folder cannot be created, so the command must answer an Io
  // error.
  write_text(folder, "a file where the folder belongs");
  EXPECT_EQ(create_backup_now(ws.db()).error().kind(), ErrorKind::Io);
}

// A backup cut short (a truncated temporary file) and one killed between its write and its
// rename (a whole temporary file) are neither listed nor counted by pruning.
TEST(BackupCommands, AKilledBackupIsNeitherListedNorCounted) {
  StorageWorkspace ws;
  ws.add_page("Old");
  // With a single place, a leftover that was counted as a backup would compete with the new one
  // for it.
  require(lock_db(ws.db()))->config.max_backups = 1;
  const fs::path folder = ws.data_dir() / "backups";
  // ".db" stands in the middle of this name, not at its end, which is what keeps it out of the
  // list.
  const fs::path whole = folder / "backup-20240101-000000.db.quirlo-tmp-0123456789ab";
  make_backup(whole, {"Whole"});
  const fs::path truncated = folder / "backup-20240101-000001.db.quirlo-tmp-abcdef012345";
  std::string bytes = require(read_file(whole));
  // Half the bytes stand for a copy stopped in the middle of its write.
  write_text(truncated, bytes.substr(0, bytes.size() / 2));

  EXPECT_TRUE(list_backup_files(folder).empty());
  Json info = require(create_backup_now(ws.db()));
  Json listed = require(list_backups(ws.db()));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], info);
}

struct WriterCase {
  const char* name;
  // Takes the source besides the temporary path; the test binds the source so that the rest fits
  // BackupWriter.
  std::function<Status(const fs::path& source, const fs::path& temp)> write;
};
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

class BackupWriteFailure : public ::testing::TestWithParam<WriterCase> {};

// A copy that is damaged or holds no workspace never takes a backup's name, and no temporary
// file stays behind.
TEST_P(BackupWriteFailure, LeavesNoFileBehind) {
  TempDir dir;
  const fs::path source = make_backup(dir / "source.db", {"Page"});
  const fs::path target = dir / "backups" / "backup-20240101-000000.db";
  // Created beforehand, so that the emptiness check below looks at an existing folder.
  fs::create_directories(target.parent_path());

  Status written = write_backup_file(
      target, [&](const fs::path& temp) { return GetParam().write(source, temp); });
  EXPECT_FALSE(written.ok());
  // An empty folder rules out the target, the temporary file and any "-wal" or "-shm" beside it.
  EXPECT_TRUE(fs::is_empty(target.parent_path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupWriteFailure,
    ::testing::Values(WriterCase{"Truncated",
                                 [](const fs::path& source, const fs::path& temp) {
                                   std::string bytes = require(read_file(source));
                                   // The writer puts down half a database, so the check of the
                                   // copy has to refuse it.
                                   bytes.resize(bytes.size() / 2);
                                   return write_file_atomic(temp, bytes);
                                 }},
                      WriterCase{"NoWorkspaceTables",
                                 [](const fs::path&, const fs::path& temp) {
                                   Connection conn = require(open_database_file(temp));
                                   // A sound database with one of the expected table names: the
                                   // quick check passes, and the missing workspace tables are what
                                   // make it fail.
                                   return conn.exec("CREATE TABLE pages(x);");
                                 }},
                      WriterCase{"WriterFails",
                                 [](const fs::path& source, const fs::path& temp) -> Status {
                                   // The copy is whole before the error is returned, so the
                                   // writer's own failure must be enough to stop the rename and
                                   // remove the file.
                                   require(copy_database_to(source, temp));
                                   return AppError::io("disk full");
                                 }}),
    [](const auto& info) { return std::string(info.param.name); });

// A backup that does not fit on the disk fails and leaves nothing behind in the backups folder,
// whether the disk fills at the copy's start or near its end.
TEST(BackupWrite, AFullDiskLeavesNoTemporaryFile) {
  StorageWorkspace ws;
  ws.add_page("Page");
  // Moves what is still in the write-ahead log into quirlo.db, so the file size used below covers
  // the whole content.
  require(require(lock_db(ws.db()))->conn.exec("PRAGMA wal_checkpoint(TRUNCATE);"));
  const fs::path folder = ws.data_dir() / "backups";
  // 32 KiB runs out early in the copy; three quarters of the database size runs out late, when
  // much of it is already written.
  for (const size_t room :
       {size_t{32 * 1024}, fs::file_size(ws.data_dir() / "quirlo.db") * 3 / 4}) {
    SCOPED_TRACE(room);
    testing::SmallDisk disk(folder, room);
    // Where no small disk can be set up, the test is skipped with the reason instead of failing.
    if (!disk.why_not().empty()) GTEST_SKIP() << disk.why_not();
    Result<Json> made = create_backup_now(ws.db());
    ASSERT_FALSE(made.ok());
    EXPECT_NE(made.error().text().find("full"), std::string::npos) << made.error().text();
    // Collects names rather than a count, so a failure shows which file was left.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
      left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
  }
}

TEST(BackupWrite, NeverReplacesAnExistingFile) {
  TempDir dir;
  const fs::path source = make_backup(dir / "source.db", {"New"});
  const fs::path target = make_backup(dir / "backups" / "backup-20240101-000000.db", {"Kept"});

  // This writer succeeds with a valid copy, so the existing target is the only reason to fail.
  Status written = write_backup_file(
      target, [&](const fs::path& temp) { return copy_database_to(source, temp); });
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().kind(), ErrorKind::Io);
  // One entry means that the kept file is there and the temporary one is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
            1);
  Connection kept = require(open_database_file(target));
  // The old content must still be there, not just a file of the same name.
  EXPECT_EQ(require(query_single_count(kept, "SELECT COUNT(*) FROM pages WHERE title = 'Kept'")),
            1);
}

// ---- Restore

struct FindCase {
  const char* name;
  const char* given;  // "{backups}" and "{root}" are expanded
  bool found;
};
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class RestoreLookup : public ::testing::TestWithParam<FindCase> {};

TEST_P(RestoreLookup, FindsPlainNamesInTheBackupsFolderAndAbsolutePaths) {
  StorageWorkspace ws;
  ws.add_page("Old");
  make_backup(ws.data_dir() / "backups" / "b.db", {"From backup"});
  make_backup(ws.root() / "outside.db", {"From outside"});
  // This file exists, so the "SubPath" case fails because of how it is named and not because
  // nothing is there.
  make_backup(ws.data_dir() / "backups" / "sub" / "s.db", {"Nested"});
  std::string given = GetParam().given;
  // Each placeholder is replaced at most once; text without one goes to the restore unchanged.
  for (auto [key, value] :
       {std::pair<std::string, fs::path>{"{backups}", ws.data_dir() / "backups"},
        {"{root}", ws.root()}}) {
    if (size_t at = given.find(key); at != std::string::npos)
      given.replace(at, key.size(), value.string());
  }

  Result<Json> answer = restore_backup(ws.db(), ws.hooks, given);
  if (GetParam().found) {
    ASSERT_TRUE(answer.ok()) << answer.error().text();
    EXPECT_EQ(answer.value()["pageCount"], 1);
    // The live page is gone, so the content was replaced and not merged.
    EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages WHERE title = 'Old'"), 0);
  } else {
    ASSERT_FALSE(answer.ok());
    // The message repeats the argument as it was given.
    EXPECT_EQ(answer.error().text(), "Not found: Backup snapshot not found: " + given);
    EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages WHERE title = 'Old'"), 1);
  }
}

// Quotes and outer spaces are removed before the lookup. A relative path with a separator is
// neither a plain name nor absolute, so "../../../outside.db" and "sub/s.db" are refused. "Folder"
// is absolute and exists, but is not a file.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreLookup,
    ::testing::Values(FindCase{"PlainName", "b.db", true},
                      FindCase{"QuotedAbsolute", "  \"{backups}/b.db\" ", true},
                      FindCase{"OutsideAbsolute", "{root}/outside.db", true},
                      FindCase{"Missing", "{root}/nothing.db", false},
                      FindCase{"ParentReference", "../../../outside.db", false},
                      FindCase{"SubPath", "sub/s.db", false}, FindCase{"DotDot", "..", false},
                      FindCase{"Folder", "{backups}/sub", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Restore, ReplacesTheWorkspaceAndCompletesAnOlderSchema) {
  StorageWorkspace ws;
  ws.add_page("Old");
  fs::path backup = ws.root() / "older.db";
  {
    fs::path made = make_backup(backup, {"A", "B"});
    Connection conn = require(open_database_file(made));
    // Dropping a table imitates an older schema. The DELETE journal mode takes the file out of
    // write-ahead logging, so the restore also meets a backup in another journal mode.
    require(conn.exec("DROP TABLE custom_templates; PRAGMA journal_mode = DELETE;"));
  }
  Json info = require(restore_backup(ws.db(), ws.hooks, backup.string()));
  EXPECT_EQ(info["pageCount"], 2);
  EXPECT_EQ(info["activeDataDir"], ws.data_text());
  // The restore must add the table that the backup lacks.
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'custom_templates'"), 1);
  // The connection has to end on the live file itself, not on the temporary copy used on the way.
  EXPECT_TRUE(same_file(ws.connection_file(), ws.data_dir() / "quirlo.db"));
  EXPECT_FALSE(fs::exists(ws.data_dir() / "quirlo.db.quirlo-tmp"));
  // The order matters: kb is closed first, the mirror runs with the two restored pages, and kb is
  // opened again last.
  EXPECT_EQ(ws.hooks.calls(),
            (Calls{"kb-close", "mirror " + ws.data_text() + "/pages 2", "kb-reopen"}));

  // An empty backup stays empty: no welcome page; with the mirror off nothing is mirrored.
  require(lock_db(ws.db()))->config.auto_sync_markdown = false;
  // Drops the calls of the first restore, so the next comparison sees those of the second alone.
  ws.hooks.clear();
  require(restore_backup(ws.db(), ws.hooks, make_backup(ws.root() / "empty.db", {}).string()));
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages"), 0);
  EXPECT_EQ(ws.hooks.calls(), (Calls{"kb-close", "kb-reopen"}));
}

// The oldest of a full set of backups: the restore keeps every one of them and adds the copy
// of what it replaced, which holds the workspace as it was.
TEST(Restore, KeepsWhatItReplaces) {
  StorageWorkspace ws;
  ws.add_page("Old");
  require(lock_db(ws.db()))->config.max_backups = 3;
  const fs::path folder = ws.data_dir() / "backups";
  std::vector<std::string> kept;
  // backup-0.db is 10 minutes old and backup-2.db is 8. Inserting at the front makes kept run
  // newest first, as the list does.
  for (int i = 0; i < 3; ++i) {
    std::string name = "backup-" + std::to_string(i) + ".db";
    make_backup(folder / name, {"Backup " + std::to_string(i)});
    fs::last_write_time(folder / name, minutes_ago(10 - i));
    kept.insert(kept.begin(), name);
  }
  // Restores the oldest backup, the first that pruning to 3 would delete.
  require(restore_backup(ws.db(), ws.hooks, "backup-0.db"));
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages WHERE title = 'Backup 0'"), 1);

  std::vector<std::string> listed = names(list_backup_files(folder));
  // Four files with a limit of 3: a restore does not prune.
  ASSERT_EQ(listed.size(), 4u);
  // The copy carries the stamp of the restore, so it sorts ahead of backups that are minutes old.
  const std::string copy = listed[0];
  EXPECT_TRUE(copy.starts_with("backup-") && copy.ends_with("-pre-restore.db")) << copy;
  EXPECT_EQ(std::vector<std::string>(listed.begin() + 1, listed.end()), kept);
  Connection conn = require(open_database_file(folder / copy));
  EXPECT_EQ(require(query_single_count(conn, "SELECT COUNT(*) FROM pages WHERE title = 'Old'")), 1);
}

// The answer names the backup's time, the copy of what the restore replaced, and where the
// mirror's files written after the backup went before the restore's mirror run.
TEST(Restore, TellsWhatItLeftOutsideTheWorkspace) {
  StorageWorkspace ws;
  ws.add_page("Before");
  const SystemTime taken =
      std::chrono::floor<std::chrono::seconds>(system_now()) - std::chrono::hours(1);
  const std::string name = "backup-" + local_file_stamp(taken) + ".db";
  make_backup(ws.data_dir() / "backups" / name, {"Backup"});
  const fs::path mirror = ws.config().markdown_sync_dir;
  write_text(mirror / "Old.md", "old");
  // Two hours old against a backup of one hour, so this file counts as older. The other mirror
  // files keep their current times and are newer.
  fs::last_write_time(mirror / "Old.md", minutes_ago(120));
  write_text(mirror / "Later.md", "later");
  write_text(mirror / "Folder" / "Deeper.md", "deeper");
  write_text(mirror / ".quirlo-sync.json", "{}");

  Json answer = require(restore_backup(ws.db(), ws.hooks, name));
  const Json& restored = answer["restored"];
  EXPECT_EQ(restored["backup"]["filename"], name);
  EXPECT_EQ(restored["backup"]["createdAt"], format_rfc3339(taken));
  EXPECT_EQ(restored["keptKind"], "preRestore");
  const fs::path kept = restored["kept"].get<std::string>();
  EXPECT_EQ(kept.parent_path(), ws.data_dir() / "backups");
  Connection copy = require(open_database_file(kept));
  EXPECT_EQ(require(query_single_count(copy, "SELECT COUNT(*) FROM pages WHERE title = 'Before'")),
            1);
  // Later.md and Folder/Deeper.md. The file .quirlo-sync.json is just as new but is not counted.
  EXPECT_EQ(restored["newerFileCount"], 2);
  const fs::path newer = restored["newerFiles"].get<std::string>();
  EXPECT_EQ(newer.parent_path(), ws.data_dir());
  EXPECT_EQ(testing::read_text(newer / "Later.md"), "later");
  // Files keep their place in subfolders when they are copied.
  EXPECT_EQ(testing::read_text(newer / "Folder" / "Deeper.md"), "deeper");
  EXPECT_FALSE(fs::exists(newer / "Old.md"));

  // Nothing newer in the mirror: nothing copied, nothing named.
  fs::remove(mirror / "Later.md");
  fs::remove_all(mirror / "Folder");
  Json again = require(restore_backup(ws.db(), ws.hooks, name));
  // With nothing newer the field is still there, as null, and the count is 0.
  EXPECT_TRUE(again["restored"]["newerFiles"].is_null()) << again.dump();
  EXPECT_EQ(again["restored"]["newerFileCount"], 0);

  // A mirror chosen around the data folder: the workspace's own files are not copied.
  require(lock_db(ws.db()))->config.markdown_sync_dir = ws.base().string();
  write_text(ws.base() / "Top.md", "top");
  Json around = require(restore_backup(ws.db(), ws.hooks, name));
  const fs::path copied = around["restored"]["newerFiles"].get<std::string>();
  EXPECT_EQ(testing::read_text(copied / "Top.md"), "top");
  // The folder for newer files lies inside the data folder, and the data folder now lies inside
  // the mirror. Without leaving it out, the copy would take in the live database and its own
  // destination.
  EXPECT_FALSE(fs::exists(copied / "Quirlo-data"));
}

// Each restore that finds newer mirror files keeps them in a folder of its own; as many such
// folders stay as backups do, the newest.
TEST(Restore, KeepsOnlyTheNewestFoldersOfNewerFiles) {
  StorageWorkspace ws;
  require(lock_db(ws.db()))->config.max_backups = 2;
  // An hour old, so that Later.md, written below, is newer than the backup.
  const std::string name =
      "backup-" + local_file_stamp(system_now() - std::chrono::hours(1)) + ".db";
  make_backup(ws.data_dir() / "backups" / name, {"Backup"});
  for (const char* stamp : {"20240101-000001", "20240101-000002", "20240101-000003"})
    write_text(ws.data_dir() / ("quirlo-newer-files-" + std::string(stamp)) / "Page.md", "x");
  write_text(fs::path(ws.config().markdown_sync_dir) / "Later.md", "later");

  Json answer = require(restore_backup(ws.db(), ws.hooks, name));
  const fs::path newer = answer["restored"]["newerFiles"].get<std::string>();
  EXPECT_EQ(testing::read_text(newer / "Later.md"), "later");
  // Four folders would exceed the limit of 2, so those ending in 000001 and 000002 go. The
  // function lists the oldest first.
  EXPECT_EQ(newer_files_folders(ws.data_dir()),
            (std::vector<fs::path>{ws.data_dir() / "quirlo-newer-files-20240101-000003", newer}));
}

TEST(Restore, TheLiveFileOntoItselfChangesNothing) {
  StorageWorkspace ws;
  ws.add_page("Old");
  // A second path to the live file that comparing path text would not reveal; the doubled slash
  // below is another.
  fs::create_symlink(ws.data_dir() / "quirlo.db", ws.root() / "alias.db");
  for (const std::string& given :
       {ws.data_text() + "//quirlo.db", (ws.root() / "alias.db").string()}) {
    ws.hooks.clear();
    Json info = require(restore_backup(ws.db(), ws.hooks, given));
    EXPECT_EQ(info["pageCount"], 1);
    EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages WHERE title = 'Old'"), 1);
    // Although the content stays the same, the hooks run as in any successful restore.
    EXPECT_EQ(ws.hooks.calls(),
              (Calls{"kb-close", "mirror " + ws.data_text() + "/pages 1", "kb-reopen"}));
  }
}

// Overwrites the page of the workspace file that holds the root of the pages table, the way a
// failing disk would; the connection is opened again on the damaged file.
std::string damage_pages_root(StorageWorkspace& ws) {
  // The steps depend on their order: empty the log, read where the page lies, let go of the file,
  // overwrite it, open it again. The guard is held throughout, so the database stays locked while
  // its connection is swapped.
  const fs::path live = ws.data_dir() / "quirlo.db";
  auto guard = require(lock_db(ws.db()));
  // A page still in the write-ahead log would be read in place of the damaged one.
  require(guard->conn.exec("PRAGMA wal_checkpoint(TRUNCATE);"));
  const int64_t page_size = require(query_single_count(guard->conn, "PRAGMA page_size"));
  const int64_t root = require(query_single_count(
      guard->conn, "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = 'pages'"));
  // Putting an in-memory connection in its place closes the one on the live file, so the file is
  // not open here while its bytes change.
  guard->conn = require(Connection::open_memory());
  std::string bytes = require(read_file(live));
  // SQLite counts pages from 1, so page n starts at (n - 1) * page_size: page 5 of 4096 bytes
  // covers offsets 16384 to 20479. Page 1 with the schema stays intact, so the file can still be
  // opened.
  std::fill_n(bytes.begin() + (root - 1) * page_size, page_size, '\x5a');
  write_text(live, bytes);
  guard->conn = require(open_database_file(live));
  return bytes;
}

// A damaged workspace cannot be copied through SQLite: it is kept aside byte for byte under a
// name that says so, outside the backups folder, and its own good backup is restored.
TEST(Restore, ADamagedWorkspaceIsKeptAsItIsAndRestoredFromItsBackup) {
  StorageWorkspace ws;
  for (int i = 0; i < 40; ++i) ws.add_page("Page " + std::to_string(i));
  Json good = require(create_backup_now(ws.db()));
  // Exists only in the damaged file, so the restored count must be 40 and not 41.
  ws.add_page("After the backup");
  const std::string damaged = damage_pages_root(ws);
  // Makes sure that the damage really stops reads; otherwise the test would follow the ordinary
  // path.
  ASSERT_FALSE(require(lock_db(ws.db()))->conn.exec("SELECT * FROM pages;").ok());

  Json info = require(restore_backup(ws.db(), ws.hooks, good["filename"].get<std::string>()));
  EXPECT_EQ(info["pageCount"], 40);
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages WHERE title = 'Page 39'"), 1);
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(ws.data_dir())) {
    if (entry.path().filename().string().starts_with("quirlo-damaged-")) kept.push_back(entry);
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].extension(), ".db");
  // Compares with the bytes that damage_pages_root wrote, so even a partial repair would show.
  EXPECT_EQ(testing::read_text(kept[0]), damaged);
  // The damaged file must not show up as a backup, and no pre-restore copy is made of it.
  EXPECT_EQ(names(list_backup_files(ws.data_dir() / "backups")),
            std::vector<std::string>{good["filename"].get<std::string>()});
}

struct RestoreFailureCase {
  const char* name;
  ErrorKind kind;
  const char* message;  // part of the error text
};
void PrintTo(const RestoreFailureCase& c, std::ostream* os) { *os << c.name; }

class RestoreFailure : public ::testing::TestWithParam<RestoreFailureCase> {};

// Each case breaks the restore at another step; the workspace stays on its file, usable.
TEST_P(RestoreFailure, LeavesTheWorkspaceUsable) {
  StorageWorkspace ws;
  ws.add_page("Old");
  const std::string name = GetParam().name;
  fs::path backup = ws.root() / "backup.db";
  // The case name selects the setup, so a renamed case needs its branch here renamed too;
  // otherwise no backup file is made.
  if (name == "NotADatabase") {
    // The file is found, but without the SQLite header it fails when it is read as a database.
    write_text(backup, std::string(4096, 'x'));
  } else if (name == "NoPagesTable") {
    Connection conn = require(open_database_file(backup));
    require(conn.exec("CREATE TABLE other(x);"));
  } else if (name == "SchemaCannotBeCompleted") {
    Connection conn = require(open_database_file(backup));
    // Both names exist with the wrong columns, so the trouble comes when the rest of the schema is
    // added.
    require(conn.exec("CREATE TABLE pages(x); CREATE TABLE blocks(y);"));
  } else if (name == "BackupsFolderBlocked") {
    // Without the copy of the live workspace nothing may be replaced.
    make_backup(backup, {"From backup"});
    fs::remove_all(ws.data_dir() / "backups");
    // A plain file under the folder's name prevents the pre-restore copy from being written.
    write_text(ws.data_dir() / "backups", "a file where the folder goes");
    ASSERT_TRUE(fs::is_regular_file(ws.data_dir() / "backups"));
  } else if (name == "TemporaryCopyBlocked") {
    make_backup(backup, {"From backup"});
    // A folder with something in it under the temporary copy's name can be neither overwritten nor
    // removed as a file.
    write_text(ws.data_dir() / "quirlo.db.quirlo-tmp" / "inside", "x");
  }

  Result<Json> answer = restore_backup(ws.db(), ws.hooks, backup.string());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().kind(), GetParam().kind);
  EXPECT_NE(answer.error().text().find(GetParam().message), std::string::npos)
      << answer.error().text();
  EXPECT_TRUE(same_file(ws.connection_file(), ws.data_dir() / "quirlo.db"));
  EXPECT_EQ(ws.count("SELECT COUNT(*) FROM pages WHERE title = 'Old'"), 1);
  // Reading alone could work on a connection that no longer accepts writes, so a page is added as
  // well.
  ws.add_page("Still writable");
  // The close comes before each of these failures; neither the mirror run nor the reopen follows.
  EXPECT_EQ(ws.hooks.calls(), Calls{"kb-close"});
}

// The first three cases fail on the backup's content and answer a Sqlite error; the last two fail
// on the file system and answer Io.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreFailure,
    ::testing::Values(RestoreFailureCase{"NotADatabase", ErrorKind::Sqlite,
                                         "SQLite error: file is not a database"},
                      RestoreFailureCase{"NoPagesTable", ErrorKind::Sqlite, "no such table: pages"},
                      RestoreFailureCase{"SchemaCannotBeCompleted", ErrorKind::Sqlite,
                                         "SQLite error: "},
                      RestoreFailureCase{"BackupsFolderBlocked", ErrorKind::Io, "IO error: "},
                      RestoreFailureCase{"TemporaryCopyBlocked", ErrorKind::Io, "IO error: "}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quirlo
