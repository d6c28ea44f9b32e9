/*
 * Writes timing stamps to standard error when tracing is on.
 */
#include "util/start_trace.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace quirlo {

namespace {

double clock_ms(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void write_stamp(double monotonic_ms, std::string_view phase, std::string_view detail) {
  // A string_view need not end in a NUL, so each length is passed as the precision.
  std::fprintf(stderr, "quirlo start %.3f cpu %.1f: %.*s%.*s\n", monotonic_ms,
               clock_ms(CLOCK_PROCESS_CPUTIME_ID), static_cast<int>(phase.size()), phase.data(),
               static_cast<int>(detail.size()), detail.data());
}

}  // namespace

bool start_trace_wanted() {
  // Read once on first use; later changes to the environment have no effect.
  static const bool wanted = std::getenv("QUIRLO_START_TRACE") != nullptr;
  return wanted;
}

void trace_start_phase(std::string_view phase, std::string_view detail) {
  if (start_trace_wanted()) write_stamp(clock_ms(CLOCK_MONOTONIC), phase, detail);
}

void trace_start_phase_at(double epoch_ms, std::string_view phase) {
  if (!start_trace_wanted()) return;
  // Moves a wall-clock time onto the monotonic clock by its age: 5000 at wall time 5200 is 200 ms
  // old, so at monotonic 900 it is stamped 700.
  write_stamp(epoch_ms - clock_ms(CLOCK_REALTIME) + clock_ms(CLOCK_MONOTONIC), phase, "");
}

}  // namespace quirlo
