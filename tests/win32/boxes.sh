# Message boxes on the test's X display, for the scripts that drive the Windows programs with
# keys (sourced; they set wine, probe and work, and define fail). box-probe reads each box back
# from the screen: its icon, buttons and text.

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
