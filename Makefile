# The two commands a newcomer needs: `make demo` and `make test`.
BUILD_DIR ?= build
ASAN_DIR  ?= build-asan
FUZZ_DIR  ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS      ?= $(shell nproc)

.PHONY: all deps build asan-build test unit-and-e2e asan demo bench package clean format fuzz

all: build

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja
	cmake --build $(BUILD_DIR) -j $(JOBS)

asan-build: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DOSTREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(ASAN_DIR) -j $(JOBS)

# Every test (unit and end-to-end) on the normal build, then again on the sanitizer build.
test: unit-and-e2e asan

unit-and-e2e: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

asan: asan-build
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

# Each libFuzzer target (tests/fuzz) for FUZZ_SECONDS, one after another, under ASan and UBSan.
# Corpora, logs and crashing inputs stay in $(FUZZ_DIR)/fuzz.
fuzz:
	scripts/install-deps fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DOSTREL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-16
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	scripts/fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

demo: build
	scripts/demo $(BUILD_DIR)/ostrel-molecule

# Side-by-side timings and peak memory against nginx, curl and jq; writes bench/RESULTS.md.
bench: build
	scripts/install-deps bench
	bench/run --binary $(BUILD_DIR)/ostrel-molecule
	/usr/bin/python3 bench/transfer_memory.py $(BUILD_DIR)/ostrel-molecule

# The Debian package, in $(BUILD_DIR)/package: ostrel-molecule_<version>_<arch>.deb.
package: build
	cpack --config $(BUILD_DIR)/CPackConfig.cmake -B $(BUILD_DIR)/package

format:
	find src tests tools bench -name '*.cpp' -o -name '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR)
