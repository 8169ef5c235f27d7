# SPDX-License-Identifier: MIT
# Set-up, build and test on a fresh Debian machine.
PACKAGES := cmake g++ make pkg-config libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev man-db binkd
# Only `make fuzz` needs these: libFuzzer comes with clang's runtime libraries.
FUZZ_PACKAGES := clang libclang-rt-14-dev
# Seconds each fuzz target runs for in `make fuzz`.
FUZZ_SECONDS ?= 60
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

PREFIX ?= /usr/local
DESTDIR ?=
BUILD ?= build

.PHONY: all deps configure build door build-san test demo demo-dir demo-telnet install bench fuzz build-fuzz soak clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -q && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The door alone, without the tests and benchmarks.
door: configure
	cmake --build $(BUILD) -j $(JOBS) --target quorvane

build-san: deps
	cmake -S . -B build-san -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_SANITIZE=ON >/dev/null
	cmake --build build-san -j $(JOBS)

test: build build-san
	ctest --test-dir build --output-on-failure -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-san --output-on-failure -j $(JOBS)

# The fault tests at full counts (500 kills during a save, 11 rounds of 16 nodes, 50
# saves onto a full file system, 10 MB floods); each prints its figures.
soak: build
	QUORVANE_SOAK=1 ./$(BUILD)/quorvane_tests --gtest_filter='Fault*'

# The wall, locally, from a copy of the example directory so the repository stays clean.
demo: door demo-dir
	cd $(BUILD)/demo && ../quorvane door.cfg /L

demo-dir:
	mkdir -p $(BUILD)/demo
	cp -n demo/* $(BUILD)/demo/ 2>/dev/null || true

# The wall for one telnet caller, as the demo's DOOR.SYS describes him: telnet 127.0.0.1 2323
demo-telnet: door demo-dir
	cd $(BUILD)/demo && QUORVANE_COM1=tcp:127.0.0.1:2323,utf8 ../quorvane door.cfg

# PREFIX/bin/quorvane, the manual page, and the docs with the demo directory under
# DESTDIR; a build tree that is configured already is used as it is.
install:
	@[ -f $(BUILD)/CMakeCache.txt ] || $(MAKE) configure
	cmake --build $(BUILD) -j $(JOBS) --target quorvane
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The fuzz targets of fuzz/, each for FUZZ_SECONDS, with ASan and UBSan; a finding
# fails the run and is kept in build-fuzz/crashes/.
build-fuzz: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(FUZZ_PACKAGES)"
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS)

fuzz: build-fuzz
	fuzz/run.sh $(FUZZ_SECONDS)

bench: build
	./build/quorvane_bench

clean:
	rm -rf build build-san build-fuzz
