// The memory bench's CPU clock (ui/bench/serve-memory-bench.mjs): for each process id read from a
// line of input, the CPU time that process has used in nanoseconds, threads that have ended
// included. /proc gives the same time in 10 ms steps only, too coarse to compare calls of a few
// milliseconds.
#include <time.h>

#include <cstdio>

int main() {
  long pid = 0;
  while (std::scanf("%ld", &pid) == 1) {
    clockid_t clock{};
    timespec now{};
    if (::clock_getcpuclockid(static_cast<pid_t>(pid), &clock) != 0 ||
        ::clock_gettime(clock, &now) != 0) {
      std::printf("-1\n");
    } else {
      std::printf("%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
    }
    std::fflush(stdout);
  }
  return 0;
}
