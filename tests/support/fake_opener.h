// A DesktopOpener that starts nothing: it records each request, one line each, in order
// ("open <path>", "url <address>", "reveal <path>", "trash <path>"), and fails them all with
// `failure` when that is set.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/desktop_opener.h"

namespace quirlo::testing {

class FakeOpener : public DesktopOpener {
 public:
  Status open_path(const std::filesystem::path& path) override { return record("open", path); }
  Status open_url(const std::string& url) override { return record("url", url); }
  Status reveal_path(const std::filesystem::path& path) override { return record("reveal", path); }
  Status trash_path(const std::filesystem::path& path) override { return record("trash", path); }

  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void fail_with(std::string description) {
    std::lock_guard<std::mutex> lock(mutex_);
    failure_ = std::move(description);
  }

 private:
  Status record(const std::string& what, const std::string& target) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(what + " " + target);
    if (failure_) return AppError::plain(*failure_);
    return {};
  }

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::optional<std::string> failure_;
};

}  // namespace quirlo::testing
