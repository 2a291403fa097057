# make        build into build/ (the viewer is build/mosaic, and build/dos/ and
#             build/web/ when g++-multilib and emscripten are there); installs nothing
# make debug  a Debug build (-O0 -g, no sanitizers) into build-debug/
# make deps   install the Debian packages that building, testing and running need
# make test   set up, build and run every test, then again built with ASan and UBSan
# make run    set up, build and explore the demo data set
# make serve  set up, build and run the demo study online on 127.0.0.1:8080
# make dos    build the DOS program build/dos/MOSAIC.COM and its test helpers; installs nothing
# make web    build the browser version into build/web/ (needs Debian's emscripten)
# make lint   clang-tidy over the C++ files, eslint over the JavaScript and
#             shellcheck over the shell scripts; fails on any finding
# make format clang-format over the C++ files and prettier over the
#             JavaScript, in place
# make fuzz   set up, build the libFuzzer targets with clang and run each for
#             FUZZ_SECONDS (default 60) with a memory limit of FUZZ_RSS_MB
# CMAKE_FLAGS goes to every cmake configure, e.g. CMAKE_FLAGS=-DMOSAIC_WERROR=ON.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_RSS_MB ?= 2048
CMAKE_FLAGS ?=

.PHONY: all deps configure debug web serve test test-plain test-sanitized test-fuzz fuzz fuzz-build run bench clean dos \
  lint format

all: configure
	cmake --build build -j$(JOBS)

configure:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

debug:
	cmake -S . -B build-debug -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g" $(CMAKE_FLAGS)
	cmake --build build-debug -j$(JOBS)

deps:
	@scripts/install-deps.sh

web: configure
	cmake --build build --target web -j$(JOBS)

dos: configure
	cmake --build build --target dos -j$(JOBS)

test: test-plain test-sanitized test-fuzz

# Each tree's tests run with a temporary folder of their own and fail when
# they leave anything in it (scripts/run-ctest.sh).
test-plain: deps all
	scripts/run-ctest.sh build --output-on-failure -j$(JOBS)

# The DOS build does not depend on the sanitizers: this tree tests the plain
# tree's. The browser tests run in the plain tree only.
test-sanitized: deps dos
	cmake -S . -B build-sanitized -DCMAKE_BUILD_TYPE=Debug -DMOSAIC_SANITIZE=ON \
	  -DMOSAIC_PREBUILT_DOS_DIR=$(CURDIR)/build/dos $(CMAKE_FLAGS)
	cmake --build build-sanitized -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  scripts/run-ctest.sh build-sanitized --output-on-failure -j$(JOBS)

fuzz-build: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DMOSAIC_FUZZ=ON \
	  $(CMAKE_FLAGS)
	cmake --build build-fuzz -j$(JOBS)

# Every fuzz target for a few seconds on its seed corpus.
test-fuzz: fuzz-build
	scripts/run-ctest.sh build-fuzz --output-on-failure -j$(JOBS)

fuzz: fuzz-build
	@scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_RSS_MB)

run: deps all
	@scripts/run-demo.sh

serve: deps all
	@scripts/serve-demo.sh

bench: deps all
	@scripts/run-benchmarks.sh

lint: deps configure
	@scripts/lint.sh build $(JOBS)

format: deps
	@scripts/format.sh

clean:
	rm -rf build build-debug build-sanitized build-fuzz
