# The two commands a newcomer needs: `make demo` and `make test`.
BUILD_DIR ?= build
ASAN_DIR  ?= build-asan
FUZZ_DIR  ?= build-fuzz
FUZZ_SECONDS ?= 60
# The sanitizer build and clang-tidy use clang, so that both compilers see the code: the
# release's own clang, as scripts/clang-version chooses it (also for make fuzz).
CLANG_VERSION ?= $(shell scripts/clang-version)
ASAN_CXX  ?= clang++-$(CLANG_VERSION)
CLANG_TIDY ?= run-clang-tidy-$(CLANG_VERSION)
JOBS      ?= $(shell nproc)
# The third-party test data (README: "Test data"), also read from the environment; a relative
# path is taken from the project root.
OSTREL_TESTDATA_DIR ?= ../shared/testdata
TESTDATA := $(abspath $(OSTREL_TESTDATA_DIR))
# Where `make install-step2glb` installs the converter.
PREFIX    ?= /usr/local
# Extra CMake settings for the configure steps; `make test` sets its own.
CONFIGURE_FLAGS ?=
FORMATTED = find src tests tools bench -name '*.cpp' -o -name '*.hpp'

.PHONY: all deps test-deps build test-build asan-build test check-testdata check-format \
        unit-and-e2e asan tidy demo bench package install-step2glb clean format fuzz \
        build-arm64 package-arm64 test-arm64

all: build

deps:
	scripts/install-deps

# What only the tests need: the STEP converters they run for real (FreeCAD, and OpenCASCADE's
# development files for ostrel-step2glb) and the glTF validator that judges their output.
test-deps:
	scripts/install-deps test

# The program, its manual page and completions: what `make demo`, `make package` and an install
# need. The unit tests and the tests' helper programs are built only for `make test`.
build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CONFIGURE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test-build: build
	cmake --build $(BUILD_DIR) -j $(JOBS) --target test_programs

asan-build: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DOSTREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_COMPILER=$(ASAN_CXX) $(CONFIGURE_FLAGS)
	cmake --build $(ASAN_DIR) -j $(JOBS) --target all test_programs

# Every test (unit and end-to-end) on the normal build (g++), then again on the sanitizer build
# (clang), then clang-tidy. Both builds treat warnings as errors, and the sources must be
# formatted as .clang-format says. Both build ostrel-step2glb, and fail when they cannot.
test: check-testdata check-format test-deps
	$(MAKE) unit-and-e2e asan tidy \
	  CONFIGURE_FLAGS="-DOSTREL_WERROR=ON -DOSTREL_TESTDATA_DIR=$(TESTDATA) -DOSTREL_STEP2GLB=ON"

check-testdata:
	@test -d "$(TESTDATA)" || { echo "make test: the test data folder $(TESTDATA) is missing;" \
	  "set OSTREL_TESTDATA_DIR to where it is (README: Test data)" >&2; exit 1; }

check-format: deps
	@$(FORMATTED) | xargs clang-format --dry-run -Werror || { echo "make test: run make format" >&2; exit 1; }

unit-and-e2e: test-build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

asan: asan-build
	ASAN_OPTIONS=detect_leaks=1 ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

# The checks of .clang-tidy over the program's own sources, with the sanitizer build's (clang's)
# compile commands; any finding fails.
tidy: asan-build
	$(CLANG_TIDY) -p $(ASAN_DIR) -quiet -j $(JOBS) '^$(CURDIR)/(src|tools)/' > $(ASAN_DIR)/clang-tidy.log 2>&1 \
	  || { grep -E -A3 '(warning|error):' $(ASAN_DIR)/clang-tidy.log >&2; \
	       echo "make test: clang-tidy found the above (log: $(ASAN_DIR)/clang-tidy.log)" >&2; exit 1; }

# Each libFuzzer target (tests/fuzz) for FUZZ_SECONDS, one after another, under ASan and UBSan.
# Corpora, logs and crashing inputs stay in $(FUZZ_DIR)/fuzz.
fuzz:
	scripts/install-deps fuzz
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DOSTREL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-$(CLANG_VERSION)
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	scripts/fuzz $(FUZZ_DIR) $(FUZZ_SECONDS)

demo: build
	scripts/demo $(BUILD_DIR)/ostrel-molecule

# Side-by-side timings and peak memory against nginx, curl and jq; writes bench/RESULTS.md.
bench: build
	scripts/install-deps bench
	bench/run --binary $(BUILD_DIR)/ostrel-molecule
	/usr/bin/python3 bench/transfer_memory.py $(BUILD_DIR)/ostrel-molecule

# The Debian package, in $(BUILD_DIR)/package: ostrel-molecule_<version>_<arch>.deb; with
# ARCH=arm64, the cross-built one in $(ARM64_DIR)/package.
PACKAGE_DIR = $(if $(filter arm64,$(ARCH)),$(ARM64_DIR),$(BUILD_DIR))
package: $(if $(filter arm64,$(ARCH)),build-arm64,build)
	cpack --config $(PACKAGE_DIR)/CPackConfig.cmake -B $(PACKAGE_DIR)/package

# 64-bit ARM (arm64): both programs cross-built with Debian's cross compiler in a folder of their
# own, against the arm64 development packages of multiarch (scripts/install-deps arm64).
# test-arm64 runs the unit tests and the end-to-end suite on the arm64 programs under user-mode
# emulation (qemu-aarch64-static through binfmt_misc), with the same fakes on 127.0.0.1.
ARM64_DIR ?= build-arm64
ARM64_FLAGS = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchain-aarch64-linux-gnu.cmake \
  -DOSTREL_WERROR=ON -DOSTREL_TESTDATA_DIR=$(TESTDATA) -DOSTREL_STEP2GLB=ON

build-arm64: deps
	scripts/install-deps arm64
	cmake -S . -B $(ARM64_DIR) -G Ninja $(ARM64_FLAGS) $(CONFIGURE_FLAGS)
	cmake --build $(ARM64_DIR) -j $(JOBS)

package-arm64:
	$(MAKE) package ARCH=arm64

test-arm64: check-testdata test-deps build-arm64
	cmake --build $(ARM64_DIR) -j $(JOBS) --target test_programs
	ctest --test-dir $(ARM64_DIR) --output-on-failure -j $(JOBS)

# ostrel-step2glb alone, under PREFIX: the STEP converter that `create --step` falls back on, for
# a program installed without it (the install hint of create --step names this target).
# PREFIX and BUILD_DIR reach the shell in single quotes, so that any name a folder can have is
# taken as it is; a line feed, which make itself would split the command at, is refused first.
define newline


endef
shell_quote = '$(subst ','\'',$(1))'
ifneq ($(filter install-step2glb,$(MAKECMDGOALS)),)
  ifneq ($(findstring $(newline),$(PREFIX)$(BUILD_DIR)),)
    $(error make install-step2glb: PREFIX and BUILD_DIR cannot hold a line feed)
  endif
endif
install-step2glb: build
	@test -x $(call shell_quote,$(BUILD_DIR))/ostrel-step2glb || { echo "make install-step2glb:" \
	  "ostrel-step2glb was not built (OpenCASCADE's development files are missing:" \
	  "scripts/install-deps)" >&2; exit 1; }
	cmake --install $(call shell_quote,$(BUILD_DIR)) --component step2glb \
	  --prefix $(call shell_quote,$(PREFIX)) --strip

format:
	$(FORMATTED) | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(ARM64_DIR)
