# make                                            prints the two commands and the options
# make run [ARGS="--rom path/to/vorthane.zip"]   install what is missing, build, start the program
# make test                                      the same, then every test
# make fuzz [FUZZ_SECONDS=60] [FUZZ_TARGETS="board_state movie"]  builds BUILD=fuzz, runs each target,
#                                                 JOBS of them at once
# BUILD=release (default), debug, asan (address and undefined-behaviour sanitizers), nowriter (as
# release, without the effects processor's written code, as on a host that cannot run it) or fuzz
# (clang, libFuzzer targets under both sanitizers, no tests); JOBS=n compiles and tests n at a
# time (default: every core); TEST_ARGS="-L frontend" passes more options to ctest (make test);
# TARGETS="base_tests" builds only those targets and what they need (make build).
BUILD ?= release
ARGS ?=
JOBS ?= $(shell nproc)
TARGETS ?=

# A test may take up to TEST_TIMEOUT seconds; the sanitizers make the longest ones several times slower.
TEST_TIMEOUT := 600
ifeq ($(BUILD),asan)
  CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Debug -DIC_SANITIZE=ON
  TEST_TIMEOUT := 3600
else ifeq ($(BUILD),fuzz)
  CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIC_FUZZ=ON -DBUILD_TESTING=OFF \
                 -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
else ifeq ($(BUILD),debug)
  CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Debug
else ifeq ($(BUILD),nowriter)
  CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release -DIC_CODE_WRITER=OFF
else
  CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release
endif
BUILD_DIR := build/$(BUILD)

FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
# FUZZ_SEED=n: a pass that runs alike every time, each target from that seed and a fresh corpus
# for its listed number of inputs (tools/run-fuzz). Unset, each run draws fresh seeds for the seconds.
FUZZ_SEED ?=
# FUZZ_TOTAL=s: the whole pass takes about s seconds at most; each target has its share of them.
FUZZ_TOTAL ?=

.PHONY: help deps configure build run test fuzz clean
.DEFAULT_GOAL := help

help:
	@echo 'On Debian 12 (with make and git installed), from this folder:'
	@echo '  make run ARGS="--rom path/to/vorthane.zip"   install what is missing, build, start the game'
	@echo '  make test                                      the same, then every test'
	@echo 'Options: BUILD=release|debug|asan  JOBS=n;  make fuzz [FUZZ_SECONDS=60]'
	@echo 'README.md says more.'

# The package check runs again only when the script or the installed packages (dpkg's status
# file) have changed since it last passed.
DEPS_STAMP := build/.deps-checked
deps: $(DEPS_STAMP)
$(DEPS_STAMP): tools/install-deps $(wildcard /var/lib/dpkg/status)
	@bash tools/install-deps
	@mkdir -p $(@D) && touch $@

# Configures only a build folder that has none yet, was configured with other flags or before
# the packages last changed (a tool installed since is then found): ninja reruns cmake by itself
# when a CMakeLists.txt changes.
FLAGS_STAMP := $(BUILD_DIR)/.configure-flags
configure: deps
	@if [ ! -f $(BUILD_DIR)/CMakeCache.txt ] || [ ! -f $(BUILD_DIR)/build.ninja ] || \
	    [ "$$(cat $(FLAGS_STAMP) 2>/dev/null)" != "$(strip $(CMAKE_FLAGS))" ] || \
	    [ $(DEPS_STAMP) -nt $(FLAGS_STAMP) ]; then \
	  rm -f $(FLAGS_STAMP); \
	  cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null && \
	  echo "$(strip $(CMAKE_FLAGS))" > $(FLAGS_STAMP); \
	fi

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) $(if $(strip $(TARGETS)),--target $(TARGETS))

run: build
	$(BUILD_DIR)/app/ironclash $(ARGS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --no-label-summary -j $(JOBS) --timeout $(TEST_TIMEOUT) $(TEST_ARGS)

# Always the fuzz build, whatever BUILD says.
fuzz:
	@$(MAKE) --no-print-directory BUILD=fuzz configure
	@cmake --build build/fuzz -j $(JOBS) --target ic_fuzz
	@FUZZ_SEED=$(FUZZ_SEED) FUZZ_TOTAL=$(FUZZ_TOTAL) FUZZ_PARALLEL=$(JOBS) \
	  bash tools/run-fuzz build/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf build
