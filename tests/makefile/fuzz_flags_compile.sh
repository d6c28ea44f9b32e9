#!/usr/bin/env bash
# The fuzzing tree builds with Debian's clang, whose C++20 leaves sized deallocation off: the
# allocation code must compile with the Makefile's fuzzing flags there too.
set -euo pipefail
root=$1
flags=$(sed -n 's/^FUZZ_FLAGS := //p' "$root/Makefile")
[ -n "$flags" ] || { echo "the Makefile names no FUZZ_FLAGS"; exit 1; }
# shellcheck disable=SC2086
clang++ -std=c++20 $flags -fsyntax-only -I "$root/src" "$root/src/util/mapped_buffer.cpp"
echo "the allocation code compiles for the fuzzing tree"
