// The knowledge-base benchmarks' workspaces: copies of the generated 10,000- and 50,000-page
// workspaces with page links added and a complete index, each made once.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "db/database.h"
#include "kb/kb.h"

namespace quirlo::bench {

struct KbBench {
  std::shared_ptr<Database> db;
  KbEngine engine;
  std::filesystem::path dir;
};

KbBench& bench10k();
KbBench& bench50k();
// The Han character `at` places after U+4E00.
std::string han(int at);

}  // namespace quirlo::bench
