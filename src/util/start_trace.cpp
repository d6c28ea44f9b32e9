#include "util/start_trace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace quirlo {

void trace_start_phase(std::string_view phase, std::string_view detail) {
  static const bool wanted = std::getenv("QUIRLO_START_TRACE") != nullptr;
  if (!wanted) return;
  auto ms = [](clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  };
  std::fprintf(stderr, "quirlo start %.3f cpu %.1f: %.*s%.*s\n", ms(CLOCK_MONOTONIC),
               ms(CLOCK_PROCESS_CPUTIME_ID), static_cast<int>(phase.size()), phase.data(),
               static_cast<int>(detail.size()), detail.data());
}

}  // namespace quirlo
