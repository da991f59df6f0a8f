# The two commands of the README: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench bench-ir dist clean asan tsan fuzz soak

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) > $(BUILD).configure.log 2>&1 || (cat $(BUILD).configure.log; exit 1)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-main.sh $(BUILD)

test: build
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

# Three linked worlds for a few minutes, one killed and restarted twice (SOAK_SECONDS sets
# the length); on demand, not part of `make test`.
soak: build
	@python3 tools/soak.py --binary $(BUILD)/Quor31

# Sanitizer and fuzz stages of CI, each in its own build folder (scripts/sanitize.sh).
asan tsan fuzz: deps
	@JOBS=$(JOBS) bash scripts/sanitize.sh $@

clean:
	@rm -rf $(BUILD) $(BUILD).configure.log
