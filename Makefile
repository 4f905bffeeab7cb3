# Convenience wrapper around CMake.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps configure test demo bench format clean fuzz

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@sh scripts/ensure-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) > /dev/null

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: all
	@sh scripts/demo.sh $(BUILD)

bench: configure
	@sh scripts/ensure-deps.sh libbenchmark-dev
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target bench_apply_nodediff
	$(BUILD)/bench/bench_apply_nodediff

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

fuzz:
	@sh scripts/ensure-deps.sh clang libclang-rt-14-dev
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DVEK_FUZZ=ON -DVEK_TESTS=ON
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)
	sh fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The kill test with many more kill points than make test's 200.
SOAK_KILLS ?= 2000
.PHONY: soak
soak: all
	cd $(BUILD) && VEK_KILLS=$(SOAK_KILLS) ctest --output-on-failure -j $(JOBS) -R 'KillRun'

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
