#include "app/launch_backup.h"

#include <future>

#include "app/setup.h"
#include "db/database.h"
#include "db/sqlite.h"
#include "util/idle_trim.h"

namespace quirlo {

std::shared_ptr<LaunchBackup> LaunchBackup::start(const StorageConfig& config, SystemTime now,
                                                  std::shared_ptr<LaunchGate> gate) {
  std::shared_ptr<LaunchBackup> backup(new LaunchBackup(gate));
  std::promise<void> reading;
  std::future<void> fixed = reading.get_future();
  backup->thread_ = std::thread([config, now, gate, reading = std::move(reading)]() mutable {
    bool signalled = false;
    auto signal = [&] {
      if (!std::exchange(signalled, true)) reading.set_value();
    };
    {
      Result<Connection> conn = open_database_file(db_file_path(config.active_data_dir));
      // The schema is read first: its read (a few thousand steps with the workspace's triggers)
      // ends before the copy's, and must not pass for it.
      if (conn.ok() && query_single_count(*conn, "SELECT COUNT(*) FROM sqlite_schema").ok()) {
        // The copy's read holds its view of the file while it waits, so it still copies the
        // workspace as it was at launch; its CPU goes to the first answer first.
        ReadStartWatch watch(*conn, [&] {
          signal();
          gate->wait();
        });
        take_launch_backup(*conn, config, now);
      }
    }
    signal();
    // Its own thread, not the pool's: what the copy's connection held is given back after the
    // quiet like a job's.
    note_memory_activity();
  });
  fixed.wait();
  return backup;
}

void LaunchBackup::wait() {
  gate_->open();
  std::lock_guard lock(joining_);
  if (thread_.joinable()) thread_.join();
}

LaunchBackup::~LaunchBackup() { wait(); }

}  // namespace quirlo
