#!/usr/bin/env bash
# The sanitizer and fuzz stages behind `make asan`, `make tsan` and `make fuzz`:
#   asan  the whole test suite built with the address and undefined-behaviour sanitizers
#         (build-asan), leaks checked, leaks inside system libraries suppressed
#   tsan  the threaded tests (tests/sanitizers/threaded-tests.txt) under the thread sanitizer
#         (build-tsan), building only the programs that hold them
#   fuzz  every fuzz target under libFuzzer with the address and undefined-behaviour sanitizers
#         (build-fuzz, clang) for FUZZ_SECONDS each, on a copy of its seed corpus
# Each stage keeps its build folder, so running it again only builds what changed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
stage=${1:?usage: sanitize.sh asan|tsan|fuzz}
jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-20}
sanitizers=$root/tests/sanitizers

# Undefined behaviour and sanitizer reports end the test that meets them, with a stack.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS=suppressions=$sanitizers/lsan.supp:print_suppressions=0
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

configure() { # folder, cmake options...
    local folder=$1
    shift
    mkdir -p "$folder"
    cmake -S . -B "$folder" -G Ninja "$@" > "$folder/configure.log" 2>&1 ||
        { cat "$folder/configure.log"; exit 1; }
}

run_ctest() { # folder, ctest options...
    local folder=$1
    shift
    (cd "$folder" && ctest --output-on-failure --no-tests=error -j "$jobs" --timeout 300 "$@")
}

case $stage in
asan)
    # The benchmarks measure the plain build; they are not built here.
    configure build-asan -DQUOR_SANITIZE=address,undefined -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    cmake --build build-asan -j "$jobs"
    run_ctest build-asan
    ;;
tsan)
    # Lines of "program name name ...": the programs to build, the names as one CTest regex
    # matching a whole suite or a single test. A name that selects no test of its program fails
    # the stage (scripts/threaded-tests.py).
    list=$sanitizers/threaded-tests.txt
    mapfile -t programs < <(python3 scripts/threaded-tests.py programs "$list")
    configure build-tsan -DQUOR_SANITIZE=thread -DQUOR_WITH_QT=OFF
    cmake --build build-tsan -j "$jobs" --target "${programs[@]}"
    names=$(python3 scripts/threaded-tests.py regex "$list" build-tsan)
    run_ctest build-tsan -R "$names"
    ;;
fuzz)
    configure build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUOR_FUZZ=ON \
        -DQUOR_SANITIZE=address,undefined -DQUOR_WITH_QT=OFF
    cmake --build build-fuzz -j "$jobs" --target quor_fuzz
    failed=0
    for target in build-fuzz/tests/fuzz/Fuzz*; do
        [ -x "$target" ] && [ -f "$target" ] || continue
        name=$(basename "$target")
        corpus_name=${name#Fuzz}
        work=build-fuzz/fuzz-run/$corpus_name
        rm -rf "$work"
        mkdir -p "$work/artifacts"
        cp -r "tests/fuzz/corpus/$corpus_name" "$work/corpus"
        if "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" \
            > "$work/log.txt" 2>&1; then
            runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log.txt")
            echo "fuzz: $name: ${runs:-?} inputs in ${fuzz_seconds} s, no finding"
        else
            echo "fuzz: $name FAILED; its log ($work/log.txt) ends:"
            tail -n 60 "$work/log.txt"
            ls "$work/artifacts"
            failed=1
        fi
    done
    exit $failed
    ;;
*)
    echo "sanitize.sh: unknown stage $stage (asan, tsan or fuzz)" >&2
    exit 2
    ;;
esac
