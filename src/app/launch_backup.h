// The launch backup, taken on its own thread and connection so that the first answer does not
// wait for a copy of the whole workspace. Its file still holds the workspace as it was at launch.
#pragma once

#include <memory>
#include <thread>

#include "db/storage_config.h"
#include "util/time.h"

namespace quirlo {

class LaunchBackup {
 public:
  // Returns once the backup reads a fixed view of the file (or has ended), so that writes made
  // after the return are not in it.
  static std::shared_ptr<LaunchBackup> start(const StorageConfig& config, SystemTime now);
  LaunchBackup(const LaunchBackup&) = delete;
  LaunchBackup& operator=(const LaunchBackup&) = delete;
  // Waits for the backup to end.
  ~LaunchBackup();
  void wait();

 private:
  LaunchBackup() = default;
  std::thread thread_;
};

}  // namespace quirlo
