# What the scripts that drive the Windows programs on the test's X display share (sourced; they
# set wine and probe and define fail): the tools they need, message boxes answered with keys and
# read back from the screen by box-probe (icon, buttons and text), pictures of biots, a
# program's end.

# Skips the test (77) unless each tool is installed; the first argument is the script's name.
requireTools() {
    local script=$1 tool
    shift
    for tool in "$@"; do
        if ! command -v "$tool" > /dev/null 2>&1; then
            echo "$script: skipped: $tool is not installed (bash scripts/install-deps.sh win)"
            exit 77
        fi
    done
}

# Waits for the next box, checks what it shows, answers it with the key and waits for it to go;
# with a third argument, a screenshot of the screen with the box on it is kept under that name.
answer() {
    local expected=$1 key=$2 shot=${3:-} probed box shown
    probed=$("$wine" "$probe" box 20000 | tr -d '\r') || fail "no message box; expected: $expected"
    box=${probed%%$'\n'*}
    shown=${probed#*$'\n'}
    [ "$shown" = "$expected" ] || fail "the box shows '$shown'; expected '$expected'"
    [ -n "$shot" ] && import -window root "$shot"
    # The keys go to the box: brought to the front and given the focus first, as a click would.
    "$wine" "$probe" focused "$box" 10000 > /dev/null || fail "the box never had the focus: $shown"
    xdotool key "$key"
    "$wine" "$probe" gone "$box" 10000 > /dev/null || fail "the box did not close on $key: $shown"
    echo "  $shown  <- $key"
}

# Pixels of the image with a saturated colour: the biots' red, green, blue.
coloured() {
    convert "$1" -colorspace HSL -channel G -separate +channel \
        -threshold 50% -format '%[fx:int(mean*w*h+0.5)]' info:
}
# Pixels that differ between two images.
changed() {
    compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1
}

# Waits up to 20 s for the process to end by itself and fails unless it ended with code 0; the
# log file says why.
endsWithCodeZero() {
    local pid=$1 what=$2 log=$3 code
    for _ in $(seq 100); do
        kill -0 "$pid" 2> /dev/null || break
        sleep 0.2
    done
    kill -0 "$pid" 2> /dev/null && fail "$what did not end within 20 s"
    wait "$pid"
    code=$?
    [ "$code" -eq 0 ] || fail "$what ended with code $code: $(cat "$log")"
}

# Gives the biot in a biot file an identifier that no new world hands out, so that a population
# file shows whether it holds that biot.
markBiot() { # file, identifier
    python3 - "$1" "$2" << 'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
data[16 + 510:16 + 514] = struct.pack("<I", int(sys.argv[2]))
open(sys.argv[1], "wb").write(data)
PY
}
