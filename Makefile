# make run    install what is missing, build the programs and the sample database,
#             and start Tessarune on it
# make test   install what is missing, build, and run every test through ctest
# make bench  install what is missing, build, and print the benchmark figures
# make install  build, then install tessarune-cli, the window (with its menu entry
#             and icon), the sample databases, the C library and the Python module
#             under $(PREFIX) (default /usr/local); DESTDIR stages the install
# make test-sanitize  build every test with AddressSanitizer and
#             UndefinedBehaviorSanitizer in $(SANITIZE_BUILD) and run them through ctest
# make test-tsan  build the tests of work on many threads with ThreadSanitizer in
#             $(TSAN_BUILD) and run them through ctest: the tests whose names
#             speak of threads
# make fuzz   build the libFuzzer targets with clang++ in $(FUZZ_BUILD), write their
#             seeds and run each for FUZZ_SECONDS seconds
BUILD ?= build
PREFIX ?= /usr/local
SANITIZE_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180
JOBS ?= $(shell nproc)

.PHONY: run test test-sanitize test-tsan fuzz bench build deps install clean

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# The programs and the sample database alone, not the tests.
RUN_TARGETS = tessarune tessarune-cli tessarune-sample-db

run: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)
	@scripts/run

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

SANITIZE_FLAGS = -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARUNE_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE_FLAGS)"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && \
	  ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_init_order=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitize/lsan-suppressions.txt \
	  UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

TSAN_FLAGS = -fsanitize=thread -fno-omit-frame-pointer
TSAN_TARGETS = tessarune-core-tests tessarune-cli tessarune-cli-tests tessarune-clib-tests tessarune-server-tests
TSAN_TESTS = Threads

test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARUNE_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(TSAN_FLAGS)" \
	  -DCMAKE_SHARED_LINKER_FLAGS="$(TSAN_FLAGS)"
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) -R '$(TSAN_TESTS)'

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTESSARUNE_FUZZ=ON -DTESSARUNE_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz-reader fuzz-cli fuzz-lines fuzz-texts fuzz-index fuzz-mmdb fuzz-seeds
	@fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	@# A new shared library is found by programs once the loader's cache knows it.
	@if [ -z "$(DESTDIR)" ] && [ "$$(id -u)" -eq 0 ] && command -v ldconfig >/dev/null; then ldconfig; fi

bench: build
	@bench/run

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
