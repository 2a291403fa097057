# make        build into build/ (the viewer is build/mosaic); installs nothing
# make deps   install the Debian packages that building, testing and running need
# make test   set up, build and run every test, then again built with ASan and UBSan
# make run    set up, build and explore the demo data set
# make dos    build the DOS program build/dos/MOSAIC.COM and its test helpers; installs nothing
# make web    build the browser version into build/web/ (needs Debian's emscripten)
# make fuzz   set up, build the libFuzzer targets with clang and run each for
#             FUZZ_SECONDS (default 60) with a memory limit of FUZZ_RSS_MB
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_RSS_MB ?= 2048

.PHONY: all deps configure web test test-plain test-sanitized test-fuzz fuzz fuzz-build run bench clean dos

all:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS)

deps:
	@scripts/install-deps.sh

# Debian's emscripten finds its JavaScript optimiser's modules there also when
# the node on the PATH is not Debian's own.
web:
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B build/web-build -DCMAKE_BUILD_TYPE=Release \
	  -DMOSAIC_WEB_OUTPUT=$(CURDIR)/build/web
	NODE_PATH=/usr/share/nodejs cmake --build build/web-build -j$(JOBS)

test: test-plain test-sanitized test-fuzz

test-plain: deps all dos web
	ctest --test-dir build --output-on-failure -j$(JOBS)

test-sanitized: deps dos
	cmake -S . -B build-sanitized -DCMAKE_BUILD_TYPE=Debug -DMOSAIC_SANITIZE=ON
	cmake --build build-sanitized -j$(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir build-sanitized --output-on-failure -j$(JOBS)

fuzz-build: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DMOSAIC_FUZZ=ON
	cmake --build build-fuzz -j$(JOBS)

# Every fuzz target for a few seconds on its seed corpus.
test-fuzz: fuzz-build
	ctest --test-dir build-fuzz --output-on-failure -j$(JOBS)

fuzz: fuzz-build
	@scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_RSS_MB)

run: deps all
	@scripts/run-demo.sh

bench: deps all
	@scripts/run-benchmarks.sh

dos:
	$(MAKE) -f src/dos_pc/build.mk -j$(JOBS)

clean:
	rm -rf build build-sanitized build-fuzz
