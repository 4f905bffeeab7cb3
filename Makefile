# Convenience wrapper around CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps configure test demo bench format clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh scripts/ensure-deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: all
	@sh scripts/demo.sh $(BUILD)

bench: configure
	@sh scripts/ensure-deps.sh libbenchmark-dev
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target bench_apply_nodediff
	$(BUILD)/bench/bench_apply_nodediff

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
