#!/usr/bin/env bash
# Runs every test suite against the sanitizer build and closes with one line:
# "N passed, N failed, N skipped" (a skipped test counts neither as passed nor as failed).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-build-test}" && pwd)
passed=0
failed=0
skipped=0
logs=$(mktemp -d)
# Every suite gets a temporary folder of its own: what a test leaves behind shows up there,
# counts as a failure and is removed.
scratch=$(mktemp -d -t quirlo-test-run-XXXXXX)
# The WebDAV tests' apache hands requests to workers running as www-data, which must pass through.
chmod 755 "$scratch"
# GLib keeps per-user files of its own in the runtime folder, or in ~/.cache without one (dconf's
# "user" file, written as soon as a process reads a desktop setting): the suites get a private
# runtime folder, and settings live in memory, so no test reads or writes the desktop's.
runtime=$(mktemp -d)
chmod 700 "$runtime"
trap 'rm -rf "$logs" "$scratch" "$runtime"' EXIT
export TMPDIR=$scratch XDG_RUNTIME_DIR=$runtime GSETTINGS_BACKEND=memory
# The sanitizer runtime (clang 14, GCC 12) takes a thread-local block that a library opened
# later (libcurl's TLS libraries) allocates at 16 bytes into a page for a header older C
# libraries put there, and at exit the leak check scans the range it reads from it and crashes
# after every case passed. Without that guess the blocks are still scanned, as heap blocks the
# thread's own table points to.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}intercept_tls_get_addr=0

# The interface's suites run beside ctest, one after another: on two cores a C++ suite spends much of
# its time waiting for the processes, displays and servers it starts, and the journeys' browsers and
# back ends take that time instead of running after ctest.
interface_suites() {
  # Interface unit tests through vitest: "Tests  F failed | P passed | S skipped | D todo (T)",
  # each part only when it is not zero.
  if [ -f "$here/ui/package.json" ]; then
    (cd "$here/ui" && NO_COLOR=1 npx vitest run >"$logs/vitest" 2>&1)
  fi
  # Import circles among the interface's modules: one test, passed or failed.
  if [ -f "$here/ui/scripts/import-circles.mjs" ]; then
    (cd "$here/ui" && node scripts/import-circles.mjs >"$logs/circles" 2>&1)
    echo $? >"$logs/circles-status"
  fi
  # Browser journeys against the sanitizer build's back end: "N passed, N failed, N skipped".
  if [ -f "$here/ui/e2e/run.mjs" ]; then
    (cd "$here/ui" && NO_COLOR=1 QUIRLO_BIN="$build_dir/quirlo" npm run --silent e2e \
      >"$logs/e2e" 2>&1)
  fi
}
interface_suites &
interface=$!

# C++ suites through ctest: "X% tests passed, F tests failed out of T", where T holds the
# skipped tests too; skipped and disabled tests are listed under "The following tests did not run".
ctest --test-dir "$build_dir" -j "$(nproc)" --output-on-failure >"$logs/ctest" 2>&1
wait "$interface"
circles=""
if [ -f "$logs/circles-status" ]; then
  circles=failed
  [ "$(cat "$logs/circles-status")" = 0 ] && circles=passed
fi

cat "$logs/ctest"
# A ctest test is a googletest suite (or one case, or a script): the counts are of cases, read from
# each test's output in ctest's log, where googletest ends each case with "[       OK ] Suite.Case
# (N ms)", "[  FAILED  ] ..." or "[  SKIPPED ] ...". A test that printed no case result counts once,
# as ctest judged it; one that failed without a failed case (a crash, a time-out) counts one failure
# more. Disabled tests, and tests ctest could not start, have no command in the log and count apart.
summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$logs/ctest" | tail -n 1)
log="$build_dir/Testing/Temporary/LastTest.log"
if [ -n "$summary" ] && [ -f "$log" ]; then
  read -r p f s entries_failed < <(awk '
    /^[0-9]+\/[0-9]+ Test: / { ok = 0; bad = 0; skip = 0; state = ""; started = 1 }
    /^Command: ""$/ { started = 0 }
    /^\[       OK \] .*\([0-9]+ ms\)$/ { ok++ }
    /^\[  FAILED  \] .*\([0-9]+ ms\)$/ { bad++ }
    /^\[  SKIPPED \] .*\([0-9]+ ms\)$/ { skip++ }
    /^Test Passed\.$/ { state = "passed" }
    /^Test Failed\.$/ { state = "failed" }
    /^Skip regular expression found in output/ { state = "skipped" }
    /^".*" end time: / && started {
      if (ok + bad + skip == 0) {
        if (state == "failed") bad = 1; else if (state == "skipped") skip = 1; else ok = 1
      } else if (state == "failed" && bad == 0) bad = 1
      if (state == "failed") entries++
      P += ok; F += bad; S += skip
    }
    END { print P + 0, F + 0, S + 0, entries + 0 }' "$log")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  not_run=$(sed -n '/^The following tests did not run:/,/^[^[:space:]]/p' "$logs/ctest")
  disabled=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Disabled\)$' <<<"$not_run")
  passed=$((passed + p))
  failed=$((failed + f + (bad > entries_failed ? bad - entries_failed : 0)))
  skipped=$((skipped + s + disabled))
else
  echo "ctest did not report a summary"
  failed=$((failed + 1))
fi

if [ -f "$logs/vitest" ]; then
  cat "$logs/vitest"
  line=$(grep -E '^ +Tests +' "$logs/vitest" | tail -n 1)
  if [ -n "$line" ]; then
    p=$(grep -oE '[0-9]+ passed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
    f=$(grep -oE '[0-9]+ failed' <<<"$line" | grep -oE '[0-9]+' || echo 0)
    s=$(grep -oE '[0-9]+ skipped' <<<"$line" | grep -oE '[0-9]+' || echo 0)
    t=$(grep -oE '[0-9]+ todo' <<<"$line" | grep -oE '[0-9]+' || echo 0)
    passed=$((passed + p))
    failed=$((failed + f))
    skipped=$((skipped + s + t))
  else
    echo "vitest did not report a summary"
    failed=$((failed + 1))
  fi
fi

if [ -f "$logs/e2e" ]; then
  cat "$logs/e2e"
  line=$(grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$logs/e2e" | tail -n 1)
  if [ -n "$line" ]; then
    passed=$((passed + $(cut -d' ' -f1 <<<"$line")))
    failed=$((failed + $(cut -d' ' -f3 <<<"$line")))
    skipped=$((skipped + $(cut -d' ' -f5 <<<"$line")))
  else
    echo "the browser journeys did not report a summary"
    failed=$((failed + 1))
  fi
fi

if [ -n "$circles" ]; then
  cat "$logs/circles"
  if [ "$circles" = passed ]; then
    passed=$((passed + 1))
  else
    echo "the import circle check failed"
    failed=$((failed + 1))
  fi
fi

left=$(ls -A "$scratch")
if [ -n "$left" ]; then
  echo "left behind in the temporary folder:" $left
  failed=$((failed + 1))
fi

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
