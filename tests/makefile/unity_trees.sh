#!/usr/bin/env bash
# Which trees compile their files in batches (a unity build): the release tree always, the
# sanitizer test tree only in a CI run, so that a developer's change to one file recompiles that
# file only. A CI run's tree keeps line tables only and links its executables at a fixed address; a
# developer's keeps full debug information and position-independent executables. The CI tree is
# compiled with clang, which builds it in about three quarters of GCC's time.
# Reads the Makefile's dry run; configures nothing.
set -euo pipefail
root=$1
fail() { echo "$*"; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The configure command of one tree: configure <target> <tree> [env settings...]
configure() {
  local target=$1 tree=$2
  shift 2
  env -u CI "$@" make -n -C "$root" --no-print-directory RELEASE_DIR="$scratch/build" \
    TEST_DIR="$scratch/build-test" BENCH_DIR="$scratch/build-bench" "$target" 2>/dev/null |
    grep -E "^cmake -S \. -B $scratch/$tree " || fail "make $target does not configure $tree"
}
batched() { grep -q -- '-DCMAKE_UNITY_BUILD=ON' <<<"$1"; }

batched "$(configure build build)" || fail "the release tree is not built in batches"
batched "$(configure test build-test)" && fail "a developer's test tree is built in batches"
batched "$(configure test build-test CI=true)" || fail "a CI run's test tree is not built in batches"
line_tables_only() {
  grep -q -- '-DCMAKE_C_FLAGS_DEBUG=-g1 ' <<<"$1 " && grep -q -- '-DCMAKE_CXX_FLAGS_DEBUG=-g1 ' <<<"$1 "
}
line_tables_only "$(configure test build-test CI=true)" ||
  fail "a CI run's test tree carries full debug information"
line_tables_only "$(configure test build-test)" && fail "a developer's test tree has line tables only"
fixed_address() { grep -q -- '-DCMAKE_EXE_LINKER_FLAGS=-no-pie' <<<"$1"; }
fixed_address "$(configure test build-test CI=true)" ||
  fail "a CI run's test executables are position-independent"
fixed_address "$(configure test build-test)" && fail "a developer's test executables are linked at a fixed address"
with_clang() { grep -q -- '-DCMAKE_CXX_COMPILER=clang++' <<<"$1"; }
with_clang "$(configure test build-test CI=true)" || fail "a CI run's test tree is not compiled with clang"
with_clang "$(configure test build-test)" && fail "a developer's test tree is compiled with clang"
echo "the release and CI trees are built in batches; a developer's test tree is not"
echo "a CI run's test tree has line tables only and fixed-address executables and is compiled with"
echo "clang; a developer's does none of these"
