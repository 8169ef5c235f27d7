# SPDX-License-Identifier: MIT
# Set-up, build and test on a fresh Debian machine.
# The door alone needs DOOR_PACKAGES; the tests and benchmarks the rest (a headless
# browser renders the wall's web page, systemd-analyze checks the service examples).
DOOR_PACKAGES := cmake g++ make pkg-config libncurses-dev
PACKAGES := $(DOOR_PACKAGES) libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev man-db binkd \
  chromium fonts-dejavu-core libpng-dev systemd
# What `make deb` needs besides PACKAGES.
DEB_PACKAGES := debhelper devscripts lintian fakeroot
# What `make bench` needs besides PACKAGES: callgrind counts the instructions per key,
# strace the writes per page.
BENCH_PACKAGES := valgrind strace
# Only `make fuzz` needs these: libFuzzer comes with clang's runtime libraries.
FUZZ_PACKAGES := clang libclang-rt-14-dev
# Seconds each fuzz target runs for in `make fuzz`.
FUZZ_SECONDS ?= 60
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

PREFIX ?= /usr/local
DESTDIR ?=
BUILD ?= build

.PHONY: all deps deps-door configure configure-door build door build-san test demo demo-dir demo-telnet \
  install install-debug uninstall deb bench fuzz build-fuzz soak clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -q && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q $$missing; \
	fi

deps-door:
	@$(MAKE) --no-print-directory deps PACKAGES="$(DOOR_PACKAGES)"

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_DOOR_ONLY=OFF >/dev/null

# The door alone: neither the tests and benchmarks nor their libraries.
configure-door: deps-door
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_DOOR_ONLY=ON >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

door: configure-door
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

# PREFIX/bin/quorvane (stripped; install-debug keeps its debug information), the manual
# page, the docs and the examples under PREFIX/share/doc/quorvane, the sample door
# directory and the examples' telnet set-up under PREFIX/share/quorvane, all under
# DESTDIR, with PREFIX written into the files that name installed paths. A build tree
# that is configured already is used as it is.
install:
	@$(MAKE) --no-print-directory install-tree STRIP_FLAG=--strip

install-debug:
	@$(MAKE) --no-print-directory install-tree STRIP_FLAG=

install-tree:
	@[ -f $(BUILD)/CMakeCache.txt ] || $(MAKE) --no-print-directory configure-door
	cmake --build $(BUILD) -j $(JOBS) --target quorvane
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" $(STRIP_FLAG)

# Removes what make install put under DESTDIR and PREFIX (the same files, as a fresh
# install of this tree lists them), then the directories of Quorvane's own it leaves
# empty; a wall or door directory of the sysop's is never touched.
uninstall:
	@[ -f $(BUILD)/CMakeCache.txt ] || $(MAKE) --no-print-directory configure-door
	@cmake --build $(BUILD) -j $(JOBS) --target quorvane >/dev/null
	@stage=$$(mktemp -d) && trap 'rm -rf "$$stage"' EXIT && \
	DESTDIR="$$stage" cmake --install $(BUILD) --prefix "$(PREFIX)" >/dev/null && \
	cd "$$stage" && find . ! -type d | while read -r f; do \
	  if [ -e "$(DESTDIR)$${f#.}" ]; then rm -f "$(DESTDIR)$${f#.}" && echo "removed $(DESTDIR)$${f#.}"; fi; \
	done && \
	find . -depth -type d -path '*quorvane*' | while read -r d; do \
	  rmdir "$(DESTDIR)$${d#.}" 2>/dev/null || true; \
	done

# A Debian package built from debian/ with debhelper and CMake, in a copy of the tree
# under $(BUILD)/deb (DEB_BUILD_OPTIONS=nocheck skips the tests), then checked with
# lintian; the .deb and its -dbgsym are left in $(BUILD)/deb.
deb:
	@$(MAKE) --no-print-directory deps PACKAGES="$(PACKAGES) $(DEB_PACKAGES)"
	rm -rf $(BUILD)/deb && mkdir -p $(BUILD)/deb/quorvane
	tar -c --exclude=./.git --exclude='./build*' . | tar -x -C $(BUILD)/deb/quorvane
	cd $(BUILD)/deb/quorvane && dpkg-buildpackage -us -uc -b -j$(JOBS)
	lintian --info --pedantic --fail-on error,warning $(BUILD)/deb/quorvane_*.changes

# The fuzz targets of fuzz/, each for FUZZ_SECONDS, with ASan and UBSan; a finding
# fails the run and is kept in build-fuzz/crashes/.
build-fuzz: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(FUZZ_PACKAGES)"
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_FUZZ=ON >/dev/null
	cmake --build build-fuzz -j $(JOBS)

fuzz: build-fuzz
	fuzz/run.sh $(FUZZ_SECONDS)

# The benchmarks on a Release build (build-rel), then start-up, idle and memory of its
# binary; BENCH_FILTER picks benchmarks by name (for example BENCH_FILTER=DoorKey).
BENCH_FILTER ?= .
bench: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(BENCH_PACKAGES)"
	cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-rel -j $(JOBS)
	./build-rel/quorvane_bench --benchmark_filter='$(BENCH_FILTER)'
	python3 bench/door_idle.py build-rel/quorvane 10

clean:
	rm -rf build build-san build-fuzz build-rel
