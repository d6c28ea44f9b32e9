#include "app/launch_backup.h"

#include <future>

#include "app/setup.h"
#include "db/database.h"

namespace quirlo {

std::shared_ptr<LaunchBackup> LaunchBackup::start(const StorageConfig& config, SystemTime now) {
  std::shared_ptr<LaunchBackup> backup(new LaunchBackup());
  std::promise<void> reading;
  std::future<void> fixed = reading.get_future();
  backup->thread_ = std::thread([config, now, reading = std::move(reading)]() mutable {
    bool signalled = false;
    auto signal = [&] {
      if (!std::exchange(signalled, true)) reading.set_value();
    };
    Result<Connection> conn = open_database_file(db_file_path(config.active_data_dir));
    if (conn.ok()) {
      ReadStartWatch watch(*conn, signal);
      take_launch_backup(*conn, config, now);
    }
    signal();
  });
  fixed.wait();
  return backup;
}

void LaunchBackup::wait() {
  if (thread_.joinable()) thread_.join();
}

LaunchBackup::~LaunchBackup() { wait(); }

}  // namespace quirlo
