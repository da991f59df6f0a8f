# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
# The server's program, quorvane-headless: the same sources built without Qt, SDL or X.
HEADLESS_BUILD ?= build-headless
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build headless run test bench bench-ir dist deb clean asan tsan fuzz soak \
	soak-net soak-islands bench-links win win-test thread-safety format-check determinism

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DQUOR_HEADLESS_BUILD=$(abspath $(HEADLESS_BUILD)) \
		$(CMAKE_FLAGS) > $(BUILD).configure.log 2>&1 || (cat $(BUILD).configure.log; exit 1)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The headless-only build (-DQUOR_HEADLESS_ONLY=ON) that `make deb` packages as quorvane-headless.
headless: deps
	@cmake -S . -B $(HEADLESS_BUILD) -G Ninja -DQUOR_HEADLESS_ONLY=ON $(CMAKE_FLAGS) \
		> $(HEADLESS_BUILD).configure.log 2>&1 || (cat $(HEADLESS_BUILD).configure.log; exit 1)
	@cmake --build $(HEADLESS_BUILD) -j $(JOBS)

run: build
	@bash scripts/run-main.sh $(BUILD)

# The headless package's test (packaging.package-headless) packages $(HEADLESS_BUILD).
test: build headless
	@cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS) --timeout 300

bench: build
	@$(BUILD)/bench/quor_bench

# Instructions per frame of fixed seeds under callgrind, against bench/ir-baseline.txt (the
# figures hold on a busy machine; on demand, CI does not run it). BEFORE=<program> measures a
# second program in the same run and compares the two instead.
bench-ir: build
	@python3 tools/bench_ir.py --binary $(BUILD)/Quor31 $(if $(BEFORE),--before $(BEFORE))

dist: build
	@bash scripts/make-dist.sh $(BUILD) dist

# The Debian packages, made by CPack from the install rules: $(BUILD)/packages/quorvane_*.deb and
# the server's $(HEADLESS_BUILD)/packages/quorvane-headless_*.deb.
deb: build headless
	@cd $(BUILD) && cpack -G DEB -B packages > cpack.log 2>&1 || (cat cpack.log; exit 1)
	@cd $(HEADLESS_BUILD) && cpack -G DEB -B packages > cpack.log 2>&1 || (cat cpack.log; exit 1)
	@ls $(BUILD)/packages/*.deb $(HEADLESS_BUILD)/packages/*.deb

# Three linked worlds for a few minutes, one killed and restarted twice (SOAK_SECONDS sets
# the length); on demand, not part of `make test`.
soak: build
	@python3 tools/soak.py --binary $(BUILD)/Quor31

# Three to five worlds in network namespaces of their own, with delay, loss and a partition
# (tools/soak_net.py); needs root. On demand, not part of `make test`.
soak-net: build
	@bash scripts/install-deps.sh soak-net
	@python3 tools/soak_net.py --binary $(BUILD)/Quor31

# Island tori of the server's program in network namespaces (tools/soak_islands.py): 4x4 with
# delay, loss, a world killed and restarted and a row cut off; 8x8 without faults; and a 4x4 torus
# placed by GNU parallel over ssh on test hosts. Needs root. On demand, not part of `make test`.
soak-islands: headless
	@bash scripts/install-deps.sh soak-islands
	@python3 tools/soak_islands.py --binary $(HEADLESS_BUILD)/Quor31

# Crossings per second that two worlds at --speed 0 on loopback sustain with none lost.
bench-links: build
	@python3 tools/link_bench.py --binary $(BUILD)/Quor31

# Sanitizer and fuzz stages of CI, each in its own build folder (scripts/sanitize.sh).
asan tsan fuzz: deps
	@JOBS=$(JOBS) bash scripts/sanitize.sh $@

# Clang's thread-safety analysis over the programs (build-thread-safety): compiles only, and fails
# on a lock taken and not released on some path, a locked-only call made without the lock, or a
# field marked QUOR_GUARDED_BY read or written without its lock.
thread-safety: deps
	@cmake -S . -B build-thread-safety -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DQUOR_WITH_QT=OFF -DBUILD_TESTING=OFF -DCMAKE_CXX_FLAGS=-Wthread-safety \
		> build-thread-safety.configure.log 2>&1 || (cat build-thread-safety.configure.log; exit 1)
	@cmake --build build-thread-safety -j $(JOBS)

# The same seeded worlds from GCC -O2 (this build), GCC -O3, clang -O2, a 64-bit ARM build under
# qemu-user and, where Wine is installed, the Windows build, compared byte for byte
# (scripts/determinism.sh, tools/determinism.py).
determinism: build headless
	@JOBS=$(JOBS) bash scripts/determinism.sh $(BUILD) $(WIN_BUILD) $(HEADLESS_BUILD)

# Every tracked C++ file as clang-format (the repository's .clang-format) would leave it.
format-check:
	@bash scripts/check-format.sh

# The Windows programs (Quor31.exe, Quor31.scr, installer.exe), cross-built with mingw-w64 into
# their own build folder, and their tests under Wine (the Linux build too, for the test that
# links a Linux world with a Windows one).
WIN_BUILD ?= build-win

win:
	@bash scripts/install-deps.sh win
	@cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
		> $(WIN_BUILD).configure.log 2>&1 || (cat $(WIN_BUILD).configure.log; exit 1)
	@cmake --build $(WIN_BUILD) -j $(JOBS)

win-test: win build
	@bash scripts/win-test.sh $(WIN_BUILD)

clean:
	@rm -rf $(BUILD) $(BUILD).configure.log $(WIN_BUILD) $(WIN_BUILD).configure.log \
		$(HEADLESS_BUILD) $(HEADLESS_BUILD).configure.log \
		build-thread-safety build-thread-safety.configure.log build-determinism
