# The two set-up commands: `make run` and `make test`; `make install` and `make package` for a system.
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: deps bench-deps configure build run test bench install package clean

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

# DESTDIR is honoured, as usual.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# build/pixamoor_<version>_<arch>.deb
package: build
	cmake --build $(BUILD) --target package

bench: bench-deps configure
	cmake --build $(BUILD) --target benchmarks
	@for b in $(BUILD)/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] && "$$b"; done
	@for s in bench/bench_*.sh; do BUILD=$(BUILD) bash "$$s"; done

clean:
	rm -rf $(BUILD)
