# The front door: every target installs what it needs, configures and builds.
BUILD ?= build
CMAKE_FLAGS ?=
GENERATOR := $(if $(shell command -v ninja 2>/dev/null),-G Ninja,)
PACKAGES := cmake g++ make nlohmann-json3-dev libgtest-dev libcli11-dev

.PHONY: all build run test bench clean packages

all: build

packages:
	@scripts/ensure-packages $(PACKAGES)

$(BUILD)/CMakeCache.txt: | packages
	cmake -S . -B $(BUILD) $(GENERATOR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: packages $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --parallel

run: build
	@scripts/demo $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure --parallel $$(nproc)

# Release build of its own, so the figures never come from a debug build.
bench: packages
	@scripts/ensure-packages hyperfine valgrind gcc
	cmake -S . -B $(BUILD)-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(BUILD)-bench --parallel
	bench/run $(BUILD)-bench

clean:
	rm -rf $(BUILD) $(BUILD)-bench
