# Two entry points for a newcomer:
#   make run   - install what is missing, build, export the bundled sample to DWG
#   make test  - install what is missing, build, run every test (plain, sanitized, 32-bit, fuzz replay)
BUILD      ?= build
BUILD_SAN  ?= build-san
BUILD_FUZZ ?= build-fuzz
BUILD_TSAN ?= build-tsan
BUILD_32   ?= build-32
PREFIX     ?= /usr/local
SAMPLE     ?= examples/sample.pdf
SAMPLE_OUT ?= $(BUILD)/sample.dwg

.PHONY: run test deps build build-san test-plain test-san test-tsan test-32 fuzz install bench clean

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD)

build-san: deps
	cmake -S . -B $(BUILD_SAN) -G Ninja -DVELOXA_SANITIZE=ON -DVELOXA_BUILD_BENCH=OFF
	cmake --build $(BUILD_SAN)

run: build
	@scripts/run-sample.sh $(BUILD) $(SAMPLE) $(SAMPLE_OUT)

# What the DWG readers report on a drawing is kept by its exact bytes, so the
# sanitizer build's tests, which write the same drawings, do not read them
# again; SOURCE_DATE_EPOCH makes those drawings byte for byte the same.
DWG_CHECK_CACHE ?= $(abspath $(BUILD))/dwg-check-cache
TEST_ENV = VELOXA_DWG_CHECK_CACHE=$(DWG_CHECK_CACHE) SOURCE_DATE_EPOCH=1767225600

test-plain: build
	@scripts/prepare-test-tools.sh
	rm -rf $(DWG_CHECK_CACHE)
	cd $(BUILD) && $(TEST_ENV) ctest --output-on-failure -j2

test-san: build-san
	@scripts/prepare-test-tools.sh
	cd $(BUILD_SAN) && $(TEST_ENV) ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j2

# The PRC reader's tests under ThreadSanitizer (meshes are decoded on worker
# threads); address randomisation is turned off, which some kernels need for it.
test-tsan: deps
	cmake -S . -B $(BUILD_TSAN) -G Ninja -DVELOXA_SANITIZE_THREAD=ON -DVELOXA_BUILD_BENCH=OFF
	cmake --build $(BUILD_TSAN) --target prc_tests prc_compressed_tests
	TSAN_OPTIONS=halt_on_error=1 setarch $$(uname -m) -R $(BUILD_TSAN)/tests/bin/prc_tests
	TSAN_OPTIONS=halt_on_error=1 setarch $$(uname -m) -R $(BUILD_TSAN)/tests/bin/prc_compressed_tests

# Fuzzing the PRC reader: its libFuzzer targets, built with clang, each run
# for FUZZ_SECONDS; an input that fails is written to fuzz/regressions/ (keep
# it: make test replays those inputs). Not part of make test, which replays
# the seeds and the kept inputs instead.
FUZZ_SECONDS ?= 30
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DVELOXA_BUILD_FUZZ=ON -DVELOXA_BUILD_BENCH=OFF \
	  -DFUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(BUILD_FUZZ) --target prc_load_fuzzer prc_section_fuzzer
	cd $(BUILD_FUZZ) && ctest -L fuzz --output-on-failure

# The plug-in and the libraries it links, compiled and linked for 32 bits: the
# records' documented 32-bit byte offsets are asserted there.
test-32: deps
	cmake -S . -B $(BUILD_32) -G Ninja -DVELOXA_PLUGIN_ONLY=ON -DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32
	cmake --build $(BUILD_32)

test: test-plain test-san test-tsan test-32

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	cmake --build $(BUILD) --target bench
	@scripts/run-bench.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_TSAN) $(BUILD_FUZZ) $(BUILD_32)
