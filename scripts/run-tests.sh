#!/usr/bin/env bash
# Runs every test suite against the sanitizer build and closes with one line: "N passed, N failed".
set -uo pipefail
build_dir=${1:-build-test}
passed=0
failed=0

log=$(mktemp)
ctest --test-dir "$build_dir" -j "$(nproc)" --output-on-failure 2>&1 | tee "$log"
summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
if [ -n "$summary" ]; then
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
else
  echo "ctest did not report a summary"
  failed=$((failed + 1))
fi
rm -f "$log"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
