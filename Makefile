# make run [ARGS="--rom path/to/vorthane.zip"]   install what is missing, build, start the program
# make test                                      the same, then every test
# BUILD=release (default), debug or asan (address and undefined-behaviour sanitizers)
BUILD ?= release
ARGS ?=
JOBS ?= $(shell nproc)

ifeq ($(BUILD),asan)
  CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Debug -DIC_SANITIZE=ON
else ifeq ($(BUILD),debug)
  CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Debug
else
  CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release
endif
BUILD_DIR := build/$(BUILD)

.PHONY: deps configure build run test clean

deps:
	@bash tools/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/app/ironclash $(ARGS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

clean:
	rm -rf build
