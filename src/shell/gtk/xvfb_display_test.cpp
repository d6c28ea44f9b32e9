#include "shell/gtk/xvfb_display.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace quirlo::testing {
namespace {

// A server that ends before it is ready, as one that lost its display to another test process
// does ("could not create socket"), is tried again.
TEST(XvfbDisplayTest, AServerThatEndsBeforeItIsReadyIsStartedAgain) {
  if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  TempDir dir;
  const auto tried = dir / "tried";
  const std::string mark = "'" + tried.string() + "'";
  write_text(dir / "Xvfb", "#!/bin/sh\n[ -e " + mark + " ] || { touch " + mark +
                               "; exit 1; }\nexec /usr/bin/Xvfb \"$@\"\n");
  ::chmod((dir / "Xvfb").c_str(), 0755);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", (dir.path().string() + ":" + path).c_str(), 1);
  const std::string display = start_xvfb();
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_TRUE(std::filesystem::exists(tried));
  EXPECT_EQ(display.rfind(':', 0), 0u) << display;
  EXPECT_GT(display.size(), 1u);
}

}  // namespace
}  // namespace quirlo::testing
