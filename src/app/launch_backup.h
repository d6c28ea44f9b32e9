// The launch backup, taken on its own thread and connection so that the first answer does not
// wait for a copy of the whole workspace. Its file still holds the workspace as it was at launch:
// the copy's read begins at once, its work once the launch gate opens.
#pragma once

#include <memory>
#include <mutex>
#include <thread>

#include "app/launch_gate.h"
#include "db/storage_config.h"
#include "util/time.h"

namespace quirlo {

class LaunchBackup {
 public:
  // Returns once the backup reads a fixed view of the file (or has ended), so that writes made
  // after the return are not in it.
  static std::shared_ptr<LaunchBackup> start(const StorageConfig& config, SystemTime now,
                                             std::shared_ptr<LaunchGate> gate);
  LaunchBackup(const LaunchBackup&) = delete;
  LaunchBackup& operator=(const LaunchBackup&) = delete;
  // Waits for the backup to end.
  ~LaunchBackup();
  // Opens the gate, so the copy need not wait for it, and waits for the backup to end. Any
  // thread may ask, and more than one at once.
  void wait();

 private:
  explicit LaunchBackup(std::shared_ptr<LaunchGate> gate) : gate_(std::move(gate)) {}
  std::shared_ptr<LaunchGate> gate_;
  std::mutex joining_;
  std::thread thread_;
};

}  // namespace quirlo
