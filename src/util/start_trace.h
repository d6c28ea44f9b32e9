// Stamps of the desktop start's phases, for finding where a slow start goes. Written to standard
// error only when QUIRLO_START_TRACE is set, so a normal start pays one environment read.
#pragma once

#include <string_view>

namespace quirlo {

// "quirlo start <monotonic ms> cpu <this process's CPU ms>: <phase><detail>"; the monotonic clock
// is the one the launching process reads too.
void trace_start_phase(std::string_view phase, std::string_view detail = {});

// Whether stamps are written at all.
bool start_trace_wanted();
// A stamp of a phase measured elsewhere (a page's own timings), at `epoch_ms` of the wall clock.
void trace_start_phase_at(double epoch_ms, std::string_view phase);

}  // namespace quirlo
