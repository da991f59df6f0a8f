#!/usr/bin/env bash
# The Windows program must replay the same worlds as the Linux one: for each seed of the golden
# table in tests/shell/GoldenWorldsTest.cpp, a headless run under Wine must save a population
# file of exactly that size and FNV-1a hash. Run by make win-test, with WINEPREFIX set.
# Usage: golden-worlds.sh <Quor31.exe> <GoldenWorldsTest.cpp>
set -euo pipefail
program=$1
table=$2
wine=${QUOR_WINE:-wine}
: "${WINEPREFIX:?golden-worlds.sh: WINEPREFIX must name the Wine prefix of the test run}"
population="$WINEPREFIX/drive_c/windows/system32/quor31.dat"

# Rows look like: {42, 39860, 0x4caeb2f334803fe0ull},
rows=$(sed -n 's/^ *{\([0-9]*\), \([0-9]*\), 0x\([0-9a-f]*\)ull},$/\1 \2 \3/p' "$table")
if [ -z "$rows" ]; then
    echo "golden-worlds.sh: no golden rows found in $table" >&2
    exit 1
fi

failed=0
while read -r seed size hash; do
    rm -f "$population"
    if ! "$wine" "$program" --headless --seed "$seed" --frames 3000 --save --quiet; then
        echo "seed $seed: the run failed" >&2
        failed=1
        continue
    fi
    got=$(python3 - "$population" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
h = 0xcbf29ce484222325
for b in data:
    h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
print(len(data), format(h, '016x'))
PY
    ) || { echo "seed $seed: no population file" >&2; failed=1; continue; }
    if [ "$got" != "$size $hash" ]; then
        echo "seed $seed: expected $size 0x$hash, got $got" >&2
        failed=1
    else
        echo "seed $seed: $size bytes, 0x$hash, as on Linux"
    fi
done <<< "$rows"
rm -f "$population"
exit $failed
