# Quirlo: `make run` starts the application, `make test` runs every test suite.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
RELEASE_DIR := build
TEST_DIR := build-test
BENCH_DIR := build-bench
DATA_HOME := $(if $(XDG_DATA_HOME),$(XDG_DATA_HOME),$(HOME)/.local/share)
USER_DATA_DIR := $(DATA_HOME)/com.orvik.vorpendesktop
CMAKE_COMMON := -G Ninja -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
                -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
# The release tree compiles each target's files in batches (a unity build): the large headers (the
# JSON library, googletest, GTK and WebKitGTK) are read once per batch rather than once per file.
# The developer's test tree keeps one object per file, so that a change recompiles its own file
# only; a CI run (CI set) builds that tree once, in batches too, and with line tables only (-g1)
# for debug information: the sanitizers' reports still name file and line, and nobody steps
# through a CI tree in a debugger. Its executables are linked at a fixed address (-no-pie): a
# position-independent sanitizer test executable carries about a million relocations that the
# loader applies at every start, and ctest starts one process per test suite. The CI tree is compiled
# with clang, which builds it in about three quarters of GCC's time; a developer's tree keeps the
# default compiler.
UNITY := -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16
TEST_CI := $(if $(CI),$(UNITY) -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
             -DCMAKE_EXE_LINKER_FLAGS=-no-pie -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)

.PHONY: all setup setup-test-build setup-test build run test test-under-load bench fuzz format lint clean

all: build

# What building and running need; the tests and benchmarks add their own tools.
setup:
	@scripts/setup.sh run

# What building the program and its test trees needs: the program's run-time packages (fonts, text
# recognition) come with the test tools, beside the test tree's build. Two set-ups started at once
# (`make -jN build test`) take turns.
setup-test-build:
	@scripts/setup.sh build-tests

setup-test: setup-test-build
	@scripts/setup.sh test

# Every configure step waits for the set-up (order-only: a finished set-up does not reconfigure),
# so `make -jN` never lets CMake look for packages the set-up is still installing.
$(RELEASE_DIR)/build.ninja: | setup
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DQUIRLO_TESTS=OFF $(UNITY)

$(TEST_DIR)/build.ninja: | setup-test-build
	cmake -S . -B $(TEST_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DQUIRLO_SANITIZE=ON -DQUIRLO_TESTS=ON $(TEST_CI)

$(BENCH_DIR)/build.ninja: | setup-test
	cmake -S . -B $(BENCH_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DQUIRLO_TESTS=OFF -DQUIRLO_BENCH=ON

build: setup $(RELEASE_DIR)/build.ninja
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: build
	$(RELEASE_DIR)/quirlo --base-dir="$(USER_DATA_DIR)"

# On a new machine the programs the tests run (TeX Live, LibreOffice, chromium, Java: minutes of
# dpkg, mostly on one core) and the program's run-time packages are installed while the test tree
# builds; the tests wait for both.
test: setup-test-build $(TEST_DIR)/build.ninja
	@scripts/setup.sh test & tools=$$!; \
	  cmake --build $(TEST_DIR) -j $(JOBS); built=$$?; \
	  wait $$tools && exit $$built
	@scripts/run-tests.sh $(TEST_DIR)

# A developer's check that the suites give the same answer on a busy machine: `make test` beside
# a CPU load of twice the cores, LOAD_RUNS times. Not part of `make test`.
LOAD_RUNS ?= 3
test-under-load: setup-test
	@scripts/test-under-load.sh $(LOAD_RUNS)

bench: setup-test $(BENCH_DIR)/build.ninja
	cmake --build $(BENCH_DIR) -j $(JOBS)
	$(BENCH_DIR)/bench/quirlo_bench
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/editor-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/loopback-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/first-paint-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/start-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/serve-memory-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/import-folder-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/database-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/graph-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/text-editor-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/todo-bench.mjs
	cd ui && node bench/clipper-bench.mjs
	cd ui && node bench/archive-bomb-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/settings-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/browser-store-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/i18n-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/window-start-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/scale-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/long-page-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/reads-beside-save-bench.mjs
	cd ui && QUIRLO_BIN="$(CURDIR)/$(BENCH_DIR)/quirlo" node bench/first-rename-bench.mjs

# Fuzzing: clang with libFuzzer and AddressSanitizer in its own tree; each target runs for
# FUZZ_SECONDS, keeps its corpus in build-fuzz/corpus/<target> and writes failing inputs to
# build-fuzz/.
FUZZ_DIR := build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_FLAGS := -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer

$(FUZZ_DIR)/build.ninja: | setup-test
	cmake -S . -B $(FUZZ_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIRLO_TESTS=OFF \
	  -DQUIRLO_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)"

fuzz: setup-test $(FUZZ_DIR)/build.ninja
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzzers
	@for fuzzer in $(FUZZ_DIR)/fuzzers/*_fuzz; do \
	  corpus=$(FUZZ_DIR)/corpus/$$(basename $$fuzzer); mkdir -p $$corpus; \
	  echo "fuzz: $$(basename $$fuzzer) for $(FUZZ_SECONDS) s"; \
	  $$fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/ \
	    $$corpus || exit 1; \
	done

format: setup-test
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

lint: setup-test $(TEST_DIR)/build.ninja
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
	@git ls-files 'src/*.cpp' | xargs clang-tidy -p $(TEST_DIR) --quiet --warnings-as-errors='*'
	@cd ui && node scripts/import-circles.mjs

clean:
	rm -rf $(RELEASE_DIR) $(TEST_DIR) $(BENCH_DIR) build-fuzz
