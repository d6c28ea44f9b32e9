#!/usr/bin/env bash
# Runs `make test` RUNS times (default 3), each beside a CPU load of twice the cores (stress-ng),
# and prints one line per run: its result, its time and the load average at its end. Each run's
# full output stays in build-test/under-load-N.log. Exits non-zero when any run was red.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
workers=$((2 * $(nproc)))
red=0
load_pid=
trap '[ -z "$load_pid" ] || kill "$load_pid" 2>/dev/null' EXIT
for ((run = 1; run <= runs; run++)); do
  stress-ng --cpu "$workers" --quiet &
  load_pid=$!
  log="$here/build-test/under-load-$run.log"
  mkdir -p "$here/build-test"
  started=$SECONDS
  make -C "$here" --no-print-directory test >"$log" 2>&1
  rc=$?
  took=$((SECONDS - started))
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  kill "$load_pid" && wait "$load_pid" 2>/dev/null
  load_pid=
  result=$(grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$log" | tail -n 1)
  echo "under load, run $run of $runs: ${result:-no summary (exit $rc)} in $((took / 60)) min $((took % 60)) s" \
    "($workers busy workers; load average $load); log: $log"
  [ "$rc" -eq 0 ] || red=1
done
exit "$red"
