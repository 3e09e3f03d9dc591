# The two set-up commands: `make run` and `make test`.
BUILD ?= build
CMAKE_FLAGS ?=

.PHONY: deps bench-deps configure build run test bench clean

deps:
	bash scripts/install-deps

bench-deps:
	bash scripts/install-deps --bench

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS); fi

build: configure
	cmake --build $(BUILD)

run: build
	./$(BUILD)/pixamoor

test: build
	cd $(BUILD) && ctest --output-on-failure --timeout 300

bench: bench-deps configure
	cmake --build $(BUILD) --target benchmarks
	@for b in $(BUILD)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] && "$$b"; done
	@for s in bench/bench_*.sh; do BUILD=$(BUILD) bash "$$s"; done

clean:
	rm -rf $(BUILD)
