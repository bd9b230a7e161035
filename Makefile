# The project's front door: `make run` and `make test` (see README.md).
BUILD_DIR := build
JOBS := $(shell nproc)

.PHONY: run test test-sanitized

run:
	@scripts/setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@$(BUILD_DIR)/bin/expeditions

test:
	@scripts/setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600
	@scripts/fuzz-run
	@scripts/test-sanitized

# The unit tests in a Debug build with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitized:
	@scripts/setup
	@scripts/test-sanitized
