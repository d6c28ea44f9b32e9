#!/usr/bin/env bash
# `make -j8 build test` on a fresh machine: the configure step must not start before the set-up has
# installed what CMake looks for; the programs the tests run are installed while the test tree
# builds, and the tests wait for them. Runs the project's Makefile in a scratch folder with
# stand-ins for the set-up, cmake and the test runner.
set -euo pipefail
makefile=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts" "$scratch/bin"
cp "$makefile" "$scratch/Makefile"
cat >"$scratch/scripts/setup.sh" <<'SETUP'
#!/usr/bin/env bash
if [ "$1" = test ]; then
  # Finishes only once the test tree's build has begun beside it (or gives up after a minute).
  for _ in $(seq 600); do [ -f build-started ] && break; sleep 0.1; done
  [ -f build-started ] || { echo "the test tools waited for a build that never began"; exit 1; }
  [ -n "${TOOLS_FAIL:-}" ] && { echo "setup: the test tools could not be installed"; exit 1; }
  touch tools-finished
  exit 0
fi
# Slow enough that a configure started beside it runs first; a green run never depends on it.
sleep 2
touch "setup-finished-$1"
SETUP
cat >"$scratch/bin/cmake" <<'CMAKE'
#!/usr/bin/env bash
if [ "$1" = "-S" ]; then
  if [ "$4" = build-test ]; then
    [ -f setup-finished-build-tests ] ||
      { echo "configured the test tree before its build list was installed"; exit 1; }
  else
    [ -f setup-finished-run ] || { echo "configured before the set-up finished"; exit 1; }
  fi
  mkdir -p "$4" && touch "$4/build.ninja"
elif [ "$2" = build-test ]; then
  touch build-started
fi
CMAKE
cat >"$scratch/scripts/run-tests.sh" <<'RUN'
#!/usr/bin/env bash
[ -f tools-finished ] || { echo "the tests ran before the test tools were installed"; exit 1; }
touch tests-ran
RUN
chmod +x "$scratch/scripts/setup.sh" "$scratch/scripts/run-tests.sh" "$scratch/bin/cmake"
cd "$scratch"
PATH="$scratch/bin:$PATH" make -j8 --no-print-directory build test >make.log 2>&1 || {
  cat make.log
  exit 1
}
[ -f tests-ran ] || { echo "the tests did not run"; cat make.log; exit 1; }

# A failed install of the test tools fails `make test` before any test runs.
rm -f build-started tools-finished tests-ran
if TOOLS_FAIL=1 PATH="$scratch/bin:$PATH" make --no-print-directory test >make.log 2>&1; then
  echo "make test passed without its test tools"
  cat make.log
  exit 1
fi
[ ! -f tests-ran ] || { echo "the tests ran without their tools"; exit 1; }
grep -q "the test tools could not be installed" make.log || { cat make.log; exit 1; }
echo "configure ran after the set-up; the test tools were installed beside the build"
