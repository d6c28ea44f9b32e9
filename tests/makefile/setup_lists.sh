#!/usr/bin/env bash
# Which packages each command installs: `make run` only what building and running need, `make test`
# and `make bench` also the test tools, `make test` the program's run-time packages beside its build. Runs the set-up's list logic and the Makefile's dry run;
# installs nothing.
set -euo pipefail
root=$1
fail() { echo "$*"; exit 1; }

run_list=$("$root/scripts/setup.sh" --list run)
build_list=$("$root/scripts/setup.sh" --list build-tests)
test_list=$("$root/scripts/setup.sh" --list test)

# What the build looks for and what the program needs at run time are in the run list.
for pkg in cmake ninja-build libsqlite3-dev libwebkit2gtk-4.1-dev libsecret-1-dev fonts-noto-cjk \
  tesseract-ocr-chi-sim; do
  grep -qx "$pkg" <<<"$run_list" || fail "the run list lacks $pkg"
done
# What the program needs only when it runs is not in the test build list: `make test` installs it
# with the test tools, beside the test tree's build.
for pkg in fonts-noto-cjk tesseract-ocr-chi-sim; do
  grep -qx "$pkg" <<<"$build_list" && fail "the test build list installs the run-time package $pkg"
  grep -qx "$pkg" <<<"$test_list" || fail "the test list lacks the run-time package $pkg"
done
# What only building the tests needs is not in the run list, nor the programs the tests run; those
# come after the test tree's configure, beside its build.
for pkg in libgtest-dev libbenchmark-dev libxtst-dev; do
  grep -qx "$pkg" <<<"$run_list" && fail "the run list installs the test library $pkg"
  grep -qx "$pkg" <<<"$build_list" || fail "the test build list lacks $pkg"
done
for pkg in chromium texlive-xetex libreoffice-writer-nogui default-jre-headless epubcheck pandoc \
  apache2 rclone xvfb openbox stress-ng cmark-gfm gnome-keyring; do
  grep -qx "$pkg" <<<"$build_list" && fail "the test build list installs the test tool $pkg"
  grep -qx "$pkg" <<<"$test_list" || fail "the test list lacks $pkg"
done
# The test list holds both others, each package once; the test build list holds what the run list
# needs to build (all but the run-time packages).
while read -r pkg; do
  grep -qx "$pkg" <<<"$test_list" || fail "the test list lacks the run package $pkg"
done <<<"$run_list"
while read -r pkg; do
  grep -qx "$pkg" <<<"$test_list" || fail "the test list lacks the test build package $pkg"
done <<<"$build_list"
for pkg in cmake ninja-build libsqlite3-dev libwebkit2gtk-4.1-dev libsecret-1-dev; do
  grep -qx "$pkg" <<<"$build_list" || fail "the test build list lacks the run package $pkg"
done
dupes=$(sort <<<"$test_list" | uniq -d)
[ -z "$dupes" ] || fail "listed twice: $dupes"
"$root/scripts/setup.sh" --list other >/dev/null 2>&1 && fail "an unknown purpose was accepted"

# Each command asks the set-up for its own list.
dry() { make -n -C "$root" --no-print-directory "$@" 2>/dev/null | grep 'scripts/setup.sh' | tr '\n' ' '; }
for target in build run; do
  calls=$(dry "$target")
  grep -q 'setup.sh run' <<<"$calls" || fail "make $target does not install the run list: $calls"
  grep -q 'setup.sh test' <<<"$calls" && fail "make $target installs the test tools: $calls"
done
for target in test bench; do
  calls=$(dry "$target")
  grep -q 'setup.sh build-tests' <<<"$calls" || fail "make $target does not install its build list: $calls"
  grep -q 'setup.sh test' <<<"$calls" || fail "make $target does not install the test tools: $calls"
done
calls=$(dry test)
grep -q 'setup.sh run' <<<"$calls" && fail "make test installs the run-time packages before its build: $calls"
echo "each command installs its own list"
