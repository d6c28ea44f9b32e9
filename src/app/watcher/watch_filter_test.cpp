/*
 * Runs a table of paths through is_ignored_change and checks each verdict, setting near misses
 * such as builds and dist.md beside the names they resemble.
 */
#include "app/watcher/watch_filter.h"

#include <gtest/gtest.h>

namespace quirlo {
namespace {

TEST(WatchFilter, DropsToolFoldersAndEditorFiles) {
  // x.TMP passes because the suffix match is case-sensitive, unlike the folder match that catches
  // Build; ~dir passes because the temporary-name patterns look at the last component only.
  const std::pair<const char*, bool> cases[] = {
      {"/w/a.md", false},
      {"/w/node_modules/x.md", true},
      {"/w/NODE_MODULES/deep/x.md", true},
      {"/w/Build/x", true},
      {"/w/builds/x", false},
      {"/w/.git", true},
      {"/w/.GIT/HEAD", true},
      {"/w/target", true},
      {"/w/dist.md", false},
      {"/w/__pycache__/m.pyc", true},
      {"/w/x.tmp", true},
      {"/w/x.TMP", false},
      {"/w/.tmp", true},
      {"/w/tmp", false},
      {"/w/x.swp", true},
      {"/w/x.swp.md", false},
      {"/w/~lock.md", true},
      {"/w/a~", false},
      {"/w/.#x.md", true},
      {"/w/.#", true},
      {"/w/.x", false},
      {"/w/~dir/x.md", false},
  };
  for (auto [path, ignored] : cases) EXPECT_EQ(is_ignored_change(path), ignored) << path;
}

}  // namespace
}  // namespace quirlo
