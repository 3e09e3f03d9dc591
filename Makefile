# The two set-up commands: `make run` and `make test`; `make install` and `make package` for a system.
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: deps bench-deps configure build run test bench bench-run install package clean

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
	@$(MAKE) --no-print-directory bench-run BUILD=$(BUILD)

# Runs every benchmark even after one failed, and fails when any did.
BENCH_PROGRAMS ?= $(wildcard $(BUILD)/bench/bench_*)
BENCH_SCRIPTS ?= $(wildcard bench/bench_*.sh)
bench-run:
	@failed=""; \
	for b in $(BENCH_PROGRAMS); do \
	  [ -f "$$b" ] && [ -x "$$b" ] || continue; \
	  "$$b" || failed="$$failed $$b"; \
	done; \
	for s in $(BENCH_SCRIPTS); do \
	  BUILD=$(BUILD) bash "$$s" || failed="$$failed $$s"; \
	done; \
	if [ -n "$$failed" ]; then echo "benchmarks failed:$$failed" >&2; exit 1; fi

clean:
	rm -rf $(BUILD)
