# The two set-up commands: `make run` and `make test`; `make install` and `make package` for a system.
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: deps bench-deps fuzz-deps configure build run test bench bench-run soak install package sanitize tsan fuzz clean

deps:
	bash scripts/install-deps

bench-deps:
	bash scripts/install-deps --bench

fuzz-deps:
	bash scripts/install-deps --fuzz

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

# The program under steady load for SOAK_MINUTES (10 by default, after a minute of warm-up):
# descriptors, threads, memory, captures on time, uploads. Long, so apart from `make bench`.
soak: build
	BUILD=$(BUILD) /usr/bin/python3 bench/soak/soak.py

# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer, then under ThreadSanitizer,
# each in a build folder of its own (assertions on). Heavy: two parallel jobs at most. The
# suppression files cover Qt's own uninstrumented code only; each entry says why.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
SAN_JOBS ?= 2
SUPP = $(CURDIR)/tests/sanitizers

sanitize: deps
	@if [ ! -f $(ASAN_BUILD)/build.ninja ]; then cmake -S . -B $(ASAN_BUILD) -G Ninja \
		-DPIXAMOOR_SANITIZE=address,undefined -DPIXAMOOR_WERROR=ON $(CMAKE_FLAGS); fi
	cmake --build $(ASAN_BUILD) -j $(SAN_JOBS)
	cd $(ASAN_BUILD) && \
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=0 \
	LSAN_OPTIONS=suppressions=$(SUPP)/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(SUPP)/ubsan.supp \
	ctest --output-on-failure --timeout 600

tsan: deps
	@if [ ! -f $(TSAN_BUILD)/build.ninja ]; then cmake -S . -B $(TSAN_BUILD) -G Ninja \
		-DPIXAMOOR_SANITIZE=thread -DPIXAMOOR_WERROR=ON $(CMAKE_FLAGS); fi
	cmake --build $(TSAN_BUILD) -j $(SAN_JOBS)
	@# die_after_fork=0: the history test forks a writer, with its thread, to kill it mid-write.
	@# history_size=7: the older side of a race keeps its stack, which the suppressions match.
	cd $(TSAN_BUILD) && \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:history_size=7:suppressions=$(SUPP)/tsan.supp:print_suppressions=0 \
	ctest --output-on-failure --timeout 900

# Every parser's libFuzzer target (tests/fuzz/fuzz_NAME.cpp), built with clang in a folder of its
# own with the core library alone, each run for FUZZ_SECONDS from its seeds in
# tests/fuzz/corpus/NAME/ (and its dictionary tests/fuzz/NAME.dict when there is one). New inputs
# go to $(FUZZ_BUILD)/corpus/NAME/, never into the repository; a crash, a sanitizer finding, an
# input slower than a second or over 2 GiB leaves its input in $(FUZZ_BUILD)/findings/NAME/ and
# fails the run. `make test` replays the seeds in the ordinary build.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 2
FUZZ_TARGETS ?= $(patsubst tests/fuzz/fuzz_%.cpp,%,$(wildcard tests/fuzz/fuzz_*.cpp))

fuzz: fuzz-deps
	@if [ ! -f $(FUZZ_BUILD)/build.ninja ]; then CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja \
		-DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DPIXAMOOR_FUZZ=ON $(CMAKE_FLAGS); fi
	cmake --build $(FUZZ_BUILD) -j $(FUZZ_JOBS) --target fuzzers
	@failed=""; \
	for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/findings/$$t; \
	  dict=""; [ -f tests/fuzz/$$t.dict ] && dict="-dict=tests/fuzz/$$t.dict"; \
	  echo "== fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 QT_QPA_PLATFORM=offscreen PIXAMOOR_LOOPBACK_ONLY=1 \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ./$(FUZZ_BUILD)/tests/fuzz/fuzz_$$t $$dict -max_total_time=$(FUZZ_SECONDS) -timeout=1 -rss_limit_mb=2048 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/findings/$$t/ \
	    $(FUZZ_BUILD)/corpus/$$t tests/fuzz/corpus/$$t || failed="$$failed $$t"; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzz targets that found a fault:$$failed (inputs in $(FUZZ_BUILD)/findings/)" >&2; exit 1; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
