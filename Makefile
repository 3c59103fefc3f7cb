# Two entry points: `make run` and `make test`. Both install what they need first.
# `make test` runs the suite twice: the plain build (build), then the build
# under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan, its
# runtime options in scripts/sanitize); it fails when either pass fails.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)
# Tests spend most of their time waiting on database files: four per core,
# counting only the cores that the machine's other work leaves free when the
# tests start (scripts/test-jobs). Set TEST_JOBS to choose.
TEST_JOBS ?= $(shell scripts/test-jobs)
# The longest a single test may run before CTest stops it as hung, in seconds.
# No test's verdict depends on the machine's speed; this only bounds a hang.
TEST_TIMEOUT ?= 1500
# The tests' databases live in temporary folders that no test reads after a
# power loss, so their fsync calls only wait: eatmydata (installed by
# scripts/install-deps) turns them into no-ops for the test runs. Every other
# behaviour is kept; a process that is killed loses nothing it wrote either way.
TEST_WRAP ?= $(shell command -v eatmydata)
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: deps configure build run test test-plain configure-asan build-asan test-asan bench clean
# One step at a time: each step runs its own jobs in parallel.
.NOTPARALLEL:

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@$(BUILD)/tools/kestrova-run
	@$(BUILD)/webhost/kestrova-web

test: test-plain test-asan

test-plain: build
	@cd $(BUILD) && $(TEST_WRAP) ctest --output-on-failure -j $(TEST_JOBS) --timeout $(TEST_TIMEOUT)

configure-asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_FLAGS) -DKV_SANITIZE=ON >/dev/null

build-asan: configure-asan
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

test-asan: build-asan
	@cd $(ASAN_BUILD) && $(TEST_WRAP) ctest --output-on-failure -j $(TEST_JOBS) --timeout $(TEST_TIMEOUT)

bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
