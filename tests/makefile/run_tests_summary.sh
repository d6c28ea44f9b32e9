#!/usr/bin/env bash
# The closing line of `make test` counts skipped tests apart from passed ones, and GLib's per-user
# files stay out of the home folder. Runs the project's scripts/run-tests.sh in a scratch tree: real
# ctest over a hand-written test list (one test that passes, one that reads a desktop setting, one
# that skips, one disabled, a googletest suite of a passed and a skipped case, and one that passes
# or, with CRASH set, crashes after a passed case) and stand-ins for vitest and the browser journeys.
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts" "$scratch/bin" "$scratch/build" "$scratch/ui/scripts" "$scratch/ui/e2e"
cp "$source_dir/scripts/run-tests.sh" "$scratch/scripts/"
cat >"$scratch/build/CTestTestfile.cmake" <<'TESTS'
add_test(passes "true")
add_test(reads_a_desktop_setting "sh" "-c" "HOME=\"$ENV{SCRATCH}/home\" gsettings get org.gnome.desktop.interface gtk-theme")
add_test(skips "sh" "-c" "echo '[  SKIPPED ] why'")
set_tests_properties(skips PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(disabled "true")
set_tests_properties(disabled PROPERTIES DISABLED TRUE)
add_test(suite "printf" "%s\\n" "[ RUN      ] S.a" "[       OK ] S.a (1 ms)" "[ RUN      ] S.b" "[  SKIPPED ] S.b (0 ms)" "[  PASSED  ] 1 test." "[  SKIPPED ] 1 test, listed below:" "[  SKIPPED ] S.b")
add_test(crashes "sh" "-c" "[ -z \"$ENV{CRASH}\" ] || { echo '[       OK ] T.a (1 ms)'; echo '[ RUN      ] T.b'; kill -SEGV $$; }")
TESTS
echo '{}' >"$scratch/ui/package.json"
echo 'process.exit(0);' >"$scratch/ui/scripts/import-circles.mjs"
touch "$scratch/ui/e2e/run.mjs"
cat >"$scratch/bin/npx" <<'NPX'
#!/usr/bin/env bash
echo "      Tests  $VITEST_COUNTS (8)"
NPX
cat >"$scratch/bin/npm" <<'NPM'
#!/usr/bin/env bash
echo "skipped: a journey (no such command)"
echo "3 passed, 0 failed, 1 skipped"
NPM
chmod +x "$scratch/bin/npx" "$scratch/bin/npm"

status=0
check() {
  local vitest=$1 closing=$2 exit_status=$3 crash=${4:-} rc=0
  CRASH=$crash SCRATCH=$scratch VITEST_COUNTS=$vitest PATH="$scratch/bin:$PATH" bash "$scratch/scripts/run-tests.sh" \
    "$scratch/build" >"$scratch/run.log" 2>&1 || rc=$?
  local last outcome=0
  last=$(tail -n 1 "$scratch/run.log")
  [ "$rc" -eq 0 ] || outcome=non-zero
  if [ "$last" != "$closing" ] || [ "$outcome" != "$exit_status" ]; then
    echo "with vitest's \"$vitest\": expected \"$closing\" and exit $exit_status, got \"$last\" and exit $rc"
    cat "$scratch/run.log"
    status=1
  fi
}
# ctest: 4 passed cases, 2 skipped, 1 disabled; the journeys: 3 passed, 1 skipped; the circle
# check: 1. The crash costs its suite one failure beside the case that passed before it.
check "5 passed | 2 skipped | 1 todo" "13 passed, 0 failed, 7 skipped" 0
check "1 failed | 4 passed | 2 skipped | 1 todo" "12 passed, 2 failed, 7 skipped" "non-zero" yes
if [ -e "$scratch/home/.cache" ]; then
  echo "a desktop setting read in a test left files in the home folder:"
  find "$scratch/home"
  status=1
fi
exit $status
