# The project's front door: `make run` and `make test` (see README.md).
BUILD_DIR := build
JOBS := $(shell nproc)
# ccache, when present, keeps compiled objects between runs and between clones
# of the repository (paths below the clone are hashed relative to it).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
LAUNCHER := $(shell command -v ccache >/dev/null 2>&1 && echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache")
CONFIGURE := cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(LAUNCHER) >/dev/null

.PHONY: run test test-sanitized fuzz

run:
	@scripts/setup
	@$(CONFIGURE)
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@$(BUILD_DIR)/bin/expeditions

test:
	@scripts/setup
	@$(CONFIGURE)
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@BUILD_DIR=$(BUILD_DIR) JOBS=$(JOBS) scripts/test-suites

# The unit tests again in one clang tree with AddressSanitizer and
# UndefinedBehaviorSanitizer, which also holds the fuzz targets.
test-sanitized:
	@scripts/setup
	@scripts/test-sanitized

fuzz:
	@scripts/setup
	@scripts/fuzz-run
