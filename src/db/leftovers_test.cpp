/*
 * Checks the sweep of temporary files from both sides: first which names count as the program's
 * own, then which files on disk go. The name check needs no files, while the sweep runs over a
 * temporary folder tree laid out like a configuration, data and mirror folder. A file must have
 * both a matching name and an old enough modification time to be removed, so the second test
 * varies each condition while the other holds.
 */
#include "db/leftovers.h"

#include <gtest/gtest.h>

#include "db/database.h"
#include "support/temp_dir.h"
#include "util/files.h"

namespace quirlo {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

// Sets the modification time an hour back, before process_start_time(); without this the sweep
// would take a file just written for one of this run's own and leave it.
void make_old(const fs::path& file) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST(Leftovers, NamesOnlyThisProgramsTemporaryFiles) {
  struct Case {
    const char* name;
    bool own;
  };
  // The refused names each miss by a little. In "a1b2c3d" the seventh character from the end is
  // "a" where a dot must stand, upper-case "AB" is not accepted as hex, and
  // ".quirlo-tmp-0123456789ab" has no name before its suffix.
  for (const Case& c : {
           Case{"quirlo-config.json.quirlo-tmp-0123456789ab", true},
           Case{"Page.md.quirlo-tmp-abcdef012345", true},
           Case{".0123456789ab.quirlo-tmp", true},
           Case{"backup-20240101-000000.db.quirlo-tmp-0123456789ab", true},
           Case{"backup-20240101-000000.db.quirlo-tmp-0123456789ab-journal", true},
           Case{".vorpen-migrate-0123456789abcdef0123456789abcdef.db", true},
           Case{"quirlo.db.quirlo-tmp", true},
           Case{"quirlo.db.quirlo-tmp-journal", true},
           Case{".vorpen-write-probe-01234567-89ab-cdef-0123-456789abcdef", true},
           // The zip library's file on the way to an archive's temporary name.
           Case{"backup.zip.quirlo-tmp-0123456789ab.a1B2c3", true},
           Case{".0123456789ab.quirlo-tmp.x9y8z7", true},
           Case{"backup.zip.a1b2c3", false},
           Case{"backup.zip.quirlo-tmp-0123456789ab.a-b2c3", false},
           Case{"backup.zip.quirlo-tmp-0123456789ab.a1b2c3d", false},
           Case{"quirlo.db", false},
           Case{"quirlo.db-journal", false},
           Case{"backup-20240101-000000.db", false},
           Case{"notes.quirlo-tmp-draft.md", false},
           Case{"x.quirlo-tmp-0123456789AB", false},
           Case{"other.db.quirlo-tmp", false},
           Case{".vorpen-migrate-notes.db", false},
           Case{".quirlo-tmp-0123456789ab", false},
       }) {
    EXPECT_EQ(is_own_temporary_name(c.name), c.own) << c.name;
  }
}

// Leftovers of a killed run in every folder the program writes go at start-up; files of this
// run and files of other names stay.
TEST(Leftovers, StartUpRemovesOldTemporaryFilesOfEveryPattern) {
  TempDir dir;
  StorageConfig config;
  config.active_data_dir = (dir / "data").string();
  config.markdown_sync_dir = (dir / "mirror").string();
  const fs::path config_folder = dir / "base";
  const std::vector<fs::path> stale = {
      config_folder / "quirlo-config.json.quirlo-tmp-0123456789ab",
      dir / "data" / "quirlo.db.quirlo-tmp",
      dir / "data" / "quirlo.db.quirlo-tmp-journal",
      dir / "data" / ".vorpen-migrate-0123456789abcdef0123456789abcdef.db",
      dir / "data" / "backups" / "backup-20240101-000000.db.quirlo-tmp-0123456789ab",
      dir / "mirror" / ".quirlo-sync-manifest.json.quirlo-tmp-0123456789ab",
      dir / "mirror" / "Deep" / "Nested" / "Page.md.quirlo-tmp-abcdef012345",
      // A restore's copy of a newer mirror file, cut short.
      dir / "data" / "quirlo-newer-files-20240101-000000" / "Deep" /
          "Page.md.quirlo-tmp-abcdef012345",
  };
  // These are made old as well, so only their names can keep them.
  const std::vector<fs::path> kept = {
      config_folder / "quirlo-config.json",
      dir / "data" / "quirlo.db",
      dir / "data" / "backups" / "backup-20240101-000000.db",
      dir / "mirror" / "Deep" / "Nested" / "Page.md",
      dir / "mirror" / "notes.quirlo-tmp-draft.md",
      dir / "data" / "quirlo-newer-files-20240101-000000" / "Deep" / "Other.md",
  };
  // The ageing comes after the write, which would otherwise set the time to now again.
  for (const fs::path& file : stale) write_text(file, "x"), make_old(file);
  for (const fs::path& file : kept) write_text(file, "x"), make_old(file);
  // One of this run's own writes in progress.
  const fs::path fresh = dir / "data" / "quirlo.db.quirlo-tmp-abcdef012345";
  // The name matches a write sibling, so only its recent time keeps it.
  write_text(fresh, "x");

  // This call does not read markdown_sync_dir, so the mirror needs the second one, which also
  // searches subfolders.
  remove_leftovers(config, config_folder);
  remove_mirror_leftovers(config.markdown_sync_dir);

  // The sweep reports no failures, so the disk is the only evidence.
  for (const fs::path& file : stale) EXPECT_FALSE(path_exists(file)) << file;
  for (const fs::path& file : kept) EXPECT_TRUE(path_exists(file)) << file;
  EXPECT_TRUE(path_exists(fresh));
}

}  // namespace
}  // namespace quirlo
