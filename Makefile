# The two commands a developer needs: `make run` and `make test`.
BUILD_DIR := build
JOBS := $(shell nproc 2>/dev/null || echo 4)

.PHONY: all deps build run test bench fuzz clean

all: build

deps:
	./scripts/install-deps.sh
	./scripts/npm-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/tollbrook

test: build
	./scripts/run-tests.sh

bench: build
	./scripts/run-bench.sh

# Not part of `make test`: FUZZ_SECONDS per target (default 60).
fuzz:
	./scripts/run-fuzz.sh

clean:
	rm -rf $(BUILD_DIR) build-fuzz
